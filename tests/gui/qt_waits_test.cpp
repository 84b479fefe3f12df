// The Qt front end with the whole program: a command chosen from the menu bar while the plot
// waits for a key runs inside that wait under its item's class. A read that would replace the
// plotted pattern is shown unavailable, and refused (no file chooser opens, the text window says
// why) should it come up all the same; a command that only shows runs; the plot then ends with
// its pattern unchanged.
// The records first: Qt's `slots` keyword would meet a field of that name.
#include "core/session.h"
#include "core/startup.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

#include "gui_test_support.h"
#include "platform/plot.h"
#include "platform/qt/plot_view.h"
#include "platform/qt/qt_frontend_impl.h"
#include "platform/qt/text_view.h"
#include "platform/system.h"
#include "platform/units.h"

using namespace varesko;
using varesko::testing::Driver;

class QtWaitsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir;  // the working folder: the start-up loads find nothing there
  QString old_dir;
  std::unique_ptr<qt::QtFrontend> fe;
  std::unique_ptr<System> sys;
  std::unique_ptr<Units> units;
  std::unique_ptr<Plot> plot;
  std::unique_ptr<Session> s;

  bool text_has(const QString& text) const {
    const qt::TextView* view = fe->text_view(0);
    return view != nullptr && view->toPlainText().contains(text);
  }
  bool main_window_waits() const {
    const PlotDevice* main = plot->device(s->current_pattern.main_device);
    return main != nullptr && main->window() != nullptr && main->window()->cursor_pending();
  }
  QAction* item(const char* menu, const char* text) const {
    const auto at = fe->menu_model().find(menu, text);
    return at ? fe->qaction(at->first, at->second) : nullptr;
  }

 private slots:
  void init() {
    old_dir = QDir::currentPath();
    QVERIFY(dir.isValid() && QDir::setCurrent(dir.path()));
    fe = std::make_unique<qt::QtFrontend>();
    sys = std::make_unique<System>(std::vector<std::string>{"varesko"});
    sys->isolate_env();
    units = std::make_unique<Units>(*fe);
    plot = std::make_unique<Plot>(*fe);
    s = std::make_unique<Session>(*fe, *plot, *units, *sys);
    QCOMPARE(main_program(*s), 0);
  }
  void cleanup() {
    s.reset();
    plot.reset();
    units.reset();
    sys.reset();
    fe.reset();
    QDir::setCurrent(old_dir);
  }

  // While the plot waits for a key, the items its class table refuses are shown unavailable,
  // with the refusal as their tip; a command that only shows runs. A refused command that comes
  // up all the same (chosen before the wait began) says why and opens no chooser. When the plot
  // ends, the items are available again, and an item greyed before the wait is still greyed.
  void refusedItemsAreUnavailableWhileThePlotWaitsForAKey() {
    // A pattern of 200 channels with one peak.
    CurrentPattern& cp = s->current_pattern;
    cp.npts = 200;
    for (int i = 1; i <= cp.npts; ++i) {
      cp.x_values[static_cast<std::size_t>(i)] = static_cast<float>(i - 1);
      cp.y_values[static_cast<std::size_t>(i)] = i == 100 ? 900.0f : 10.0f;
    }
    QAction* plot_data = item("File", "Plot data");
    QAction* chi_read = item("Fit2D/Chi", "Read File");
    QAction* chi_plot = item("Fit2D/Chi", "Plot chi");
    QAction* ecalib_setup = item("E-Calibration", "E-Calib Setup");
    QAction* list = item("Fluorescence", "List elements");
    QVERIFY(plot_data && chi_read && chi_plot && ecalib_setup && list);
    QVERIFY(!chi_plot->isEnabled());  // greyed until a chi file is read

    const QString refusal =
        "Not run: Fit2D/Chi \"Read File\" would change the pattern and its calibration, which "
        "File \"Plot data\" works on while it waits. Finish File \"Plot data\" first: press Q at "
        "the cursor in Varesko Main Graphics Window.";
    struct Seen {
      bool chi_read = true, chi_plot = true, ecalib_setup = false, list = false;
      QString tip;
      bool no_chooser = false;
    } seen;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return main_window_waits(); })
        .act([&] {
          seen.chi_read = chi_read->isEnabled();
          seen.chi_plot = chi_plot->isEnabled();
          seen.ecalib_setup = ecalib_setup->isEnabled();
          seen.list = list->isEnabled();
          seen.tip = chi_read->toolTip();
        })
        .act([&] {
          const auto at = fe->menu_model().find("Fit2D/Chi", "Read File");
          fe->menu_model().item(at->first, at->second)->command(false);
          seen.no_chooser = QApplication::activeModalWidget() == nullptr;
        })
        .act([&] { list->trigger(); })
        .then([&] { return text_has("Fluorescence data is available for:"); })
        .act([&] {
          auto views = fe->frame()->findChildren<qt::PlotView*>();
          if (!views.isEmpty()) QTest::keyClick(views.first(), Qt::Key_Q);
        });
    drv.start();
    plot_data->trigger();
    TRY_VERIFY(drv.finished() && fe->command_depth() == 0);
    QVERIFY(!drv.timed_out());
    QVERIFY(!seen.chi_read);
    QVERIFY(!seen.chi_plot);
    QVERIFY(seen.ecalib_setup);
    QVERIFY(seen.list);
    QCOMPARE(seen.tip, refusal);
    QVERIFY(seen.no_chooser);
    QVERIFY(text_has(refusal));
    QCOMPARE(cp.npts, 200);
    QCOMPARE(cp.y_values[100], 900.0f);
    QVERIFY(s->running_commands.stack.empty());
    // After the wait: the refused items are available again, the greyed one is still greyed.
    QVERIFY(chi_read->isEnabled());
    QVERIFY(chi_read->toolTip() != refusal);
    QVERIFY(!chi_plot->isEnabled());
    QVERIFY(plot_data->isEnabled());
  }
};

QTEST_MAIN(QtWaitsTest)
#include "qt_waits_test.moc"
