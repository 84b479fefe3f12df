// The cell refinement engine: the reflection file, the least-squares cycles on Q = 1/d^2 with
// the two-theta zero and the specimen displacement, the cycle tables and the listing file.
//
// Destinations of the lines: the temporary text window of the call (unit 15), the log while it
// is open, the listing file (unit 20) while it is open in this call, and the main text window.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_classes.h"
#include "core/file_choosers.h"
#include "core/menu_bar.h"
#include "core/messages.h"
#include "core/session.h"
#include "crystallography/cell_refinement.h"
#include "crystallography/jcpds.h"
#include "crystallography/text_fields.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kReflectionUnit = 1;
constexpr int kUserUnit = 15;     // the temporary text window, output and input
constexpr int kListingUnit = 20;
constexpr int kParameters = 8;    // a*, b*, c*, alpha*, beta*, gamma*, theta zero, sde ratio
constexpr std::size_t kTitleWidth = 80;
constexpr std::size_t kCycleTitleWidth = 56;
constexpr int kPeakValues = 17;
constexpr int kMinNameLength = 4;  // a chosen name of fewer characters is no choice
constexpr float kMillimetresPerInch = 25.4f;

constexpr int kItemPrintLst = 3;
constexpr int kItemEditLst = 4;
constexpr int kItemEditInput = 5;

// Column-stored square matrices of the normal equations, elements (j, k) counted from 1.
struct Matrix8 {
  std::array<float, kParameters * kParameters> a{};
  float& operator()(int j, int k) {
    return a[static_cast<std::size_t>((j - 1) + kParameters * (k - 1))];
  }
  float operator()(int j, int k) const {
    return a[static_cast<std::size_t>((j - 1) + kParameters * (k - 1))];
  }
};

using Vec8 = OneBased<float, kParameters>;
using Mat6 = std::array<std::array<float, 7>, 7>;  // [1..6][1..6]

enum class Next { cycle, finish };

constexpr const char* kBlockHead = "          OLD       CHANGE      NEW       ERROR";

// A line of a cycle block under kBlockHead: the label, the old value, its change, the new
// value and its error, with `decimals` decimals.
Rec block_line(std::string_view label, float old_value, float change, float new_value,
               float error, int decimals) {
  Rec line;
  line.X(1).A(label);
  for (const float v : {old_value, change, new_value, error}) line.F(v, 11, decimals);
  return line;
}

// One call of the refinement: the state that lives from its start to its end. The call works
// on its own copy of the set-up, taken when it starts, with the detector, temperature and oil
// pressure of that moment: a command run while the call waits for its typed answer (the
// set-up, a file read) changes the shared records, not the refinement under way.
class Refinement {
 public:
  Refinement(Session& s, int detector)
      : s_(s),
        r_(s.refine_settings),
        published_(s.refine_settings),
        t_(s.reflection_table),
        detector_(detector),
        temperature_(s.detector_calibration.temperature),
        oil_pressure_(s.detector_calibration.oil_pressure) {}

  bool read_file(const std::string& name, bool short_records);
  // The listing and reflection files of the call, in its set-up and in the shared one.
  void name_files(const std::string& listing, const std::string& reflection);
  void run();
  // A listing file of the call could not be created or written.
  bool listing_failed() const { return listing_failed_; }

 private:
  bool info() const { return level_below(s_, 3); }
  void to_window(const std::string& line) { s_.units.write(kUserUnit, line); }
  void to_window_and_log(const std::string& line) {
    to_window(line);
    write_log(s_, line);
  }
  // A line of the cycle tables: the window and the log at message levels 1 and 2, and the
  // listing file while it is open.
  void table_line(const std::string& line, bool to_listing = true) {
    if (info()) to_window_and_log(line);
    if (to_listing && listing_open_) s_.units.write(kListingUnit, line);
  }
  void main_and_log(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) write_log(s_, l);
    for (const std::string& l : lines) write_text(s_, l);
  }
  // The wavelength of a code 1..4 (Angstrom), and that of reflection i: code 0 gives the
  // wavelength chosen for the reflections without one.
  float wavelength_of_code(int code) const {
    return r_.wavelength_table[static_cast<std::size_t>(code)][1];
  }
  float wavelength(int i) const {
    const int code = t_.wavelength_code[static_cast<std::size_t>(i)];
    return code == 0 ? t_.unstated_wavelength : wavelength_of_code(code);
  }
  // Two-theta (degrees) of a d-spacing at a wavelength at which it has one.
  float two_theta_of(float d, float lambda) const {
    return 2.0f * std::asin(lambda / (2.0f * d)) / r_.rad_per_deg;
  }

  // A record of the reflection file as read.
  struct Record {
    int use = 0, h = 0, k = 0, l = 0, wcode = 0, spare = 0, det = 0;
    float d = 0.0f, weight = 0.0f;
    std::string pattern;  // the reference pattern a peak record names after its 17 values
  };
  enum class Taken { reflection, passed_over, other_detector, end_of_list };
  int read_record(bool short_records, Record& rec);
  Taken take(Record& rec, bool short_records);
  void store(int n, const Record& rec);
  std::vector<Record> of_refined_pattern(std::vector<Record> taken, const std::string& name,
                                         int active_unused);
  void say_repeated_reflections(const std::string& name);
  void place_reflections_without_wavelength();

  // The start of a cycle: the direct cell of the current reciprocal cell (with the cosines and
  // sines of the reciprocal angles) and its volume.
  struct CycleStart {
    CellPair cell;
    float v_old = 0.0f;
  };
  // The normal equations of the reflections a cycle uses.
  struct NormalEquations {
    Matrix8 normal;
    Vec8 rhs{};
    float sumdl = 0.0f;
    int nobs = 0;
  };
  // What a cycle solves for: the shifts, the variances and errors of the parameters, the
  // shifted cells and corrections, and the errors of the direct cell and volume.
  struct Solution {
    Vec8 shift{};
    Matrix8 vc;
    Vec8 esd{};
    CellSix old_recip{}, new_recip{};
    float old_zero = 0.0f, new_zero = 0.0f, old_ratio = 0.0f, new_ratio = 0.0f;
    CellPair next;  // of new_recip: the new direct cell in next.other
    float v_new = 0.0f, dv_volume = 0.0f;
    OneBased<float, 6> desd{};
    float vol_esd = 0.0f;
  };

  Next cycle();
  int reflection_count() const;
  int refined_parameters() const;
  CycleStart start_cycle();
  NormalEquations observations(const CycleStart& start);
  void observe(int n, const CycleStart& start, NormalEquations& eq);
  Vec8 derivatives(int n, const CycleStart& start, float four_over_l2, float theta_c) const;
  void hold_fixed_parameters(NormalEquations& eq) const;
  void write_fit_before_shifts(const NormalEquations& eq, int nvar);
  bool solve(const NormalEquations& eq, int nvar, Solution& sol);
  bool shift_cell(const CycleStart& start, Solution& sol);
  std::string zero_line(const Solution& sol) const;
  std::string sde_line(const Solution& sol) const;
  void write_reciprocal_block(const Solution& sol);
  void direct_cell_errors(Solution& sol);
  void write_direct_block(const CycleStart& start, const Solution& sol);
  Next ask();
  void publish();
  bool open_listing();
  void finish();

  Session& s_;
  RefineSettings r_;           // the set-up of this call, with its refined values
  RefineSettings published_;   // the shared set-up as this call last left it
  ReflectionTable& t_;
  int detector_;
  float temperature_;
  float oil_pressure_;
  int counter_ = 0;
  bool listing_open_ = false;
  bool listing_failed_ = false;
  bool set_up_changed_ = false;  // the shared set-up was changed while the call ran
};

// ---------------------------------------------------------------------------------------------
// The reflection file.

bool Refinement::read_file(const std::string& name, bool short_records) {
  Units& u = s_.units;
  std::array<std::string, 4> head;
  for (std::string& line : head) {
    if (u.read(kReflectionUnit, line) != iostat::ok) {
      say(s_, "Error: the reflection file " + name + " ends within its first four lines.");
      return false;
    }
  }
  for (std::size_t i = 1; i <= 3; ++i) {
    t_.title_lines[i] = cryst::rtrimmed(std::string_view(head[i - 1]).substr(0, kTitleWidth));
    if (info()) write_text(s_, " " + cryst::padded(t_.title_lines[i], kTitleWidth));
  }
  t_.fourth_line = cryst::padded(head[3], kTitleWidth).substr(76, 4);
  if (info()) write_text(s_, " " + t_.fourth_line);

  Record rec;
  std::vector<Record> taken_records;
  int other_detectors = 0;  // records in use that belong to another detector
  // Reflections of this detector that name the active reference pattern and are not in use
  // (use flag 0: a record superseded, or a fit refused and kept with its flags).
  int active_unused = 0;
  const std::string active = active_pattern_name(s_.jcpds_entry_store);
  for (;;) {
    const int st = read_record(short_records, rec);
    if (st == iostat::end) break;  // the file ended inside or before the record
    if (st != iostat::ok) continue;  // the values do not convert: passed over
    const Taken taken = take(rec, short_records);
    if (taken == Taken::end_of_list) break;
    if (taken == Taken::other_detector) ++other_detectors;
    if (taken == Taken::passed_over && rec.use == 0 && !active.empty() && rec.pattern == active &&
        (rec.det == 0 || rec.det == detector_) && (rec.h != 0 || rec.k != 0 || rec.l != 0)) {
      ++active_unused;
    }
    if (taken != Taken::reflection) continue;
    taken_records.push_back(rec);
  }
  int n = 1;
  for (const Record& r : of_refined_pattern(std::move(taken_records), name, active_unused)) {
    if (n > static_cast<int>(kMaxRefineReflections)) {
      say(s_, "Only the first 60 reflections of the file are used.");
      break;
    }
    store(n, r);
    ++n;
  }
  t_.reflection_count = n - 1;
  if (t_.reflection_count == 0 && other_detectors > 0) {
    // A peak file of another detector than the one shown: say why nothing is refined.
    say(s_, Rec()
                .A("No reflection of detector")
                .I(detector_, 3)
                .A(" in " + name + ":")
                .I(other_detectors, 3)
                .A(" of other detectors passed over.")
                .str());
  }
  say_repeated_reflections(name);
  place_reflections_without_wavelength();
  return true;
}

// The records of the pattern refined, where the file's records name several reference
// patterns (a pressure marker beside the sample): those of the active reference pattern, and
// those that name none. A file whose records name one pattern gives all its records, as does
// a file that names none. Where the file names several and none of them is active, or names
// the active one only in records not in use (`active_unused` of them: superseded, or refused
// and kept), no named record is taken. What is passed over, and why, is said at every message
// level.
std::vector<Refinement::Record> Refinement::of_refined_pattern(std::vector<Record> taken,
                                                               const std::string& name,
                                                               int active_unused) {
  std::vector<std::string> patterns;  // in the order the file names them
  std::vector<int> counts;
  int unnamed = 0;
  for (const Record& r : taken) {
    if (r.pattern.empty()) {
      ++unnamed;
      continue;
    }
    const auto at = std::find(patterns.begin(), patterns.end(), r.pattern);
    if (at == patterns.end()) {
      patterns.push_back(r.pattern);
      counts.push_back(1);
    } else {
      ++counts[static_cast<std::size_t>(at - patterns.begin())];
    }
  }
  if (patterns.empty()) return taken;
  const std::string active = active_pattern_name(s_.jcpds_entry_store);
  const auto records = [](int n) { return std::to_string(n) + (n == 1 ? " record" : " records"); };
  if (patterns.size() == 1 && (patterns.front() == active || active_unused == 0)) {
    if (patterns.front() != active) {
      write_text_logged(s_, " The records of " + name + " are of " + patterns.front() +
                                (active.empty() ? std::string(", and no reference pattern is active")
                                                : ", not of the active reference pattern " + active) +
                                ": the cell is refined from them.");
    }
    return taken;
  }
  const bool active_named = std::find(patterns.begin(), patterns.end(), active) != patterns.end();
  std::string others;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i] == active) continue;
    others += (others.empty() ? "" : ", ") + records(counts[i]) + " of " + patterns[i];
  }
  if (active_named) {
    write_text_logged(s_, " Passed over in " + name + ": " + others +
                              ". The cell of the active reference pattern " + active +
                              " is refined from its " +
                              records(counts[static_cast<std::size_t>(
                                  std::find(patterns.begin(), patterns.end(), active) -
                                  patterns.begin())]) +
                              ".");
  } else if (active_unused > 0) {
    write_text_logged(s_, " Passed over in " + name + ": " + others + ". The " +
                              records(active_unused) + " of the active reference pattern " +
                              active + " there " + (active_unused == 1 ? "has" : "have") +
                              " use flag 0 (superseded, or refused): none of its records is in "
                              "use.");
  } else {
    write_text_logged(s_, " Passed over in " + name + ": " + others + ". " +
                              (active.empty() ? std::string("No reference pattern is active")
                                              : "The active reference pattern " + active +
                                                    " has no record there") +
                              ": make the pattern to refine active.");
  }
  if (unnamed > 0) {
    write_text_logged(s_, " " + records(unnamed) + " of " + name +
                              (unnamed == 1 ? " names no reference pattern: it enters"
                                            : " name no reference pattern: they enter") +
                              " the cell.");
  }
  std::erase_if(taken, [&](const Record& r) { return !r.pattern.empty() && r.pattern != active; });
  return taken;
}

// A reflection file may hold a reflection more than once (a peak file saved before its saves
// kept one record per line, or edited by hand): every record enters the cell as the file says,
// and each such reflection is said once with the number of its records.
void Refinement::say_repeated_reflections(const std::string& name) {
  const int count = reflection_count();
  for (int n = 1; n <= count; ++n) {
    const auto i = static_cast<std::size_t>(n);
    const auto same = [&](int m) {
      const auto j = static_cast<std::size_t>(m);
      return t_.h[j] == t_.h[i] && t_.k[j] == t_.k[i] && t_.l[j] == t_.l[i];
    };
    bool said_before = false;
    for (int m = 1; m < n && !said_before; ++m) said_before = same(m);
    if (said_before) continue;
    int times = 1;
    for (int m = n + 1; m <= count; ++m) times += same(m) ? 1 : 0;
    if (times < 2) continue;
    const Rec line = Rec()
                         .X(1)
                         .A("Reflection")
                         .I(t_.h[i], 4)
                         .I(t_.k[i], 4)
                         .I(t_.l[i], 4)
                         .A(" is in " + name)
                         .I(times, 3)
                         .A(" times: each of its records enters the cell.");
    write_text_logged(s_, line);
  }
}

// One record of the list, across lines while values are missing: ok, end (the file ended
// first), or an error status when its values do not convert.
int Refinement::read_record(bool short_records, Record& rec) {
  rec = Record{};
  std::array<float, 8> rest{};
  std::vector<FreeTarget> targets = {&rec.use, &rec.h, &rec.k, &rec.l, &rec.d};
  if (!short_records) {
    targets.insert(targets.end(), {&rec.weight, &rec.wcode, &rec.spare});
    for (float& v : rest) targets.emplace_back(&v);
    targets.emplace_back(&rec.det);
  }
  FreeReader reader(targets);
  std::string line;
  while (s_.units.read(kReflectionUnit, line) == iostat::ok) {
    const int st = reader.feed(line);
    if (st == iostat::ok && !short_records) {
      rec.pattern = read_peak_record_tail(std::string_view(line).substr(reader.end_of_list())).pattern;
    }
    if (st >= 0) return st;
  }
  return iostat::end;
}

// Whether a record read is a reflection of the refinement. A record that gives no wavelength
// (code 0, and every short record) keeps code 0 until the whole list is read.
Refinement::Taken Refinement::take(Record& rec, bool short_records) {
  if (short_records) {
    if (info()) write_text(s_, free_line(rec.use, rec.h, rec.k, rec.l, rec.d));
    if (rec.use == 0) return Taken::passed_over;
    rec.weight = 1.0f;
  } else if (rec.use == 0) {
    return Taken::passed_over;
  } else if (rec.det != 0 && rec.det != detector_) {
    return Taken::other_detector;
  }
  const bool no_hkl = rec.h == 0 && rec.k == 0 && rec.l == 0;
  // In a list of short records a zero d and h k l ends the list. A peak file ends with its
  // ten-zero end record (key 0, passed over above); a whole record with d 0 and no indices in
  // it is a peak without a d-spacing (a pick at the foot of the energy scale, a line of data
  // without a two-theta), and the reflections after it are still read.
  if (rec.d == 0.0f) return no_hkl && short_records ? Taken::end_of_list : Taken::passed_over;
  if (no_hkl) return Taken::passed_over;

  if (rec.weight == 0.0f) rec.weight = 1.0f;
  auto passed_over = [&](const Rec& why) {
    write_text(s_, Rec().X(1).A("Reflection").I(rec.h, 4).I(rec.k, 4).I(rec.l, 4).A(why.str()));
    return Taken::passed_over;
  };
  if (rec.wcode < 0 || rec.wcode > static_cast<int>(kWavelengthCodes)) {
    return passed_over(Rec().A(" passed over: wavelength code").I(rec.wcode, 4).A(" is not 1 to 4."));
  }
  // A given wavelength limits d to half of it; without one only d > 0 counts.
  const bool no_angle = rec.wcode != 0 && !(wavelength_of_code(rec.wcode) / (2.0f * rec.d) <= 1.0f);
  if (!(rec.d > 0.0f) || no_angle) {
    return passed_over(Rec().A(" passed over: d =").F(rec.d, 9, 5).A(" has no two-theta."));
  }
  return Taken::reflection;
}

void Refinement::store(int n, const Record& rec) {
  const auto i = static_cast<std::size_t>(n);
  t_.use_flag[i] = rec.use;
  t_.h[i] = rec.h;
  t_.k[i] = rec.k;
  t_.l[i] = rec.l;
  t_.weight[i] = rec.weight;
  t_.wavelength_code[i] = rec.wcode;
  t_.spare_code[i] = rec.spare;
  t_.q_observed[i] = 1.0f / (rec.d * rec.d);
  t_.two_theta[i] = rec.wcode == 0 ? rec.d : two_theta_of(rec.d, wavelength_of_code(rec.wcode));
}

// The reflections whose records give no wavelength (the peak files of energy-dispersive data
// carry code 0: their d-spacings were measured without one) are refined at the wavelength of
// code 3, taking code 3, when each of them has a two-theta there. A d-spacing at or below
// half of it has no angle limit of its own: the list is then refined at a wavelength equal to
// its shortest such d-spacing (a two-theta of 60 degrees), which gives every one a two-theta.
void Refinement::place_reflections_without_wavelength() {
  const float code3 = wavelength_of_code(3);
  float shortest = 0.0f;
  for (int n = 1; n <= reflection_count(); ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (t_.wavelength_code[i] != 0) continue;
    const float d = t_.two_theta[i];  // the d read, until the two-theta replaces it
    if (shortest == 0.0f || d < shortest) shortest = d;
  }
  const bool code3_fits = shortest == 0.0f || code3 / (2.0f * shortest) <= 1.0f;
  t_.unstated_wavelength = code3_fits ? code3 : shortest;
  if (!code3_fits) {
    write_text(s_, Rec()
                       .X(1)
                       .A("Reflections without a wavelength (code 0) are refined at")
                       .F(shortest, 9, 5)
                       .A(" A: d =")
                       .F(shortest, 9, 5)
                       .A(" has no two-theta at")
                       .F(code3, 9, 5)
                       .A(" A."));
  }
  for (int n = 1; n <= reflection_count(); ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (t_.wavelength_code[i] != 0) continue;
    t_.two_theta[i] = two_theta_of(t_.two_theta[i], t_.unstated_wavelength);
    if (code3_fits) t_.wavelength_code[i] = 3;
  }
}

// ---------------------------------------------------------------------------------------------
// One cycle: the observations of the cycle and their normal equations, the solution with the
// errors of the parameters, the shifted cell with the errors of the direct cell, and the cycle
// tables.

Next Refinement::cycle() {
  const CycleStart start = start_cycle();
  const int nvar = refined_parameters();
  if (reflection_count() <= nvar) {
    main_and_log({Rec().X(1).A("Too few data points (").I(reflection_count(), 2).A(")").str(),
                  Rec().X(1).A(" for number of least-squares parameters (").I(nvar, 2).A(")").str()});
    return Next::finish;
  }
  NormalEquations eq = observations(start);
  hold_fixed_parameters(eq);
  // Rejections and reflections without a fit may leave too few observations for the
  // parameters; the quotients below would then be undefined.
  if (eq.nobs <= nvar) {
    main_and_log({Rec().X(1).A("Too few reflections left in the cycle (").I(eq.nobs, 2).A(")").str(),
                  Rec().X(1).A(" for number of least-squares parameters (").I(nvar, 2).A(")").str()});
    return Next::finish;
  }
  write_fit_before_shifts(eq, nvar);
  Solution sol;
  if (!solve(eq, nvar, sol)) return Next::finish;
  if (!shift_cell(start, sol)) return Next::finish;
  write_reciprocal_block(sol);
  direct_cell_errors(sol);
  r_.recip_cell = sol.new_recip;
  write_direct_block(start, sol);
  // The pressure of the equation of state follows the refinement, whether or not its cycles
  // go to a listing.
  s_.jcpds_entry_store.eos_volume = sol.v_new;
  r_.theta_zero = sol.new_zero;
  r_.displacement_ratio = sol.new_ratio;
  return Next::cycle;
}

int Refinement::reflection_count() const {
  return std::clamp(t_.reflection_count, 0, static_cast<int>(kMaxRefineReflections));
}

int Refinement::refined_parameters() const {
  int nvar = 0;
  for (std::size_t j = 1; j <= kRefineSwitches; ++j) {
    if (r_.refine_switches[j] == 1) ++nvar;
  }
  return nvar;
}

// The direct cell of the current reciprocal cell, and Q of every reflection from it.
Refinement::CycleStart Refinement::start_cycle() {
  CycleStart start;
  reciprocal_cell_gj(r_.recip_cell, start.cell, r_.rad_per_deg);
  r_.direct_cell = start.cell.other;
  start.v_old = start.cell.volume > 0.0f ? 1.0f / start.cell.volume : 0.0f;
  const float as = r_.recip_cell[1], bs = r_.recip_cell[2], cs = r_.recip_cell[3];
  const AngleTrig& cr = start.cell.cos_given;  // cosines of alpha*, beta*, gamma*
  for (int n = 1; n <= reflection_count(); ++n) {
    const auto i = static_cast<std::size_t>(n);
    const auto h = static_cast<float>(t_.h[i]), k = static_cast<float>(t_.k[i]),
               l = static_cast<float>(t_.l[i]);
    t_.q_calculated[i] = h * h * as * as + k * k * bs * bs + l * l * cs * cs +
                         2.0f * h * k * as * bs * cr[3] + 2.0f * h * l * as * cs * cr[2] +
                         2.0f * k * l * bs * cs * cr[1];
    t_.MREJ[i] = 9;
  }
  ++counter_;
  return start;
}

// The heading of the cycle table, every reflection's line, and the normal equations of the
// reflections the cycle uses.
Refinement::NormalEquations Refinement::observations(const CycleStart& start) {
  table_line("");
  table_line(" " + cryst::padded(t_.title_lines[2], kTitleWidth));
  table_line(" " + cryst::padded(t_.title_lines[3], kTitleWidth));
  table_line(Rec()
                 .X(1)
                 .A(cryst::padded(t_.title_lines[1], kCycleTitleWidth))
                 .A("   CYCLE")
                 .I(counter_, 2)
                 .A("   Detector:")
                 .I(detector_, 2)
                 .str());
  table_line("   H  K  L    DO      DC      QO       QC     DEL(Q)    SIG(Q) MREJ");

  NormalEquations eq;
  for (int n = 1; n <= reflection_count(); ++n) observe(n, start, eq);
  return eq;
}

// One reflection of the cycle: its Q corrected for the two-theta zero and the displacement,
// its line, and its part of the normal equations.
void Refinement::observe(int n, const CycleStart& start, NormalEquations& eq) {
  const float rpd = r_.rad_per_deg;
  const auto i = static_cast<std::size_t>(n);
  const float lambda = wavelength(n);
  const float four_over_l2 = 4.0f / (lambda * lambda);
  float q = t_.q_observed[i];
  if (r_.refine_switches[7] != 0) {
    const float theta = t_.two_theta[i] * rpd / 2.0f;
    q = q - r_.theta_zero * 2.0f * four_over_l2 * std::sin(theta) * std::cos(theta);
  }
  if (r_.refine_switches[8] != 0) {
    q = q - four_over_l2 * r_.displacement_ratio * std::sin(t_.two_theta[i] * rpd) *
                std::cos(t_.two_theta[i] * rpd / 2.0f);
  }
  const float dobs = 1.0f / std::sqrt(q);
  const float sn = lambda * 0.5f * std::sqrt(q);
  // A corrected Q that has no two-theta (the corrections ran away) keeps the reflection's
  // two-theta and takes no part in the cycle.
  const bool has_angle = q > 0.0f && sn <= 1.0f;
  const float theta_c = has_angle ? std::asin(sn) : 0.0f;
  if (has_angle) t_.two_theta[i] = 2.0f * theta_c / rpd;
  const float qc = t_.q_calculated[i];
  if (qc == 0.0f || !has_angle) {
    table_line(Rec().X(10).F(dobs, 8, 4).X(8).F(t_.q_observed[i], 9, 5).A("  NO FIT").str());
    return;
  }
  const float dcalc = 1.0f / std::sqrt(qc);
  const float dq = q - qc;
  const float sig = 4.0f * t_.weight[i] * std::sin(2.0f * theta_c) / (lambda * lambda);
  const float w = 1.0f / (sig * sig);
  if (r_.delta_q_reject != 0.0f && std::fabs(dq) >= r_.delta_q_reject) t_.MREJ[i] = 0;
  table_line(Rec()
                 .X(1)
                 .I(t_.h[i], 3)
                 .I(t_.k[i], 3)
                 .I(t_.l[i], 3)
                 .F(dobs, 8, 4)
                 .F(dcalc, 8, 4)
                 .F(t_.q_observed[i], 9, 5)
                 .F(qc, 9, 5)
                 .F(dq, 9, 5)
                 .F(sig, 9, 5)
                 .I(t_.MREJ[i], 3)
                 .str());
  if (t_.MREJ[i] == 0) return;

  ++eq.nobs;
  eq.sumdl += dq * dq * w;
  const Vec8 dv = derivatives(n, start, four_over_l2, theta_c);
  for (int j = 1; j <= kParameters; ++j) {
    const float dj = dv[static_cast<std::size_t>(j)];
    for (int kk = 1; kk <= kParameters; ++kk) {
      eq.normal(j, kk) += dj * dv[static_cast<std::size_t>(kk)] * w;
    }
    eq.rhs[static_cast<std::size_t>(j)] += dj * dq * w;
  }
}

// The derivatives of Q of reflection n by the eight parameters, with the ties of the cell
// type, and 0 for the parameters held.
Vec8 Refinement::derivatives(int n, const CycleStart& start, float four_over_l2,
                             float theta_c) const {
  const auto i = static_cast<std::size_t>(n);
  const float as = r_.recip_cell[1], bs = r_.recip_cell[2], cs = r_.recip_cell[3];
  const AngleTrig& cr = start.cell.cos_given;
  const AngleTrig& sr = start.cell.sin_given;
  const auto h = static_cast<float>(t_.h[i]), k = static_cast<float>(t_.k[i]),
             l = static_cast<float>(t_.l[i]);
  Vec8 dv{};
  dv[1] = 2.0f * h * (h * as + k * bs * cr[3] + l * cs * cr[2]);
  dv[2] = 2.0f * k * (k * bs + h * as * cr[3] + l * cs * cr[1]);
  dv[3] = 2.0f * l * (l * cs + h * as * cr[2] + k * bs * cr[1]);
  dv[4] = -2.0f * k * l * bs * cs * sr[1];
  dv[5] = -2.0f * h * l * as * cs * sr[2];
  dv[6] = -2.0f * h * k * as * bs * sr[3];
  dv[7] = four_over_l2 * 2.0f * std::sin(theta_c) * std::cos(theta_c);
  dv[8] = four_over_l2 * std::sin(2.0f * theta_c) * std::cos(theta_c);
  switch (r_.cell_type) {
    case 1:
      break;
    case 3:
      dv[4] = dv[5] = dv[6] = 0.0f;
      break;
    case 4:
    case 6:
      dv[1] = dv[1] + dv[2];
      dv[2] = 0.0f;
      dv[4] = dv[5] = dv[6] = 0.0f;
      break;
    case 5:
      dv[1] = dv[1] + dv[2] + dv[3];
      dv[2] = dv[3] = 0.0f;
      dv[4] = dv[4] + dv[5] + dv[6];
      dv[5] = dv[6] = 0.0f;
      break;
    case 7:
      dv[1] = dv[1] + dv[2] + dv[3];
      dv[2] = dv[3] = dv[4] = dv[5] = dv[6] = 0.0f;
      break;
    default:  // 2 Monoclinic and any other value
      dv[4] = dv[6] = 0.0f;
      break;
  }
  for (std::size_t j = 1; j <= kParameters; ++j) {
    if (r_.refine_switches[j] == 0) dv[j] = 0.0f;
  }
  return dv;
}

// Parameters held: a unit diagonal and no right-hand side.
void Refinement::hold_fixed_parameters(NormalEquations& eq) const {
  for (int j = 1; j <= kParameters; ++j) {
    if (r_.refine_switches[static_cast<std::size_t>(j)] != 1) {
      eq.normal(j, j) = 1.0f;
      eq.rhs[static_cast<std::size_t>(j)] = 0.0f;
    }
  }
}

void Refinement::write_fit_before_shifts(const NormalEquations& eq, int nvar) {
  if (!info()) return;
  const auto dof = static_cast<float>(eq.nobs - nvar);
  to_window_and_log(Rec()
                        .X(1)
                        .A("SEOUW= ")
                        .E(std::sqrt(eq.sumdl / dof), 11, 4)
                        .A("  SUMDL= ")
                        .E(eq.sumdl, 11, 4)
                        .A("  NOBS-NVAR=")
                        .I(eq.nobs, 3)
                        .A("-")
                        .I(nvar, 1)
                        .str());
}

// The shifts of the parameters, the fit after them, and the variances and errors of the
// parameters. False, with a message, when the normal matrix has no inverse.
bool Refinement::solve(const NormalEquations& eq, int nvar, Solution& sol) {
  Matrix8 inverse = eq.normal;
  const float det = invert_matrix(inverse.a.data(), kParameters);
  if (det == 0.0f || !std::isfinite(det)) {
    main_and_log({" The normal matrix is singular: a parameter refined is not determined by the",
                  " reflections or is tied by the cell type. No shifts applied."});
    return false;
  }
  for (int j = 1; j <= kParameters; ++j) {
    float sum = 0.0f;
    for (int kk = 1; kk <= kParameters; ++kk) sum += inverse(j, kk) * eq.rhs[static_cast<std::size_t>(kk)];
    sol.shift[static_cast<std::size_t>(j)] = sum;
  }

  float sumch = 0.0f;
  for (std::size_t j = 1; j <= kParameters; ++j) sumch += sol.shift[j] * eq.rhs[j];
  const float dlch = eq.sumdl - sumch;
  const auto dof = static_cast<float>(eq.nobs - nvar);
  float erfit2 = dlch / dof;
  if (!(dlch > 0.0f)) {
    const std::string line = Rec().X(1).A("dlch < 0.0").E(dlch, 11, 4).E(erfit2, 11, 4).str();
    to_window_and_log(line);
    erfit2 = std::fabs(erfit2);
  }
  const float erfit = std::sqrt(erfit2);
  table_line("");
  table_line(" ERFIT=SQRT((SUMDL-SUMCH)/(NOBS-NVAR))");
  table_line(Rec()
                 .X(1)
                 .E(erfit, 11, 4)
                 .A(" = SQRT((")
                 .E(eq.sumdl, 11, 4)
                 .A(" -")
                 .E(sumch, 11, 4)
                 .A(")/(")
                 .I(eq.nobs, 3)
                 .A("-")
                 .I(nvar, 1)
                 .A("))")
                 .str());
  table_line("");

  for (int j = 1; j <= kParameters; ++j) {
    for (int kk = 1; kk <= kParameters; ++kk) {
      const bool both = r_.refine_switches[static_cast<std::size_t>(j)] != 0 &&
                        r_.refine_switches[static_cast<std::size_t>(kk)] != 0;
      sol.vc(j, kk) = both ? inverse(j, kk) * erfit2 : 0.0f;
    }
  }
  for (int j = 1; j <= kParameters; ++j) {
    float e = std::sqrt(std::max(sol.vc(j, j), 0.0f));
    if (j >= 4 && j <= 6) e = e / r_.rad_per_deg;
    sol.esd[static_cast<std::size_t>(j)] = e;
  }
  return true;
}

// The shifted reciprocal cell with the ties of the cell type, its direct cell and volume, and
// the corrections. False, with a message, when the shifted cell is no cell.
bool Refinement::shift_cell(const CycleStart& start, Solution& sol) {
  const float rpd = r_.rad_per_deg;
  sol.old_recip = r_.recip_cell;
  sol.new_recip = sol.old_recip;
  for (std::size_t j = 1; j <= 3; ++j) sol.new_recip[j] = sol.old_recip[j] + sol.shift[j];
  for (std::size_t j = 4; j <= 6; ++j) sol.new_recip[j] = sol.old_recip[j] + sol.shift[j] / rpd;
  sol.old_zero = r_.theta_zero;
  sol.old_ratio = r_.displacement_ratio;
  sol.new_zero = sol.old_zero + sol.shift[7];
  sol.new_ratio = sol.old_ratio + sol.shift[8];

  CellSix& nr = sol.new_recip;
  switch (r_.cell_type) {
    case 5:
      nr[2] = nr[3] = nr[1];
      nr[5] = nr[6] = nr[4];
      break;
    case 7:
      nr[2] = nr[3] = nr[1];
      break;
    case 1:
    case 2:
    case 3:
      break;
    default:
      if (r_.cell_type >= 4) nr[2] = nr[1];
      break;
  }

  if (!reciprocal_cell_gj(sol.new_recip, sol.next, rpd)) {
    main_and_log({" The shifted reciprocal cell is not a unit cell: no shifts applied."});
    return false;
  }
  sol.v_new = sol.next.volume > 0.0f ? 1.0f / sol.next.volume : 0.0f;
  sol.dv_volume = sol.v_new - start.v_old;
  r_.sde = r_.radius * sol.new_ratio;
  r_.tth0 = 2.0f * sol.new_zero / rpd;
  return true;
}

std::string Refinement::zero_line(const Solution& sol) const {
  return block_line("TTH0", sol.old_zero, sol.shift[7], sol.new_zero, sol.esd[7], 5)
      .F(r_.tth0, 11, 5)
      .str();
}

std::string Refinement::sde_line(const Solution& sol) const {
  return block_line("SDE ", sol.old_ratio, sol.shift[8], sol.new_ratio, sol.esd[8], 5)
      .F(r_.sde, 11, 5)
      .F(r_.sde / kMillimetresPerInch, 11, 5)
      .str();
}

// The reciprocal block of the cycle table (window and log only).
void Refinement::write_reciprocal_block(const Solution& sol) {
  if (!info()) return;
  static constexpr std::array<const char*, 7> kRecipLabels = {"", "A*  ", "B*  ", "C*  ",
                                                              "AL* ", "BE* ", "GA* "};
  to_window_and_log(kBlockHead);
  to_window_and_log("");
  for (std::size_t j = 1; j <= 6; ++j) {
    const float change = j <= 3 ? sol.shift[j] : sol.shift[j] / r_.rad_per_deg;
    to_window_and_log(
        block_line(kRecipLabels[j], sol.old_recip[j], change, sol.new_recip[j], sol.esd[j], 6)
            .str());
  }
  to_window_and_log(zero_line(sol));
  to_window_and_log(sde_line(sol));
}

// The errors of the direct cell and of its volume from the variances of the reciprocal cell,
// with the ties of the cell type.
void Refinement::direct_cell_errors(Solution& sol) {
  Mat6 v{};
  for (int j = 1; j <= 6; ++j)
    for (int kk = 1; kk <= 6; ++kk)
      v[static_cast<std::size_t>(j)][static_cast<std::size_t>(kk)] = sol.vc(j, kk);
  const int type = r_.cell_type;
  if (type == 4 || type == 6) {
    v[2][2] = v[1][2] = v[2][1] = v[1][1];
    v[2][3] = v[3][2] = v[1][3];
  } else if (type == 5 || type == 7 || type < 1 || type > 7) {
    const float v11 = v[1][1];
    for (std::size_t j = 1; j <= 3; ++j)
      for (std::size_t kk = 1; kk <= 3; ++kk) v[j][kk] = v11;
    if (type == 5) {
      const float v14 = v[1][4];
      const float v44 = v[4][4];
      for (std::size_t j = 1; j <= 3; ++j)
        for (std::size_t kk = 4; kk <= 6; ++kk) v[j][kk] = v[kk][j] = v14;
      for (std::size_t j = 4; j <= 6; ++j)
        for (std::size_t kk = 4; kk <= 6; ++kk) v[j][kk] = v44;
    }
  }

  // J V J^T, J = d(direct) / d(reciprocal).
  const Jacobian6 jac = direct_cell_jacobian(sol.new_recip, sol.next);
  Mat6 jv{};
  for (std::size_t j = 1; j <= 6; ++j)
    for (std::size_t kk = 1; kk <= 6; ++kk) {
      float sum = 0.0f;
      for (std::size_t m = 1; m <= 6; ++m) sum += jac[j][m] * v[m][kk];
      jv[j][kk] = sum;
    }
  Mat6 vcd{};
  for (std::size_t j = 1; j <= 6; ++j)
    for (std::size_t kk = 1; kk <= 6; ++kk) {
      float sum = 0.0f;
      for (std::size_t m = 1; m <= 6; ++m) sum += jv[j][m] * jac[kk][m];
      vcd[j][kk] = sum;
    }

  for (std::size_t j = 1; j <= 6; ++j) {
    if (vcd[j][j] < 0.0f) {
      if (s_.info_level.level == 1) {
        to_window_and_log(Rec()
                              .X(1)
                              .A("vcd(i,i) for i=")
                              .I(static_cast<long long>(j), 3)
                              .A(" is ")
                              .E(vcd[j][j], 15, 8)
                              .str());
        to_window_and_log(" reset to 0.0");
      }
      vcd[j][j] = 0.0f;
    }
    float e = std::sqrt(vcd[j][j]);
    if (j >= 4) e = e / r_.rad_per_deg;
    sol.desd[j] = r_.refine_switches[j] == 0 ? 0.0f : e;
  }

  const CellSix& direct = sol.next.other;
  const float da = sol.next.cos_other[1], db = sol.next.cos_other[2], dg = sol.next.cos_other[3];
  const float wd2 = 1.0f - da * da - db * db - dg * dg + 2.0f * da * db * dg;
  OneBased<float, 6> grad{};
  grad[1] = sol.v_new / direct[1];
  grad[2] = sol.v_new / direct[2];
  grad[3] = sol.v_new / direct[3];
  grad[4] = sol.v_new * sol.next.sin_other[1] * (da - db * dg) / wd2;
  grad[5] = sol.v_new * sol.next.sin_other[2] * (db - da * dg) / wd2;
  grad[6] = sol.v_new * sol.next.sin_other[3] * (dg - da * db) / wd2;
  float var_v = 0.0f;
  for (std::size_t j = 1; j <= 6; ++j)
    for (std::size_t kk = 1; kk <= 6; ++kk) var_v += grad[j] * vcd[j][kk] * grad[kk];
  sol.vol_esd = std::sqrt(std::max(var_v, 0.0f));
}

// The direct block of the cycle table: the window and the log at message levels 1 and 2, and
// the listing file.
void Refinement::write_direct_block(const CycleStart& start, const Solution& sol) {
  static constexpr std::array<const char*, 7> kDirectLabels = {"", "A   ", "B   ", "C   ",
                                                               "AL  ", "BE  ", "GA  "};
  const CellSix& direct = sol.next.other;
  table_line(kBlockHead);
  for (std::size_t j = 1; j <= 6; ++j) {
    table_line(block_line(kDirectLabels[j], r_.direct_cell[j], direct[j] - r_.direct_cell[j],
                          direct[j], sol.desd[j], 5)
                   .str());
  }
  table_line(zero_line(sol));
  table_line(sde_line(sol));
  table_line(block_line("VOL ", start.v_old, sol.dv_volume, sol.v_new, sol.vol_esd, 4).str());
  table_line(Rec()
                 .X(1)
                 .A("Temperature: ")
                 .F(temperature_, 8, 2)
                 .A("   Oil pressure: ")
                 .F(oil_pressure_, 8, 2)
                 .str());
}
// ---------------------------------------------------------------------------------------------
// The cycle loop.

bool Refinement::open_listing() {
  const std::string& name = r_.listing_name;
  if (s_.units.is_open(kListingUnit) ||
      s_.units.open(kListingUnit, name, {.status = OpenStatus::unknown, .atomic = true}) !=
          iostat::ok) {
    say(s_, "Error: can not create the listing file " + name);
    listing_failed_ = true;
    return false;
  }
  listing_open_ = true;
  return true;
}

// The answer that ends the loop or asks for another cycle; the listing is opened on the way.
Next Refinement::ask() {
  for (;;) {
    int answer = -1;
    if (r_.refine_cycles != 0 && counter_ < r_.refine_cycles) return Next::cycle;
    if (r_.refine_cycles != 0 && r_.auto_exit == 1 && r_.refine_cycles > 0) {
      answer = 2;
    } else {
      to_window(" TYPE: 1 Another cycle");
      to_window("       2 Another cycle with listing file");
      to_window("       0 Exit");
      to_window("");
      const WaitingFor waiting(s_, "type 0 and press Enter in the window \"user\"");
      std::string line;
      const int st = s_.units.read(kUserUnit, line);
      if (st != iostat::ok) return Next::finish;  // the window's input ended
      if (read_free(line, answer) != iostat::ok) continue;
    }
    switch (answer) {
      case 0:
        return Next::finish;
      case 1:
        return Next::cycle;
      case 2:
        if (!listing_open_) return open_listing() ? Next::cycle : Next::finish;
        if (r_.auto_exit == 1) return Next::finish;
        return Next::cycle;
      default:
        break;
    }
  }
}

// The refined values go to the shared set-up after every cycle, for the next refinement to
// start from. A shared set-up changed since this call last wrote it (a command run inside the
// wait for the answer) is the user's set-up for the next refinement: it is kept as it is, and
// this call goes on with its own.
void Refinement::publish() {
  RefineSettings& shared = s_.refine_settings;
  if (set_up_changed_) return;
  if (!(shared == published_)) {
    set_up_changed_ = true;
    say(s_, "Set-up changed while the refinement waited for its answer: it applies to the next "
            "refinement.");
    say(s_, "This refinement goes on with the set-up it started with; its results are in its "
            "tables and listing.");
    return;
  }
  shared.direct_cell = r_.direct_cell;
  shared.recip_cell = r_.recip_cell;
  shared.theta_zero = r_.theta_zero;
  shared.displacement_ratio = r_.displacement_ratio;
  shared.tth0 = r_.tth0;
  shared.sde = r_.sde;
  published_ = shared;
}

void Refinement::run() {
  for (;;) {
    const Next next = cycle();
    publish();
    if (next == Next::finish) break;
    const Next answer = ask();
    publish();
    if (answer == Next::finish) break;
  }
  finish();
}

void Refinement::name_files(const std::string& listing, const std::string& reflection) {
  for (RefineSettings* r : {&r_, &published_, &s_.refine_settings}) {
    r->listing_name = listing;
    r->reflection_name = reflection;
  }
}

void Refinement::finish() {
  Frontend& fe = s_.frontend;
  fe.modify_menu_flags(kMenuCellRefine, kItemEditInput, MENU_ENABLED);
  if (listing_open_) {
    if (s_.units.close(kListingUnit) != iostat::ok) {
      say(s_, "Error: the listing file " + r_.listing_name + " could not be written.");
      listing_failed_ = true;
    } else {
      if (s_.printer_settings.printer_name_length != 0) {
        fe.modify_menu_flags(kMenuCellRefine, kItemPrintLst, MENU_ENABLED);
      }
      fe.modify_menu_flags(kMenuCellRefine, kItemEditLst, MENU_ENABLED);
    }
    listing_open_ = false;
  }
}

}  // namespace

bool refine_cell(Session& s, int& flag, std::string_view name_in) {
  return refine_cell(s, flag, name_in, s.data_file_state.jdetect);
}

bool refine_cell(Session& s, int& flag, std::string_view name_in, int detector) {
  // With no parameter switched on the cycles would shift nothing and write the cell the set-up
  // holds (the last sample's) with errors 0 as this file's result: refused before any file is
  // asked for or written.
  const auto& switches = s.refine_settings.refine_switches;
  if (std::none_of(switches.begin() + 1, switches.end(), [](int on) { return on == 1; })) {
    say_logged(s, "Error: no parameter is switched on in \"Refine parameters\" (Cell Refine, "
                  "Setup): nothing refined, no listing written.");
    return true;
  }
  // Whichever command started it (the menu, a template fit with "Link to Tarsk"), a command
  // chosen while it asks for another cycle leaves its window and its listing alone.
  const AlsoHolding refining(s, kWorkDialogueWindow | kWorkTemplateUnit);
  Units& u = s.units;
  if (u.is_open(kUserUnit)) {
    say(s, "Error: the cell refinement can not start while another typed dialogue is open.");
    return true;
  }
  s.io_units.dialogue_out_unit = kUserUnit;
  s.io_units.dialogue_in_unit = kUserUnit;
  if (u.open(kUserUnit, "user") != iostat::ok) {
    say(s, "Error: the window of the cell refinement can not be opened.");
    return true;
  }

  std::string name;
  for (;;) {
    s.refine_settings.theta_zero = 0.0f;
    s.refine_settings.displacement_ratio = 0.0f;
    if (flag == 0) {
      name = " ";
      choose_peak_file(s, name);
      if (static_cast<int>(name.size()) < kMinNameLength) {
        u.close(kUserUnit);
        return true;
      }
    } else {
      name = std::string(name_in.substr(0, name_in.find('\0')));
    }
    if (!name.empty() &&
        u.open(kReflectionUnit, name, {.status = OpenStatus::old}) == iostat::ok) {
      break;
    }
    if (flag != 0) {
      say(s, "Error opening reflection file: " + name);
      u.close(kUserUnit);
      return true;
    }
  }

  Refinement call(s, detector);
  const bool short_records = cryst::extension_of(name).substr(0, 3) == "pow";
  const bool read = call.read_file(name, short_records);
  u.close(kReflectionUnit);
  if (!read) {
    u.close(kUserUnit);
    return true;
  }
  call.name_files(listing_name_for(name, s.peak_fit_setup.multi_det, detector), name);
  call.run();
  u.close(kUserUnit);
  return !call.listing_failed();
}

}  // namespace varesko
