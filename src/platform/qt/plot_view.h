#pragma once
// A plotting window: paints the pages its PageSource renders and runs the cursor wait, whose
// cross-hair the widget draws itself over the rendered page.

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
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

class PlotView : public QWidget {
  Q_OBJECT

 public:
  // closing: the front end's flag, true once the frame window is closing; read at each wait.
  PlotView(PageSource& source, QSize client_size, const bool& closing, QWidget* parent = nullptr);
  ~PlotView() override;

  QSize sizeHint() const override { return initial_size_; }

  // The source is going away: keep the last picture, render nothing more.
  void detach_source();
  void page_changed();
  void activate();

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
  void answer(int key, bool extended);

  PageSource* source_;
  const bool& closing_;
  QSize initial_size_;
  QImage image_;
  ViewMap map_;
  std::uint64_t version_ = 0;
  bool have_image_ = false;
  QTimer resize_timer_;  // re-renders once live resizing pauses
  QPointF cross_;        // widget coordinates
  std::shared_ptr<CursorWait> wait_;
};

// The handle the plot layer holds. Destroying it closes the window.
class QtPlotWindow final : public PlotWindow {
 public:
  explicit QtPlotWindow(PlotView* view) : view_(view) {}
  ~QtPlotWindow() override;

  void page_changed() override;
  CursorAnswer wait_cursor(double x, double y) override;
  bool cursor_pending() const override;
  void cancel_cursor() override;
  void activate() override;

  PlotView* view() const { return view_; }

 private:
  QPointer<PlotView> view_;
};

}  // namespace varesko::qt
