#pragma once
// The whole state of one run: the shared records (one instance each, named as the records)
// and the services every routine uses. Routines are free functions over a Session&.

namespace varesko {

class Frontend;
class Plot;
class Units;
class System;

struct Session {
  Session(Frontend& frontend_, Plot& plot_, Units& units_, System& sys_)
      : frontend(frontend_), plot(plot_), units(units_), sys(sys_) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- services
  Frontend& frontend;
  Plot& plot;
  Units& units;
  System& sys;

  // ---- shared records (added with the routines that own them)
};

}  // namespace varesko
