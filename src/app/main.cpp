// Varesko: energy-dispersive X-ray diffraction spectra from high-pressure experiments.
//
//   varesko [--script FILE [--transcript FILE] [--snapshots DIR]] [other arguments]
//
// The three options choose and set up the scripted front end; they are taken out before the
// program sees its arguments. Without --script the Qt front end runs the frame window.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include "core/session.h"
#include "core/startup.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"
#include "platform/script/script_frontend.h"

#ifdef VARESKO_HAVE_QT
#include "platform/qt/qt_frontend.h"
#endif

namespace {

// Results that underflow become zero and denormal operands are read as zero, on this (the GUI)
// thread, for the whole run: the numbers then match single-precision runs digit for digit.
void flush_denormals_to_zero() {
#if defined(__SSE__) || defined(__x86_64__)
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}

// True when a window system can be reached (Qt aborts the process when it cannot).
bool have_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varesko;

  // A write past a file-size limit (ulimit -f) fails with EFBIG, reported where the write is
  // checked, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);

  FrontendOptions options = take_frontend_options(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "varesko: %s\n", options.error.c_str());
    return 2;
  }

  // The arguments without the front end's options; they must outlive the front end (Qt keeps
  // a reference to argc and argv).
  std::vector<char*> args;
  for (auto& a : options.rest) args.push_back(a.data());
  args.push_back(nullptr);
  int args_count = static_cast<int>(options.rest.size());

  std::unique_ptr<Frontend> frontend;
  ScriptFrontend* script = nullptr;
  if (!options.script.empty()) {
    std::string error;
    std::unique_ptr<ScriptFrontend> script_frontend = open_script_frontend(options, error);
    if (!script_frontend) {
      std::fprintf(stderr, "varesko: %s\n", error.c_str());
      return 2;
    }
    script = script_frontend.get();
    frontend = std::move(script_frontend);
  } else {
#ifdef VARESKO_HAVE_QT
    if (!have_display()) {
      std::fprintf(stderr,
                   "varesko: no display; run a session script with "
                   "varesko --script FILE [--transcript FILE] [--snapshots DIR]\n");
      return 2;
    }
    frontend = make_qt_frontend(args_count, args.data());
    if (!frontend) {
      std::fprintf(stderr, "varesko: the window system cannot be opened\n");
      return 2;
    }
#else
    std::fprintf(stderr,
                 "varesko: this build has no window front end; run a session script with "
                 "varesko --script FILE [--transcript FILE] [--snapshots DIR]\n");
    return 2;
#endif
  }

  // Qt sets up the thread's floating-point state when it starts: set ours afterwards.
  flush_denormals_to_zero();

  // The program's own arguments, argument 0 first (the Qt front end has taken its options).
  std::vector<std::string> program_args(args.begin(), args.begin() + args_count);

  // The services and the Session. The plot layer goes before the front end: closing its
  // devices writes pending print files and closes their windows.
  auto sys = std::make_unique<System>(program_args);
  auto units = std::make_unique<Units>(*frontend);
  auto plot = std::make_unique<Plot>(*frontend);
  auto session = std::make_unique<Session>(*frontend, *plot, *units, *sys);

  // The start-up runs to its end (banner, menu bar, start-up files) before the event loop
  // takes the first command. A status other than 0 ends the program at once. The scripted
  // front end runs it as it runs a command, so that a session script that does not fit a
  // start-up message box ends the run cleanly; an error thrown by the start-up ends it with 1.
  int status = 1;
  if (script) {
    const int ended = script->run_command([&] { status = varesko::main_program(*session); });
    if (ended >= 0) status = ended;
  } else {
    try {
      status = main_program(*session);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "varesko: the start-up failed: %s\n", e.what());
      status = 1;
    }
  }
  if (status == 0) status = frontend->run();

  session.reset();
  plot.reset();
  units.reset();
  return status;
}
