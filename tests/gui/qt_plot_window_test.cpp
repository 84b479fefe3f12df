// The Qt front end's plotting windows: the picture, the cursor wait's world coordinates at
// two window sizes, its key codes, one wait per window, and a window closed during its wait.
#include <QMdiSubWindow>
#include <QtTest>

#include <cmath>
#include <memory>

#include "gui_test_support.h"
#include "platform/qt/plot_view.h"
#include "platform/qt/qt_frontend_impl.h"

using namespace varesko;
using varesko::testing::Driver;
using varesko::testing::StubSource;

// Registers the two types with Qt's meta-type system, which QTest data columns and QFETCH need for
// any type that is not built in.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class QtPlotWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<qt::QtFrontend> fe;
  // The page the window renders, whose counters show when and at what device size rendering ran.
  // Declared before plot, so it is destroyed after the window that renders it.
  StubSource source;
  std::unique_ptr<PlotWindow> plot;
  // Not owned: the widget's parent is the plotting window's sub-window.
  qt::PlotView* view = nullptr;

  // Opens the window over source and sets view; the sub-window is moved to the top left of the
  // area, leaving the most room to its right and below.
  void open(int w, int h) {
    plot = fe->open_plot_window("Varesko Main Graphics Window", w, h, source);
    view = static_cast<qt::QtPlotWindow*>(plot.get())->view();
    auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
    sub->move(0, 0);
  }

  // Resizes the window so that its client area is w x h.
  void resize_client(int w, int h) {
    auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
    // The sub-window's title bar and borders: its size less the client's. For a 410 x 330
    // sub-window around a 400 x 300 view this is 10 x 30, so asking 250 x 180 resizes it to 260 x
    // 210.
    const QSize extra = sub->size() - view->size();
    sub->resize(QSize(w, h) + extra);
  }

  // Moves the mouse to p in the window and presses a key there; returns the answer and where
  // the window saw the mouse.
  CursorAnswer key_at(QPoint p, double start_x, double start_y, int key, QPointF& at_key,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The chain runs while wait_cursor below blocks: once the wait is pending it moves the mouse,
    // waits until the cross-hair has followed, and only then presses the key, so the answer uses
    // that position.
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return plot->cursor_pending(); })
        .act([&] { QTest::mouseMove(view, p); })
        // Where the mouse event landed: p, or a pixel off where QTest rounds scaled positions.
        .then([&] {
          at_key = view->crosshair();
          return std::abs(at_key.x() - p.x()) <= 1.0 && std::abs(at_key.y() - p.y()) <= 1.0;
        })
        .act([&] { QTest::keyClick(view, Qt::Key(key), mods); });
    drv.start();
    CursorAnswer a = plot->wait_cursor(start_x, start_y);
    // The step reached shows which condition never held.
    if (drv.timed_out()) qWarning("driver stopped at step %zu", drv.step_reached());
    return a;
  }

 private slots:
  void init() {
    fe = std::make_unique<qt::QtFrontend>();
    // A fresh source per test, so render counts and the last size start from nothing.
    source = StubSource{};
  }
  void cleanup() {
    // The plotting window goes before the front end that holds it.
    plot.reset();
    fe.reset();
  }

  void clientAreaAndPicture() {
    open(400, 300);
    TRY_COMPARE(view->size(), QSize(400, 300));
    source.change_page(10, 200, 30);
    plot->page_changed();
    // The picture is rendered in device pixels: 400 x 300 at a ratio of 2 gives 800 x 600.
    TRY_COMPARE(view->rendered_size(), QSize(400, 300) * view->devicePixelRatioF());
    const QImage shown = view->grab().toImage();
    // A point well inside the view shows the page's colour.
    QCOMPARE(shown.pixelColor(50, 50), QColor(10, 200, 30));

    // Repaints without a page change reuse the picture; a change renders once more.
    const int renders = source.renders;
    // repaint paints at once, so an extra render would show in the count right after.
    view->repaint();
    QCOMPARE(source.renders, renders);
    // Several changes before the window is painted again render once.
    for (std::uint8_t c = 0; c < 3; ++c) {
      source.change_page(c, c, c);
      plot->page_changed();
    }
    TRY_COMPARE(source.renders, renders + 1);
    // Events left over must not start a second render.
    QCoreApplication::processEvents();
    QCOMPARE(source.renders, renders + 1);

    // A resize renders the page again at the new size once the resizing settles.
    resize_client(250, 180);
    TRY_COMPARE(view->size(), QSize(250, 180));
    TRY_COMPARE(view->rendered_size(), QSize(250, 180) * view->devicePixelRatioF());
    // The colour of the last change, c = 2, at a point inside the smaller view.
    QCOMPARE(view->grab().toImage().pixelColor(200, 150), QColor(2, 2, 2));
  }

  void cursorGivesWorldCoordinatesAtTwoSizes() {
    // Sizes small enough to lie inside the frame also at a device pixel ratio of 2.
    open(300, 200);
    TRY_COMPARE(view->size(), QSize(300, 200));
    // Each size is set on the same window, then a wait is answered at a third of the width and a
    // quarter of the height: (100, 50) at 300 x 200, (66, 37) at 200 x 150.
    for (QSize size : {QSize(300, 200), QSize(200, 150)}) {
      resize_client(size.width(), size.height());
      TRY_COMPARE(view->size(), size);
      const int renders = source.renders;
      const QPoint p(size.width() / 3, size.height() / 4);
      QPointF mouse;
      const CursorAnswer a = key_at(p, 500, 0.5, Qt::Key_A, mouse);
      QCOMPARE(a.status, WaitStatus::ok);
      QCOMPARE(a.key, int('a'));
      QVERIFY(!a.extended);
      // The page was rendered for this size before the answer (no stale map).
      QVERIFY(source.renders > renders);
      const qreal dpr = view->devicePixelRatioF();
      // The stub saw the device width: 300 at a ratio of 1.5 renders 450 pixels wide.
      QCOMPARE(source.last_width, int(std::lround(size.width() * dpr)));
      const ViewMap m = StubSource::map_for(source.last_width, source.last_height);
      // World units per device pixel, the allowed error: one pixel of the map either way.
      const double per_px_x = (m.wx2 - m.wx1) / (m.vx2 - m.vx1);
      const double per_px_y = (m.wy2 - m.wy1) / (m.vy2 - m.vy1);
      // The cross-hair is in logical pixels; times the ratio it is in the device pixels the map
      // uses.
      const double want_x = m.to_world_x(mouse.x() * dpr);
      const double want_y = m.to_world_y(mouse.y() * dpr);
      QVERIFY2(std::abs(a.x - want_x) <= per_px_x,
               qPrintable(QString("x %1, expected %2").arg(a.x).arg(want_x)));
      QVERIFY2(std::abs(a.y - want_y) <= per_px_y,
               qPrintable(QString("y %1, expected %2").arg(a.y).arg(want_y)));
    }
  }

  void crossHairStartsAtTheGivenPointAndIsNotReplayed() {
    open(400, 300);
    TRY_COMPARE(view->size(), QSize(400, 300));
    QPointF start;
    int renders_at_start = -1;
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return plot->cursor_pending(); })
        .act([&] {
          // Read before any mouse move: the cross-hair as set from the start point (250, 0.5).
          start = view->crosshair();
          renders_at_start = source.renders;
          // Moves at x = 10, 50, ..., 290 with y half of x, then a repaint, to show that neither
          // renders the page again.
          for (int x = 10; x < 300; x += 40) QTest::mouseMove(view, QPoint(x, x / 2));
          view->repaint();
          QTest::keyClick(view, Qt::Key_Escape);
        });
    drv.start();
    const CursorAnswer a = plot->wait_cursor(250, 0.5);
    QCOMPARE(a.key, 27);
    const ViewMap m = StubSource::map_for(400, 300);
    // The start point mapped to pixels by the stub's map at 400 x 300, within one pixel.
    QVERIFY(std::abs(start.x() - m.to_pixel_x(250)) <= 1.0);
    QVERIFY(std::abs(start.y() - m.to_pixel_y(0.5)) <= 1.0);
    QCOMPARE(source.renders, renders_at_start);  // moving the cross-hair renders nothing
  }

  void keyCodes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");  // -1: the key does not end the wait
    QTest::addColumn<bool>("extended");
    const auto none = Qt::KeyboardModifiers(Qt::NoModifier);
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
    // Printable keys answer their own character, Shift giving the upper case.
    QTest::newRow("a") << int(Qt::Key_A) << none << "a" << int('a') << false;
    QTest::newRow("A") << int(Qt::Key_A) << shift << "A" << int('A') << false;
    QTest::newRow(".") << int(Qt::Key_Period) << none << "." << int('.') << false;
    QTest::newRow("/") << int(Qt::Key_Slash) << none << "/" << int('/') << false;
    QTest::newRow("space") << int(Qt::Key_Space) << none << " " << 32 << false;
    QTest::newRow("Return") << int(Qt::Key_Return) << none << "\r" << 13 << false;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << none << "\r" << 13 << false;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << "\t" << 9 << false;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << none << "\x1b" << 27 << false;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << "\b" << 8 << false;
    // With Ctrl a letter answers the code of its control character: A 1, X 24, Z 26.
    QTest::newRow("Ctrl-A") << int(Qt::Key_A) << ctrl << "\x01" << 1 << false;
    QTest::newRow("Ctrl-X") << int(Qt::Key_X) << ctrl << "\x18" << 24 << false;
    QTest::newRow("Ctrl-Z") << int(Qt::Key_Z) << ctrl << "\x1a" << 26 << false;
    // Function and movement keys come with empty text and answer extended codes: F1 to F10 run 59
    // to 68, while F11 and F12 are 133 and 134.
    QTest::newRow("F1") << int(Qt::Key_F1) << none << "" << 59 << true;
    QTest::newRow("F10") << int(Qt::Key_F10) << none << "" << 68 << true;
    QTest::newRow("F11") << int(Qt::Key_F11) << none << "" << 133 << true;
    QTest::newRow("F12") << int(Qt::Key_F12) << none << "" << 134 << true;
    QTest::newRow("Home") << int(Qt::Key_Home) << none << "" << 71 << true;
    QTest::newRow("Up") << int(Qt::Key_Up) << none << "" << 72 << true;
    QTest::newRow("PgUp") << int(Qt::Key_PageUp) << none << "" << 73 << true;
    QTest::newRow("Left") << int(Qt::Key_Left) << none << "" << 75 << true;
    QTest::newRow("Right") << int(Qt::Key_Right) << none << "" << 77 << true;
    QTest::newRow("End") << int(Qt::Key_End) << none << "" << 79 << true;
    QTest::newRow("Down") << int(Qt::Key_Down) << none << "" << 80 << true;
    QTest::newRow("PgDn") << int(Qt::Key_PageDown) << none << "" << 81 << true;
    QTest::newRow("Insert") << int(Qt::Key_Insert) << none << "" << 82 << true;
    // Delete's text is 0x7f, yet it still answers extended 83: its key, not its text, decides.
    QTest::newRow("Delete") << int(Qt::Key_Delete) << none << "\x7f" << 83 << true;
    // Modifier keys alone, and Caps Lock, give no answer and leave the wait open.
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << shift << "" << -1 << false;
    QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << ctrl << "" << -1 << false;
    QTest::newRow("Alt alone") << int(Qt::Key_Alt) << Qt::KeyboardModifiers(Qt::AltModifier)
                               << "" << -1 << false;
    QTest::newRow("CapsLock") << int(Qt::Key_CapsLock) << none << "" << -1 << false;
  }
  void keyCodes() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(bool, extended);
    // cursor_key maps key, modifiers and text to a code, or to nothing for a key that does not end
    // the wait.
    const auto got = qt::cursor_key(key, mods, text);
    if (code < 0) {
      QVERIFY(!got);
      return;
    }
    QVERIFY(got);
    QCOMPARE(got->code, code);
    QCOMPARE(got->extended, extended);
  }

  // The same codes arrive through real key and mouse events.
  void keysAndButtonsEndTheWait() {
    open(400, 300);
    // One way of ending a wait, with the code and extended flag it must give.
    struct Case {
      std::function<void()> press;
      int code;
      bool extended;
    };
    const QPoint p(120, 90);
    // Each case gets its own wait; the mouse buttons answer A, D and X for left, middle and right,
    // clicked at p.
    const std::vector<Case> cases = {
        {[&] { QTest::keyClick(view, Qt::Key_F3); }, 61, true},
        {[&] { QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier); }, 3, false},
        {[&] {
           QTest::keyClick(view, Qt::Key_Shift, Qt::ShiftModifier);  // does not end the wait
           QTest::keyClick(view, 'N', Qt::ShiftModifier);
         },
         'N', false},
        {[&] { QTest::keyClick(view, Qt::Key_Tab); }, 9, false},
        {[&] { QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, p); }, 'A', false},
        {[&] { QTest::mouseClick(view, Qt::MiddleButton, Qt::NoModifier, p); }, 'D', false},
        {[&] { QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, p); }, 'X', false},
    };
    const ViewMap m = StubSource::map_for(400, 300);
    for (const Case& c : cases) {
      Driver drv([&] { fe->request_close(); });
      drv.then([&] { return plot->cursor_pending(); }).act(c.press);
      drv.start();
      const CursorAnswer a = plot->wait_cursor(500, 0.5);
      QCOMPARE(a.status, WaitStatus::ok);
      QCOMPARE(a.key, c.code);
      QCOMPARE(a.extended, c.extended);
      if (c.code == 'A' || c.code == 'D' || c.code == 'X') {
        // Button answers also carry where they were clicked, mapped to world coordinates and
        // compared within a small fixed margin.
        QVERIFY(std::abs(a.x - m.to_world_x(p.x())) <= 1000.0 / 320);
        QVERIFY(std::abs(a.y - m.to_world_y(p.y())) <= 1.0 / 210);
      }
    }
  }

  void oneWaitPerWindow() {
    open(300, 200);
    StubSource other_source;
    auto other = fe->open_plot_window("Other", 200, 150, other_source);
    auto* other_view = static_cast<qt::QtPlotWindow*>(other.get())->view();
    CursorAnswer second{}, on_other{};
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return plot->cursor_pending(); })
        .act([&] {
          // A second wait on the window already waiting comes back at once with status busy.
          second = plot->wait_cursor(0, 0);  // returns at once
          // Another window's wait nests inside this one.
          QTimer::singleShot(0, fe.get(), [&] { on_other = other->wait_cursor(0, 0); });
        })
        .then([&] { return other->cursor_pending(); })
        .act([&] { QTest::keyClick(other_view, Qt::Key_O); })
        .then([&] { return on_other.status == WaitStatus::ok; })
        .act([&] { QTest::keyClick(view, Qt::Key_P); });
    drv.start();
    // The outermost wait: it ends last, with p, after the other window's wait has ended with o.
    const CursorAnswer first = plot->wait_cursor(0, 0);
    QVERIFY(!drv.timed_out());
    QCOMPARE(second.status, WaitStatus::busy);
    QCOMPARE(first.status, WaitStatus::ok);
    QCOMPARE(first.key, int('p'));
    QCOMPARE(on_other.key, int('o'));
  }

  void windowClosedDuringItsWait() {
    open(300, 200);
    Driver drv([&] { fe->request_close(); });
    drv.then([&] { return plot->cursor_pending(); }).act([&] {
      plot.reset();  // the device is closed by a command run during the wait
    });
    drv.start();
    // Taken before the wait, since plot is emptied while the wait runs.
    PlotWindow* raw = plot.get();
    const CursorAnswer a = raw->wait_cursor(0, 0);
    QVERIFY(!drv.timed_out());
    QCOMPARE(a.status, WaitStatus::closed);
    QVERIFY(!plot);
  }

  void userCannotCloseAPlottingWindow() {
    open(300, 200);
    auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
    sub->close();
    QVERIFY(sub->isVisible());
    // Only closing the device removes the window, leaving the text window as the area's one
    // sub-window.
    plot.reset();
    TRY_VERIFY(fe->mdi_area()->subWindowList().size() == 1);  // the text window remains
  }
};

QTEST_MAIN(QtPlotWindowTest)
#include "qt_plot_window_test.moc"
