// Exports of the current detector: "Export as XY", "Export to Jones", "Export to GSAS".
//
// XY file:     title (80 characters), n (I5) "  Data points", then per point x (F10.3, channel
//              / 100, or two-theta as it stands, F10.5) and intensity (F8.0 for whole numbers,
//              else with the decimals its value holds).
// Jones file:  per point two-theta (F10.3; two-theta data as they stand, F10.5) and intensity
//              (F10.3, or more decimals where it holds them); no header. Channels are converted
//              at the wavelength.
// GSAS CONST:  title (80 characters); "BANK  1 ", n (I8), records (I8), " CONST ", start and
//              step in centidegrees (10 columns each, with the decimals they hold), " 0 0 STD";
//              counts (I8), 10 a line. Point k lies at start + (k - 1) step: points not evenly
//              spaced in two-theta (channels converted at a wavelength) are rebinned onto that
//              grid, and rebinned counts are written in the ESD form (" 0 0 ESD": 5 pairs of
//              count, I8, and esd, F8.2, a line), as are counts the STD fields cannot hold.
//              Intensities that are no counts and hold decimals are written multiplied by a
//              power of ten, said.
// GSAS EDS:    title 2 (60 characters), "Two-theta", the two-theta (F7.3); "BANK  1 ", npts
//              (I6), records (I6), " EDS   ", four coefficients (E14.6), " STD"; counts of
//              points 2..npts and a 0 (I8), 10 a line (the ESD form where they do not fit).

#include "tools/exports.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/command_classes.h"
#include "core/conversions.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "core/value_dialogs.h"
#include "platform/fortran_io.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kWavelengthDialog = 118;
constexpr int kWavelengthField = 1118;

std::string trimmed_right(std::string_view text) {
  const std::size_t e = text.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The base of the export names: that of every output of the data file (the whole name line,
// its NUL characters made blanks in the record too).
std::string export_base(Session& s) {
  std::string& line = s.data_file_state.name_line;
  std::replace(line.begin(), line.end(), '\0', ' ');
  return output_base_name(s);
}

// The name of a file written, for a summary line: whole, blank-padded to `width`.
std::string shown_name(const std::string& name, std::size_t width) {
  return padded(name, std::max(name.size(), width));
}

// Points ipl1..ipl2 of the current pattern, within its points.
struct Window {
  int first = 1;
  int last = 0;
  int count() const { return std::max(last - first + 1, 0); }
};
Window plotted_window(const CurrentPattern& cp) {
  const int npts = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  return {std::max(cp.ipl1, 1), std::min(cp.ipl2, npts)};
}

float x_at(const CurrentPattern& cp, int i) { return cp.x_values[static_cast<std::size_t>(i)]; }
bool no_data(Session& s, std::string_view title) {
  if (s.current_pattern.npts >= 1) return false;
  s.frontend.message_box(title, "There are no data to export.", BoxButtons::ok, BoxAnswer::ok);
  return true;
}

// True when a waveform is current (two-theta code above 150: x holds times in microseconds).
bool is_waveform(const Session& s) { return s.detector_calibration.two_theta_code > 150.0f; }

// No data, or a waveform, whose times have no two-theta: the box, and true (nothing is
// exported).
bool no_two_theta_data(Session& s, std::string_view title) {
  if (no_data(s, title)) return true;
  if (!is_waveform(s)) return false;
  s.frontend.message_box(title, "A waveform has no two-theta: it can be exported as XY only.",
                         BoxButtons::ok, BoxAnswer::ok);
  return true;
}

// The detector's two-theta for the conversion of channels: tthedf, or two_theta_code when
// tthedf is 0 or below (stored into tthedf, as the conversion does). False, with
// " Invalid EDF Two-Theta: " and the value (text window and log), when neither is above 0:
// a channel then has no two-theta.
bool detector_two_theta(Session& s) {
  DetectorCalibration& cal = s.detector_calibration;
  if (cal.tthedf <= 0.0f) cal.tthedf = cal.two_theta_code;
  if (cal.tthedf > 0.0f) return true;
  write_text_logged(s, Rec().X(1).A("Invalid EDF Two-Theta: ").F(cal.tthedf, 10, 4));
  return false;
}

// Two-theta data (two_theta_code exactly 101): x is a two-theta already, not a channel.
bool is_two_theta_data(const Session& s) { return s.detector_calibration.two_theta_code == 101.0f; }

// The intensity an export writes for point i: the pattern's, but on a detector's spectrum while
// a detector sum is on the current detector's own counts. The plot puts the sum in place of
// the intensities from point 20 on, and a sum is no spectrum of the detector the export is
// named and titled after (nor has it one two-theta to convert at).
float y_at(const Session& s, int i) {
  const DetectorCounts& dc = s.detector_counts;
  const auto p = static_cast<std::size_t>(i);
  const bool sum_on = s.peak_fit_setup.sum_fast == 1 || s.peak_fit_setup.sum_slow == 1;
  if (sum_on && s.current_pattern.detector_data == 1 && !is_two_theta_data(s) &&
      !is_waveform(s) && i <= static_cast<int>(kMaxChannels) && dc.cur_det >= 1 &&
      dc.cur_det <= static_cast<int>(kMaxDetectors)) {
    return dc.counts[static_cast<std::size_t>(dc.cur_det)][p];
  }
  return s.current_pattern.y_values[p];
}

// Said when the pattern shown holds other intensities than those exported in points
// first..last (a detector sum): the file holds the detector's own counts.
void say_own_counts(Session& s, int first, int last, const std::string& name) {
  const CurrentPattern& cp = s.current_pattern;
  for (int i = first; i <= last; ++i) {
    if (cp.y_values[static_cast<std::size_t>(i)] == y_at(s, i)) continue;
    say_logged(s, "The plot shows a detector sum; " + name + " holds the counts of detector " +
                      std::to_string(s.detector_counts.cur_det) + " alone.");
    return;
  }
}

void report(Session& s, std::string_view line, bool logged) {
  if (logged) {
    write_text_logged(s, line);
  } else {
    write_text(s, line);
  }
}

// Decimals of the times of a waveform's points first..last: 3, or as many more (up to 7) as
// its sampling interval needs for one step of the last decimal.
int time_decimals(const CurrentPattern& cp, const Window& win) {
  int decimals = 3;
  if (win.count() < 2) return decimals;
  const float step = (x_at(cp, win.last) - x_at(cp, win.first)) / static_cast<float>(win.count() - 1);
  if (!(step > 0.0f)) return decimals;
  float unit = 1.0e-3f;
  while (decimals < 7 && step < unit) {
    ++decimals;
    unit /= 10.0f;
  }
  return decimals;
}

// Decimals of two-theta data written as they stand (XY and Jones): their files hold the
// angles to 1e-5 degrees or better, a hundredth of the finest steps in use.
constexpr int kTwoThetaDecimals = 5;

// A single-precision intensity holds about 7 significant digits.
constexpr int kSignificantDigits = 7;

// The intensities of points first..last as an export writes them.
std::vector<float> intensities(const Session& s, const Window& win) {
  std::vector<float> v;
  for (int i = win.first; i <= win.last; ++i) v.push_back(y_at(s, i));
  return v;
}

// The largest magnitude among finite values (0 when there is none).
double largest_magnitude(std::span<const float> values) {
  double m = 0.0;
  for (const float v : values) {
    if (std::isfinite(v)) m = std::max(m, std::fabs(static_cast<double>(v)));
  }
  return m;
}

bool all_whole(std::span<const float> values) {
  return std::all_of(values.begin(), values.end(),
                     [](float v) { return !std::isfinite(v) || v == std::trunc(v); });
}

// The decimal exponent of the leading digit of m above 0: 1 for 1..9.99, 0 for 0.1..0.999.
int leading_digit_place(double m) { return static_cast<int>(std::floor(std::log10(m))) + 1; }

// Decimals that write intensities as they are held: `least` for whole numbers (counts, as the
// layouts have them); otherwise as many as the values need, at least `least` and at most what
// the 7 significant digits of the largest magnitude among them give (normalised intensities of
// 0.2 to 0.8 keep theirs).
int kept_decimals(std::span<const float> values, int least) {
  const double m = largest_magnitude(values);
  if (all_whole(values) || m == 0.0) return least;
  const int most = std::clamp(kSignificantDigits - leading_digit_place(m), 0, 10);
  int needed = 0;
  for (const float v : values) {
    if (!std::isfinite(v)) continue;
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(v),
                                   std::chars_format::fixed, most).ptr;
    const std::string_view digits(text, static_cast<std::size_t>(end - text));
    const std::size_t point = digits.find('.');
    if (point == std::string_view::npos) continue;
    const std::size_t last = digits.find_last_not_of('0');
    if (last > point) needed = std::max(needed, static_cast<int>(last - point));
  }
  return std::max(least, needed);
}

// A field of at least `least` columns; with decimals, one that holds the largest magnitude with
// them, its sign and a blank before it, so that the points line up.
int kept_width(std::span<const float> values, int decimals, int least) {
  if (decimals == 0) return least;
  const double m = largest_magnitude(values);
  const int before = m >= 1.0 ? leading_digit_place(m) : 1;
  return std::max(least, before + decimals + 3);
}

// The count fields of the STD form are read as a counter number in 2 columns and the count in
// the last 6 (the reader takes the count's square root for its esd): a count outside these
// limits would be read as another count.
constexpr int kStdCountMax = 999999;
constexpr int kStdCountMin = -99999;

// The data records of a GSAS bank. In the STD form, counts 10 a line in 8 columns each. In the
// ESD form, 5 pairs a line of a count (8 columns) and its esd (8 columns, 2 decimals): where the
// square root of a count is not its esd (counts rebinned from channels) or a count does not fit
// the STD form's 6 columns.
struct BankData {
  std::vector<int> counts;
  std::vector<double> esds;  // empty: the STD form
  bool with_esds() const { return !esds.empty(); }
  int records() const {
    const int n = static_cast<int>(counts.size());
    return with_esds() ? (n - 1) / 5 + 1 : (n - 1) / 10 + 1;
  }
  const char* form() const { return with_esds() ? "ESD" : "STD"; }
};

bool fit_std_form(const std::vector<int>& counts) {
  return std::all_of(counts.begin(), counts.end(),
                     [](int c) { return c >= kStdCountMin && c <= kStdCountMax; });
}

// The esd of a count with the variance v (0 or below for a count of 0 counts: taken as 1).
double esd_of(double v) { return v > 0.0 ? std::sqrt(v) : 1.0; }

// The bank data of counts: with the esds of their variances where they are given (rebinned
// counts), or, for counts too large for the STD form, with the square roots of the counts (said).
BankData bank_data(Session& s, std::vector<int> counts, std::span<const double> variances,
                   const std::string& name) {
  BankData d{std::move(counts), {}};
  if (!variances.empty()) {
    for (const double v : variances) d.esds.push_back(esd_of(v));
  } else if (!fit_std_form(d.counts)) {
    for (const int c : d.counts) d.esds.push_back(esd_of(std::fabs(static_cast<double>(c))));
    say_logged(s, name + " holds counts outside " + std::to_string(kStdCountMin) + " to " +
                      std::to_string(kStdCountMax) + ", which the STD form cannot hold: it is "
                      "written in the ESD form, each count with its esd.");
  }
  return d;
}

void write_bank_records(Session& s, const BankData& d) {
  const std::size_t per_line = d.with_esds() ? 5 : 10;
  for (std::size_t i = 0; i < d.counts.size(); i += per_line) {
    Rec r;
    for (std::size_t k = i; k < std::min(i + per_line, d.counts.size()); ++k) {
      r.I(d.counts[k], 8);
      if (d.with_esds()) put_fixed(r, d.esds[k], 8, 2);
    }
    s.units.write(kExportUnit, r);
  }
}

// The largest and smallest count of an I8 field: the GSAS data records are read in fixed
// columns, so a count that does not fit cannot be written at all.
constexpr int kGsasCountMax = 99999999;
constexpr int kGsasCountMin = -9999999;

// True when every count fits its field; otherwise the message and false (nothing is written).
bool gsas_counts_fit(Session& s, const std::vector<int>& counts, const std::string& name) {
  for (int c : counts) {
    if (c <= kGsasCountMax && c >= kGsasCountMin) continue;
    write_text(s, Rec()
                      .X(1)
                      .A("Error: the count")
                      .I(c, 12)
                      .A(" does not fit the 8 columns of a GSAS count: ")
                      .A(name)
                      .A(" not written."));
    return false;
  }
  return true;
}

// True when the intensities are a detector's counts: not those of two-theta data (a chi
// pattern's intensities may be normalised, or hold decimals).
bool counts_data(const Session& s) {
  return s.current_pattern.detector_data == 1 && !is_two_theta_data(s);
}

// The GSAS counts (whole numbers of 8 columns) of intensities v. A detector's counts are
// written as counts (gsas_count; a rebinned count loses less than half a count). Intensities
// that are no counts are first multiplied by a power of ten where whole counts would lose their
// decimals, or where they are too large for the field: the largest is then 1e5 to 1e6, and the
// factor is said.
std::vector<int> bank_counts(Session& s, std::span<const double> v, bool counts,
                             const std::string& name) {
  double factor = 1.0;
  if (!counts) {
    double m = 0.0;
    bool whole = true;
    for (const double x : v) {
      if (!std::isfinite(x)) continue;
      m = std::max(m, std::fabs(x));
      whole = whole && x == std::trunc(x);
    }
    if (m > 0.0 && ((!whole && m < 1.0e5) || m >= 1.0e7)) {
      factor = std::pow(10.0, 6 - leading_digit_place(m));
      char text[32];
      const auto end = std::to_chars(text, text + sizeof text, factor, std::chars_format::fixed).ptr;
      say_logged(s, "Intensities written multiplied by " + std::string(text, end) + " in " + name +
                        ": a GSAS count is a whole number of 8 columns.");
    }
  }
  std::vector<int> out;
  out.reserve(v.size());
  for (const double x : v) out.push_back(gsas_count(static_cast<float>(x * factor)));
  return out;
}

// Asks the GSAS wavelength in a temporary text window. Nothing at the end of the input.
std::optional<float> ask_gsas_wavelength(Session& s) {
  Units& u = s.units;
  if (u.open(kGsasPromptUnit, "user") != iostat::ok) return std::nullopt;
  std::optional<float> answer;
  const WaitingFor waiting(s, std::string(kEndsByGsasWavelength));
  for (;;) {
    const std::string_view lines[] = {
        " Enter wavelength for conversion of Channel to two-theta [D: 0.5]",
        " Or enter -1 for EDS GSAS file."};
    for (std::string_view line : lines) {
      u.write(kGsasPromptUnit, line);
      write_log(s, line);
    }
    std::string typed;
    if (u.read(kGsasPromptUnit, typed) != iostat::ok) break;
    float v = 0.0f;
    if (Fields(typed).F(10, 0, v).status() == iostat::ok) {
      answer = v;
      break;
    }
  }
  u.close(kGsasPromptUnit);
  return answer;
}

// The energy-dispersive bank of the whole pattern.
void write_eds_file(Session& s, const std::string& name) {
  const CurrentPattern& cp = s.current_pattern;
  const DetectorCalibration& cal = s.detector_calibration;
  const int npts = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  std::vector<double> y;
  for (int i = 2; i <= npts; ++i) y.push_back(y_at(s, i));
  if (npts >= 1) y.push_back(0.0);
  std::vector<int> counts = bank_counts(s, y, true, name);
  if (!gsas_counts_fit(s, counts, name)) return;
  const BankData data = bank_data(s, std::move(counts), {}, name);
  if (!open_export(s, name, false, ExportPlace::working_folder)) return;
  const Coefficients& c = cal.eparam;
  // The offset moved down by half the energy width of a channel near channel 1000.
  const double offset = c[0] - 0.5 * (c[1] + 2001.0 * c[2] + 3003001.0 * c[3]);
  s.units.write(kExportUnit, padded(s.plot_titles.titles[2], 60).substr(0, 60) + "Two-theta" +
                                 Rec().F(cal.two_theta_code, 7, 3).str());
  s.units.write(kExportUnit, Rec()
                                 .A("BANK  1 ")
                                 .I(npts, 6)
                                 .I(data.records(), 6)
                                 .A(" EDS   ")
                                 .E(offset, 14, 6)
                                 .E(c[1], 14, 6)
                                 .E(c[2], 14, 6)
                                 .E(c[3], 14, 6)
                                 .X(1)
                                 .A(data.form()));
  write_bank_records(s, data);
  if (close_export(s, false)) say_own_counts(s, 1, npts, name);
}

}  // namespace

char export_detector_char(int detector) {
  return detector == 10 ? '0' : static_cast<char>('0' + detector);
}

// The base of the data file's outputs names the exports in their folders.
std::string xy_export_name(Session& s) {
  return export_base(s) + ".xy" + export_detector_char(s.data_file_state.jdetect);
}

std::string jones_export_name(Session& s) {
  const FilePaths& fp = s.file_paths;
  const std::string dir = trimmed_right(fp.output_directory_mode == 1 ? fp.alt_path : fp.data_dir);
  return dir + export_base(s) + ".jones" + export_detector_char(s.data_file_state.jdetect);
}

std::string gsas_export_name(Session& s) {
  return export_base(s) + ".gsas" + export_detector_char(s.data_file_state.jdetect);
}

std::string d_vs_i_export_name(Session& s, int detector) {
  const FilePaths& fp = s.file_paths;
  const std::string dir = trimmed_right(fp.output_directory_mode == 1 ? fp.alt_path : fp.data_dir);
  return dir + export_base(s) + ".DvsI" + export_detector_char(detector);
}

bool open_export(Session& s, const std::string& name, bool logged, ExportPlace place) {
  // An export of another data file that meets this one's name is not replaced.
  const std::string owner = output_owner(s);
  const OutputCheck check{
      .owner = owner,
      .data_folder = place == ExportPlace::beside_data ? own_data_folder(s) : std::string(),
      .logged = logged};
  if (!output_free_for(s, name, check)) return false;
  if (open_run_file(s, kExportUnit, name) == iostat::ok) return true;
  report(s, " Fatal error opening output file.", logged);
  return false;
}

bool close_export(Session& s, bool logged) {
  const std::string name = s.units.name(kExportUnit);
  if (s.units.close(kExportUnit) == iostat::ok) {
    output_written(s, name, output_owner(s));
    return true;
  }
  report(s, " Error: can not write " + name, logged);
  return false;
}

int gsas_count(float intensity) {
  if (std::isnan(intensity)) return 0;
  // Beyond 8 digits the I8 field cannot hold a count anyway.
  if (intensity >= 2.0e9f) return 2000000000;
  if (intensity <= -2.0e9f) return -2000000000;
  // The nearest whole number, halves away from 0: a negative count keeps its value (-2 stays
  // -2, -1.6 is -2), as a positive one does.
  return static_cast<int>(std::lround(intensity));
}

void export_xy(Session& s, bool) {
  if (no_data(s, "Varesko / Export XY")) return;
  const CurrentPattern& cp = s.current_pattern;
  const std::string name = xy_export_name(s);
  if (!open_export(s, name, true, ExportPlace::working_folder)) return;
  const PlotTitles& t = s.plot_titles;
  std::string title = trimmed_right(t.titles[1]) + "-" + trimmed_right(t.titles[2]);
  s.units.write(kExportUnit, padded(std::move(title), 80));
  const Window win = plotted_window(cp);
  const int n = win.count();
  s.units.write(kExportUnit, Rec().I(n, 5).A("  Data points"));
  // Intensities keep the decimals they hold (counts are written as whole numbers).
  const std::vector<float> y = intensities(s, win);
  const bool waveform = is_waveform(s);
  const int y_decimals = kept_decimals(y, waveform ? 6 : 0);
  const int y_width = kept_width(y, y_decimals, waveform ? 14 : 8);
  // A waveform's times in microseconds as precise as its sampling; two-theta data as they
  // stand; channels in hundreds.
  const bool two_theta = is_two_theta_data(s);
  const int x_decimals = waveform ? time_decimals(cp, win) : two_theta ? kTwoThetaDecimals : 3;
  const int x_width = waveform ? 7 + x_decimals : 10;
  for (int i = win.first; i <= win.last; ++i) {
    const float x = waveform || two_theta ? x_at(cp, i) : x_at(cp, i) / 100.0f;
    Rec r;
    put_fixed(r, x, x_width, x_decimals, false);
    put_fixed(r, y[static_cast<std::size_t>(i - win.first)], y_width, y_decimals);
    s.units.write(kExportUnit, r);
  }
  if (!close_export(s, true)) return;
  write_text(s, "");
  // Each count keeps a blank before it, also at 5 digits.
  const int count_width = std::max(5, static_cast<int>(std::to_string(n).size()) + 1);
  write_text(s, Rec()
                    .X(1)
                    .I(n, 5)
                    .I(n, count_width)
                    .A(" Data points written to file ")
                    .A(shown_name(name, 30)));
  say_own_counts(s, win.first, win.last, name);
}

namespace {
NumberField wavelength_field(Session& s) {
  return {kWavelengthField, &s.detector_calibration.jones_wavelength, 9, 6};
}
}  // namespace

void ask_jones_wavelength(Session& s) {
  auto dialog = open_dialog(s, kWavelengthDialog, "IDD_getwave");
  if (!dialog) return;
  dialog->on(1, [&s](Dialog& d, int c) { getwave_ok(s, d, c); });
  dialog->on(2, dialog_cancel);
  wavelength_field(s).show(*dialog);
  dialog->run_modal();
}

void getwave_ok(Session& s, Dialog& dialog, int) {
  if (!wavelength_field(s).read_changed(dialog)) {
    beep_bad_field(s);
    return;
  }
  dialog.end(DIALOG_OK);
}

void write_jones_file(Session& s) {
  if (no_two_theta_data(s, "Varesko / Export Jones")) return;
  const bool two_theta_data = is_two_theta_data(s);
  if (!two_theta_data && !detector_two_theta(s)) return;
  const CurrentPattern& cp = s.current_pattern;
  float& wavelength = s.detector_calibration.jones_wavelength;
  if (wavelength <= 0.0f) wavelength = 1.0f;
  const std::string name = jones_export_name(s);
  // The points that have a two-theta at the wavelength; the others are left out.
  const Window win = plotted_window(cp);
  std::vector<std::pair<float, float>> points;
  std::vector<float> y;
  for (int i = win.first; i <= win.last; ++i) {
    const float t = two_theta_data ? x_at(cp, i) : channel_to_two_theta(s, x_at(cp, i), wavelength);
    if (t == -1.0f) continue;
    points.emplace_back(t, y_at(s, i));
    y.push_back(points.back().second);
  }
  // Intensities keep the decimals they hold; two-theta data their angles as they stand.
  const int y_decimals = kept_decimals(y, 3);
  const int x_decimals = two_theta_data ? kTwoThetaDecimals : 3;
  if (points.empty()) {
    // An empty file would replace an earlier export for nothing.
    write_text_logged(s, free_line("No point of the window has a two-theta at the wavelength",
                                   wavelength, "- not written: " + name));
    return;
  }
  if (!open_export(s, name, true, ExportPlace::beside_data)) return;
  const int written = static_cast<int>(points.size());
  float tmin = points.front().first;
  float tmax = tmin;
  for (const auto& [t, intensity] : points) {
    Rec r;
    put_fixed(r, t, 10, x_decimals, false);
    put_fixed(r, intensity, 10, y_decimals);
    s.units.write(kExportUnit, r);
    // The smallest and largest two-theta written.
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
  }
  if (!close_export(s, true)) return;
  write_text_logged(s, "");
  write_text_logged(s, Rec()
                           .X(1)
                           .I(written, 5)
                           .A(" Data points written to file ")
                           .A(shown_name(name, 80)));
  write_text_logged(s, Rec()
                           .X(1)
                           .A("TTH min = ")
                           .F(tmin, 10, 3)
                           .X(3)
                           .A("TTH max = ")
                           .F(tmax, 10, 3));
  say_own_counts(s, win.first, win.last, name);
}

void export_jones(Session& s, bool) {
  if (no_two_theta_data(s, "Varesko / Export Jones")) return;
  // Nothing to ask a wavelength for when the channels have no two-theta.
  if (!is_two_theta_data(s) && !detector_two_theta(s)) return;
  ask_jones_wavelength(s);
  write_jones_file(s);
}

namespace {

// The points of a constant-step bank (1-based, element 0 unused), each at its own two-theta.
struct GsasPoints {
  std::vector<float> x{0.0f};
  std::vector<float> y{0.0f};
  int skipped = 0;   // leading empty channels left out
  int no_angle = 0;  // channels without a two-theta at the wavelength, left out
  int n() const { return static_cast<int>(x.size()) - 1; }
};

// Two-theta data: every point as it stands.
GsasPoints two_theta_points(Session& s) {
  const CurrentPattern& cp = s.current_pattern;
  const int npts = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  GsasPoints p;
  for (int i = 1; i <= npts; ++i) {
    p.x.push_back(x_at(cp, i));
    p.y.push_back(y_at(s, i));
  }
  if (npts >= 2) {
    auto diff = [&](int i) { return i <= npts ? x_at(cp, i) - x_at(cp, i - 1) : 0.0f; };
    const float mean_step = (x_at(cp, npts) - x_at(cp, 1)) / static_cast<float>(npts - 1);
    if (level_below(s, 3)) {
      write_text(s, free_line("Calculated step: ", mean_step, diff(100), diff(200), x_at(cp, 1),
                              x_at(cp, npts), npts));
    }
    // The bank's step is this one, unrounded.
    if (level_below(s, 2)) {
      write_text(s, free_line("Calculated step: ", mean_step, x_at(cp, 1), x_at(cp, npts), npts));
    }
  }
  return p;
}

// The channels of the plotted window at their two-theta for the wavelength w; a channel without
// one (its energy is 0 or below) is left out. False, after "Wavelength too long", when w is
// longer than twice the smallest d-spacing of the window (its largest energy).
bool converted_points(Session& s, float w, GsasPoints& p) {
  const CurrentPattern& cp = s.current_pattern;
  const DetectorCalibration& cal = s.detector_calibration;
  const Window win = plotted_window(cp);
  p = GsasPoints{};
  float emax = 0.0f;
  for (int i = win.first; i <= win.last; ++i) {
    emax = std::max(emax, energy_of_channel(cal.eparam, x_at(cp, i)));
    const float t = channel_to_two_theta(s, x_at(cp, i), w);
    if (t == -1.0f) {
      ++p.no_angle;
      continue;
    }
    p.x.push_back(t);
    p.y.push_back(y_at(s, i));
  }
  const Coefficients& c = cal.eparam;
  const float ed = 6.199f / std::sin(cal.tthedf * 0.5f * kDegreeToRad);
  const float dmin = ed / emax;
  write_text(s, Rec()
                    .X(1)
                    .A("Chns,eparam,tthedf: ")
                    .I(win.count(), 5)
                    .X(1)
                    .F(c[0], 10, 5)
                    .F(c[1], 10, 5)
                    .F(c[2], 10, 5)
                    .F(c[3], 10, 5)
                    .X(1)
                    .F(cal.tthedf, 8, 3));
  const float first_x = p.n() > 0 ? p.x[1] : 0.0f;
  const float last_x = p.n() > 0 ? p.x.back() : 0.0f;
  write_text(s, Rec().X(1).A("TTHmin ").F(first_x, 9, 3).A("   TTHmax ").F(last_x, 9, 3));
  write_text(s, Rec()
                    .X(1)
                    .A("xlambda,emax,ed,xdmin: =")
                    .F(w, 10, 3)
                    .F(emax, 10, 3)
                    .F(ed, 10, 3)
                    .F(dmin, 10, 3));
  return emax > 0.0f && w <= 2.0f * dmin;
}

// Leading empty channels (among the first 200) are left out: the points before the first
// count. An empty channel after it is a point of the pattern and is written.
void skip_leading_empty(GsasPoints& p) {
  const int n = p.n();
  int skipped = 0;
  while (skipped < std::min(200, n) && p.y[static_cast<std::size_t>(skipped) + 1] == 0.0f) ++skipped;
  p.x.erase(p.x.begin() + 1, p.x.begin() + 1 + skipped);
  p.y.erase(p.y.begin() + 1, p.y.begin() + 1 + skipped);
  p.skipped = skipped;
}

// A point lies on the constant step when it is within a hundredth of a step of start +
// (k - 1) step: its count is written as it is.
constexpr double kOnTheStep = 0.01;

// The intensities of a constant-step bank and, for rebinned points, the variance of each bin.
struct BankValues {
  std::vector<double> y;
  std::vector<double> variances;  // empty where the points are written as they are
};

// The counts of points at their own increasing two-theta x (1-based, n of them) rebinned onto n
// bins of the constant step, bin k (from 1) centred on start + (k - 1) step. Each point's count
// is spread evenly over its own width, from halfway to the point before to halfway to the point
// after (an end point as wide on its open side as on the other), so every count lands where its
// point lies; what lies beyond the outer bins goes into them, so the sum is kept. A bin holding
// the fractions f of counts N has the variance sum(f^2 N): the square root of its count
// overstates its esd wherever a count is split.
BankValues rebinned(const GsasPoints& p, double start, double step) {
  const int n = p.n();
  auto x = [&](int k) { return static_cast<double>(p.x[static_cast<std::size_t>(k)]); };
  auto y = [&](int k) { return static_cast<double>(p.y[static_cast<std::size_t>(k)]); };
  // The edges of the points' widths.
  std::vector<double> edge(static_cast<std::size_t>(n) + 1);
  edge[0] = x(1) - 0.5 * (x(2) - x(1));
  for (int k = 1; k < n; ++k) edge[static_cast<std::size_t>(k)] = 0.5 * (x(k) + x(k + 1));
  edge[static_cast<std::size_t>(n)] = x(n) + 0.5 * (x(n) - x(n - 1));
  // Bin j (from 0) reaches from start + (j - 0.5) step to start + (j + 0.5) step; the outer bins
  // reach on without end.
  auto bin_of = [&](double q) {
    const double j = std::floor((q - start) / step + 0.5);
    return static_cast<int>(std::clamp(j, 0.0, static_cast<double>(n - 1)));
  };
  constexpr double kEndless = std::numeric_limits<double>::infinity();
  auto low_edge = [&](int j) { return j == 0 ? -kEndless : start + (j - 0.5) * step; };
  auto high_edge = [&](int j) { return j == n - 1 ? kEndless : start + (j + 0.5) * step; };
  BankValues out{std::vector<double>(static_cast<std::size_t>(n), 0.0),
                 std::vector<double>(static_cast<std::size_t>(n), 0.0)};
  for (int k = 1; k <= n; ++k) {
    const double a = edge[static_cast<std::size_t>(k) - 1];
    const double b = edge[static_cast<std::size_t>(k)];
    for (int j = bin_of(a); j <= bin_of(b); ++j) {
      const double f = std::max(0.0, std::min(b, high_edge(j)) - std::max(a, low_edge(j))) / (b - a);
      out.y[static_cast<std::size_t>(j)] += f * y(k);
      out.variances[static_cast<std::size_t>(j)] += f * f * std::fabs(y(k));
    }
  }
  return out;
}

// The intensities a constant-step bank holds for the points: their own where every point lies
// on the step, else rebinned onto it (said; channels' counts then with their variances).
BankValues bank_intensities(Session& s, const GsasPoints& p, double start, double step) {
  const int n = p.n();
  double worst = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double placed = start + (k - 1) * step;
    worst = std::max(worst, std::fabs(placed - p.x[static_cast<std::size_t>(k)]) / step);
  }
  if (worst <= kOnTheStep) return {{p.y.begin() + 1, p.y.end()}, {}};
  write_text_logged(s, Rec()
                           .X(1)
                           .A("Points up to")
                           .F(worst, 8, 2)
                           .A(" steps from start + k * step: their counts are rebinned onto it."));
  BankValues v = rebinned(p, start, step);
  if (!counts_data(s)) {
    // Intensities that are no counts have no esds to carry.
    v.variances.clear();
    return v;
  }
  say_logged(s, "Rebinned counts are written in the ESD form, each with its own esd (the square "
                "root of a rebinned count overstates it); the EDS file (wavelength -1) keeps each "
                "channel's own counts and energy.");
  return v;
}

// Writes the constant-step bank of the points: start and step in centidegrees with as many
// decimals as their fields hold.
void write_const_file(Session& s, const GsasPoints& p, const std::string& name) {
  const int n = p.n();
  const double start = p.x[1];
  const double step = n >= 2 ? (static_cast<double>(p.x.back()) - start) / (n - 1) : 0.0;
  if (!(step > 0.0) || !std::isfinite(step)) {
    // A constant-step bank needs points that advance in two-theta.
    say(s, "Error: no positive two-theta step; GSAS file not written.");
    return;
  }
  for (int k = 2; k <= n; ++k) {
    if (p.x[static_cast<std::size_t>(k)] > p.x[static_cast<std::size_t>(k) - 1]) continue;
    // Counts are placed on the step by their two-theta, which must then increase.
    say(s, "Error: the two-theta of the points do not increase; GSAS file not written.");
    return;
  }
  const BankValues values = bank_intensities(s, p, start, step);
  say(s, "  Stepsize Start TTH   End TTH datapoints skipped channels: ");
  write_text(s, Rec()
                    .X(1)
                    .F(step, 10, 5)
                    .F(start, 10, 5)
                    .F(p.x.back(), 10, 5)
                    .X(3)
                    .I(n, 5)
                    .X(6)
                    .I(p.skipped, 5));

  std::vector<int> counts = bank_counts(s, values.y, counts_data(s), name);
  if (!gsas_counts_fit(s, counts, name)) return;
  const BankData data = bank_data(s, std::move(counts), values.variances, name);
  if (!open_export(s, name, false, ExportPlace::working_folder)) return;
  s.units.write(kExportUnit, padded(s.plot_titles.titles[1], 80).substr(0, 80));
  Rec bank;
  bank.A("BANK  1 ").I(n, 8).I(data.records(), 8).A(" CONST ");
  put_fixed(bank, start * 100.0, 10, 6);
  put_fixed(bank, step * 100.0, 10, 6);
  s.units.write(kExportUnit, bank.A(" 0 0 ").A(data.form()));
  write_bank_records(s, data);
  if (!close_export(s, false)) return;

  write_text(s, "");
  write_text(s, Rec()
                    .X(1)
                    .I(n, 5)
                    .A(" Data points written to file ")
                    .A(shown_name(name, 30)));
  write_text(s, Rec()
                    .X(1)
                    .A("TTH start = ")
                    .F(start, 12, 3)
                    .X(3)
                    .A("TTH step = ")
                    .F(step, 12, 6));
  const Window win = plotted_window(s.current_pattern);
  say_own_counts(s, win.first, win.last, name);
}

}  // namespace

void export_gsas_file(Session& s, int prompt) {
  if (no_two_theta_data(s, "Varesko / Export GSAS")) return;
  const std::string name = gsas_export_name(s);
  GsasPoints points;
  if (is_two_theta_data(s)) {
    points = two_theta_points(s);
  } else {
    for (;;) {
      float w = s.info_level.xlambda;
      if (prompt == 0) {
        const std::optional<float> answer = ask_gsas_wavelength(s);
        if (!answer) return;
        s.current_pattern.column_count = 2;
        w = *answer;
      }
      if (w == 0.0f) w = 0.5f;
      s.info_level.xlambda = w;

      if (!detector_two_theta(s)) return;
      if (w < 0.0f) {
        write_eds_file(s, name);
        return;
      }
      if (converted_points(s, w, points)) break;
      if (prompt == 0) {
        write_text(s, " Wavelength too long - try again.");
        continue;
      }
      // Nothing can be asked in a series: this detector is left out.
      write_text_logged(s, Rec()
                               .X(1)
                               .A("Wavelength too long for detector")
                               .I(s.data_file_state.jdetect, 3)
                               .A(": no GSAS file written for it."));
      return;
    }
    if (points.no_angle > 0) {
      write_text_logged(s, Rec()
                               .X(1)
                               .I(points.no_angle, 5)
                               .A(" channels without a two-theta (energy 0 keV or below) left out."));
    }
    skip_leading_empty(points);
  }
  write_const_file(s, points, name);
}

void export_gsas(Session& s, bool) { export_gsas_file(s, 0); }

}  // namespace varesko
