// The Qt front end's frame and menus: commands run while a wait is pending, item states, the
// check flag, Pause, errors escaping a command, and closing the frame during waits.
#include <QMenuBar>
#include <QtTest>

#include <clocale>
#include <memory>
#include <stdexcept>

#include "gui_test_support.h"
#include "platform/qt/plot_view.h"
#include "platform/qt/qt_frontend.h"
#include "platform/qt/qt_frontend_impl.h"
#include "platform/qt/text_view.h"

using namespace varesko;
using varesko::testing::answer_box;
using varesko::testing::Driver;
using varesko::testing::StubSource;

// Each test gets a new front end in init and loses it in cleanup, so no menu, pause or closing
// state carries over. Menus and items count from 1, File being menu 1; item 0 stands for the menu
// itself.
class QtMenuTest : public QObject {
  Q_OBJECT

  std::unique_ptr<qt::QtFrontend> fe;

  // A program menu "Tools" at position 2 (between File and the run time's menus).
  void add_tools_menu() { QVERIFY(fe->insert_menu(2, 0, MENU_ENABLED, "Tools", {})); }

 private slots:
  void init() { fe = std::make_unique<qt::QtFrontend>(); }
  void cleanup() { fe.reset(); }

  void factoryUsesTheTestsApplication() {
    int argc = 1;
    // argv holds non-const char pointers, so the program name is copied into a writable array;
    // like main's argv it ends with a null entry after argc names.
    char name[] = "qt_menu_test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<Frontend> made = make_qt_frontend(argc, argv);
    auto* qt_made = dynamic_cast<qt::QtFrontend*>(made.get());
    QVERIFY(qt_made);
    QCOMPARE(qt_made->frame()->windowTitle(), QString("Varesko"));
    QVERIFY(qt_made->frame()->isVisible());
    QVERIFY(qt_made->text_view(0) != nullptr);
    // With LC_NUMERIC left at "C", C library number formatting and parsing keep the point as the
    // decimal separator whatever the system locale.
    QCOMPARE(std::string(std::setlocale(LC_NUMERIC, nullptr)), std::string("C"));
  }

  void menuBarMirrorsTheModel() {
    add_tools_menu();
    QVERIFY(fe->append_menu(2, MENU_ENABLED, "First", [](bool) {}));
    QVERIFY(fe->append_menu(2, MENU_SEPARATOR, "", {}));
    QVERIFY(fe->append_menu(2, MENU_GRAYED, "Greyed", [](bool) {}));
    QStringList titles;
    for (QAction* a : fe->frame()->menuBar()->actions()) titles << a->text();
    // Tools, inserted at index 2, pushes Edit and the run time's later menus one place right; File
    // keeps index 1, whose third item is Exit.
    QCOMPARE(titles, (QStringList{"File", "Tools", "Edit", "View", "State", "Window", "Help"}));
    QCOMPARE(fe->qaction(1, 3)->text(), QString("Exit"));
    QCOMPARE(fe->qaction(2, 1)->text(), QString("First"));
    QVERIFY(fe->qaction(2, 2)->isSeparator());
    QVERIFY(!fe->qaction(2, 3)->isEnabled());
    QVERIFY(fe->qaction(2, 4) == nullptr);

    // A change of flags or text keeps the actions; a new item rebuilds the menu.
    QAction* first = fe->qaction(2, 1);
    QVERIFY(fe->modify_menu_flags(2, 1, MENU_GRAYED));
    QVERIFY(fe->modify_menu_string(2, 1, "Renamed"));
    QCOMPARE(fe->qaction(2, 1), first);
    QVERIFY(!first->isEnabled());
    QCOMPARE(first->text(), QString("Renamed"));
    QVERIFY(fe->insert_menu(2, 1, MENU_ENABLED, "New first", [](bool) {}));
    QCOMPARE(fe->qaction(2, 1)->text(), QString("New first"));
    QCOMPARE(fe->qaction(2, 2)->text(), QString("Renamed"));
    // Item 0 deletes the Tools menu itself, so Edit falls back to index 2.
    QVERIFY(fe->delete_menu(2, 0));
    QCOMPARE(fe->qmenu(2)->title(), QString("Edit"));
  }

  // Items 1 to 5 are grayed, heading, checked, unchecked and sentinel; each records its name and
  // the checked value it was called with.
  void itemStatesDecideWhatRuns() {
    add_tools_menu();
    std::vector<std::pair<std::string, bool>> calls;
    auto record = [&calls](std::string name) {
      return [&calls, name](bool checked) { calls.emplace_back(name, checked); };
    };
    fe->append_menu(2, MENU_GRAYED, "grayed", record("grayed"));
    fe->append_menu(2, MENU_DISABLED, "heading", record("heading"));
    fe->append_menu(2, MENU_ENABLED_CHECKED, "checked", record("checked"));
    fe->append_menu(2, MENU_ENABLED_UNCHECKED, "unchecked", record("unchecked"));
    fe->append_menu(2, MENU_ENABLED, "sentinel", record("sentinel"));

    // A heading is drawn normally but cannot be chosen; a greyed item is a disabled action.
    QVERIFY(!fe->qaction(2, 1)->isEnabled());
    // The heading's action stays enabled, so it is drawn normally; that it still cannot run is
    // shown by the calls recorded below.
    QVERIFY(fe->qaction(2, 2)->isEnabled());
    QVERIFY(fe->qaction(2, 3)->isChecked());
    QVERIFY(!fe->qaction(2, 4)->isChecked());

    // All five are triggered; only items 3 to 5 record a call, and the count is waited for because
    // a command may run after trigger returns.
    for (int item = 1; item <= 5; ++item) fe->qaction(2, item)->trigger();
    TRY_COMPARE(calls.size(), std::size_t{3});
    // The checked value passed is the item's own flag: true for the checked item, false for the
    // unchecked one.
    QCOMPARE(calls[0], std::make_pair(std::string("checked"), true));
    QCOMPARE(calls[1], std::make_pair(std::string("unchecked"), false));
    QCOMPARE(calls[2].first, std::string("sentinel"));
    // Qt's own toggling does not change the check marks: the program sets them.
    QVERIFY(fe->qaction(2, 3)->isChecked());
    QVERIFY(!fe->qaction(2, 4)->isChecked());
    QCOMPARE(MenuModel::flags_of(*fe->menu_model().item(2, 3)), int(MENU_ENABLED_CHECKED));

    // While paused, program items do nothing; the run time's items still work.
    calls.clear();
    const auto pause = fe->menu_model().find("State", "Pause");
    const auto resume = fe->menu_model().find("State", "Resume");
    QVERIFY(pause && resume);
    QVERIFY(!fe->qaction(resume->first, resume->second)->isEnabled());
    fe->qaction(pause->first, pause->second)->trigger();
    TRY_VERIFY(fe->paused());
    QVERIFY(fe->qaction(resume->first, resume->second)->isEnabled());
    // The sentinel, chosen during the pause, must not run, then or after Resume.
    fe->qaction(2, 5)->trigger();
    fe->qaction(resume->first, resume->second)->trigger();
    TRY_VERIFY(!fe->paused());
    fe->qaction(2, 4)->trigger();
    // One call only: the unchecked item ran after Resume, and the sentinel's choice was not kept
    // for later.
    TRY_COMPARE(calls.size(), std::size_t{1});
    QCOMPARE(calls[0].first, std::string("unchecked"));
  }

  void commandRunsDuringCursorWaitAndAnswersABox() {
    add_tools_menu();
    StubSource source;
    auto plot = fe->open_plot_window("Main Graphics", 320, 240, source);
    // The Qt front end's plotting windows are QtPlotWindow objects; the cast reaches the view that
    // key presses are sent to.
    auto* view = static_cast<qt::QtPlotWindow*>(plot.get())->view();

    bool inner_done = false;
    BoxAnswer inner_answer = BoxAnswer::ok;
    fe->append_menu(2, MENU_ENABLED, "Ask", [&](bool) {
      // This runs inside the pending cursor wait, so the menu command nests in it rather than
      // waiting for it to end.
      QVERIFY(plot->cursor_pending());
      inner_answer = fe->message_box("Varesko", "Continue?", BoxButtons::yes_no, BoxAnswer::yes);
      inner_done = true;
    });
    QString box_text;
    // The chain below runs while wait_cursor blocks: it chooses Ask through the menu, answers its
    // box No, and only once Ask has finished presses Q.
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return plot->cursor_pending(); })
        // Through the menu itself, as the user would: open it, go down to the item, Enter.
        .act([&] { fe->qmenu(2)->popup(fe->frame()->mapToGlobal(QPoint(10, 10))); })
        .then([&] { return fe->qmenu(2)->isVisible(); })
        .act([&] {
          QTest::keyClick(fe->qmenu(2), Qt::Key_Down);
          QTest::keyClick(fe->qmenu(2), Qt::Key_Return);
        })
        .then([&] { return answer_box(QMessageBox::No, &box_text); })
        .then([&] { return inner_done; })
        .act([&] { QTest::keyClick(view, Qt::Key_Q); });
    drv.start();
    // The cross-hair starts at world point (500, 0.5); the call returns only once Q is pressed.
    const CursorAnswer a = plot->wait_cursor(500, 0.5);
    QVERIFY(!drv.timed_out());
    QCOMPARE(a.status, WaitStatus::ok);
    QCOMPARE(a.key, int('q'));
    QVERIFY(inner_done);
    QCOMPARE(inner_answer, BoxAnswer::no);
    QCOMPARE(box_text, QString("Continue?"));
    QVERIFY(!plot->cursor_pending());
  }

  void errorInCommandEndsOnlyThatCommand() {
    add_tools_menu();
    int after = 0;
    // The exception leaves the callback; the box shows its what() text under the title Varesko.
    fe->append_menu(2, MENU_ENABLED, "Fails", [](bool) { throw std::runtime_error("Bad record"); });
    fe->append_menu(2, MENU_ENABLED, "Works", [&](bool) { ++after; });
    // The box runs a nested loop inside the command: a timer answers it.
    QString text, title;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return answer_box(QMessageBox::Ok, &text, &title); });
    drv.start();
    // Triggered after the driver starts, because the box opens inside the command and waits until
    // it is answered.
    fe->qaction(2, 1)->trigger();
    TRY_VERIFY(drv.finished());
    QCOMPARE(title, QString("Varesko"));
    QCOMPARE(text, QString("Bad record"));
    TRY_COMPARE(fe->command_depth(), 0);
    fe->qaction(2, 2)->trigger();
    TRY_COMPARE(after, 1);
  }

  void aboutShowsTheAboutText() {
    // Lines here end in carriage returns; the box shows each one as a newline, so "1.0\r" becomes
    // "1.0\n".
    fe->set_about_text("Varesko for Windows\rVersion 1.0\r");
    const auto about = fe->menu_model().find("Help", "About Varesko");
    QVERIFY(about);
    QString text;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return answer_box(QMessageBox::Ok, &text); });
    drv.start();
    fe->qaction(about->first, about->second)->trigger();
    TRY_VERIFY(drv.finished());
    QCOMPARE(text, QString("Varesko for Windows\nVersion 1.0\n"));
  }

  void exitEndsEveryPendingWait() {
    add_tools_menu();
    StubSource source;
    auto plot = fe->open_plot_window("Main Graphics", 320, 240, source);
    CursorAnswer inner{};
    bool inner_returned = false;
    fe->append_menu(2, MENU_ENABLED, "Cursor", [&](bool) {
      inner = plot->wait_cursor(100, 0.2);
      inner_returned = true;
    });
    const auto exit_item = fe->menu_model().find("File", "Exit");
    QVERIFY(exit_item);

    // The read below waits in the text window; the chain runs Cursor inside it, waits until that
    // cursor wait is pending too, then chooses File, Exit.
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return fe->text_view(0)->read_pending(); })
        .act([&] { fe->qaction(2, 1)->trigger(); })
        .then([&] { return plot->cursor_pending(); })
        .act([&] { fe->qaction(exit_item->first, exit_item->second)->trigger(); });
    drv.start();
    std::string line = "unchanged";
    // The outer wait; line keeps its value because the read ended by closing, not by input.
    const WaitStatus outer = fe->read_line(0, line);
    QVERIFY(!drv.timed_out());
    QCOMPARE(outer, WaitStatus::closed);
    QCOMPARE(line, std::string("unchanged"));
    QVERIFY(inner_returned);
    QCOMPARE(inner.status, WaitStatus::closed);
    QVERIFY(fe->closing());
    QVERIFY(!fe->frame()->isVisible());

    // Once closing, waits and boxes end at once.
    QCOMPARE(fe->read_line(0, line), WaitStatus::closed);
    QCOMPARE(plot->wait_cursor(0, 0).status, WaitStatus::closed);
    QCOMPARE(fe->message_box("Varesko", "Save?", BoxButtons::yes_no, BoxAnswer::no), BoxAnswer::no);
  }

  // Last: runs the application's event loop to its end.
  void runReturnsOnceTheCommandsHaveUnwound() {
    add_tools_menu();
    WaitStatus seen = WaitStatus::ok;
    int depth_at_exit = -1;
    fe->append_menu(2, MENU_ENABLED, "Read", [&](bool) {
      std::string line;
      seen = fe->read_line(0, line);
    });
    Driver drv([&] { fe->request_close(); });
    // The first act triggers Read before any condition; once its read_line is pending, the depth
    // is noted and the frame closed as its close button would.
    drv.act([&] { fe->qaction(2, 1)->trigger(); })
        .then([&] { return fe->text_view(0)->read_pending(); })
        .act([&] {
          depth_at_exit = fe->command_depth();
          fe->frame()->close();  // the frame's close button
        });
    drv.start();
    // run spins the application's loop, where the chain's steps and the Read command take place,
    // and returns 0 after the close has ended Read.
    QCOMPARE(fe->run(), 0);
    QVERIFY(!drv.timed_out());
    QCOMPARE(depth_at_exit, 1);
    QCOMPARE(seen, WaitStatus::closed);
    QCOMPARE(fe->command_depth(), 0);
  }
};

QTEST_MAIN(QtMenuTest)
#include "qt_menu_test.moc"
