// The Qt front end's text windows: typed lines reach a pending read, one read per window,
// output during a read, the window's configuration, temporary windows.
#include <QFontDatabase>
#include <QMdiSubWindow>
#include <QTextBlock>
#include <QtTest>

#include <memory>

#include "gui_test_support.h"
#include "platform/qt/qt_frontend_impl.h"
#include "platform/qt/text_view.h"

using namespace varesko;
using varesko::testing::Driver;

namespace {
QStringList lines_of(const QPlainTextEdit* view) {
  QStringList out;
  for (QTextBlock b = view->document()->firstBlock(); b.isValid(); b = b.next()) out << b.text();
  return out;
}
}  // namespace

class QtTextWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<qt::QtFrontend> fe;

 private slots:
  void init() { fe = std::make_unique<qt::QtFrontend>(); }
  void cleanup() { fe.reset(); }

  void typedLineReachesThePendingRead() {
    qt::TextView* view = fe->text_view(0);
    fe->write_line(0, "Enter the scale factor:");
    QTest::keyClicks(view, "ignored");  // typed while no read waits: not part of any line

    WaitStatus second = WaitStatus::ok;
    std::string second_line = "untouched";
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return view->read_pending(); })
        .act([&] {
          QTest::keyClicks(view, "12.5 abx");
          QTest::keyClick(view, Qt::Key_Backspace);
          QTest::keyClicks(view, "c");
          // A second read of the same window fails at once.
          second = fe->read_line(0, second_line);
          // Output meanwhile goes above the line being typed.
          fe->write_line(0, "output during the read");
        })
        .act([&] { QTest::keyClick(view, Qt::Key_Return); });
    drv.start();
    std::string line;
    QCOMPARE(fe->read_line(0, line), WaitStatus::ok);
    QVERIFY(!drv.timed_out());
    QCOMPARE(line, std::string("12.5 abc"));
    QCOMPARE(second, WaitStatus::busy);
    QCOMPARE(second_line, std::string("untouched"));
    QCOMPARE(lines_of(view),
             (QStringList{"Enter the scale factor:", "output during the read", "12.5 abc"}));
    fe->write_line(0, "next");
    TRY_COMPARE(lines_of(view).back(), QString("next"));  // shown at the next pass
  }

  // Backspace cannot reach into the output; an empty line is a valid answer; a Tab is typed.
  void editingStaysWithinTheTypedLine_data() {
    QTest::addColumn<QString>("before");  // typed, then Backspace pressed five times
    QTest::addColumn<QString>("after");   // typed next, then Enter
    QTest::addColumn<QString>("expected");
    QTest::newRow("backspace past start") << "ab" << "x" << "x";
    QTest::newRow("empty line") << "" << "" << "";
    QTest::newRow("tab typed") << "" << "1\t2" << "1\t2";
  }
  void editingStaysWithinTheTypedLine() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, expected);
    qt::TextView* view = fe->text_view(0);
    fe->write_line(0, "Prompt:");
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return view->read_pending(); }).act([&] {
      QTest::keyClicks(view, before);
      for (int i = 0; i < 5; ++i) QTest::keyClick(view, Qt::Key_Backspace);
      QTest::keyClicks(view, after);
      QTest::keyClick(view, Qt::Key_Enter);
    });
    drv.start();
    std::string line = "unchanged";
    QCOMPARE(fe->read_line(0, line), WaitStatus::ok);
    QCOMPARE(QString::fromStdString(line), expected);
    QCOMPARE(lines_of(view).front(), QString("Prompt:"));
  }

  void readInACommandChosenDuringAReadIsBusy() {
    QVERIFY(fe->insert_menu(2, 0, MENU_ENABLED, "Tools", {}));
    WaitStatus inner = WaitStatus::ok;
    bool ran = false;
    fe->append_menu(2, MENU_ENABLED, "Read", [&](bool) {
      std::string l;
      inner = fe->read_line(0, l);
      ran = true;
    });
    qt::TextView* view = fe->text_view(0);
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return view->read_pending(); })
        .act([&] { fe->qaction(2, 1)->trigger(); })
        .then([&] { return ran; })
        .act([&] {
          QTest::keyClicks(view, "7");
          QTest::keyClick(view, Qt::Key_Return);
        });
    drv.start();
    std::string line;
    QCOMPARE(fe->read_line(0, line), WaitStatus::ok);
    QCOMPARE(inner, WaitStatus::busy);
    QCOMPARE(line, std::string("7"));
  }

  void configurationIsApplied() {
    TextWindowConfig config;
    config.rows = 3;
    config.cols = 40;
    config.title = "Varesko Text Window";
    fe->configure_text_window(config);
    qt::TextView* view = fe->text_view(0);
    auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
    QVERIFY(sub);
    QCOMPARE(sub->windowTitle(), QString("Varesko Text Window"));
    QCOMPARE(view->palette().color(QPalette::Base), QColor(255, 255, 191));
    QCOMPARE(view->palette().color(QPalette::Text), QColor(0, 0, 0));
    QCOMPARE(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(QFontInfo(view->font()).fixedPitch());

    // A line of cols characters fits, one more wraps at the right edge.
    auto lines_in_block = [&](int block) {
      const QTextLayout* layout = view->document()->findBlockByNumber(block).layout();
      return layout ? layout->lineCount() : -1;
    };
    for (int cols : {110, 40}) {
      config.cols = cols;
      fe->configure_text_window(config);
      fe->write_line(0, std::string(static_cast<std::size_t>(cols), 'x'));
      fe->write_line(0, std::string(static_cast<std::size_t>(cols) + 1, 'y'));
      TRY_COMPARE(lines_in_block(1), 2);
      QCOMPARE(lines_in_block(0), 1);
      fe->clear_text_window(0);
    }

    // Rows of scroll-back: the oldest lines go.
    for (int i = 1; i <= 5; ++i) fe->write_line(0, "line " + std::to_string(i));
    TRY_COMPARE(lines_of(view), (QStringList{"line 3", "line 4", "line 5"}));

    // A read with a full scroll-back still gets exactly its own line.
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return view->read_pending(); }).act([&] {
      QTest::keyClicks(view, "typed");
      fe->write_line(0, "line 6");
      QTest::keyClick(view, Qt::Key_Return);
    });
    drv.start();
    std::string line;
    QCOMPARE(fe->read_line(0, line), WaitStatus::ok);
    QCOMPARE(line, std::string("typed"));
    QCOMPARE(lines_of(view), (QStringList{"line 5", "line 6", "typed"}));
  }

  // The window's font is pinned, not the system's monospace choice (which Qt may not take as
  // fixed-pitch); without the pinned family a fixed-pitch one is still found. The test runs
  // once more where the system's monospace font is proportional (a fontconfig file says so).
  void fontIsFixedPitch() {
    if (qEnvironmentVariableIsSet("VARESKO_PROPORTIONAL_MONOSPACE"))
      QVERIFY(!QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).fixedPitch());
    QCOMPARE(QFontInfo(fe->text_view(0)->font()).family(), QString("DejaVu Sans Mono"));
    const QFont fallback = qt::fixed_pitch_font({QStringLiteral("No Such Family Varesko")});
    QVERIFY(QFontInfo(fallback).fixedPitch());
  }

  void clearingDuringAReadKeepsTheTypedText() {
    qt::TextView* view = fe->text_view(0);
    fe->write_line(0, "old output");
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return view->read_pending(); }).act([&] {
      QTest::keyClicks(view, "ab");
      fe->clear_text_window(0);
      QTest::keyClicks(view, "c");
      QTest::keyClick(view, Qt::Key_Return);
    });
    drv.start();
    std::string line;
    QCOMPARE(fe->read_line(0, line), WaitStatus::ok);
    QCOMPARE(line, std::string("abc"));
    QCOMPARE(lines_of(view), QStringList{"abc"});
  }

  void temporaryWindows() {
    const int user = fe->open_text_window("user");
    QVERIFY(user >= 1);
    qt::TextView* view = fe->text_view(user);
    QVERIFY(view && view != fe->text_view(0));
    fe->write_line(user, "cycle 1");
    QCOMPARE(lines_of(view), QStringList{"cycle 1"});
    QCOMPARE(lines_of(fe->text_view(0)), QStringList{""});

    // Each window has its own read; closing the window ends its read.
    WaitStatus main_read = WaitStatus::busy;
    std::string main_line;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return view->read_pending(); })
        .act([&] {
          QTimer::singleShot(0, fe.get(), [&] { main_read = fe->read_line(0, main_line); });
        })
        .then([&] { return fe->text_view(0)->read_pending(); })
        .act([&] {
          QTest::keyClicks(fe->text_view(0), "main");
          QTest::keyClick(fe->text_view(0), Qt::Key_Return);
        })
        .then([&] { return main_read == WaitStatus::ok; })
        .act([&] { fe->close_text_window(user); });
    drv.start();
    std::string line = "unchanged";
    QCOMPARE(fe->read_line(user, line), WaitStatus::closed);
    QVERIFY(!drv.timed_out());
    QCOMPARE(line, std::string("unchanged"));
    QCOMPARE(main_line, std::string("main"));
    QVERIFY(fe->text_view(user) == nullptr);
    QCOMPARE(fe->read_line(user, line), WaitStatus::closed);  // no such window any more
    fe->write_line(user, "ignored");                          // nothing to write to
    QCOMPARE(fe->open_text_window("user") > user, true);      // ids are not reused
  }

  void userCannotCloseTheTextWindow() {
    auto* sub = qobject_cast<QMdiSubWindow*>(fe->text_view(0)->parentWidget());
    QVERIFY(sub);
    sub->close();
    QVERIFY(sub->isVisible());
    QVERIFY(fe->text_view(0) != nullptr);
  }
};

QTEST_MAIN(QtTextWindowTest)
#include "qt_text_window_test.moc"
