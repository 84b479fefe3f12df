// The Qt front end during a long command that does not wait: the windows are painted and text
// lines show as they are written, a plotting window shows finished pages and ends on the last
// one, and a menu command chosen meanwhile runs only after the command.
#include <QTextDocument>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/plot.h"
#include "platform/qt/plot_view.h"
#include "platform/qt/qt_frontend_impl.h"
#include "platform/qt/text_view.h"

using namespace varesko;

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void busy_for(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

class QtLongCommandTest : public QObject {
  Q_OBJECT

  std::unique_ptr<qt::QtFrontend> fe;

 private slots:
  void init() {
    fe = std::make_unique<qt::QtFrontend>();
    QVERIFY(fe->insert_menu(2, 0, MENU_ENABLED, "Tools", {}));
  }
  void cleanup() { fe.reset(); }

  void textShowsWhileTheCommandRuns_data() {
    QTest::addColumn<bool>("keep_alive");
    QTest::newRow("windows kept alive") << true;
    QTest::newRow("no events until the command returns") << false;
  }
  void textShowsWhileTheCommandRuns() {
    QFETCH(bool, keep_alive);
    fe->set_keep_alive(keep_alive);
    qt::TextView* view = fe->text_view(0);
    QTRY_VERIFY(view->isVisible());
    QTest::qWait(50);  // the frame's first paints are done

    std::vector<std::string> order;
    int lines_seen = -1;  // lines in the window when a timer first fired inside the command
    int paints_inside = 0;
    PaintCounter painted(view->viewport());
    QVERIFY(fe->append_menu(2, MENU_ENABLED, "Long", [&](bool) {
      order.push_back("long begins");
      const int before = painted.paints;
      for (int i = 1; i <= 30; ++i) {
        fe->write_line(0, "line " + std::to_string(i));
        busy_for(10);
      }
      paints_inside = painted.paints - before;
      order.push_back("long ends");
    }));
    QVERIFY(fe->append_menu(2, MENU_ENABLED, "Second", [&](bool) {
      order.push_back(fe->command_depth() == 1 ? "second, on its own" : "second, nested");
    }));
    QTimer probe;
    probe.setInterval(5);
    connect(&probe, &QTimer::timeout, this, [&] {
      if (fe->command_depth() == 0 || lines_seen >= 0) return;
      lines_seen = view->document()->blockCount();
      fe->qaction(2, 2)->trigger();  // chosen while Long runs
    });
    probe.start();
    fe->qaction(2, 1)->trigger();
    QTRY_VERIFY(order.size() >= 2);
    QTest::qWait(50);
    probe.stop();

    if (keep_alive) {
      QVERIFY2(lines_seen > 0 && lines_seen < 30, qPrintable(QString::number(lines_seen)));
      QVERIFY(paints_inside > 0);
      QCOMPARE(order, (std::vector<std::string>{"long begins", "long ends", "second, on its own"}));
    } else {
      QCOMPARE(lines_seen, -1);
      QCOMPARE(paints_inside, 0);
      QCOMPARE(order, (std::vector<std::string>{"long begins", "long ends"}));
    }
    QCOMPARE(view->document()->blockCount(), 30);
  }

  // Twelve pages drawn by one command long enough for a render to fit the share of time the
  // windows may take (a tenth here, to keep the test short): the window (open from before, like
  // the main one) shows a finished page while the command runs (never a page still empty), and
  // the last one once it has returned.
  void plottingWindowShowsFinishedPages() {
    fe->set_keep_alive(true, 0.1);
    Plot plot(*fe);
    QVERIFY(plot.pgopen("Pages/WV") > 0);
    plot.pgask(false);
    auto* view = fe->frame()->findChild<qt::PlotView*>();
    QVERIFY(view != nullptr);
    QTRY_VERIFY(view->isVisible());
    QTest::qWait(50);
    std::vector<double> shown;  // right edge of the world window of the picture shown
    bool drawn = false;
    QVERIFY(fe->append_menu(2, MENU_ENABLED, "Pages", [&](bool) {
      int page_ms = 0;
      for (int k = 1; k <= 12; ++k) {
        plot.pgenv(0, static_cast<float>(k), 0, 1, 0, 0);
        const float x[2] = {0, static_cast<float>(k)}, y[2] = {0, 1};
        plot.pgline(2, x, y);
        // Twelve pages take three times what a render must wait for.
        if (k == 1)
          page_ms = static_cast<int>(view->render_estimate_ms() / fe->keep_alive_share() / 4);
        busy_for(page_ms);
        if (view->view_map().valid) shown.push_back(view->view_map().wx2);
      }
      drawn = page_ms > 0;
    }));
    fe->qaction(2, 1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(drawn && fe->command_depth() == 0, 15000);
    QVERIFY(!shown.empty());
    for (double right : shown)
      QVERIFY2(right >= 1 && right <= 11, qPrintable(QString::number(right)));
    QTRY_COMPARE(view->view_map().wx2, 12.0);
    QVERIFY(!view->render_deferred());
  }
};

QTEST_MAIN(QtLongCommandTest)
#include "qt_long_command_test.moc"
