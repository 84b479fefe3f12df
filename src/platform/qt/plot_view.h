#pragma once
// A plotting window: paints the pages its PageSource renders and runs the cursor wait, whose
// cross-hair the widget draws itself over the rendered page.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/frontend.h"
#include "platform/qt/wait_state.h"

namespace varesko::qt {

// The key code of a key at the cursor: {code, extended}, or nothing for a key that does not
// end the wait (a modifier alone, a key without a code).
struct CursorKey {
  int code = 0;
  bool extended = false;
  bool operator==(const CursorKey&) const = default;
};
std::optional<CursorKey> cursor_key(int qt_key, Qt::KeyboardModifiers modifiers,
                                    const QString& text);

// Painting while a command runs: the front end lets paint and timer events through now and
// then (see QtFrontend::keep_alive). A plotting window never renders in such a pass: it shows
// its last picture, and a page finished meanwhile is rendered on a worker thread and shown
// from the pass after its render is done.
struct BusyPaint {
  bool active = false;  // events are being let through in the middle of a command
};

class PlotView : public QWidget {
  Q_OBJECT

 public:
  // closing: the front end's flag, true once the frame window is closing; read at each wait.
  // busy: the front end's state of painting during a command.
  PlotView(PageSource& source, QSize client_size, const bool& closing, BusyPaint& busy,
           QWidget* parent = nullptr);
  ~PlotView() override;

  QSize sizeHint() const override { return initial_size_; }

  // The source is going away: keep the last picture, render nothing more.
  void detach_source();
  void page_changed();
  // The page is complete (a command that does not wait goes on to the next one): its render
  // starts on a worker thread from a copy of the page, at most one at a time and one every
  // kPageRenderGapMs; a page finished while one waits takes its place.
  void page_finished();
  void activate();
  static constexpr int kPageRenderGapMs = 250;

  CursorAnswer wait_cursor(double x, double y);
  bool cursor_pending() const { return static_cast<bool>(wait_); }
  void cancel_wait(WaitStatus status);

  // What the window shows: the map of the last render, its pixel size, the cross-hair
  // position (widget coordinates).
  const ViewMap& view_map() const { return map_; }
  QSize rendered_size() const { return image_.size(); }
  QPointF crosshair() const { return cross_; }
  // Renders now when the page or the size changed since the last render.
  void ensure_rendered();
  // A render was put off while a command ran: the window shows an older picture.
  bool render_deferred() const { return render_deferred_; }
  // Renders of finished pages done on the worker thread (tests), and the version of the page
  // whose picture is shown (benchmarks).
  int worker_renders() const { return worker_renders_; }
  std::uint64_t shown_version() const { return version_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QSize target_size() const;
  void render_now();
  // A rendered page as the window paints it (white, of the given size, when it is unusable);
  // made on any thread.
  struct Picture {
    QImage image;
    ViewMap map;
  };
  static Picture picture_of(const RenderedPage& page, QSize size);
  // Shows the picture of a page's version.
  void show_page(Picture picture, std::uint64_t version);
  void start_job();
  void job_done(const Picture& picture, std::uint64_t version, QSize size);
  void answer(int key, bool extended);

  PageSource* source_;
  const bool& closing_;
  BusyPaint& busy_;
  QSize initial_size_;
  QImage image_;
  ViewMap map_;
  std::uint64_t version_ = 0;
  bool have_image_ = false;
  bool render_deferred_ = false;
  // Renders of finished pages on the worker thread.
  struct Job {
    std::function<RenderedPage()> render;
    std::uint64_t version = 0;
    QSize size;
  };
  std::optional<Job> waiting_;  // the newest finished page not yet rendered
  struct Running {
    std::uint64_t version = 0;
    QSize size;
  };
  std::optional<Running> running_;  // the page and size the worker renders now
  QElapsedTimer since_job_;     // since the last job started
  QTimer job_timer_;            // starts the waiting job when its turn comes
  int worker_renders_ = 0;
  QTimer resize_timer_;  // re-renders once live resizing pauses
  QPointF cross_;        // widget coordinates
  std::shared_ptr<CursorWait> wait_;
};

// The handle the plot layer holds. Destroying it closes the window.
class QtPlotWindow final : public PlotWindow {
 public:
  // page_finished: called when a page of this window is complete.
  QtPlotWindow(PlotView* view, std::function<void()> page_finished)
      : view_(view), page_finished_(std::move(page_finished)) {}
  ~QtPlotWindow() override;

  void page_changed() override;
  void page_finished() override;
  CursorAnswer wait_cursor(double x, double y) override;
  bool cursor_pending() const override;
  void cancel_cursor() override;
  void activate() override;

  PlotView* view() const { return view_; }

 private:
  QPointer<PlotView> view_;
  std::function<void()> page_finished_;
};

}  // namespace varesko::qt
