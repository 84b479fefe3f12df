#pragma once
// One command at a time where it matters.
//
// While a command waits (for a key at a plotting cursor, a typed line, Enter under a result
// window) the menu bar stays live, and a command chosen there runs inside the wait, over the
// same records. Every menu item therefore has a class: what its command works on while it
// waits (`holds`) and what it changes or takes when it runs (`takes`), both as parts of the
// session below. A command whose `takes` meets what a running command holds is not run inside
// that wait: it is refused with a line in the text window that names the waiting command.
// Everything else runs there: commands that only show, overlays, and set-up dialogs whose
// values take effect at their next use.
//
// The classes stand beside the menu table (core/menu_bar.cpp), and run_menu_command, through
// which every menu command is called, applies them. A routine that runs inside several commands
// and waits there (the fitting session, the template fit, the cell refinement, the EDF question
// of the reads) adds what it works on with AlsoHolding while it runs.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varesko {

struct Session;

// Parts of the session a command may work on or change.
enum Work : unsigned {
  // The current pattern: its points, window and counts, its calibration and two-theta (the
  // EDF values and the wavelengths included), the current detector, the data-file names.
  kWorkPattern = 1u << 0,
  kWorkPeakFile = 1u << 1,    // the working peak file (temp.pks on its unit), the peak-file names
  kWorkPlotWindow = 1u << 2,  // the page of the main plotting window (a page of its own, a close)
  kWorkFitSetup = 1u << 3,    // the fit set-up and options ("General Setup", "Auto Peakfit Setup")
  kWorkFit = 1u << 4,         // a fit under way: its workspace, window and output files
  kWorkTemplates = 1u << 5,   // the template store
  kWorkReferences = 1u << 6,  // the JCPDS entries: their cells and lines, the active entry
  kWorkCalibration = 1u << 7, // the E-calibration lines, their fitted values, the Co57 set-up
  kWorkChiSetup = 1u << 8,    // the chi set-up and the chi table
  kWorkWaveforms = 1u << 9,   // the waveform buffers and their scale and shift
  kWorkDialogueWindow = 1u << 10,  // the temporary text window (unit 15)
  kWorkTemplateUnit = 1u << 11,    // template and listing files being written (unit 20)
  kWorkReadUnit = 1u << 12,        // a chi, ChiVsD, XY or waveform file being read (unit 8)
};
inline constexpr int kWorkParts = 13;
inline constexpr unsigned kWorkEverything = (1u << kWorkParts) - 1;

// What a fitting session works on while it waits (the range picker, the cycle question, the
// result windows), and what a command that may start one may change: the pattern's window and
// detector, the working peak file it writes, the main window it draws in, the fit set-up and
// work, the templates it applies or writes, the reference entries that name its peaks, the
// calibration lines of a calibration fit.
inline constexpr unsigned kWorkFitting = kWorkPattern | kWorkPeakFile | kWorkPlotWindow |
                                         kWorkFitSetup | kWorkFit | kWorkTemplates |
                                         kWorkReferences | kWorkCalibration | kWorkTemplateUnit;

struct CommandClass {
  unsigned holds = 0;  // worked on while the command waits
  unsigned takes = 0;  // changed or taken when it runs
};

// A menu command running now. Every running command but the innermost waits.
struct RunningCommand {
  std::string name;    // as the messages name it, e.g. File "Plot data"
  unsigned holds = 0;  // its class's holds and what the engines running in it add
};

// The menu commands running, outermost first.
struct RunningCommands {
  std::vector<RunningCommand> stack;
};

// The name of a menu item in messages: the menu title, a blank and the item's text in quotes,
// both without outer blanks.
std::string command_name(std::string_view menu_title, std::string_view item_text);

// The innermost running command whose holds meet `takes`; nullptr when none does.
const RunningCommand* command_in_the_way(const Session& s, unsigned takes);

// Runs a menu command under its class: when a running command holds what it takes, the command
// is not run and the text window says why (" Not run: <name> would change <part>, which
// <waiting> works on while it waits. Finish <waiting> first."). Otherwise it runs as a running
// command of its own for as long as `command` lasts, also when it ends by an exception. True
// when it ran.
bool run_menu_command(Session& s, std::string_view name, CommandClass c,
                      const std::function<void()>& command);

// While it lives, the innermost running command holds `parts` besides its class's holds.
// Outside any menu command (a routine called directly) it does nothing.
class AlsoHolding {
 public:
  AlsoHolding(Session& s, unsigned parts);
  ~AlsoHolding();
  AlsoHolding(const AlsoHolding&) = delete;
  AlsoHolding& operator=(const AlsoHolding&) = delete;

 private:
  Session& s_;
  std::size_t index_ = 0;
  unsigned before_ = 0;
  bool active_ = false;
};

}  // namespace varesko
