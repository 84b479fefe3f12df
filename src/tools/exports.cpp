// Exports of the current detector: "Export as XY", "Export to Jones", "Export to GSAS".
//
// XY file:     title (80 characters), n (I5) "  Data points", then per point x (F10.3, channel
//              / 100, or two-theta as it stands) and intensity (F8.0).
// Jones file:  per point two-theta (F10.3) and intensity (F10.3); no header. Channels are
//              converted at the wavelength; two-theta data are written as they stand.
// GSAS CONST:  title (80 characters); "BANK  1 ", n (I8), records (I8), " CONST ", start and
//              step in centidegrees (F10.2 each), " 0 0 STD"; counts (I8), 10 a line.
// GSAS EDS:    title 2 (60 characters), "Two-theta", the two-theta (F7.3); "BANK  1 ", npts
//              (I6), records (I6), " EDS   ", four coefficients (E14.6), " STD"; counts of
//              points 2..npts and a 0 (I8), 10 a line.

#include "tools/exports.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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
float y_at(const CurrentPattern& cp, int i) { return cp.y_values[static_cast<std::size_t>(i)]; }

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

// Counts, 10 a line in 8 columns each.
void write_counts(Session& s, const std::vector<int>& counts) {
  for (std::size_t i = 0; i < counts.size(); i += 10) {
    Rec r;
    for (std::size_t k = i; k < std::min(i + 10, counts.size()); ++k) r.I(counts[k], 8);
    s.units.write(kExportUnit, r);
  }
}

// The step reduced to two significant digits; a step that is not positive stays as it is.
float two_digit_step(float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) return step;
  float m = 1.0f;
  while (m * step < 10.0f) m = 10.0f * m;
  return static_cast<float>(static_cast<int>(m * step + 0.5f)) / m;
}

// Asks the GSAS wavelength in a temporary text window. Nothing at the end of the input.
std::optional<float> ask_gsas_wavelength(Session& s) {
  Units& u = s.units;
  if (u.open(kGsasPromptUnit, "user") != iostat::ok) return std::nullopt;
  std::optional<float> answer;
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
  if (!open_export(s, name, false)) return;
  const int npts = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  const Coefficients& c = cal.eparam;
  // The offset moved down by half the energy width of a channel near channel 1000.
  const double offset = c[0] - 0.5 * (c[1] + 2001.0 * c[2] + 3003001.0 * c[3]);
  s.units.write(kExportUnit, padded(s.plot_titles.titles[2], 60).substr(0, 60) + "Two-theta" +
                                 Rec().F(cal.two_theta_code, 7, 3).str());
  s.units.write(kExportUnit, Rec()
                                 .A("BANK  1 ")
                                 .I(npts, 6)
                                 .I((npts - 1) / 10 + 1, 6)
                                 .A(" EDS   ")
                                 .E(offset, 14, 6)
                                 .E(c[1], 14, 6)
                                 .E(c[2], 14, 6)
                                 .E(c[3], 14, 6)
                                 .A(" STD"));
  std::vector<int> counts;
  for (int i = 2; i <= npts; ++i) counts.push_back(gsas_count(y_at(cp, i)));
  if (npts >= 1) counts.push_back(0);
  write_counts(s, counts);
  close_export(s, false);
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

bool open_export(Session& s, const std::string& name, bool logged) {
  // An export of another data file that meets this one's name is not replaced.
  if (!output_free_for(s, name, output_owner(s), logged)) return false;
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
  const float v = intensity + 0.5f;
  if (std::isnan(v)) return 0;
  // Beyond 8 digits the I8 field shows asterisks anyway.
  if (v >= 2.0e9f) return 2000000000;
  if (v <= -2.0e9f) return -2000000000;
  return static_cast<int>(v);  // toward zero
}

void export_xy(Session& s, bool) {
  if (no_data(s, "Varesko / Export XY")) return;
  const CurrentPattern& cp = s.current_pattern;
  const std::string name = xy_export_name(s);
  if (!open_export(s, name, true)) return;
  const PlotTitles& t = s.plot_titles;
  std::string title = trimmed_right(t.titles[1]) + "-" + trimmed_right(t.titles[2]);
  s.units.write(kExportUnit, padded(std::move(title), 80));
  const Window win = plotted_window(cp);
  const int n = win.count();
  s.units.write(kExportUnit, Rec().I(n, 5).A("  Data points"));
  if (is_waveform(s)) {
    // A waveform: times in microseconds and amplitudes, each as precise as it is.
    const int decimals = time_decimals(cp, win);
    for (int i = win.first; i <= win.last; ++i) {
      s.units.write(kExportUnit, Rec().F(x_at(cp, i), 7 + decimals, decimals).F(y_at(cp, i), 14, 6));
    }
  } else {
    const bool two_theta = is_two_theta_data(s);
    for (int i = win.first; i <= win.last; ++i) {
      const float x = two_theta ? x_at(cp, i) : x_at(cp, i) / 100.0f;
      s.units.write(kExportUnit, Rec().F(x, 10, 3).F(y_at(cp, i), 8, 0));
    }
  }
  if (!close_export(s, true)) return;
  write_text(s, "");
  write_text(s, Rec()
                    .X(1)
                    .I(n, 5)
                    .I(n, 5)
                    .A(" Data points written to file ")
                    .A(shown_name(name, 30)));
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
  if (!open_export(s, name, true)) return;
  const Window win = plotted_window(cp);
  int written = 0;
  float tmin = 0.0f;
  float tmax = 0.0f;
  for (int i = win.first; i <= win.last; ++i) {
    const float t = two_theta_data ? x_at(cp, i) : channel_to_two_theta(s, x_at(cp, i), wavelength);
    if (t == -1.0f) continue;  // no reflection of this d-spacing at the wavelength
    s.units.write(kExportUnit, Rec().F(t, 10, 3).F(y_at(cp, i), 10, 3));
    // The smallest and largest two-theta written.
    tmin = written == 0 ? t : std::min(tmin, t);
    tmax = written == 0 ? t : std::max(tmax, t);
    ++written;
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
}

void export_jones(Session& s, bool) {
  if (no_two_theta_data(s, "Varesko / Export Jones")) return;
  // Nothing to ask a wavelength for when the channels have no two-theta.
  if (!is_two_theta_data(s) && !detector_two_theta(s)) return;
  ask_jones_wavelength(s);
  write_jones_file(s);
}

void export_gsas_file(Session& s, int prompt) {
  if (no_two_theta_data(s, "Varesko / Export GSAS")) return;
  const CurrentPattern& cp = s.current_pattern;
  DetectorCalibration& cal = s.detector_calibration;
  const std::string name = gsas_export_name(s);
  const int npts = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  const Window win = plotted_window(cp);

  // The points written: a working copy (the current pattern is not changed), 1-based.
  std::vector<float> x(1, 0.0f);
  std::vector<float> y(1, 0.0f);
  int n = 0;
  int skipped = 0;
  float step = 0.0f;

  if (is_two_theta_data(s)) {
    // Two-theta data already.
    auto diff = [&](int i) { return i <= npts ? x_at(cp, i) - x_at(cp, i - 1) : 0.0f; };
    const float mean_step = (x_at(cp, npts) - x_at(cp, 1)) / static_cast<float>(npts - 1);
    if (level_below(s, 3)) {
      write_text(s, free_line("Calculated step: ", mean_step, diff(100), diff(200), x_at(cp, 1),
                              x_at(cp, npts), npts));
    }
    if (level_below(s, 2)) {
      write_text(s, free_line("Calculated step: ", two_digit_step(mean_step), x_at(cp, 1),
                              x_at(cp, npts), npts));
    }
    for (int i = 1; i <= npts; ++i) {
      x.push_back(x_at(cp, i));
      y.push_back(y_at(cp, i));
    }
    n = npts;
    step = win.count() > 0 ? (x[static_cast<std::size_t>(win.last)] -
                              x[static_cast<std::size_t>(win.first)]) /
                                 static_cast<float>(n)
                           : 0.0f;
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

      // The window's points, their channels turned into two-theta at the wavelength (a point
      // whose two-theta does not exist keeps its channel).
      const int count = win.count();
      x.assign(1, 0.0f);
      y.assign(1, 0.0f);
      for (int i = win.first; i <= win.last; ++i) {
        const float t = channel_to_two_theta(s, x_at(cp, i), w);
        x.push_back(t != -1.0f ? t : x_at(cp, i));
        y.push_back(y_at(cp, i));
      }
      const Coefficients& c = cal.eparam;
      const double nd = count;
      const float emax = static_cast<float>(c[0] + c[1] * nd + c[2] * nd * nd + c[3] * nd * nd * nd);
      const float ed = 6.199f / std::sin(cal.tthedf * 0.5f * kDegreeToRad);
      const float dmin = ed / emax;
      write_text(s, Rec()
                        .X(1)
                        .A("Chns,eparam,tthedf: ")
                        .I(count, 5)
                        .X(1)
                        .F(c[0], 10, 5)
                        .F(c[1], 10, 5)
                        .F(c[2], 10, 5)
                        .F(c[3], 10, 5)
                        .X(1)
                        .F(cal.tthedf, 8, 3));
      const float first_x = count > 0 ? x[1] : 0.0f;
      const float last_x = count > 0 ? x[static_cast<std::size_t>(count)] : 0.0f;
      write_text(s, Rec().X(1).A("TTHmin ").F(first_x, 9, 3).A("   TTHmax ").F(last_x, 9, 3));
      write_text(s, Rec()
                        .X(1)
                        .A("xlambda,emax,ed,xdmin: =")
                        .F(w, 10, 3)
                        .F(emax, 10, 3)
                        .F(ed, 10, 3)
                        .F(dmin, 10, 3));
      if (w > 2.0f * dmin) {
        write_text(s, " Wavelength too long - try again.");
        if (prompt != 0) return;  // nothing can be asked: this detector is left out
        continue;
      }

      // Leading empty channels (among the first 200) are left out: the points before the
      // first count. An empty channel after it is a point of the pattern and is written.
      for (int i = 1; i <= std::min(200, count) && y[static_cast<std::size_t>(i)] == 0.0f; ++i) {
        skipped = i;
      }
      for (int j = skipped + 1; j <= count; ++j) {
        x[static_cast<std::size_t>(j - skipped)] = x[static_cast<std::size_t>(j)];
        y[static_cast<std::size_t>(j - skipped)] = y[static_cast<std::size_t>(j)];
      }
      n = count - skipped;
      step = count > 0 && n > 0
                 ? (x[static_cast<std::size_t>(count)] - x[1]) / static_cast<float>(n)
                 : 0.0f;
      break;
    }
  }

  if (!(step > 0.0f) || !std::isfinite(step) || n < 1) {
    // A constant-step bank needs points that advance in two-theta.
    say(s, "Error: no positive two-theta step; GSAS file not written.");
    return;
  }
  step = two_digit_step(step);
  const float start = x[1];
  const float end = x[static_cast<std::size_t>(n)];
  say(s, "  Stepsize Start TTH   End TTH datapoints skipped channels: ");
  write_text(s, Rec()
                    .X(1)
                    .F(step, 10, 5)
                    .F(start, 10, 5)
                    .F(end, 10, 5)
                    .X(3)
                    .I(n, 5)
                    .X(6)
                    .I(skipped, 5));

  if (!open_export(s, name, false)) return;
  s.units.write(kExportUnit, padded(s.plot_titles.titles[1], 80).substr(0, 80));
  s.units.write(kExportUnit, Rec()
                                 .A("BANK  1 ")
                                 .I(n, 8)
                                 .I((n - 1) / 10 + 1, 8)
                                 .A(" CONST ")
                                 .F(start * 100.0f, 10, 2)
                                 .F(step * 100.0f, 10, 2)
                                 .A(" 0 0 STD"));
  std::vector<int> counts;
  for (int i = 1; i <= n; ++i) counts.push_back(gsas_count(y[static_cast<std::size_t>(i)]));
  write_counts(s, counts);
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
                    .F(step, 12, 3));
}

void export_gsas(Session& s, bool) { export_gsas_file(s, 0); }

}  // namespace varesko
