#pragma once
// Helpers for the front end's QtTest programs (run under QT_QPA_PLATFORM=offscreen).
//
// A wait of the front end blocks the test function in a nested event loop, so the user's part
// is played by a Driver: a list of steps run from a timer while the wait is pending. Each step
// returns true when it is done (or false to be polled again), so nothing sleeps for a fixed time.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace varesko::testing {

// How long a test waits for what must come before it fails: a guard against a hang only, never
// a measure of speed (a loaded machine may take many times what an idle one does).
constexpr int kHangGuardMs = 60000;

// QTRY_VERIFY and QTRY_COMPARE with that guard as their time limit.
#define TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ::varesko::testing::kHangGuardMs)
#define TRY_COMPARE(actual, expected) \
  QTRY_COMPARE_WITH_TIMEOUT(actual, expected, ::varesko::testing::kHangGuardMs)

class Driver : public QObject {
 public:
  using Step = std::function<bool()>;

  // give_up runs once when the steps have not finished in time (so a failing test ends its
  // waits instead of hanging).
  explicit Driver(std::function<void()> give_up, int timeout_ms = kHangGuardMs)
      : give_up_(std::move(give_up)), timeout_ms_(timeout_ms) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  }

  Driver& then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // A step that always succeeds.
  Driver& act(std::function<void()> action) {
    return then([action] {
      action();
      return true;
    });
  }
  void start() {
    clock_.start();
    timer_.start();
  }
  bool finished() const { return next_ >= steps_.size(); }
  bool timed_out() const { return timed_out_; }
  std::size_t step_reached() const { return next_; }

 private:
  void tick() {
    if (running_) return;  // a step that opened a nested loop is still running
    if (finished()) {
      timer_.stop();
      return;
    }
    if (clock_.elapsed() > timeout_ms_) {
      timer_.stop();
      timed_out_ = true;
      if (give_up_) give_up_();
      return;
    }
    running_ = true;
    const bool done = steps_[next_]();
    running_ = false;
    if (done) ++next_;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::function<void()> give_up_;
  int timeout_ms_;
  bool running_ = false;
  bool timed_out_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
};

// The message box on top, if one is shown.
inline QMessageBox* shown_box() {
  return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Clicks a button of the message box on top; false while no box is shown.
inline bool answer_box(QMessageBox::StandardButton button, QString* text = nullptr,
                       QString* title = nullptr) {
  QMessageBox* box = shown_box();
  if (!box || !box->isVisible() || !box->button(button)) return false;
  if (text) *text = box->text();
  if (title) *title = box->windowTitle();
  box->button(button)->click();
  return true;
}

// A page of one colour whose world window maps onto a viewport inset from the edges, at any
// size: world x 0..1000 over pixels 10%..90% of the width, world y 0..1 over 15%..85% of the
// height (measured from the bottom).
class StubSource : public PageSource {
 public:
  std::uint64_t version() const override { return version_; }
  RenderedPage render(int width, int height) const override {
    ++renders;
    last_width = width;
    last_height = height;
    RenderedPage page;
    page.width = width;
    page.height = height;
    page.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < page.rgb.size(); i += 3) {
      page.rgb[i] = colour[0];
      page.rgb[i + 1] = colour[1];
      page.rgb[i + 2] = colour[2];
    }
    page.map = map_for(width, height);
    return page;
  }
  bool render_png(const std::string&, int, int) const override { return false; }
  std::string device_spec() const override { return "Test Window/W9"; }
  int page_number() const override { return 1; }

  static ViewMap map_for(int width, int height) {
    ViewMap m;
    m.vx1 = 0.1 * width;
    m.vx2 = 0.9 * width;
    m.vy1 = 0.15 * height;
    m.vy2 = 0.85 * height;
    m.wx1 = 0;
    m.wx2 = 1000;
    m.wy1 = 0;
    m.wy2 = 1;
    m.height = height;
    m.valid = true;
    return m;
  }

  void change_page(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    ++version_;
  }

  std::uint8_t colour[3] = {255, 255, 255};
  mutable int renders = 0;
  mutable int last_width = 0;
  mutable int last_height = 0;

 private:
  std::uint64_t version_ = 1;
};

// Calls `seen` at every paint of a widget, before the widget paints (what the window shows
// then can be read off it).
class PaintProbe : public QObject {
 public:
  PaintProbe(QWidget* w, std::function<void()> seen) : seen_(std::move(seen)) {
    w->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) seen_();
    return false;
  }

 private:
  std::function<void()> seen_;
};

}  // namespace varesko::testing
