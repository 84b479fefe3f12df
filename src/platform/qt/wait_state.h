#pragma once
// The state of one pending wait (a typed line or a key at a plotting cursor). It is shared
// between the waiting call and the window that answers it, so that the waiting call reads its
// answer from here even when the window was destroyed while it waited.

#include <QEventLoop>
#include <QPointer>

#include <memory>
#include <string>

#include "platform/frontend.h"

namespace varesko::qt {

struct WaitState {
  QPointer<QEventLoop> loop;
  bool done = false;
  WaitStatus status = WaitStatus::closed;

  // Ends the wait; the first answer counts.
  void finish(WaitStatus s) {
    if (done) return;
    done = true;
    status = s;
    if (loop) loop->exit(0);
  }

  // Runs the nested event loop until the wait is answered. A loop that ends without an answer
  // (the application is shutting down) counts as closed.
  void run() {
    if (done) return;
    QEventLoop nested;
    loop = &nested;
    nested.exec();
    loop = nullptr;
    if (!done) finish(WaitStatus::closed);
  }
};

struct ReadWait : WaitState {
  std::string line;
};

struct CursorWait : WaitState {
  CursorAnswer answer;
};

}  // namespace varesko::qt
