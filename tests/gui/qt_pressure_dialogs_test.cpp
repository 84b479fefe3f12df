// The peak choice for a pressure calculation (dialog 110) loaded by the Qt front end: its
// caption, a list that keeps several rows selected, and its OK and Cancel buttons.
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_frontend_impl.h"

using namespace varesko;

class QtPressureDialogsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<qt::QtFrontend> fe;

 private slots:
  void init() { fe = std::make_unique<qt::QtFrontend>(); }
  void cleanup() { fe.reset(); }

  void selectPeaks() {
    std::unique_ptr<Dialog> d = fe->create_dialog(110);
    QVERIFY(d);
    QCOMPARE(d->name(), std::string("IDD_selectpeaks"));
    QCOMPARE(static_cast<qt::QtDialog*>(d.get())->widget()->windowTitle(),
             QString("Select Peaks for Pressure Calculation"));
    QVERIFY(d->set_list_items(1086, {"11", "12", "13", "14"}));
    QVERIFY(d->set_list_selected(1086, 4, true));
    QVERIFY(d->set_list_selected(1086, 2, true));
    QCOMPARE(d->list_selection(1086), (std::vector<int>{2, 4}));
    QVERIFY(d->set_list_selected(1086, 4, false));
    QCOMPARE(d->list_selection(1086), (std::vector<int>{2}));
    QVERIFY(static_cast<qt::QtDialog*>(d.get())->control(1));
    QVERIFY(static_cast<qt::QtDialog*>(d.get())->control(2));
  }
};

QTEST_MAIN(QtPressureDialogsTest)
#include "qt_pressure_dialogs_test.moc"
