#pragma once
// One command at a time where it matters.
//
// While a command waits (for a key at a plotting cursor, a typed line, Enter under a result
// window) the menu bar stays live, and a command chosen there runs inside the wait, over the
// same records. Every menu item therefore has a class: what its command works on while it
// waits (`holds`) and what it changes or takes when it runs (`takes`), both as parts of the
// session below. A command whose `takes` meets what a running command holds is not run inside
// that wait: it is refused with a line in the text window that names the waiting command and
// says how to end the wait. Everything else runs there: commands that only show, overlays, and
// set-up dialogs whose values take effect at their next use. A set-up value that would change
// what a waiting command works on is kept until that wait has ended (apply_after_waits).
//
// The classes stand beside the menu table (core/menu_bar.cpp), and run_menu_command, through
// which every menu command is called, applies them. A routine that runs inside several commands
// and waits there (the fitting session, the template fit, the cell refinement, the EDF question
// of the reads) adds what it works on with AlsoHolding while it runs; every wait says what ends
// it with WaitingFor. The front end is told which items would be refused as the running
// commands change (Frontend::set_menu_refusals), so that it can show them unavailable.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend.h"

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
  // The pattern's plotted points as a whole: a fit narrows them to its window while it waits,
  // so an export of the pattern (which writes the plotted points) is taken there.
  kWorkWholePattern = 1u << 13,
  // The pattern's plotted window and titles, which a waveform command gives the waveform buffer
  // while it waits: an export of the pattern (which writes them) is taken there.
  kWorkShownWaveform = 1u << 14,
  // The pattern's titles, which a waveform command replaces with the waveform's while it
  // waits: a save of the working peak file (which starts it again under them) is taken there.
  kWorkPatternTitles = 1u << 15,
};
inline constexpr int kWorkParts = 16;
inline constexpr unsigned kWorkEverything = (1u << kWorkParts) - 1;

// What a fitting session works on while it waits (the range picker, the cycle question, the
// result windows), and what a command that may start one may change: the pattern's window and
// detector, the plotted points narrowed to the fit's window, the working peak file it writes,
// the main window it draws in, the fit set-up and work, the templates it applies or writes, the
// reference entries that name its peaks, the calibration lines of a calibration fit.
inline constexpr unsigned kWorkFitting = kWorkPattern | kWorkPeakFile | kWorkPlotWindow |
                                         kWorkFitSetup | kWorkFit | kWorkTemplates |
                                         kWorkReferences | kWorkCalibration | kWorkTemplateUnit |
                                         kWorkWholePattern;

struct CommandClass {
  unsigned holds = 0;  // worked on while the command waits
  unsigned takes = 0;  // changed or taken when it runs
};

// A menu command running now. Every running command but the innermost waits, and the
// innermost one waits whenever another command can be chosen.
struct RunningCommand {
  std::string name;    // as the messages name it, e.g. File "Plot data"
  unsigned holds = 0;  // its class's holds and what the engines running in it add
  std::string ends_by; // what ends its wait now (WaitingFor); empty when no wait says it
};

// A menu item with a class, where the menu bar put it.
struct ClassedItem {
  int menu = 0, item = 0;
  std::string name;  // as the messages name it
  unsigned takes = 0;
};

// The menu commands running, outermost first, and what depends on them.
struct RunningCommands {
  std::vector<RunningCommand> stack;
  std::vector<ClassedItem> items;       // every item with a class
  std::vector<MenuRefusal> refused;     // the refusals the front end was last told
  struct Kept {
    unsigned parts = 0;                 // taken effect once no running command holds them
    std::string setting;                // what it sets: a later value for it replaces this one
    float value = 0.0f;                 // the value, as the set-ups show it while it is kept
    std::string what;                   // the value, as the lines name it
    std::function<void()> apply;
    // For a value typed for the data shown: the line that drops it once other data have
    // replaced them, empty while it still applies.
    std::function<std::string()> outdated;
  };
  std::vector<Kept> kept;               // set-up values kept until the waits end
};

// The name of a menu item in messages: the menu title, a blank and the item's text in quotes,
// both without outer blanks.
std::string command_name(std::string_view menu_title, std::string_view item_text);

// The innermost running command whose holds meet `takes`; nullptr when none does.
const RunningCommand* command_in_the_way(const Session& s, unsigned takes);

// The line that refuses the command `name` of a class taking `takes` now, empty when it would
// run: " Not run: <name> would change <part>, which <waiting> works on while it waits. Finish
// <waiting> first: <how its wait ends>." A wait inside the waiting one is finished first:
// " Finish <innermost> first: <how>; then <waiting>: <how>."
std::string refusal_line(const Session& s, std::string_view name, unsigned takes);

// Runs a menu command under its class: when a running command holds what it takes, the command
// is not run and the text window shows its refusal line. Otherwise it runs as a running command
// of its own for as long as `command` lasts, also when it ends by an exception. True when it ran.
bool run_menu_command(Session& s, std::string_view name, CommandClass c,
                      const std::function<void()>& command);

// The menu bar's items with a class (the menu bar registers each as it builds it), and the
// refusals of those items the front end shows: told again whenever they change.
void register_menu_item(Session& s, int menu, int item, std::string name, CommandClass c);
void show_refusals(Session& s);

// A set-up's value that would change what a waiting command works on (`parts`): the setting
// it sets ("wavelength", "two-theta of detector 1"), the value, and the value as the lines name
// it, from a capital letter.
struct SetUpValue {
  std::string setting;
  float value = 0.0f;
  std::string what;
};

// A set-up's value takes effect after the waits: `apply` runs now when no running command holds
// `parts` (true is returned). Otherwise it runs as soon as none does, and the text window says
// so, now (" <what> takes effect once <waiting> has ended its wait (<how>), as it works on
// <part> while it waits.") and then (" <what> takes effect now."). A value given later for the
// same setting replaces the one kept: the last one the user gave takes effect.
//
// A value typed for the data shown (a detector's two-theta of the file shown) gives `outdated`:
// once it returns a line, other data have replaced those the value was typed for (or something
// else has set what it was to set since), and the value is dropped with that line instead of
// taking effect where it was not typed.
bool apply_after_waits(Session& s, unsigned parts, SetUpValue value, std::function<void()> apply,
                       std::function<std::string()> outdated = nullptr);

// The value kept for `setting` until the waits end, as the set-up dialogs show it again; nothing
// when none is kept (or the one kept no longer applies).
std::optional<float> kept_value(const Session& s, std::string_view setting);

// Drops the kept values whose data were replaced, each with its line: the readers call it as
// they replace the data shown, and the T and t keys as they step a detector's two-theta, so
// that the line comes with the step that replaced them.
void drop_outdated_kept(Session& s);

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

// While it lives, the innermost running command waits as `ends_by` says: the key or answer
// that ends its wait, as the refusal line gives it ("press Q at the cursor in Varesko Main
// Graphics Window"). Outside any menu command it does nothing.
class WaitingFor {
 public:
  WaitingFor(Session& s, std::string ends_by);
  ~WaitingFor();
  WaitingFor(const WaitingFor&) = delete;
  WaitingFor& operator=(const WaitingFor&) = delete;

 private:
  Session& s_;
  std::size_t index_ = 0;
  std::string before_;
  bool active_ = false;
};

// What ends the waits, as WaitingFor takes them.
inline constexpr std::string_view kEndsByQuitKey =
    "press Q at the cursor in Varesko Main Graphics Window";
inline constexpr std::string_view kEndsByEnter = "press Enter in Varesko Text Window";
inline constexpr std::string_view kEndsByNo = "type N and press Enter in Varesko Text Window";
inline constexpr std::string_view kEndsByGsasWavelength =
    "type a wavelength (or -1) and press Enter in the window \"user\"";

}  // namespace varesko
