// The two KOLVA set-up templates loaded by the Qt front end: every control number answers as
// its kind, the scroll bars take their ranges, and the data-type radios exclude each other.
#include <QtTest>

#include <memory>

#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_frontend_impl.h"

using namespace varesko;

class QtKolvaDialogsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<qt::QtFrontend> fe;

 private slots:
  void init() { fe = std::make_unique<qt::QtFrontend>(); }
  void cleanup() { fe.reset(); }

  void generalSetup() {
    std::unique_ptr<Dialog> d = fe->create_dialog(109);
    QVERIFY(d);
    QCOMPARE(d->name(), std::string("kolva_setup"));
    QCOMPARE(static_cast<qt::QtDialog*>(d.get())->widget()->windowTitle(),
             QString("KOLVA General Setup"));
    for (int edit : {1076, 1080, 1083, 1068, 1073, 1357, 1351, 1352}) {
      QVERIFY2(d->set_text(edit, "1.5"), qPrintable(QString::number(edit)));
      QCOMPARE(d->text(edit), std::string("1.5"));
    }
    for (int box : {1154, 1085, 1111, 1067, 1070, 1074, 1155, 1181, 1308, 1309, 1310, 1311, 1317,
                    1318, 1319, 1320, 1321, 1322, 1379, 1380, 1180, 1182, 1183}) {
      QVERIFY2(d->set_checked(box, true), qPrintable(QString::number(box)));
      QVERIFY(d->checked(box));
    }
    QVERIFY(d->set_scroll_range(1084, 0, 1000, 10));
    QVERIFY(d->set_scroll_position(1084, 755));
    QCOMPARE(d->scroll_position(1084), 755);
    for (int bar : {1078, 1081}) {
      QVERIFY(d->set_scroll_range(bar, 0, 10, 1));
      QVERIFY(d->set_scroll_position(bar, 12));
      QCOMPARE(d->scroll_position(bar), 10);
    }
  }

  void autoPeakfitSetup() {
    std::unique_ptr<Dialog> d = fe->create_dialog(127);
    QVERIFY(d);
    QCOMPARE(d->name(), std::string("kolva_auto_setup"));
    QCOMPARE(static_cast<qt::QtDialog*>(d.get())->widget()->windowTitle(),
             QString("KOLVA Auto Peakfit  Setup"));
    for (int text : {1356, 1122, 1120, 1373, 1385, 1386, 1104, 1099, 1101}) {
      QVERIFY2(d->set_text(text, "x"), qPrintable(QString::number(text)));
      QCOMPARE(d->text(text), std::string("x"));
    }
    for (int box : {1109, 1115, 1353, 1116, 1102, 1110, 1103, 1376, 1098, 1354, 1358, 1355, 1114,
                    1100, 1112, 1097}) {
      QVERIFY2(d->set_checked(box, true), qPrintable(QString::number(box)));
      QVERIFY(d->checked(box));
    }
    QVERIFY(d->set_checked(1383, true));
    QVERIFY(d->set_checked(1384, true));
    QVERIFY(!d->checked(1383));
    QVERIFY(d->checked(1384));
    // The check boxes are not in the radios' group.
    QVERIFY(d->checked(1100));
  }
};

QTEST_MAIN(QtKolvaDialogsTest)
#include "qt_kolva_dialogs_test.moc"
