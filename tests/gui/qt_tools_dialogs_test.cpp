// The chi set-up, waveform step and shift, and Jones wavelength templates loaded by the Qt
// front end: their captions and fields, and the chi set-up's ways out (its Cancel button is
// control 4; Esc and the close box end it as Cancel does).
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "gui_test_support.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_frontend_impl.h"

using namespace varesko;
using varesko::testing::Driver;

namespace {

QDialog* shown_dialog() {
  auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  return d && d->isVisible() ? d : nullptr;
}

QWidget* control_of(QDialog* d, int id) {
  for (QWidget* w : d->findChildren<QWidget*>())
    if (w->property("ctrlId").toInt() == id) return w;
  return nullptr;
}

QString title_of(const std::unique_ptr<Dialog>& d) {
  return static_cast<qt::QtDialog*>(d.get())->widget()->windowTitle();
}

}  // namespace

class QtToolsDialogsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<qt::QtFrontend> fe;

 private slots:
  void init() { fe = std::make_unique<qt::QtFrontend>(); }
  void cleanup() { fe.reset(); }

  void fieldsAndCaptions() {
    struct Case {
      int resource;
      const char* name;
      const char* title;
      std::vector<int> edits;
    };
    const Case cases[] = {
        {145, "IDD_Chi_Setup", "Fit2D/Chi Setup",
         {1367, 1371, 1372, 1370, 1373, 1375, 1395, 1396, 1374, 1368, 1369, 1119, 1394}},
        {141, "IDD_getuscale", " Waveform Scale/Shift Factors", {1363, 1364, 1365, 1366}},
        {142, "IDD_getushift", " Waveform Shift Factor", {1364}},
        {118, "IDD_getwave", "Wavelength for conversion of channel to Two-theta", {1118}},
    };
    for (const Case& c : cases) {
      std::unique_ptr<Dialog> d = fe->create_dialog(c.resource);
      QVERIFY2(d, c.name);
      QCOMPARE(d->name(), std::string(c.name));
      QCOMPARE(title_of(d), QString(c.title));
      for (int edit : c.edits) {
        QVERIFY2(d->set_text(edit, "0.12345"), qPrintable(QString::number(edit)));
        QCOMPARE(d->text(edit), std::string("0.12345"));
      }
    }
    // The wavelength's label is a static control of its own.
    std::unique_ptr<Dialog> d = fe->create_dialog(145);
    QVERIFY(d->set_text(1140, "Wavelength"));
  }

  void chiSetupWaysOut_data() {
    QTest::addColumn<int>("how");  // 0 Esc, 1 close box, 2 Cancel (control 4), 3 OK
    QTest::addColumn<int>("expected");
    QTest::newRow("Esc") << 0 << 200;
    QTest::newRow("close box") << 1 << 200;
    QTest::newRow("Cancel") << 2 << 200;
    QTest::newRow("OK") << 3 << 100;
  }
  void chiSetupWaysOut() {
    QFETCH(int, how);
    QFETCH(int, expected);
    std::unique_ptr<Dialog> dlg = fe->create_dialog(145);
    QVERIFY(dlg);
    // As chi_setup binds them: OK, and Cancel on both 4 and 2.
    dlg->on(1, [](Dialog& d, int) { d.end(100); });
    dlg->on(4, [](Dialog& d, int) { d.end(200); });
    dlg->on(2, [](Dialog& d, int) { d.end(200); });
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return shown_dialog() != nullptr; }).act([&] {
      QDialog* d = shown_dialog();
      if (how == 0) QTest::keyClick(control_of(d, 1367), Qt::Key_Escape);
      if (how == 1) d->close();
      if (how == 2) qobject_cast<QPushButton*>(control_of(d, 4))->click();
      if (how == 3) qobject_cast<QPushButton*>(control_of(d, 1))->click();
    });
    drv.start();
    QCOMPARE(dlg->run_modal(), expected);
    QVERIFY(!drv.timed_out());
    // The control behind Esc and the close box is not shown.
    QVERIFY(!static_cast<qt::QtDialog*>(dlg.get())->control(2)->isVisibleTo(
        static_cast<qt::QtDialog*>(dlg.get())->widget()));
  }
};

QTEST_MAIN(QtToolsDialogsTest)
#include "qt_tools_dialogs_test.moc"
