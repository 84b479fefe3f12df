#include "platform/qt/text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

#include "platform/qt/qt_text.h"

namespace varesko::qt {

namespace {
QColor rgb_color(std::uint32_t rgb) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Text the user may type into a line: printable characters and tabs, no line ends.
QString typable(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
        c == QChar::LineSeparator)
      break;
    if (c == QLatin1Char('\t') || c.isPrint()) out.append(c);
  }
  return out;
}
}  // namespace

QFont fixed_pitch_font(const QStringList& families) {
  for (const QString& family : families) {
    QFont font(family);
    font.setStyleHint(QFont::TypeWriter);
    const QFontInfo info(font);
    if (info.family().compare(family, Qt::CaseInsensitive) == 0 && info.fixedPitch()) return font;
  }
  const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(system).fixedPitch()) return system;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family)) {
      QFont font(family);
      if (QFontInfo(font).fixedPitch()) return font;
    }
  }
  return system;
}

TextView::TextView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setUndoRedoEnabled(false);
  setFocusPolicy(Qt::StrongFocus);
  setFont(fixed_pitch_font());
  // A scroll bar that comes and goes would move the wrapping column.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  apply_config(TextWindowConfig{});
}

TextView::~TextView() { cancel_read(WaitStatus::closed); }

void TextView::apply_config(const TextWindowConfig& config) {
  QPalette pal = palette();
  pal.setColor(QPalette::Base, rgb_color(config.background_rgb));
  pal.setColor(QPalette::Text, rgb_color(config.text_rgb));
  setPalette(pal);
  rows_ = std::max(config.rows, 1);
  setMaximumBlockCount(rows_);
  setLineWrapMode(config.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  setWordWrapMode(QTextOption::WrapAnywhere);  // a console wraps at the edge, not at words
  setWindowTitle(to_qstring(config.title));

  // The client area holds exactly cols characters of the fixed-pitch font before a line wraps
  // (the advance is fractional; the text cursor takes a pixel at the right edge).
  const QFontMetricsF fm(font());
  const int cols = std::max(config.cols, 1);
  const int margin = static_cast<int>(std::ceil(2 * document()->documentMargin())) + 2 * frameWidth();
  const int text_width = static_cast<int>(std::ceil(cols * fm.horizontalAdvance(QLatin1Char('M'))));
  const int width = text_width + margin + cursorWidth() + 1 + verticalScrollBar()->sizeHint().width();
  const int visible_rows = std::min(std::max(config.rows, 1), 25);
  const int height = static_cast<int>(std::ceil(visible_rows * fm.lineSpacing())) + margin;
  preferred_ = QSize(width, height);
  updateGeometry();
}

void TextView::show_end() {
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  setTextCursor(end);
  ensureCursorVisible();
}

void TextView::write_line(const QString& line) {
  // Each line put into the document at once, with its end brought into view, costs a long
  // command more than the line itself when it writes many: they wait for the next pass of the
  // event loop (the front end's keep-alive during a command), which takes them in one edit.
  // While a line is typed, output goes above it at once.
  if (written_.isEmpty() && !wait_) {
    QMetaObject::invokeMethod(this, &TextView::show_written, Qt::QueuedConnection);
  }
  written_.push_back(line);
  if (written_.size() > rows_) written_.pop_front();  // it would scroll out of the rows kept
  if (wait_) show_written();
}

void TextView::show_written() {
  if (written_.isEmpty()) return;
  const QString lines = written_.join(QChar::ParagraphSeparator);
  const int adding = static_cast<int>(written_.size());
  written_.clear();
  QTextCursor c(document());
  c.beginEditBlock();
  // The lines they push out of the rows kept go first, in one piece: one by one, as the
  // document would drop them, costs many times more.
  const int kept = empty_ ? 0 : document()->blockCount() - (wait_ ? 1 : 0);
  const int excess = std::min(kept, kept + adding - rows_ + (wait_ ? 1 : 0));
  if (excess > 0) {
    c.movePosition(QTextCursor::Start);
    if (excess >= kept && !wait_) {
      c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      c.removeSelectedText();
      empty_ = true;
    } else {
      c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
      c.removeSelectedText();
    }
  }
  if (wait_) {
    // Output goes above the line being typed, which stays the last block.
    c.setPosition(document()->lastBlock().position());
    c.insertText(lines);
    c.insertBlock();
  } else if (empty_) {
    c.insertText(lines);
    empty_ = false;
  } else {
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    c.insertText(lines);
  }
  c.endEditBlock();
  show_end();
}

void TextView::clear_text() {
  written_.clear();  // cleared with the lines shown
  const QString typed = typed_text();
  clear();
  if (wait_) {
    QTextCursor c(document());
    c.insertText(typed);
    empty_ = false;
  } else {
    empty_ = true;
  }
  show_end();
}

QString TextView::typed_text() const {
  if (!wait_) return {};
  return document()->lastBlock().text();
}

WaitStatus TextView::read_line(std::string& line) {
  if (wait_) return WaitStatus::busy;
  show_written();  // the lines before the question stand above it
  auto wait = std::make_shared<ReadWait>();
  // The typed line starts a block of its own below the output.
  if (empty_) {
    empty_ = false;
  } else {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertBlock();
  }
  wait_ = wait;
  show_end();
  setFocus(Qt::OtherFocusReason);
  wait->run();
  if (wait->status == WaitStatus::ok) line = wait->line;
  return wait->status;
}

void TextView::cancel_read(WaitStatus status) {
  if (!wait_) return;
  auto wait = std::move(wait_);
  wait_.reset();
  wait->finish(status);
}

void TextView::finish_read() {
  auto wait = std::move(wait_);
  wait_.reset();
  wait->line = to_std(document()->lastBlock().text());
  wait->finish(WaitStatus::ok);
}

void TextView::insert_typed(const QString& text) {
  if (text.isEmpty()) return;
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.insertText(text);
  show_end();
}

void TextView::keyPressEvent(QKeyEvent* event) {
  if (!wait_) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    finish_read();
    return;
  }
  if (key == Qt::Key_Backspace) {
    if (!document()->lastBlock().text().isEmpty()) {
      QTextCursor c(document());
      c.movePosition(QTextCursor::End);
      c.deletePreviousChar();
      show_end();
    }
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    insert_typed(typable(QApplication::clipboard()->text()));
    return;
  }
  const QString text = typable(event->text());
  if (!text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    insert_typed(text);
    return;
  }
  QPlainTextEdit::keyPressEvent(event);  // selection, copying, scrolling
}

void TextView::inputMethodEvent(QInputMethodEvent* event) {
  if (wait_) insert_typed(typable(event->commitString()));
  event->accept();
}

bool TextView::focusNextPrevChild(bool next) {
  if (wait_) return false;  // a Tab belongs to the line being typed
  return QPlainTextEdit::focusNextPrevChild(next);
}

}  // namespace varesko::qt
