// The Qt front end during a long command that does not wait: the windows are painted and text
// lines show soon after they are written, a plotting window shows finished pages and ends on
// the last one, and a menu command chosen meanwhile runs only after the command.
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui_test_support.h"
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

double ms(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

using testing::PaintProbe;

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

  // A long command writing lines every 10 ms and finishing a plot page every 200 ms, as an
  // automatic run does: one line a step (few messages), or many (every message, where a pass
  // has hundreds of lines to show). What the windows show is recorded at each of their paints:
  // every line and every finished page shows while the command runs, with the passes held to
  // the default share of the time; how soon they show and what they cost is measured by the
  // benchmark.
  void linesAndPagesShowWhileTheCommandRuns_data() {
    QTest::addColumn<int>("lines_per_step");
    QTest::newRow("few messages") << 1;
    QTest::newRow("every message") << 60;
  }
  void linesAndPagesShowWhileTheCommandRuns() {
    QFETCH(int, lines_per_step);
    Plot plot(*fe);
    QVERIFY(plot.pgopen("Pages/W9") > 0);
    plot.pgask(false);
    auto* view = fe->frame()->findChild<qt::PlotView*>();
    QVERIFY(view != nullptr);
    qt::TextView* text = fe->text_view(0);
    QTRY_VERIFY(view->isVisible() && text->isVisible());
    QTest::qWait(50);

    QElapsedTimer clock;
    std::vector<double> written;   // when line i + 1 was written
    std::vector<double> finished;  // when page k + 1 was finished
    struct Shown {
      double at;
      int count;  // lines in the window, or the number of the page shown
    };
    std::vector<Shown> lines_shown, pages_shown;
    bool running = false;
    PaintProbe text_probe(text->viewport(), [&] {
      // The window keeps its end in view: a paint shows every line written so far.
      if (running) lines_shown.push_back({ms(clock), static_cast<int>(written.size())});
    });
    PaintProbe plot_probe(view, [&] {
      if (running && view->view_map().valid)
        pages_shown.push_back({ms(clock), static_cast<int>(std::lround(view->view_map().wx2))});
    });
    constexpr int kPages = 12;
    QVERIFY(fe->append_menu(2, MENU_ENABLED, "Run", [&](bool) {
      running = true;
      clock.start();
      for (int k = 1; k <= kPages; ++k) {
        if (k > 1) finished.push_back(ms(clock));  // the next page begins: page k - 1 is done
        plot.pgenv(0, static_cast<float>(k), 0, 1, 0, 0);
        std::vector<float> x(4096), y(4096);
        for (int i = 0; i < 4096; ++i) {
          x[i] = static_cast<float>(k) * static_cast<float>(i) / 4095.0f;
          y[i] = 0.5f + 0.4f * std::sin(static_cast<float>(i) / 50.0f);
        }
        plot.pgline(4096, x.data(), y.data());
        for (int l = 0; l < 20; ++l) {
          for (int m = 0; m < lines_per_step; ++m) {
            written.push_back(ms(clock));
            fe->write_line(0, "page " + std::to_string(k) + " line " + std::to_string(l) + "." +
                                  std::to_string(m));
          }
          busy_for(10);
        }
      }
      running = false;
    }));
    fe->qaction(2, 1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!written.empty() && fe->command_depth() == 0, 20000);
    const double end = ms(clock);

    // The first paint that showed at least `count`, after `since`; -1 when none did.
    auto first_shown = [](const std::vector<Shown>& shown, int count, double since) {
      for (const Shown& s : shown)
        if (s.count >= count && s.at >= since) return s.at;
      return -1.0;
    };
    // How soon lines and pages show is measured by the benchmark; here each line and page
    // written a while before the command returns must have been shown while it ran.
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (written[i] > end - 1000) break;  // may be shown only when the command is over
      const double at = first_shown(lines_shown, static_cast<int>(i) + 1, written[i]);
      QVERIFY2(at >= 0,
               qPrintable(QString("line %1 written at %2 ms, shown at %3 ms")
                              .arg(i + 1).arg(written[i]).arg(at)));
    }
    for (std::size_t k = 0; k < finished.size(); ++k) {
      if (finished[k] > end - 1000) break;
      const double at = first_shown(pages_shown, static_cast<int>(k) + 1, finished[k]);
      QVERIFY2(at >= 0,
               qPrintable(QString("page %1 finished at %2 ms, shown at %3 ms")
                              .arg(k + 1).arg(finished[k]).arg(at)));
    }
    QVERIFY(view->worker_renders() > 0);
    // Once the command is over, the window shows its last page.
    QTRY_COMPARE(view->view_map().wx2, static_cast<double>(kPages));
    QVERIFY(!view->render_deferred());
    QTRY_COMPARE(text->document()->blockCount(),
                 std::min(kPages * 20 * lines_per_step, text->maximumBlockCount()));
  }

  // A plotting window shows only finished pages while the command runs, never one still being
  // drawn, and the last page once the command has returned.
  void plottingWindowShowsFinishedPages() {
    fe->set_keep_alive(true, 0.05);
    Plot plot(*fe);
    QVERIFY(plot.pgopen("Pages/WV") > 0);
    plot.pgask(false);
    auto* view = fe->frame()->findChild<qt::PlotView*>();
    QVERIFY(view != nullptr);
    QTRY_VERIFY(view->isVisible());
    QTest::qWait(50);
    // After page k was drawn: k, and the right edge of the world window of the picture shown
    // (page k is k wide).
    std::vector<std::pair<int, double>> shown;
    bool done = false;
    QVERIFY(fe->append_menu(2, MENU_ENABLED, "Pages", [&](bool) {
      for (int k = 1; k <= 12; ++k) {
        plot.pgenv(0, static_cast<float>(k), 0, 1, 0, 0);
        fe->write_line(0, "page " + std::to_string(k) + " begun");
        busy_for(60);
        const float x[2] = {0, static_cast<float>(k)}, y[2] = {0, 1};
        plot.pgline(2, x, y);
        busy_for(60);
        if (view->view_map().valid) shown.emplace_back(k, view->view_map().wx2);
      }
      done = true;
    }));
    fe->qaction(2, 1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(done && fe->command_depth() == 0, 15000);
    QVERIFY(!shown.empty());
    // Page k is shown only once page k + 1 has begun: the page still being drawn never is.
    for (const auto& [k, right] : shown)
      QVERIFY2(right >= 1 && right <= k - 1,
               qPrintable(QString("after page %1: page %2 shown").arg(k).arg(right)));
    QTRY_COMPARE(view->view_map().wx2, 12.0);
    QVERIFY(!view->render_deferred());
  }
};

QTEST_MAIN(QtLongCommandTest)
#include "qt_long_command_test.moc"
