#pragma once
// A text window: lines written by the program, and one typed line at a time read from the
// user. The line being typed is always the document's last block; everything before it is
// output. The user cannot edit the output: keys only add to (or take back from) the line being
// typed while a read is pending, and otherwise serve selection and copying.

#include <QFont>
#include <QPlainTextEdit>
#include <QStringList>

#include <memory>
#include <string>

#include "platform/frontend.h"
#include "platform/qt/wait_state.h"

namespace varesko::qt {

// The text window's font: the first of families that is installed and fixed-pitch (DejaVu Sans
// Mono, from the font package the plots need too), else the system's fixed font when Qt
// takes it as fixed-pitch, else the first installed fixed-pitch family. Some desktops' default
// monospace font (Noto Sans Mono) is not fixed-pitch to Qt, so the system's choice comes last.
QFont fixed_pitch_font(const QStringList& families = {QStringLiteral("DejaVu Sans Mono")});

class TextView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TextView(QWidget* parent = nullptr);
  ~TextView() override;

  // Colours, rows of scroll-back, wrapping; the columns set the preferred width.
  void apply_config(const TextWindowConfig& config);
  QSize sizeHint() const override { return preferred_; }

  // A line written is shown from the next pass of the event loop on (show_written): lines
  // written in a row go into the document together, and those that would scroll out of the
  // rows kept before they are shown never enter it.
  void write_line(const QString& line);
  void clear_text();
  // Puts the lines written since the last pass into the document and its end into view.
  void show_written();

  // Runs a nested event loop until the user ends a line with Enter; busy when a read is
  // pending already. The returned line holds only what was typed since the read started.
  WaitStatus read_line(std::string& line);
  bool read_pending() const { return static_cast<bool>(wait_); }
  // Ends a pending read without an answer (the frame or the window is closing).
  void cancel_read(WaitStatus status);

  // The text of the line being typed (empty when no read is pending).
  QString typed_text() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void insert_typed(const QString& text);
  void finish_read();
  void show_end();

  std::shared_ptr<ReadWait> wait_;
  bool empty_ = true;  // no line written yet: the first block is unused
  QStringList written_;  // lines not in the document yet (at most the rows kept)
  int rows_ = 1;         // the rows of scroll-back
  QSize preferred_{640, 400};
};

}  // namespace varesko::qt
