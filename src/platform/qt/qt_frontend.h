#pragma once
// The Qt front end's factory. This header is free of Qt so that main() can choose a front end
// without seeing Qt; the implementation lives in qt_frontend_impl.h.

#include <memory>

#include "platform/frontend.h"

namespace varesko {

// Creates the Qt front end: the frame window with its menu bar and the main text window,
// shown at once. Creates the QApplication when none exists yet (argc must outlive it, as Qt
// requires); a QtTest program creates its own first. Throws std::runtime_error when a
// non-widget application object exists already.
std::unique_ptr<Frontend> make_qt_frontend(int& argc, char** argv);

}  // namespace varesko
