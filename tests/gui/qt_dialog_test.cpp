// The Qt front end's dialogs, message boxes and file chooser.
#include <QBuffer>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUiLoader>
#include <QtTest>

#include <memory>
#include <stdexcept>

#include "gui_test_support.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_frontend_impl.h"

using namespace varesko;
using varesko::testing::Driver;

Q_DECLARE_METATYPE(varesko::BoxButtons)
Q_DECLARE_METATYPE(varesko::BoxAnswer)

namespace {
constexpr int kYScaleDialog = 140;
constexpr int kYScaleEdit = 1337;

// The dialog on top, once it is shown.
QDialog* shown_dialog() {
  auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  return d && d->isVisible() ? d : nullptr;
}

QWidget* control_of(QDialog* d, int id) {
  for (QWidget* w : d->findChildren<QWidget*>())
    if (w->property("ctrlId").toInt() == id) return w;
  return nullptr;
}

// The names the file chooser on top lists in its folder, sorted; false while it lists none yet.
bool listed_names(QStringList& shown) {
  auto* d = qobject_cast<QFileDialog*>(shown_dialog());
  auto* list = d ? d->findChild<QListView*>("listView") : nullptr;
  if (!list || !list->model()) return false;
  shown.clear();
  const QModelIndex root = list->rootIndex();
  for (int r = 0; r < list->model()->rowCount(root); ++r)
    shown << list->model()->index(r, 0, root).data().toString();
  shown.sort();
  return true;
}

// A form with one control of every kind the dialogs use.
const char* const kAllControlsUi = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>all_controls</class>
 <widget class="QDialog" name="all_controls">
  <property name="windowTitle"><string>All controls</string></property>
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QLineEdit" name="edit"><property name="ctrlId" stdset="0"><number>10</number></property></widget></item>
   <item><widget class="QScrollBar" name="bar"><property name="orientation"><enum>Qt::Horizontal</enum></property><property name="ctrlId" stdset="0"><number>20</number></property></widget></item>
   <item><widget class="QCheckBox" name="check"><property name="text"><string>Check</string></property><property name="ctrlId" stdset="0"><number>30</number></property></widget></item>
   <item><widget class="QRadioButton" name="radio_a"><property name="text"><string>A</string></property><property name="ctrlId" stdset="0"><number>31</number></property></widget></item>
   <item><widget class="QRadioButton" name="radio_b"><property name="text"><string>B</string></property><property name="ctrlId" stdset="0"><number>32</number></property></widget></item>
   <item><widget class="QListWidget" name="multi"><property name="selectionMode"><enum>QAbstractItemView::MultiSelection</enum></property><property name="ctrlId" stdset="0"><number>40</number></property></widget></item>
   <item><widget class="QListWidget" name="single"><property name="ctrlId" stdset="0"><number>41</number></property></widget></item>
   <item><widget class="QLabel" name="label"><property name="text"><string>Label</string></property><property name="ctrlId" stdset="0"><number>50</number></property></widget></item>
   <item><widget class="QPushButton" name="ok"><property name="text"><string>OK</string></property><property name="ctrlId" stdset="0"><number>1</number></property></widget></item>
   <item><widget class="QPushButton" name="apply"><property name="text"><string>Apply</string></property><property name="ctrlId" stdset="0"><number>3</number></property></widget></item>
  </layout>
 </widget>
</ui>
)";
}  // namespace

class QtDialogTest : public QObject {
  Q_OBJECT

  std::unique_ptr<qt::QtFrontend> fe;
  QString start_dir;

  std::unique_ptr<qt::QtDialog> all_controls_dialog() {
    QByteArray bytes(kAllControlsUi);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QUiLoader loader;
    auto* d = qobject_cast<QDialog*>(loader.load(&buffer));
    if (!d) return nullptr;
    return std::make_unique<qt::QtDialog>(0, "all_controls", d,
                                          [this] { return fe->frame(); }, [] { return false; });
  }

 private slots:
  void initTestCase() { start_dir = QDir::currentPath(); }
  void init() { fe = std::make_unique<qt::QtFrontend>(); }
  void cleanup() {
    fe.reset();
    QDir::setCurrent(start_dir);
  }

  void yScaleDialogFromItsTemplate() {
    std::unique_ptr<Dialog> dlg = fe->create_dialog(kYScaleDialog);
    QVERIFY(dlg);
    QCOMPARE(dlg->resource(), kYScaleDialog);
    QCOMPARE(dlg->name(), std::string("IDD_getysclfac"));
    QDialog* widget = static_cast<qt::QtDialog*>(dlg.get())->widget();
    QCOMPARE(widget->windowTitle(), QString("Input Y-scale factor"));

    int edits = 0;
    double stored = -1;
    dlg->on(kYScaleEdit, [&](Dialog&, int) { ++edits; });
    dlg->on(1, [&](Dialog& d, int control) {
      QCOMPARE(control, 1);
      stored = std::stod(d.text(kYScaleEdit));
      d.set_return(7);
      d.end(100);
    });
    dlg->on(2, [](Dialog& d, int) { d.end(200); });
    QVERIFY(dlg->set_text(kYScaleEdit, "       0."));
    QCOMPARE(edits, 0);  // the program's own value fires nothing
    QCOMPARE(dlg->text(kYScaleEdit), std::string("       0."));

    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return shown_dialog() != nullptr; }).act([&] {
      auto* edit = qobject_cast<QLineEdit*>(control_of(shown_dialog(), kYScaleEdit));
      QVERIFY(edit);
      edit->selectAll();
      QTest::keyClicks(edit, "2500");
      QTest::mouseClick(qobject_cast<QPushButton*>(control_of(shown_dialog(), 1)), Qt::LeftButton);
    });
    drv.start();
    QCOMPARE(dlg->run_modal(), 100);
    QVERIFY(!drv.timed_out());
    QCOMPARE(edits, 4);
    QCOMPARE(stored, 2500.0);
    QCOMPARE(dlg->text(kYScaleEdit), std::string("2500"));
  }

  // Esc, the window's close button and Cancel all end the dialog as Cancel does; a push button
  // without a callback ends it with its own number.
  void cancelPaths_data() {
    QTest::addColumn<int>("how");  // 0 Esc, 1 close the window, 2 click Cancel
    QTest::addColumn<bool>("bound");
    QTest::addColumn<int>("expected");
    QTest::newRow("Esc, callback") << 0 << true << 200;
    QTest::newRow("close, callback") << 1 << true << 200;
    QTest::newRow("Cancel, callback") << 2 << true << 200;
    QTest::newRow("Esc, no callback") << 0 << false << 2;
    QTest::newRow("close, no callback") << 1 << false << 2;
    QTest::newRow("Cancel, no callback") << 2 << false << 2;
  }
  void cancelPaths() {
    QFETCH(int, how);
    QFETCH(bool, bound);
    QFETCH(int, expected);
    std::unique_ptr<Dialog> dlg = fe->create_dialog(kYScaleDialog);
    QVERIFY(dlg);
    if (bound) dlg->on(2, [](Dialog& d, int) { d.end(200); });
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return shown_dialog() != nullptr; }).act([&] {
      QDialog* d = shown_dialog();
      if (how == 0) QTest::keyClick(control_of(d, kYScaleEdit), Qt::Key_Escape);
      if (how == 1) d->close();
      if (how == 2) qobject_cast<QPushButton*>(control_of(d, 2))->click();
    });
    drv.start();
    QCOMPARE(dlg->run_modal(), expected);
    QVERIFY(!drv.timed_out());
  }

  void missingOrWrongControls() {
    QVERIFY(fe->create_dialog(999) == nullptr);
    QVERIFY(fe->create_dialog(0) == nullptr);
    std::unique_ptr<Dialog> dlg = fe->create_dialog(kYScaleDialog);
    QVERIFY(!dlg->set_text(4711, "x"));
    QCOMPARE(dlg->text(4711), std::string());
    QVERIFY(!dlg->set_checked(kYScaleEdit, true));
    QVERIFY(!dlg->checked(kYScaleEdit));
    QVERIFY(!dlg->set_scroll_range(kYScaleEdit, 0, 10, 1));
    QCOMPARE(dlg->scroll_position(kYScaleEdit), 0);
    QVERIFY(!dlg->set_list_items(kYScaleEdit, {"a"}));
    QVERIFY(dlg->list_selection(kYScaleEdit).empty());
    QVERIFY(dlg->set_enabled(2, false));
    QVERIFY(!dlg->set_enabled(4711, false));
  }

  void errorInACallbackEndsTheCommand() {
    QVERIFY(fe->insert_menu(2, 0, MENU_ENABLED, "Tools", {}));
    bool after_modal = false;
    fe->append_menu(2, MENU_ENABLED, "Scale", [&](bool) {
      std::unique_ptr<Dialog> dlg = fe->create_dialog(kYScaleDialog);
      dlg->on(1, [](Dialog&, int) { throw std::runtime_error("Text error: abc"); });
      dlg->run_modal();
      after_modal = true;
    });
    QString text;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return shown_dialog() != nullptr; })
        .act([&] { qobject_cast<QPushButton*>(control_of(shown_dialog(), 1))->click(); })
        .then([&] { return testing::answer_box(QMessageBox::Ok, &text); });
    drv.start();
    fe->qaction(2, 1)->trigger();
    TRY_VERIFY(drv.finished());
    QCOMPARE(text, QString("Text error: abc"));
    QVERIFY(!after_modal);
    TRY_COMPARE(fe->command_depth(), 0);
  }

  void programValuesFireNothingUserActionsDo() {
    std::unique_ptr<qt::QtDialog> dlg = all_controls_dialog();
    QVERIFY(dlg);
    std::vector<int> fired;
    for (int id : {10, 20, 30, 31, 32, 40, 41, 50})
      dlg->on(id, [&fired](Dialog&, int control) { fired.push_back(control); });

    QVERIFY(dlg->set_text(10, "1.5"));
    QVERIFY(dlg->set_text(50, "New label"));
    QVERIFY(dlg->set_scroll_range(20, 0, 1000, 10));
    QVERIFY(dlg->set_scroll_position(20, 70));
    QVERIFY(dlg->set_checked(30, true));
    QVERIFY(dlg->set_checked(31, true));
    QVERIFY(dlg->set_checked(32, true));  // radios in one parent exclude each other
    QVERIFY(!dlg->checked(31));
    QVERIFY(dlg->set_checked(32, false));  // and can still be cleared by the program
    QVERIFY(!dlg->checked(32));
    QVERIFY(dlg->set_checked(31, true));
    QVERIFY(dlg->set_list_items(40, {"Fe", "Au", "Pt", "NaCl"}));
    QVERIFY(dlg->set_list_selected(40, 2, true));
    QVERIFY(dlg->set_list_selected(40, 4, true));
    QVERIFY(!dlg->set_list_selected(40, 5, true));
    QVERIFY(!dlg->set_list_selected(40, 0, true));
    QVERIFY(dlg->set_list_items(41, {"one", "two", "three"}));
    QVERIFY(dlg->set_list_selected(41, 1, true));
    QVERIFY(dlg->set_list_selected(41, 3, true));  // single selection: replaces row 1
    QVERIFY(fired.empty());
    QCOMPARE(dlg->scroll_position(20), 70);
    QCOMPARE(dlg->list_selection(40), (std::vector<int>{2, 4}));
    QCOMPARE(dlg->list_selection(41), (std::vector<int>{3}));
    QCOMPARE(dlg->text(50), std::string("New label"));
    QVERIFY(dlg->checked(30) && dlg->checked(31));

    Driver drv([] {});
    drv.then([&] { return shown_dialog() != nullptr; }).act([&] {
      QDialog* d = shown_dialog();
      QTest::keyClicks(control_of(d, 10), "5");
      qobject_cast<QScrollBar*>(control_of(d, 20))->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      qobject_cast<QCheckBox*>(control_of(d, 30))->click();
      qobject_cast<QRadioButton*>(control_of(d, 32))->click();
      auto* single = qobject_cast<QListWidget*>(control_of(d, 41));
      const QRect row2 = single->visualItemRect(single->item(1));
      QTest::mouseClick(single->viewport(), Qt::LeftButton, Qt::NoModifier, row2.center());
      qobject_cast<QPushButton*>(control_of(d, 3))->click();  // no callback: ends with 3
    });
    drv.start();
    QCOMPARE(dlg->run_modal(), 3);
    QVERIFY(!drv.timed_out());
    QCOMPARE(fired, (std::vector<int>{10, 20, 30, 32, 41}));
    QCOMPARE(dlg->text(10), std::string("1.55"));
    QCOMPARE(dlg->scroll_position(20), 71);
    QVERIFY(!dlg->checked(30));
    QVERIFY(!dlg->checked(31) && dlg->checked(32));
    QCOMPARE(dlg->list_selection(41), (std::vector<int>{2}));
  }

  void messageBoxAnswers_data() {
    QTest::addColumn<BoxButtons>("buttons");
    QTest::addColumn<BoxAnswer>("given_default");
    QTest::addColumn<int>("key");
    QTest::addColumn<BoxAnswer>("expected");
    QTest::newRow("Yes/No, default No, Enter") << BoxButtons::yes_no << BoxAnswer::no
                                                << int(Qt::Key_Return) << BoxAnswer::no;
    QTest::newRow("Yes/No, default Yes, Enter") << BoxButtons::yes_no << BoxAnswer::yes
                                                 << int(Qt::Key_Return) << BoxAnswer::yes;
    QTest::newRow("Yes/No, Esc") << BoxButtons::yes_no << BoxAnswer::yes << int(Qt::Key_Escape)
                                 << BoxAnswer::no;
    QTest::newRow("Yes/No/Cancel, Esc") << BoxButtons::yes_no_cancel << BoxAnswer::yes
                                        << int(Qt::Key_Escape) << BoxAnswer::cancel;
    QTest::newRow("OK/Cancel, default Cancel, Enter") << BoxButtons::ok_cancel << BoxAnswer::cancel
                                                       << int(Qt::Key_Return) << BoxAnswer::cancel;
    QTest::newRow("OK, Esc") << BoxButtons::ok << BoxAnswer::ok << int(Qt::Key_Escape)
                             << BoxAnswer::ok;
    QTest::newRow("OK, default not offered") << BoxButtons::ok << BoxAnswer::yes
                                             << int(Qt::Key_Return) << BoxAnswer::ok;
  }
  void messageBoxAnswers() {
    QFETCH(BoxButtons, buttons);
    QFETCH(BoxAnswer, given_default);
    QFETCH(int, key);
    QFETCH(BoxAnswer, expected);
    QString title, text;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return testing::shown_box() && testing::shown_box()->isVisible(); }).act([&] {
      title = testing::shown_box()->windowTitle();
      text = testing::shown_box()->text();
      QTest::keyClick(testing::shown_box(), Qt::Key(key));
    });
    drv.start();
    QCOMPARE(fe->message_box("KOLVA / AutoFileList", "Auto FileList file already exists. Overwrite?",
                             buttons, given_default),
             expected);
    QVERIFY(!drv.timed_out());
    QCOMPARE(title, QString("KOLVA / AutoFileList"));
    QCOMPARE(text, QString("Auto FileList file already exists. Overwrite?"));
  }

  void fileChooserMatchesAnyCaseAndKeepsTheCurrentDirectory() {
    const QString before = QDir::currentPath();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"A.MED", "b.med", "c.Med", "d.txt"}) {
      QFile f(dir.filePath(name));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList shown;
    QString preselected, first_filter;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return qobject_cast<QFileDialog*>(shown_dialog()) != nullptr; })
        .then([&] { return listed_names(shown) && shown.size() >= 3; })
        .act([&] {
          auto* d = qobject_cast<QFileDialog*>(shown_dialog());
          first_filter = d->selectedNameFilter();
          auto* name = d->findChild<QLineEdit*>("fileNameEdit");
          QVERIFY(name);
          preselected = name->text();
          name->setText("A.MED");
          QTest::keyClick(name, Qt::Key_Return);
        });
    drv.start();
    const auto chosen = fe->choose_file("Open MED file",
                                        {{"QRM MED Files", "*.med"}, {"All Files", "*.*"}},
                                        dir.filePath("b.med").toStdString());
    QVERIFY(!drv.timed_out());
    QCOMPARE(first_filter, QString("QRM MED Files (*.med)"));
    QCOMPARE(shown, (QStringList{"A.MED", "b.med", "c.Med"}));
    QCOMPARE(preselected, QString("b.med"));
    QVERIFY(chosen);
    const QString canonical_dir = QFileInfo(dir.path()).canonicalFilePath();
    QCOMPARE(QFileInfo(QString::fromStdString(*chosen)).canonicalFilePath(),
             canonical_dir + "/A.MED");
    QVERIFY(QFileInfo(QString::fromStdString(*chosen)).isAbsolute());
    QCOMPARE(QDir::currentPath(), before);
  }

  // The open chooser starts on its first filter, unless that filter would hide the file named
  // (or, with none named, every file of the folder) while a filter of all files is offered: it
  // then starts on that one, so that what it is meant to open is in view. "*.*" takes every file,
  // names without a dot too.
  void openChooserStartsWhereItsFilesShow() {
    struct Case {
      QStringList files;
      QString start;  // the file named in the start name; empty: the folder only
      QString selected;
      QStringList shown;
    };
    const std::vector<FileFilter> filters{
        {"QRM MED Files", "*.MED"}, {"APS Files", "*.0*"}, {"All Files", "*.*"}};
    const Case cases[] = {
        {{"sample.001", "sample"}, "", "All Files (*)", {"sample", "sample.001"}},
        {{"a.med", "sample.001"}, "", "QRM MED Files (*.MED)", {"a.med"}},
        {{"a.med", "sample.001"}, "sample.001", "All Files (*)", {"a.med", "sample.001"}},
        {{"a.med", "sample.001"}, "a.med", "QRM MED Files (*.MED)", {"a.med"}},
    };
    for (const Case& c : cases) {
      QTemporaryDir dir;
      QVERIFY(dir.isValid());
      for (const QString& name : c.files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
      }
      QString selected;
      QStringList shown;
      Driver drv([&] { fe->request_close(); });
      drv.then([&] { return qobject_cast<QFileDialog*>(shown_dialog()) != nullptr; })
          .then([&] { return listed_names(shown) && shown.size() >= c.shown.size(); })
          .act([&] {
            auto* d = qobject_cast<QFileDialog*>(shown_dialog());
            selected = d->selectedNameFilter();
            d->reject();
          });
      drv.start();
      const QString start = c.start.isEmpty() ? dir.path() + "/" : dir.filePath(c.start);
      const auto chosen = fe->choose_file("Open", filters, start.toStdString());
      QVERIFY(!drv.timed_out());
      QVERIFY(!chosen);
      QCOMPARE(selected, c.selected);
      QCOMPARE(shown, c.shown);
    }
  }

  // The save chooser names an output: Qt's own dialog in save mode, opening in the start name's
  // folder with no file chosen, taking a name that does not exist yet, asking nothing about one
  // that does (the caller asks), and leaving the current directory. The chooser after it, with
  // no start name, opens in the folder of the file chosen.
  void saveChooserNamesAnOutputWithoutAsking() {
    const QString before = QDir::currentPath();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("data"));
    const QString data = dir.filePath("data");
    {
      QFile f(data + "/run.001");
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    struct Seen {
      bool native = true, save = false, confirms = true;
      QString title, folder, preselected;
    };
    auto look = [](Seen& seen) {
      auto* d = qobject_cast<QFileDialog*>(shown_dialog());
      seen.native = !d->testOption(QFileDialog::DontUseNativeDialog);
      seen.save = d->acceptMode() == QFileDialog::AcceptSave;
      seen.confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
      seen.title = d->windowTitle();
      seen.folder = QFileInfo(d->directory().absolutePath()).canonicalFilePath();
      seen.preselected = d->findChild<QLineEdit*>("fileNameEdit")->text();
    };
    auto type = [](const QString& text) {
      auto* d = qobject_cast<QFileDialog*>(shown_dialog());
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(name);
      name->setText(text);
      QTest::keyClick(name, Qt::Key_Return);
    };
    const std::vector<FileFilter> filters{{"APS Files", "*.0*"}, {"All Files", "*.*"}};

    for (const QString& typed : {QString("sum.001"), QString("run.001")}) {
      Seen seen;
      Driver drv([&] { fe->request_close(); });
      drv.then([&] { return qobject_cast<QFileDialog*>(shown_dialog()) != nullptr; })
          .act([&] {
            look(seen);
            type(typed);
          });
      drv.start();
      const auto chosen = fe->choose_save_file("Save As", filters, (data + "/").toStdString());
      QVERIFY(!drv.timed_out());
      QVERIFY(!seen.native);
      QVERIFY(seen.save);
      QVERIFY(!seen.confirms);
      QCOMPARE(seen.title, QString("Save As"));
      QCOMPARE(seen.folder, QFileInfo(data).canonicalFilePath());
      QCOMPARE(seen.preselected, QString());
      QVERIFY(chosen);
      QCOMPARE(QString::fromStdString(*chosen), QFileInfo(data + "/" + typed).absoluteFilePath());
      QCOMPARE(QDir::currentPath(), before);
    }

    Seen next;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return qobject_cast<QFileDialog*>(shown_dialog()) != nullptr; })
        .act([&] {
          look(next);
          shown_dialog()->reject();
        });
    drv.start();
    QVERIFY(!fe->choose_file("Open", filters, ""));
    QVERIFY(!drv.timed_out());
    QVERIFY(!next.save);
    QCOMPARE(next.folder, QFileInfo(data).canonicalFilePath());
  }

  void fileChooserCancelled() {
    const QString before = QDir::currentPath();
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return qobject_cast<QFileDialog*>(shown_dialog()) != nullptr; })
        .act([&] { shown_dialog()->reject(); });
    drv.start();
    QVERIFY(!fe->choose_file("Open", {{"All Files", "*.*"}}, ""));
    QCOMPARE(QDir::currentPath(), before);
  }
};

QTEST_MAIN(QtDialogTest)
#include "qt_dialog_test.moc"
