#include "platform/qt/plot_view.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/qt/child_window.h"

namespace varesko::qt {

namespace {
constexpr int kResizeSettleMs = 120;
}  // namespace

std::optional<CursorKey> cursor_key(int qt_key, Qt::KeyboardModifiers modifiers,
                                    const QString& text) {
  switch (qt_key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_unknown:
      return std::nullopt;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return CursorKey{13, false};
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return CursorKey{9, false};
    case Qt::Key_Escape:
      return CursorKey{27, false};
    case Qt::Key_Backspace:
      return CursorKey{8, false};
    case Qt::Key_F11:
      return CursorKey{133, true};
    case Qt::Key_F12:
      return CursorKey{134, true};
    case Qt::Key_Home:
      return CursorKey{71, true};
    case Qt::Key_Up:
      return CursorKey{72, true};
    case Qt::Key_PageUp:
      return CursorKey{73, true};
    case Qt::Key_Left:
      return CursorKey{75, true};
    case Qt::Key_Right:
      return CursorKey{77, true};
    case Qt::Key_End:
      return CursorKey{79, true};
    case Qt::Key_Down:
      return CursorKey{80, true};
    case Qt::Key_PageDown:
      return CursorKey{81, true};
    case Qt::Key_Insert:
      return CursorKey{82, true};
    case Qt::Key_Delete:
      return CursorKey{83, true};
    default:
      break;
  }
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F10) return CursorKey{59 + (qt_key - Qt::Key_F1), true};
  if ((modifiers & Qt::ControlModifier) && qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z)
    return CursorKey{1 + (qt_key - Qt::Key_A), false};
  if (text.size() == 1) {
    const char16_t c = text.at(0).unicode();
    if ((c >= 32 && c < 127) || (c >= 160 && c <= 255)) return CursorKey{static_cast<int>(c), false};
  }
  return std::nullopt;
}

PlotView::PlotView(PageSource& source, QSize client_size, const bool& closing, BusyPaint& busy,
                   QWidget* parent)
    : QWidget(parent),
      source_(&source),
      closing_(closing),
      busy_(busy),
      initial_size_(client_size) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(client_size);
  resize_timer_.setSingleShot(true);
  resize_timer_.setInterval(kResizeSettleMs);
  connect(&resize_timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  job_timer_.setSingleShot(true);
  connect(&job_timer_, &QTimer::timeout, this, &PlotView::start_job);
  cross_ = QPointF(client_size.width() / 2.0, client_size.height() / 2.0);
}

PlotView::~PlotView() { cancel_wait(WaitStatus::closed); }

void PlotView::detach_source() {
  source_ = nullptr;
  cancel_wait(WaitStatus::closed);
}

void PlotView::page_changed() { update(); }

void PlotView::activate() {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    sub->show();
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
  }
  setFocus(Qt::OtherFocusReason);
}

QSize PlotView::target_size() const {
  const qreal dpr = devicePixelRatioF();
  return QSize(std::max(1, static_cast<int>(std::lround(width() * dpr))),
               std::max(1, static_cast<int>(std::lround(height() * dpr))));
}

void PlotView::render_now() {
  if (!source_) return;
  const QSize size = target_size();
  const std::uint64_t version = source_->version();
  std::shared_ptr<const RenderedPage> shared;
  try {
    shared = source_->render_shared(size.width(), size.height());
  } catch (const std::exception&) {
    shared.reset();  // a failed render shows a blank page rather than ending the program
  }
  if (!shared) shared = std::make_shared<const RenderedPage>();
  show_page(picture_of(*shared, size), version);
}

PlotView::Picture PlotView::picture_of(const RenderedPage& page, QSize size) {
  const bool usable = page.width > 0 && page.height > 0 &&
                      page.rgb.size() >= static_cast<std::size_t>(page.width) *
                                             static_cast<std::size_t>(page.height) * 3;
  Picture p;
  if (usable) {
    // Read in place and converted once, to the screen's own format: a paint then copies the
    // picture as it stands.
    const QImage rgb(page.rgb.data(), page.width, page.height,
                     static_cast<qsizetype>(page.width) * 3, QImage::Format_RGB888);
    p.image = rgb.convertToFormat(QImage::Format_RGB32);
    p.map = page.map;
  } else {
    p.image = QImage(size, QImage::Format_RGB32);
    p.image.fill(Qt::white);
  }
  return p;
}

void PlotView::show_page(Picture picture, std::uint64_t version) {
  image_ = std::move(picture.image);
  map_ = picture.map;
  image_.setDevicePixelRatio(devicePixelRatioF());
  version_ = version;
  have_image_ = true;
  render_deferred_ = source_ != nullptr && source_->version() != version;
  // A page waiting for the worker that is no later than this one would only be dropped when
  // its render is done (job_done): it is dropped now.
  if (waiting_ && waiting_->version <= version) waiting_.reset();
}

void PlotView::page_finished() {
  if (!source_) return;
  const QSize size = target_size();
  std::function<RenderedPage()> render = source_->render_job(size.width(), size.height());
  if (!render) return;  // painted as usual once the command is over
  waiting_ = Job{std::move(render), source_->version(), size};
  start_job();
}

void PlotView::start_job() {
  if (running_ || !waiting_) return;
  const qint64 since = since_job_.isValid() ? since_job_.elapsed() : kPageRenderGapMs;
  if (since < kPageRenderGapMs) {
    if (!job_timer_.isActive()) job_timer_.start(static_cast<int>(kPageRenderGapMs - since));
    return;
  }
  Job job = std::move(*waiting_);
  waiting_.reset();
  running_ = Running{job.version, job.size};
  since_job_.start();
  QPointer<PlotView> self(this);
  QThreadPool::globalInstance()->start([self, job = std::move(job)] {
    RenderedPage page;
    try {
      page = job.render();
    } catch (const std::exception&) {
      page = RenderedPage{};  // shown blank, as a failed render on this thread is
    }
    QMetaObject::invokeMethod(
        qApp,
        [self, picture = picture_of(page, job.size), version = job.version, size = job.size] {
          if (self) self->job_done(picture, version, size);
        },
        Qt::QueuedConnection);
  });
}

void PlotView::job_done(const Picture& picture, std::uint64_t version, QSize size) {
  running_.reset();
  ++worker_renders_;
  // A picture of a later page, or one of another size, is not replaced by this one.
  if (source_ && (!have_image_ || version > version_) && size == target_size())
    show_page(picture, version);
  update();  // also when a paint left the page to this render and it came too late
  start_job();
}

void PlotView::ensure_rendered() {
  if (!source_) return;
  if (!have_image_ || source_->version() != version_ || image_.size() != target_size()) {
    resize_timer_.stop();
    render_now();
    update();
  }
}

void PlotView::paintEvent(QPaintEvent*) {
  if (source_) {
    const bool page_stale = !have_image_ || source_->version() != version_;
    const bool size_stale = have_image_ && image_.size() != target_size();
    if (page_stale || (size_stale && !resize_timer_.isActive())) {
      if (!busy_.active) {
        // The worker renders this very page at this size: its picture is shown when done.
        const bool on_worker = running_ && running_->version == source_->version() &&
                               running_->size == target_size();
        if (!on_worker) render_now();
      } else {
        render_deferred_ = true;  // painted again once the command is over
      }
    }
  }
  QPainter p(this);
  if (!have_image_) {
    p.fillRect(rect(), Qt::white);
  } else if (image_.size() == target_size()) {
    p.drawImage(QPointF(0, 0), image_);
  } else {
    p.fillRect(rect(), Qt::white);
    p.drawImage(QRectF(rect()), image_);  // live resizing: the old picture scaled
  }
  if (wait_) {
    // The cross-hair spans the whole window; the difference mode keeps it visible on any
    // background.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.setPen(QPen(Qt::white, 0));
    const QPointF c = cross_;
    p.drawLine(QPointF(0, c.y() + 0.5), QPointF(width(), c.y() + 0.5));
    p.drawLine(QPointF(c.x() + 0.5, 0), QPointF(c.x() + 0.5, height()));
  }
}

void PlotView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  resize_timer_.start();
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
  if (wait_) {
    cross_ = event->position();
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void PlotView::mousePressEvent(QMouseEvent* event) {
  if (!wait_) {
    QWidget::mousePressEvent(event);
    return;
  }
  int key = 0;
  switch (event->button()) {
    case Qt::LeftButton:
      key = 'A';
      break;
    case Qt::MiddleButton:
      key = 'D';
      break;
    case Qt::RightButton:
      key = 'X';
      break;
    default:
      QWidget::mousePressEvent(event);
      return;
  }
  cross_ = event->position();
  answer(key, false);
}

void PlotView::keyPressEvent(QKeyEvent* event) {
  if (!wait_) {
    QWidget::keyPressEvent(event);
    return;
  }
  const auto key = cursor_key(event->key(), event->modifiers(), event->text());
  if (!key) {
    QWidget::keyPressEvent(event);
    return;
  }
  answer(key->code, key->extended);
}

bool PlotView::focusNextPrevChild(bool next) {
  if (wait_) return false;  // Tab is a key at the cursor
  return QWidget::focusNextPrevChild(next);
}

void PlotView::answer(int key, bool extended) {
  ensure_rendered();  // the map must belong to the page and size now shown
  const qreal dpr = devicePixelRatioF();
  const double px = cross_.x() * dpr;
  const double py = cross_.y() * dpr;
  CursorAnswer a;
  a.status = WaitStatus::ok;
  a.key = key;
  a.extended = extended;
  if (map_.valid) {
    a.x = map_.to_world_x(px);
    a.y = map_.to_world_y(py);
  } else {
    // No world window yet: normalised coordinates over the whole picture.
    const QSize size = image_.isNull() ? target_size() : image_.size();
    a.x = px / size.width();
    a.y = (size.height() - py) / size.height();
  }
  auto wait = std::move(wait_);
  wait_.reset();
  wait->answer = a;
  wait->finish(WaitStatus::ok);
  unsetCursor();
  update();
}

void PlotView::cancel_wait(WaitStatus status) {
  if (!wait_) return;
  auto wait = std::move(wait_);
  wait_.reset();
  wait->answer.status = status;
  wait->finish(status);
  unsetCursor();
  update();
}

CursorAnswer PlotView::wait_cursor(double x, double y) {
  CursorAnswer refused;
  if (closing_ || !source_) {
    refused.status = WaitStatus::closed;
    return refused;
  }
  if (wait_) {
    refused.status = WaitStatus::busy;
    return refused;
  }
  ensure_rendered();
  if (map_.valid && std::isfinite(x) && std::isfinite(y) && map_.wx2 != map_.wx1 &&
      map_.wy2 != map_.wy1) {
    const qreal dpr = devicePixelRatioF();
    const double cx = map_.to_pixel_x(x) / dpr;
    const double cy = map_.to_pixel_y(y) / dpr;
    if (std::isfinite(cx) && std::isfinite(cy))
      cross_ = QPointF(std::clamp(cx, 0.0, std::max(0.0, width() - 1.0)),
                       std::clamp(cy, 0.0, std::max(0.0, height() - 1.0)));
  }
  auto wait = std::make_shared<CursorWait>();
  wait_ = wait;
  activate();
  setCursor(Qt::CrossCursor);
  if (isActiveWindow()) QCursor::setPos(mapToGlobal(cross_.toPoint()));
  update();
  wait->run();
  // This window may have been destroyed during the wait: only the shared state is read now.
  CursorAnswer out = wait->answer;
  out.status = wait->status;
  return out;
}

QtPlotWindow::~QtPlotWindow() {
  if (!view_) return;
  view_->detach_source();
  if (auto* sub = qobject_cast<ChildWindow*>(view_->parentWidget()))
    sub->close_from_program();
  else
    view_->deleteLater();
}

void QtPlotWindow::page_changed() {
  if (view_) view_->page_changed();
}

void QtPlotWindow::page_finished() {
  if (!view_) return;
  view_->page_finished();
  if (page_finished_) page_finished_();
}

CursorAnswer QtPlotWindow::wait_cursor(double x, double y) {
  QPointer<PlotView> view = view_;
  if (!view) return CursorAnswer{};  // closed
  return view->wait_cursor(x, y);
}

bool QtPlotWindow::cursor_pending() const { return view_ && view_->cursor_pending(); }

void QtPlotWindow::cancel_cursor() {
  if (view_) view_->cancel_wait(WaitStatus::closed);
}

void QtPlotWindow::activate() {
  if (view_) view_->activate();
}

}  // namespace varesko::qt
