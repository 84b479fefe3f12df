// The Qt front end during a long command that does not wait: the windows are painted and the
// text lines written show while the command runs, a plotting window shows finished pages and
// ends on the last one, and a menu command chosen meanwhile runs only after the command. What
// is checked does not depend on the machine's speed: how soon lines and pages show is measured
// by the benchmark (interactive_bench), and a wait here only guards against a hang.
#include <QTextBlock>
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

using testing::kHangGuardMs;
using testing::PaintProbe;

// Goes on inside a command as one that writes now and then does, calling the keep-alive, until
// `done` holds; false when it does not within the guard against a hang.
bool keep_alive_until(qt::QtFrontend& fe, const std::function<bool()>& done) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > kHangGuardMs) return false;
    busy_for(1);
    fe.keep_alive();
  }
  return true;
}

// The running number a line of the text window begins with (0 for none).
int number_of(const QString& line) { return line.section(QLatin1Char(' '), 0, 0).toInt(); }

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
    TRY_VERIFY(view->isVisible());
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
    // Long, then (where the windows are kept alive, Second was chosen meanwhile) Second.
    TRY_VERIFY(order.size() >= (keep_alive ? 3u : 2u));
    QTest::qWait(50);  // nothing more runs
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

  // A long command writing lines every 10 ms and finishing a plot page every 20 steps, as an
  // automatic run does: one line a step (few messages), or many (every message, where a pass
  // has hundreds of lines to show). What the windows show is recorded at each of their paints.
  // At the end of each page the command goes on calling the keep-alive, as it does while it
  // writes, until the text window has painted every line written so far and the plotting
  // window the page finished last: every line and every finished page shows while the command
  // runs, however slow the machine. How soon they show, and what the passes cost, is measured
  // by the benchmark.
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
    TRY_VERIFY(view->isVisible() && text->isVisible());
    // Side by side: Qt paints no part of a window that another covers, so a line at the foot of
    // the text window would otherwise not be painted while the plotting window lies over it.
    fe->mdi_area()->tileSubWindows();
    QTest::qWait(50);

    int written = 0;       // lines written (each begins with its number)
    int lines_shown = 0;   // the last line a paint of the text window showed during the command
    int pages_shown = 0;   // the last page a paint of the plotting window showed then
    bool running = false;
    QString stalled;       // what did not show while the command went on
    PaintProbe text_probe(text->viewport(), [&] {
      // The window keeps its end in view: its last line is the last one shown.
      if (running) lines_shown = number_of(text->document()->lastBlock().text());
    });
    PaintProbe plot_probe(view, [&] {
      if (running && view->view_map().valid)
        pages_shown = static_cast<int>(std::lround(view->view_map().wx2));
    });
    constexpr int kPages = 12;
    QVERIFY(fe->append_menu(2, MENU_ENABLED, "Run", [&](bool) {
      running = true;
      for (int k = 1; k <= kPages; ++k) {
        plot.pgenv(0, static_cast<float>(k), 0, 1, 0, 0);  // page k begins: page k - 1 is done
        std::vector<float> x(4096), y(4096);
        for (int i = 0; i < 4096; ++i) {
          x[i] = static_cast<float>(k) * static_cast<float>(i) / 4095.0f;
          y[i] = 0.5f + 0.4f * std::sin(static_cast<float>(i) / 50.0f);
        }
        plot.pgline(4096, x.data(), y.data());
        for (int l = 0; l < 20; ++l) {
          for (int m = 0; m < lines_per_step; ++m) {
            ++written;
            fe->write_line(0, std::to_string(written) + " page " + std::to_string(k) + " line " +
                                  std::to_string(l) + "." + std::to_string(m));
          }
          busy_for(10);
        }
        if (!keep_alive_until(*fe, [&] { return lines_shown >= written && pages_shown >= k - 1; })) {
          stalled = QString("after page %1: line %2 of %3 shown, page %4 of %5")
                        .arg(k).arg(lines_shown).arg(written).arg(pages_shown).arg(k - 1);
          break;
        }
      }
      running = false;
    }));
    fe->qaction(2, 1)->trigger();
    TRY_VERIFY(written > 0 && fe->command_depth() == 0);
    QVERIFY2(stalled.isEmpty(), qPrintable(stalled));
    QCOMPARE(written, kPages * 20 * lines_per_step);
    QCOMPARE(pages_shown, kPages - 1);
    QVERIFY(view->worker_renders() > 0);
    // Once the command is over, the window shows its last page.
    TRY_COMPARE(view->view_map().wx2, static_cast<double>(kPages));
    QVERIFY(!view->render_deferred());
    TRY_COMPARE(text->document()->blockCount(),
                              std::min(written, text->maximumBlockCount()));
  }

  // A plotting window shows only finished pages while the command runs, never one still being
  // drawn, and the last page once the command has returned. Pages finish faster than they are
  // rendered (one render every PlotView::kPageRenderGapMs), so some are passed over; after
  // pages 6 and 12 are drawn the command goes on until the page before shows.
  void plottingWindowShowsFinishedPages() {
    fe->set_keep_alive(true, 0.05);
    Plot plot(*fe);
    QVERIFY(plot.pgopen("Pages/WV") > 0);
    plot.pgask(false);
    auto* view = fe->frame()->findChild<qt::PlotView*>();
    QVERIFY(view != nullptr);
    TRY_VERIFY(view->isVisible());
    QTest::qWait(50);
    // After page k was drawn: k, and the right edge of the world window of the picture shown
    // (page k is k wide).
    std::vector<std::pair<int, double>> shown;
    bool done = false;
    int stalled_at = 0;
    QVERIFY(fe->append_menu(2, MENU_ENABLED, "Pages", [&](bool) {
      for (int k = 1; k <= 12; ++k) {
        plot.pgenv(0, static_cast<float>(k), 0, 1, 0, 0);
        fe->write_line(0, "page " + std::to_string(k) + " begun");
        busy_for(60);
        const float x[2] = {0, static_cast<float>(k)}, y[2] = {0, 1};
        plot.pgline(2, x, y);
        busy_for(60);
        if (view->view_map().valid) shown.emplace_back(k, view->view_map().wx2);
        if (k % 6 == 0) {
          if (!keep_alive_until(*fe, [&] {
                return view->view_map().valid && view->view_map().wx2 >= k - 1;
              })) {
            stalled_at = k;
            break;
          }
          shown.emplace_back(k, view->view_map().wx2);
        }
      }
      done = true;
    }));
    fe->qaction(2, 1)->trigger();
    TRY_VERIFY(done && fe->command_depth() == 0);
    QVERIFY2(stalled_at == 0,
             qPrintable(QString("page %1 not shown while page %2 was drawn")
                            .arg(stalled_at - 1).arg(stalled_at)));
    // Page k is shown only once page k + 1 has begun: the page still being drawn never is.
    for (const auto& [k, right] : shown)
      QVERIFY2(right >= 1 && right <= k - 1,
               qPrintable(QString("after page %1: page %2 shown").arg(k).arg(right)));
    TRY_COMPARE(view->view_map().wx2, 12.0);
    QVERIFY(!view->render_deferred());
  }
};

QTEST_MAIN(QtLongCommandTest)
#include "qt_long_command_test.moc"
