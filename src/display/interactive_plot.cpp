#include "display/interactive_plot.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/command_classes.h"
#include "core/current_detector.h"
#include "core/messages.h"
#include "crystallography/jcpds.h"
#include "display/peak_files.h"
#include "display/plot_frame.h"
#include "display/printing.h"
#include "fitting/peak_fit_session.h"
#include "fitting/templates.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/plot_text.h"
#include "platform/units.h"

namespace varesko {

namespace {


// Key codes.
constexpr int kNul = 0;
constexpr int kEsc = 27;
constexpr int kCtrlX = 24;
constexpr int kCtrlZ = 26;

// The detector (1..12) of a function-key code after the NUL prefix, 0 for any other code.
int function_key_detector(int code) {
  if (code >= 59 && code <= 68) return code - 58;  // F1..F10
  if (code == 133) return 11;                       // F11
  if (code == 134) return 12;                       // F12
  return 0;
}

}  // namespace

PickValues pick_energy_and_d(const Session& s, float x) {
  const DetectorCalibration& cal = s.detector_calibration;
  const float code = cal.two_theta_code;
  PickValues v;
  if (code > 99.0f) {
    v.d = cal.wave1 / (2.0f * std::sin(x * 0.008726646f));
  } else {
    const Coefficients& c = cal.eparam;
    if (c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0 && c[3] == 0.0) return v;
    const float x2 = x * x;
    const float x3 = x2 * x;
    v.energy = static_cast<float>(c[0] + c[1] * x + c[2] * x2 + c[3] * x3);
    if (code < 0.0f) {
      // The same coefficients as a polynomial of the reciprocal channel.
      const float u = 1000.0f / x;
      const float u2 = u * u;
      const float u3 = u2 * u;
      v.d = static_cast<float>(c[0] + c[1] * u + c[2] * u2 + c[3] * u3);
    } else if (code == 0.0f) {
      return v;
    } else {
      const float half_angle = code * 0.008726646f;  // radians of theta
      const float sine = std::sin(half_angle);
      v.d = 6.19927f / (sine * v.energy);
    }
  }
  // A d-spacing the F9.5 field of the peak record cannot hold is thousands of Angstrom, at the
  // foot of the energy scale: no d-spacing.
  if (!is_d_spacing(v.d) || Rec().F(v.d, 9, 5).str().find('*') != std::string::npos) {
    v.d = 0.0f;
    v.no_d = true;
  }
  return v;
}

std::string annotation_line(char key, float x, float y, float energy, float d) {
  std::string line = Rec()
                         .X(1)
                         .A(std::string(1, key), 2)
                         .X(2)
                         .F(x, 8, 3)
                         .X(2)
                         .F(y, 12, 0)
                         .X(2)
                         .F(energy, 10, 3)
                         .F(d, 9, 4)
                         .str();
  if (line.size() < static_cast<std::size_t>(kAnnotationLineLength)) {
    line.append(static_cast<std::size_t>(kAnnotationLineLength) - line.size(), ' ');
  }
  return line;
}

namespace {

// One run of the interactive plot.
class InteractivePlot {
 public:
  explicit InteractivePlot(Session& s) : s_(s), cp_(s.current_pattern), ps_(s.plot_settings) {}

  int run();

 private:
  enum class Next { key, end };

  // Start and redraw.
  void backup();
  void plot_start();
  void redraw();
  // Keys.
  bool read_key(float& x, float& y, int& code);
  Next handle(int code, bool extended);
  Next pick(int code);
  Next window_limit();
  Next zoom(int third_key, float third_y);
  Next fit();
  Next detector_switch(int j);
  void restore(bool esc);
  void cell_step(int n);
  void two_theta_step(float sign);
  // Parts of a pick.
  void annotate(int key, float x, float y);
  Next end_check();
  Next end(int result) {
    result_ = result;
    return Next::end;
  }
  void create_template_file();
  float largest(int from, int to, float floor) const;

  Session& s_;
  CurrentPattern& cp_;
  PlotSettings& ps_;
  int result_ = kPlotQuit;

  AnnotationLines lines_;
  int line_count_ = 0;
  float text_pos_ = 0.0f;  // y (counts) of the next annotation line
  int dots_ = 0;           // '.' keys of the window selection under way
  bool prefix_ = false;    // a NUL came: the next key is an extended key's code
  float energy_ = 0.0f;    // E and d of the last pick
  float d_ = 0.0f;
  float cx_ = 0.0f, cy_ = 0.0f;  // cursor of the last key
  std::vector<float> backup_x_, backup_y_;  // the pattern as it was at the start or switch
};

float InteractivePlot::largest(int from, int to, float floor) const {
  const int first = std::max(from, 1);
  const int last = std::min({to, cp_.npts, static_cast<int>(kMaxPoints)});
  float top = floor;
  for (int i = first; i <= last; ++i) top = std::max(top, cp_.y_values[static_cast<std::size_t>(i)]);
  return top;
}

void InteractivePlot::backup() {
  const int n = std::clamp(cp_.npts, 0, static_cast<int>(kMaxPoints));
  backup_x_.assign(cp_.x_values.begin(), cp_.x_values.begin() + n + 1);
  backup_y_.assign(cp_.y_values.begin(), cp_.y_values.begin() + n + 1);
}

void InteractivePlot::plot_start() {
  const bool first_marked = cp_.zoom_first > 1;
  const bool last_marked = cp_.zoom_last < cp_.npts;
  // A window marked on an earlier pattern holds for this one only where it meets this
  // pattern's x range: one that lies past a shorter pattern's end, or on another axis (an
  // import in degrees after a window of channels), would leave an empty frame.
  const int n = std::min(cp_.npts, static_cast<int>(kMaxPoints));
  bool meets = true;
  if (n >= 1 && (first_marked || last_marked)) {
    const float a = cp_.x_values[1];
    const float b = cp_.x_values[static_cast<std::size_t>(n)];
    const float low = std::min(a, b), high = std::max(a, b);
    if (first_marked && !(ps_.zoom_x_min < high)) meets = false;
    if (last_marked && !(ps_.zoom_x_max > low)) meets = false;
  }
  cp_.pltbeg = meets && first_marked ? ps_.zoom_x_min : ps_.saved_pltbeg;
  cp_.pltend = meets && last_marked ? ps_.zoom_x_max : ps_.saved_pltend;
  redraw();
}

void InteractivePlot::redraw() {
  dots_ = 0;
  line_count_ = 0;
  for (auto& line : lines_) line.clear();
  draw_plot_frame(s_, cp_.y_values);
  s_.plot.pgsch(0.8f);
  text_pos_ = 0.9f * cp_.ymax;
}

bool InteractivePlot::read_key(float& x, float& y, int& code) {
  char ch = 0;
  if (s_.plot.pgcurs(x, y, ch) != 1) return false;
  code = static_cast<unsigned char>(ch);
  return true;
}

int InteractivePlot::run() {
  // The marked window is not cut to this pattern's length: a shorter pattern would otherwise
  // leave its own end as a marked end, and a longer one read after it would be shown cut there.
  s_.pks_hkl_groups.hkl_group_count = 0;
  cp_.element_lines_shown = 0;
  s_.jcpds_entry_store.jcpds_lines_shown = 0;
  ps_.saved_pltbeg = cp_.pltbeg;
  ps_.saved_pltend = cp_.pltend;
  ps_.saved_ipl1 = cp_.ipl1;
  ps_.saved_ipl2 = cp_.ipl2;
  backup();
  if (cp_.main_device > 0) s_.plot.pgslct(cp_.main_device);
  plot_start();

  cx_ = 0.5f * (cp_.pltbeg + cp_.pltend);
  cy_ = 0.5f * (cp_.ymin + cp_.ymax);
  const WaitingFor keys(s_, std::string(kEndsByQuitKey));
  for (;;) {
    int code = 0;
    // A wait that fails (another wait pending, the window closed) ends the plot as Q does.
    if (!read_key(cx_, cy_, code)) {
      result_ = kPlotQuit;
      break;
    }
    if (code == kNul) {
      prefix_ = true;
      continue;
    }
    const bool extended = prefix_;
    prefix_ = false;
    if (handle(code, extended) == Next::end) break;
  }

  if (level_below(s_, 2)) write_text_logged(s_, " Plotting finished. Please use pull-down menus.");
  return result_;
}

InteractivePlot::Next InteractivePlot::handle(int code, bool extended) {
  if (code != 'E' && code != 'e') ps_.keep_energy = 0;
  switch (code) {
    case 'E':
    case 'e':
      ps_.keep_energy = 1;
      return pick(code);
    case 'Q':
    case 'q':
      return end(kPlotQuit);
    case 'n':
      s_.data_file_state.step_dir = 1;
      return end(kPlotNext);
    case 'N':
      s_.data_file_state.step_dir = 0;
      return end(kPlotPrevious);
    case 'S':
    case kEsc:
      restore(code == kEsc);
      return Next::key;
    case 's':
      s_.plot.pgsci(ps_.colour_table[1]);
      s_.plot.pgsch(1.0f);
      if (ps_.yscale_factor > 0.0f) cp_.ymax = ps_.yscale_factor;
      redraw();
      return Next::key;
    case 'P':
    case 'p':
      print_plot(s_, lines_, line_count_, kAnnotationLineLength);
      return Next::key;
    case 'I':
    case 'i':
      if (s_.plot_titles.cell_key_mode == 1 || s_.plot_titles.cell_key_mode == 2) {
        cell_step(code == 'I' ? 1 : -1);
      }
      return Next::key;
    case 'T':
    case 't':
      if (s_.energy_calibration_setup.tth_hot_key == 1) {
        two_theta_step(code == 'T' ? -1.0f : 1.0f);
        return Next::key;
      }
      return pick(code);
    default:
      break;
  }
  if (extended) {
    if (const int j = function_key_detector(code); j > 0) return detector_switch(j);
  }
  if (code >= kCtrlX && code <= kCtrlZ) {
    const int n = code - kCtrlX + 1;
    s_.template_store.requested_template = n;
    // A template of another detector is fitted on that detector's counts: switch to it first,
    // as its function key does, so that the working peak file and the peak-file name follow.
    if (const int j = template_switch_detector(s_, n); j != 0) {
      detector_switch(j);
      if (s_.detector_counts.cur_det != j) return Next::key;  // its peaks were not saved
    }
    const int shown = s_.detector_counts.cur_det;
    apply_template(s_, UncopiedPeaks::keep);  // the peaks picked before it stay with its own
    // A template of another detector has made that detector's counts current: show them.
    if (s_.detector_counts.cur_det != shown) backup();
    restore(false);
    return Next::key;
  }
  return pick(code);
}

InteractivePlot::Next InteractivePlot::pick(int code) {
  s_.plot.pgsci(ps_.colour_table[3]);
  s_.plot.pgpt(1, &cx_, &cy_, code);
  text_pos_ = text_pos_ - cp_.ymax / 20.0f;
  const PickValues v = pick_energy_and_d(s_, cx_);
  energy_ = v.energy;
  d_ = v.d;
  if (code == '.') return window_limit();
  if (v.no_d) {
    const float tth = s_.detector_calibration.two_theta_code;
    say_no_d_spacing(s_, cx_, energy_, tth, tth > 99.0f);
  }

  // h, k, l of the reflection the key names, while reference lines are shown.
  PeakRecord r;
  const JcpdsEntryStore& j = s_.jcpds_entry_store;
  const std::size_t key_pos = j.jcpds_line_keys.find(static_cast<char>(code));
  const int peak_code =
      code > 0 && code < 128 && key_pos != std::string::npos ? static_cast<int>(key_pos) + 1 : 0;
  if (j.jcpds_lines_shown != 0 && j.jcpds_hkl_enabled == 1 && peak_code != 0 &&
      j.active_entry >= 1 && j.active_entry <= static_cast<int>(kMaxJcpdsEntries)) {
    const JcpdsReflection& refl = j.entry_lines[static_cast<std::size_t>(j.active_entry)]
                                               [static_cast<std::size_t>(peak_code)];
    if (refl.h != 0 || refl.k != 0 || refl.l != 0) {
      r.code = peak_code;
      r.h = refl.h;
      r.k = refl.k;
      r.l = refl.l;
      r.pattern = active_pattern_name(j);
    }
  }
  if (ps_.keep_energy == 1) {
    r.l = 999;
    r.pattern.clear();  // a pick as an energy names no reflection
  }
  r.d = d_;
  r.intensity = cy_;
  r.channel = cx_;
  r.energy = energy_;
  r.detector = s_.data_file_state.jdetect;
  if (s_.units.is_open(kPeakFileUnit)) {
    write_peak_record(s_, r, PeakRecordForm::hand_picked);
  } else {
    say(s_, "Peak not recorded: no working peak file is open.");
  }

  annotate(code, cx_, cy_);
  return end_check();
}

void InteractivePlot::annotate(int key, float x, float y) {
  const std::string line = annotation_line(static_cast<char>(key), x, y, energy_, d_);
  if (line_count_ < static_cast<int>(kMaxAnnotationLines)) {
    ++line_count_;
    lines_[static_cast<std::size_t>(line_count_)] = line;
  }
  // Annotations stand at 0.8 character heights; a redraw by a cell or two-theta step leaves 1.0.
  if (const PlotDevice* dev = s_.plot.current(); dev != nullptr && dev->char_height() != 0.8f) {
    s_.plot.pgsch(0.8f);
  }
  s_.plot.pgmtxt("LV", -2.0f, text_pos_ / cp_.ymax, 0.0f, plot_literal(line));
}

// The annotation lines run out when the text position drops below a tenth of the plot height.
InteractivePlot::Next InteractivePlot::end_check() {
  return cp_.ymax / 10.0f > text_pos_ ? end(kPlotQuit) : Next::key;
}

InteractivePlot::Next InteractivePlot::window_limit() {
  ++dots_;
  if (cp_.ipl1 == 0) cp_.ipl1 = 1;
  if (cp_.ipl2 == 0) cp_.ipl2 = cp_.npts;
  int found = 0;
  const int last = std::min({cp_.ipl2, cp_.npts, static_cast<int>(kMaxPoints)});
  for (int i = std::max(cp_.ipl1, 1); i <= last; ++i) {
    if (cp_.x_values[static_cast<std::size_t>(i)] >= cx_) {
      found = i;
      break;
    }
  }
  if (found == 0) {
    write_text_logged(
        s_, Rec().X(1).A("SUMMATION POINT NOT FOUND").I(cp_.ipl1, 5).I(cp_.ipl2, 5).F(cx_, 10, 3));
    annotate('.', cx_, cy_);
    return end_check();
  }
  const float x = cp_.x_values[static_cast<std::size_t>(found)];
  if (dots_ == 1) {
    cp_.zoom_first = found;
    ps_.zoom_x_min = x;
    return Next::key;
  }
  cp_.zoom_last = found;
  ps_.zoom_x_max = x;
  if (cp_.zoom_last <= cp_.zoom_first) {
    write_text_logged(s_, Rec()
                              .X(1)
                              .A("FIRST POINT HIGHER THAN SECOND.")
                              .I(cp_.zoom_first, 5)
                              .I(cp_.zoom_last, 5));
    dots_ = 0;
    return end_check();
  }
  // The third key decides: zoom, zoom and fit, or nothing.
  float x3 = cx_, y3 = cy_;
  int key3 = 0;
  if (!read_key(x3, y3, key3)) return end(kPlotQuit);
  if (key3 == '.' || key3 == 'Y' || key3 == 'y' || key3 == '/') return zoom(key3, y3);
  dots_ = 0;
  annotate(key3, cx_, cy_);
  return end_check();
}

InteractivePlot::Next InteractivePlot::zoom(int third_key, float third_y) {
  cp_.ipl1 = cp_.zoom_first;
  cp_.ipl2 = cp_.zoom_last;
  cp_.pltbeg = ps_.zoom_x_min;
  cp_.pltend = ps_.zoom_x_max;
  if (third_key == 'Y' || third_key == 'y') {
    cp_.ymax = third_y;
  } else {
    cp_.ymax = largest(first_point_for_top(cp_.zoom_first, std::min(cp_.zoom_last, cp_.npts)),
                       cp_.zoom_last, 1e-10f);
  }
  if (third_key == '/') return fit();
  draw_plot_frame(s_, cp_.y_values);
  s_.plot.pgsch(0.8f);
  text_pos_ = 0.9f * cp_.ymax;
  line_count_ = 0;
  dots_ = 0;
  return Next::key;
}

InteractivePlot::Next InteractivePlot::fit() {
  PeakFitOptions& opt = s_.peak_fit_options;
  if (opt.npeaks < 0) opt.npeaks = opt.set_npeaks;
  if (s_.auto_fit_setup.create_template == 1) create_template_file();
  int& fit_peaks = s_.co57_tweak_setup.fit_peaks_switch;
  const int kept = fit_peaks;
  fit_peaks = 0;
  peak_fit_session(s_);
  fit_peaks = kept;
  cp_.ipl1 = ps_.saved_ipl1;
  cp_.ipl2 = ps_.saved_ipl2;
  return end(kPlotQuit);
}

void InteractivePlot::create_template_file() {
  // The data-file name up to and including the dot of its extension, "template" and the
  // detector number.
  const std::string& data = cp_.data_file_name;
  const std::size_t slash = data.find_last_of('/');
  const std::size_t dot = data.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    say(s_, "Autofile: the data-file name has no extension; the fit runs without a template file.");
    return;
  }
  const std::string name =
      data.substr(0, dot + 1) + "template" + std::to_string(s_.data_file_state.jdetect);
  if (level_below(s_, 3)) write_text(s_, free_line("Autofile: ", name));

  Units& units = s_.units;
  close_created_template(s_);  // one left open by a run that did not end its ranges
  // Written under a temporary name: an earlier file of that name is replaced only by a
  // complete one.
  int st = units.open(kTemplateUnit, name, {.status = OpenStatus::new_file, .atomic = true});
  if (st == iostat::file_exists) {
    const BoxAnswer answer = s_.frontend.message_box(
        "KOLVA / Auto", "Auto File already exists. Overwrite?", BoxButtons::yes_no, BoxAnswer::no);
    if (answer != BoxAnswer::yes) {
      s_.auto_fit_setup.create_template = 0;
      return;
    }
    st = units.open(kTemplateUnit, name, {.status = OpenStatus::unknown, .atomic = true});
  }
  if (st != iostat::ok) {
    s_.frontend.message_box("KOLVA / Auto", "Error opening Auto File.", BoxButtons::yes_no,
                            BoxAnswer::no);
    return;
  }
  units.write(kTemplateUnit, data.substr(0, dot + 4));
  std::string title2 = s_.plot_titles.titles[2];
  title2.resize(PlotTitles::kTitleLength, ' ');
  units.write(kTemplateUnit, title2);
  units.write(kTemplateUnit, Rec().I(s_.data_file_state.jdetect, 3));
}

InteractivePlot::Next InteractivePlot::detector_switch(int j) {
  const DetectorCounts& dc = s_.detector_counts;
  if (!check_detector_data(s_, "F" + std::to_string(j))) return Next::key;
  if (j == dc.cur_det || j > dc.ndet) return Next::key;
  if (!peaks_saved_before_switch(s_)) return Next::key;
  cp_.pltbeg = ps_.zoom_x_min = static_cast<float>(cp_.ipl1);
  cp_.pltend = ps_.zoom_x_max = static_cast<float>(cp_.ipl2);

  // The whole pattern becomes detector j's spectrum, as far as the detector has channels.
  show_detector(s_, j);
  line_count_ = 0;
  backup();
  peak_files_follow_detector(s_, j);

  cp_.ipl1 = cp_.zoom_first;
  cp_.ipl2 = std::min(cp_.zoom_last, cp_.npts);
  cp_.pltbeg = ps_.zoom_x_min;
  cp_.pltend = ps_.zoom_x_max;
  cp_.ymax = largest(first_point_for_top(cp_.zoom_first, std::min(cp_.zoom_last, cp_.npts)),
                     cp_.zoom_last, 1e-10f);
  draw_plot_frame(s_, cp_.y_values);
  s_.plot.pgsch(0.8f);
  text_pos_ = 0.9f * cp_.ymax;
  return Next::key;
}

void InteractivePlot::restore(bool esc) {
  cp_.ipl1 = ps_.saved_ipl1;
  cp_.ipl2 = ps_.saved_ipl2;
  cp_.zoom_first = 1;
  cp_.zoom_last = static_cast<int>(kMaxPoints);
  const std::size_t n = std::min(backup_x_.size(), cp_.x_values.size());
  std::copy_n(backup_x_.begin(), n, cp_.x_values.begin());
  std::copy_n(backup_y_.begin(), std::min(backup_y_.size(), cp_.y_values.size()),
              cp_.y_values.begin());
  cp_.ymax = largest(cp_.ipl1, cp_.ipl2, 0.1f);
  s_.plot.pgsci(ps_.colour_table[1]);
  s_.plot.pgsch(1.0f);
  if (esc) {
    cp_.element_lines_shown = 0;
    s_.jcpds_entry_store.jcpds_lines_shown = 0;
  }
  plot_start();
}

void InteractivePlot::cell_step(int n) {
  apply_cell_change(s_, n);
  draw_plot_frame(s_, cp_.y_values);
  pljcpds(s_, false);
}

void InteractivePlot::two_theta_step(float sign) {
  EnergyCalibrationSetup& e = s_.energy_calibration_setup;
  // The step starts from the shown detector's own two-theta, the one its channels convert at:
  // the set-up's two-theta may be another detector's or an earlier file's. Only a spectrum
  // without an angle (code 0) starts from the set-up's.
  const float code = s_.detector_calibration.two_theta_code;
  const float from = code != 0.0f ? code : e.tth_edit;
  // Two-theta and time data carry their kind in the two-theta code, and so does a reciprocal
  // calibration (below 0): only an energy spectrum's angle steps, within 0 to 99.
  const float t = from + sign * e.tth_increment;
  if (code < 0.0f || code > kMaxDetectorTwoTheta || !(t >= 0.0f && t <= kMaxDetectorTwoTheta)) {
    say(s_, "T and t step the two-theta of an energy spectrum within 0 to 99 degrees: not "
            "stepped.");
    return;
  }
  e.tth_edit = t;
  // The shown detector's own two-theta: a detector switch and back, a loop over detectors or
  // an export then convert at the angle stepped to.
  set_current_detector_two_theta(s_, t);
  // A two-theta typed for this detector in E-Calib Setup and kept for the end of this wait
  // gives way to the step the user made after it (said).
  drop_outdated_kept(s_);
  draw_plot_frame(s_, cp_.y_values);
}

}  // namespace

void plot_interactive(Session& s, int& result) {
  InteractivePlot run(s);
  result = run.run();
}

}  // namespace varesko
