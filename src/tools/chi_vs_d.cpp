// The chi auto run, the chi-versus-d file ChiVsD.dat and the strain estimate: a straight line
// of d against 1 - 3cos^2(chi) per fitted peak.
//
// ChiVsD.dat (columns from 1):
//   line 1          the title, 80 characters
//   line 2          1X, R (I4), " Reflections -", N (I4), " datapoints", then the angle
//                   offset that the chi angles of the file include: "  chi offset included:",
//                   F10.5 (tables written before this mark was added lack it)
//   per reflection  1X, " HKL:", h, k, l, peak count P (I5 each)
//   per peak        N point lines 1X, chi (F5.0), d (F8.4), intensity (F8.0), 3X, reject (I1),
//                   then the fit line 1X, intercept, slope, correlation (F10.5 each). An angle
//                   that is not whole keeps its decimals (up to 4): in the five columns where
//                   they fit, else in the six with the leading blank, else in as many columns
//                   as it takes, the line then longer than 26 characters by as many; the
//                   reader takes the chi angle from what stands before the last 20 columns.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/command_classes.h"
#include "core/conversions.h"
#include "core/file_choosers.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "display/peak_files.h"
#include "display/plot_frame.h"
#include "fitting/auto_run.h"
#include "fitting/templates.h"
#include "platform/fortran_io.h"
#include "platform/numeric.h"
#include "platform/plot.h"
#include "platform/plot_text.h"
#include "platform/system.h"
#include "platform/units.h"
#include "tools/chi_files.h"

namespace varesko {

namespace {

constexpr float kChiDegreeToRad = 0.017453292f;
// A point line: the chi angle in the columns before the last 20 (6 of them, the leading blank
// included, unless the angle needs more), d (F8.4), intensity (F8.0), 3X and the reject flag.
constexpr std::size_t kChiColumns = 6;
constexpr std::size_t kPointTail = 20;
constexpr int kChiDecimals = 4;
constexpr std::string_view kChiVsDName = "ChiVsD.dat";
// The mark on line 2 of ChiVsD.dat after which the angle offset that its chi angles include
// stands.
constexpr std::string_view kOffsetMark = "chi offset included:";
constexpr std::size_t kLine2Length = 34;  // of the line before the mark
constexpr std::string_view kRangeFileHeader =
    "   H,  K,  L,    D,        I,   Channel, sigChan,  FWHM,  sigFWHM, ChiAngle, Seq,      Temp,"
    "      OilP,    HtrPwr,    GoF";

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string trimmed(std::string_view text) {
  const std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const std::size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

// The character that names a detector in file names: "1".."9", "0" for detector 10, then
// ";" and "<" for 11 and 12.
char detector_char(int detector) {
  return detector == 10 ? '0' : static_cast<char>('0' + detector);
}

// The name of fitted range file r: the first-file field up to and including the "." of its
// extension, "d", the detector character, "r" and r.
std::string range_file_name(const Session& s, int r) {
  std::string first = trimmed(s.auto_fit_setup.filefirst);
  const std::size_t slash = first.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = first.find_last_of('.');
  if (dot != std::string::npos && dot >= start) first.resize(dot + 1);
  return first + "d" + detector_char(s.data_file_state.jdetect) + "r" + std::to_string(r);
}

// The window's points: x = 1 - 3cos^2(chi) in single precision.
float strain_x(float chi) {
  const float c = std::cos(chi * kChiDegreeToRad);
  return 1.0f - 3.0f * c * c;
}

// The points of peak l of reflection i whose flag is 0, with the chi offset added.
struct StrainPoints {
  std::vector<float> chi{0.0f};  // 1-based
  std::vector<float> d{0.0f};
  int n() const { return static_cast<int>(chi.size()) - 1; }
};

// Reads a text line of the ChiVsD file; false at its end or on an error.
bool read_line(Session& s, std::string& line) {
  return s.units.read(kChiReadUnit, line) == iostat::ok;
}

}  // namespace

StrainFit fit_strain_line(Session& s, int n, std::span<const float> chi,
                          std::span<const float> d) {
  StrainFit fit;
  ChiTable& t = s.chi_table;
  n = std::clamp(n, 0, static_cast<int>(kMaxChiFiles));
  n = std::min(n, static_cast<int>(std::min(chi.size(), d.size())) - 1);
  fit.points = std::max(n, 0);
  for (int m = 1; m <= n; ++m) {
    const auto k = static_cast<std::size_t>(m);
    t.fit_x[k] = static_cast<double>(strain_x(chi[k]));
    t.fit_y[k] = static_cast<double>(d[k]);
  }
  if (n < 1) return fit;
  const std::span<const double> x(t.fit_x.data() + 1, static_cast<std::size_t>(n));
  const std::span<const double> y(t.fit_y.data() + 1, static_cast<std::size_t>(n));
  const PolyFitResult poly = polyfit_deg1(x, y);
  const LineFitResult line = fit_line(x, y);
  fit.ok = poly.ok() && line.ok();
  if (!fit.ok) return fit;
  fit.c0 = poly.coef[0];
  fit.c1 = poly.coef[1];
  fit.r_squared = poly.r_squared_percent();
  fit.b0 = line.intercept;
  fit.b1 = line.slope;
  fit.r = line.correlation();
  return fit;
}

void show_strain_window(Session& s, int h, int k, int l, int n, std::span<const float> x,
                        std::span<const float> d, double c0, double c1) {
  n = std::clamp(n, 0, static_cast<int>(std::min(x.size(), d.size())) - 1);
  Plot& p = s.plot;
  const int id = p.pgopen("Varesko Strain Estimate - Graphics Window/W9");
  if (id <= 0) return;
  EnergyCalibrationSetup& ec = s.energy_calibration_setup;
  ec.extra_graphics_id = id;
  p.pgask(false);
  p.pgeras();
  p.pgscr(1, 0.0f, 0.0f, 0.0f);
  p.pgscr(0, 1.0f, 1.0f, 1.0f);
  p.pgeras();

  const std::string hkl = Rec().X(2).I(h, 4).I(k, 4).I(l, 4).X(3).str() +
                          padded(s.data_file_state.name_line, DataFileState::kNameLineLength);
  std::string title = "Estimate of Strain" + hkl.substr(0, hkl.find_last_not_of(' ') + 1);
  if (title.size() > PlotSettings::kLabelBufLength) title.resize(PlotSettings::kLabelBufLength);
  s.plot_settings.label_buf = title;

  float ymin = 1000.0f;
  float ymax = 0.0f;
  for (int m = 1; m <= n; ++m) {
    ymin = std::min(ymin, d[static_cast<std::size_t>(m)]);
    ymax = std::max(ymax, d[static_cast<std::size_t>(m)]);
  }
  readable_limits(ymin, ymax);  // every chi file at one d
  p.pgenv(-2.0f, 1.0f, ymin, ymax, 0, 1);
  p.pglab("1-3cos**2(chi)", "D-space", plot_literal(title));
  p.pgsci(1);
  if (n > 0) {
    p.pgline(n, x.data() + 1, d.data() + 1);
    p.pgpt(n, x.data() + 1, d.data() + 1, 5);
  }

  const PlotSettings& ps = s.plot_settings;
  const float lx[3] = {-2.0f, 0.0f, 1.0f};
  const float fy[3] = {static_cast<float>(c0 - 2.0 * c1), static_cast<float>(c0),
                       static_cast<float>(c0 + c1)};
  p.pgsci(ps.colour_table[3]);
  p.pgline(3, lx, fy);
  p.pgpt(3, lx, fy, 5);
  p.pgmtxt("T", -2.0f, 0.05f, 0.0f, Rec().A("____Best Fit Line    Slope = ").F(c1, 7, 4).str());

  const float slope = s.peak_fit_setup.ref_strain_slope;
  const float c0f = static_cast<float>(c0);
  const float ry[3] = {c0f - 2.0f * slope, c0f, c0f + slope};
  p.pgsci(ps.colour_table[2]);
  p.pgline(3, lx, ry);
  p.pgpt(3, lx, ry, 4);
  p.pgsch(1.0f);
  p.pgmtxt("T", -1.0f, 0.05f, 0.0f, Rec().A("____Reference Line  Slope = ").F(slope, 7, 4).str());

  p.pgsci(ps.colour_table[1]);
  p.pgmtxt("T", 1.0f, 0.5f, 0.5f,
           "** Enter (cr) in Varesko Text Window to close this graphics window. **");

  s.frontend.message_box("Do not forget to close strain graphics window.",
                         "Enter return in Varesko Text Window to close Strain graphics window.",
                         BoxButtons::ok, BoxAnswer::ok);
  const WaitingFor waiting(s, std::string(kEndsByEnter));
  std::string enter;
  s.units.read(s.io_units.in_unit, enter);
  // A command run during the wait may have closed the strain window already: close it
  // itself, never the device selected instead.
  p.pgslct(id);
  if (p.device(id) != nullptr) p.pgclos();
  ec.extra_graphics_id = 0;
  if (s.current_pattern.main_device > 0) p.pgslct(s.current_pattern.main_device);
}

// The decimals an angle has, up to 4: those of its value to 4 decimals without the trailing
// zeros (a sum of steps a rounding away from a whole or a quarter degree has none beyond them).
int decimals_of(float angle) {
  std::string text;
  append_f(text, angle, 40, kChiDecimals);
  int n = kChiDecimals;
  while (n > 0 && text.back() == '0') {
    text.pop_back();
    --n;
  }
  return n;
}

// The chi angle of a point line with the leading blank: whole degrees as 1X, F5.0, an angle
// between them with its decimals, so that the line read back from the table is the line the
// table gives (Read ChivsD File reads it from what stands before the last 20 columns).
std::string chi_columns(float chi) {
  const int n = decimals_of(chi);
  if (n == 0) {
    const std::string whole = Rec().X(1).F(chi, 5, 0).str();
    if (whole.find('*') == std::string::npos) return whole;
  }
  // The five columns as the table has always had them, where they hold every decimal.
  const std::string five = fixed_field(chi, 5, 3);
  const std::size_t point = five.find('.');
  if (five.find('*') == std::string::npos && point != std::string::npos &&
      static_cast<int>(five.size() - point - 1) >= n) {
    return " " + five;
  }
  std::string text;
  append_f(text, chi, 40, n);
  text.erase(0, text.find_first_not_of(' '));
  if (text.size() < kChiColumns) text.insert(0, kChiColumns - text.size(), ' ');
  return text;
}

void say_no_chi_file_fitted(Session& s) {
  say(s, "No chi file fitted: " + std::string(kChiVsDName) + " not written.");
}

std::string chivsd_file_name(const Session& s) {
  const FilePaths& fp = s.file_paths;
  const std::string dir = trimmed(fp.output_directory_mode == 1 ? fp.alt_path : fp.data_dir);
  return dir + std::string(kChiVsDName);
}

namespace {

// The name beside the table `kept` that a run's table goes to where `kept` is left as it is:
// the first of ChiVsD_new.dat, ChiVsD_new2.dat, ... that nothing takes, or that this run wrote
// before with chi files it fits now alone (a run of these files again goes back to it). A
// table there that another run or session wrote is passed over. Empty when none is free.
std::string table_beside(const Session& s, const std::string& kept, const std::string& owner,
                         const std::vector<std::string>& fitted) {
  for (int k = 1; k <= 999; ++k) {
    const std::string candidate = beside_name(kept, k);
    if (is_file_read(s, candidate)) continue;
    if (!name_taken(candidate)) return candidate;
    if (output_written_for(s, candidate) != owner || !Units::exists(candidate)) continue;
    const std::optional<std::vector<std::string>> held = run_output_held(s, candidate);
    if (held && std::all_of(held->begin(), held->end(), [&fitted](const std::string& file) {
          return std::find(fitted.begin(), fitted.end(), file) != fitted.end();
        }))
      return candidate;
  }
  return {};
}

}  // namespace

ChiVsDWrite write_chivsd_file(Session& s, bool strain_windows, const std::string& owner,
                              const std::vector<std::string>& fitted, std::string* written_as) {
  std::string name = chivsd_file_name(s);
  if (written_as != nullptr) *written_as = name;
  Units& u = s.units;
  // Every chi run in the folder writes this one name, whatever series it fits: the table of
  // another run of this session is not replaced, nor one that an earlier session left unasked.
  // The table this run wrote before is judged by the chi files it holds, as its fitted range
  // files are: one that holds a chi file this run did not fit (a run of fewer files from the
  // same start) is replaced only on a Yes. A table that is kept stays as it is, and this run's
  // is written beside it.
  std::optional<std::vector<std::string>> others;
  if (output_written_for(s, name) == owner) {
    if (const std::optional<std::vector<std::string>> held = run_output_held(s, name)) {
      others.emplace();
      for (const std::string& file : *held) {
        if (std::find(fitted.begin(), fitted.end(), file) == fitted.end()) others->push_back(file);
      }
    }
  }
  // A folder (or a pipe or device) under the table's name is no table to replace: the run's
  // table goes beside it as beside a table that is kept.
  const std::string holder = not_a_file(name);
  if (!holder.empty()) say_logged(s, name + " is " + holder + "; it is not replaced.");
  bool beside = false;
  if (!holder.empty() ||
      !output_free_for(
          s, name,
          {.owner = owner,
           .logged = true,
           .question = "Replace it? (No keeps it, and the run's table is written beside it.)",
           .written_by = "every chi run in this folder writes its table under this name",
           .others_held = others})) {
    const std::string other = table_beside(s, name, owner, fitted);
    if (other.empty()) {
      say_logged(s, "No name beside " + name + " is free: the run's table is not written.");
      return ChiVsDWrite::kept;
    }
    name = other;
    beside = true;
    if (written_as != nullptr) *written_as = name;
  }
  if (open_run_file(s, kChiVsDUnit, name) != iostat::ok) {
    say(s, "Error: can not open " + name);
    return ChiVsDWrite::failed;
  }
  ChiTable& t = s.chi_table;
  // The table holds 10 reflections of 5 peaks for 180 chi files.
  const int reflections =
      std::clamp(s.auto_fit_setup.iautocnt - 1, 0, static_cast<int>(kMaxChiReflections));
  const int files = std::clamp(s.chi_settings.chi_file_count, 0, static_cast<int>(kMaxChiFiles));
  u.write(kChiVsDUnit, padded(s.chi_settings.chi_title, ChiSettings::kChiTitleLength));
  u.write(kChiVsDUnit, Rec()
                           .X(1)
                           .I(reflections, 4)
                           .A(" Reflections -")
                           .I(files, 4)
                           .A(" datapoints")
                           .X(2)
                           .A(kOffsetMark)
                           .F(s.chi_settings.current_chi_offset, 10, 5));
  for (int i = 1; i <= reflections; ++i) {
    const auto ri = static_cast<std::size_t>(i);
    const auto& hkl = t.hkl[ri];
    const int peaks = std::clamp(t.reject[0][ri], 0, static_cast<int>(kMaxChiPeaks));
    u.write(kChiVsDUnit,
            Rec().X(1).A(" HKL:").I(hkl[1], 5).I(hkl[2], 5).I(hkl[3], 5).I(peaks, 5));
    for (int l = 1; l <= peaks; ++l) {
      const auto rl = static_cast<std::size_t>(l);
      StrainPoints pts;
      for (int m = 1; m <= files; ++m) {
        const auto rm = static_cast<std::size_t>(m);
        const int flag = chi_point_rejected(t, l, i, m) ? 1 : 0;
        u.write(kChiVsDUnit, Rec()
                                 .A(chi_columns(t.peak_chi[rl][ri][rm]))
                                 .F(t.peak_d[rl][ri][rm], 8, 4)
                                 .F(t.peak_intensity[rl][ri][rm], 8, 0)
                                 .X(3)
                                 .I(flag, 1));
        if (flag == 0) {
          pts.chi.push_back(t.peak_chi[rl][ri][rm]);
          pts.d.push_back(t.peak_d[rl][ri][rm]);
        }
      }
      // Fewer than two usable points (or one chi angle) give no line: the fit line is zeros.
      const StrainFit fit = fit_strain_line(s, pts.n(), pts.chi, pts.d);
      u.write(kChiVsDUnit, Rec().X(1).F(fit.b0, 10, 5).F(fit.b1, 10, 5).F(fit.r, 10, 5));
      if (strain_windows && s.peak_fit_setup.plot_strain == 1 && fit.ok) {
        std::vector<float> x{0.0f};
        for (int m = 1; m <= pts.n(); ++m) x.push_back(strain_x(pts.chi[static_cast<std::size_t>(m)]));
        show_strain_window(s, hkl[1], hkl[2], hkl[3], pts.n(), x, pts.d, fit.c0, fit.c1);
      }
    }
  }
  if (u.close(kChiVsDUnit) != iostat::ok) {
    say(s, "Error: can not write " + name);
    return ChiVsDWrite::failed;
  }
  run_output_written(s, name, owner, fitted);
  if (beside) say_logged(s, "The run's table is written as " + name + ".");
  return ChiVsDWrite::written;
}

namespace {

// What a chi run came to.
struct ChiRun {
  int fitted = 0;
  int saved = 0;
  int passed_over = 0;   // chi files not read to their end, and names with no file to read
  bool stopped = false;  // its outputs could not be written
  std::vector<std::string> not_written;  // its outputs that were not written
};

// Fits template 1 on the chi file read before the run and on the files that follow it in the
// series, up to `files` files. A chi file not read to its end is passed over as a missing one
// is; the run ends where no further file opens. The files fitted are added to `range_files`.
ChiRun fit_chi_series(Session& s, int files, RunFiles& range_files) {
  ChiRun run;
  ChiSettings& cs = s.chi_settings;
  // Only the chi reader marks a pattern as two-theta data (101).
  if (s.current_pattern.data_file_name.empty() || s.detector_calibration.two_theta_code != 101.0f) {
    // Another kind of data (or nothing) was read last: there is no chi file to start from.
    say_logged(s, "Chi Auto Run starts from a chi file: read the first file of the series with "
                  "\"Read File\".");
    cs.chi_file_count = 0;
    return run;
  }
  // The file shown is fitted first: its working peak file starts again, as the files read by
  // the run do, without the picks that the question before the run dropped.
  if (s.units.is_open(kPeakFileUnit)) open_temp_pks(s);
  int& fitted = run.fitted;
  bool whole = cs.last_read_complete == 1;
  if (!whole) {
    report_short_chi_file(s, cs.chi_file_name);
    ++run.passed_over;
  }
  for (;;) {
    if (whole) {
      if (!s.units.is_open(kPeakFileUnit)) {
        // No working peak file (said): the folder is another session's, or it cannot be
        // written. Nothing of a fit could be kept: the file is not fitted.
        say_run_stops(s);
        run.stopped = true;
        break;
      }
      cs.chi_file_count = ++fitted;
      range_files.fitted.push_back(s.data_file_state.name_line);
      const TemplateFit fit = apply_template(s, UncopiedPeaks::restart, false, &run.not_written);
      if (fit == TemplateFit::saved) ++run.saved;
      // A full disk: the later files would fare no better.
      if (fit == TemplateFit::not_saved || !run_files_flushed(s)) {
        say_run_stops(s);
        run.stopped = true;
        break;
      }
      if (fitted >= files) break;
    }
    int mode = 3;
    load_chi_file(s, mode, &run.passed_over);
    if (mode == 0) break;
    whole = mode != kChiReadShort;
    if (!whole) {
      report_short_chi_file(s, cs.chi_file_name);
      ++run.passed_over;
      continue;
    }
    write_text(s, free_line("Chiauto: i,iautocnt,ichicnt:", fitted, s.auto_fit_setup.iautocnt,
                            cs.chi_file_count));
  }
  if (fitted == 0) cs.chi_file_count = 0;
  return run;
}

}  // namespace

void Chiauto(Session& s, bool) {
  // The run's files replace the pattern shown: its picks are saved or kept aside first.
  if (!peaks_saved_before_other_file(s)) return;
  ChiSettings& cs = s.chi_settings;
  AutoFitSetup& af = s.auto_fit_setup;
  ChiTable& t = s.chi_table;
  Units& u = s.units;
  const RunFilesGuard guard(s, {kChiVsDUnit});

  cs.chi_mode = 1;
  clear_chi_rejections(t);
  s.template_store.requested_template = 1;
  af.iautoranges =
      std::clamp(s.template_store.template_nranges[1], 0, static_cast<int>(kMaxTemplateRanges));
  const int ranges = af.iautoranges;
  const bool region_files = af.create_region_files == 1;

  // The fitted range files replace earlier ones only when the run has fitted a file, and are
  // judged by the chi files whose fits the earlier ones hold, as the other runs' files are.
  const std::string start = absolute_name(s.current_pattern.data_file_name);
  RunFiles range_files{.owner = "the chi run from " + start, .folder = folder_of(start)};
  int ranges_opened = 0;
  if (region_files) {
    for (int r = 1; r <= ranges; ++r) {
      const std::string name = range_file_name(s, r);
      if (open_run_output(s, range_files, kRangeFileUnit + r, name) != iostat::ok) {
        s.frontend.message_box("KOLVA / Fitted range", "Can not open a fitted range file.",
                               BoxButtons::ok, BoxAnswer::ok);
        break;
      }
      ranges_opened = r;
      u.write(kRangeFileUnit + r, padded(name, 100));
      u.write(kRangeFileUnit + r, kRangeFileHeader);
      range_files.head_lines[kRangeFileUnit + r] = 2;
    }
  }

  ChiRun run;
  if (!region_files || ranges_opened == ranges) {
    // The chi table holds 180 files.
    const int files = std::min(cs.files_per_run, static_cast<int>(kMaxChiFiles));
    if (cs.files_per_run > files) {
      say(s, Rec().A("Files to process limited to").I(files, 4).A(" (size of the chi table).").str());
    }
    if (files < 1) cs.chi_file_count = 0;
    if (files >= 1) run = fit_chi_series(s, files, range_files);
  }
  write_text(s, free_line("ichicnt:", cs.chi_file_count));
  // A run that stopped leaves the earlier table and fitted range files as they were: the
  // folder never holds this run's files beside another's. The table is written once the
  // range files are whole on the disk, and they replace theirs once it is written.
  if (!run.stopped && run.fitted > 0 && !run_files_synced(s)) run.stopped = true;
  bool table_written = false;
  if (run.fitted == 0) {
    say_no_chi_file_fitted(s);
  } else if (run.stopped) {
    say(s, "The run stopped: " + std::string(kChiVsDName) + " not written.");
    run.not_written.push_back(chivsd_file_name(s));
  } else {
    std::string table_name;
    const ChiVsDWrite table =
        write_chivsd_file(s, true, range_files.owner, range_files.fitted, &table_name);
    run.stopped = table == ChiVsDWrite::failed;
    table_written = table == ChiVsDWrite::written;
    if (!table_written) run.not_written.push_back(table_name);
  }
  const RunFilesEnd end = run.stopped        ? RunFilesEnd::stopped
                          : run.fitted == 0 ? RunFilesEnd::drop
                                            : RunFilesEnd::keep;
  // The earlier files of their names are judged once the table is written.
  const RunFilesClosed range_end = end_run_files(s, range_files, end, &run.not_written);
  const bool ranges_kept = range_end.closed && end == RunFilesEnd::keep;
  if (!ranges_kept) run.stopped = run.stopped || run.fitted > 0;
  // The fits are in the table and the fitted range files (and in the peak files where they
  // are made): a file whose fit went into none of them that was written was not saved.
  const bool ranges_written = ranges_kept && !range_end.names.empty();
  run.saved = saved_with_results_written(s, run.saved, table_written || ranges_written);
  if (run.saved < run.fitted || run.stopped || run.passed_over > 0 || !run.not_written.empty())
    say_files_saved(s, run.fitted, run.saved, run.passed_over, run.not_written);
  cs.chi_mode = 0;
}

void read_chivsd_file(Session& s, bool) {
  s.io_units.dialogue_in_unit = kChiReadUnit;
  std::string name;
  if (!choose_chi_file(s, name) || name.empty()) return;
  Units& u = s.units;
  if (u.open(kChiReadUnit, name, {.status = OpenStatus::old}) != iostat::ok) {
    if (level_below(s, 4)) {
      write_text(s, "");
      say(s, "Failed to open CHI vs D file. ");
    }
    return;
  }
  ChiSettings& cs = s.chi_settings;
  ChiTable& t = s.chi_table;
  const float base_offset = cs.angle_offset;
  auto fail = [&] {
    if (level_below(s, 4)) say(s, "Error or EOF while reading CHI v D file.  " + name);
    u.close(kChiReadUnit);
    cs.angle_offset = base_offset;
  };

  std::string line;
  if (!read_line(s, line)) return fail();
  {
    std::string title = line.substr(0, ChiSettings::kChiTitleLength);
    title.resize(title.find_last_not_of(' ') + 1);
    cs.chi_title = title;
  }
  int reflections = 0;
  int files = 0;
  if (!read_line(s, line) ||
      Fields(line).X(1).I(4, reflections).X(14).I(4, files).status() != iostat::ok) {
    return fail();
  }
  if (level_below(s, 3)) write_text(s, free_line("refs, pts", reflections, files));
  // A table written by a chi run says the offset its angles include: the offsets of the scan
  // replace it. An older table, or one made elsewhere, holds the angles without an offset.
  float included = 0.0f;
  if (const std::size_t mark = line.find(kOffsetMark, kLine2Length); mark != std::string::npos) {
    if (read_free(std::string_view(line).substr(mark + kOffsetMark.size()), included) !=
        iostat::ok) {
      return fail();
    }
    if (level_below(s, 4)) {
      write_text(s, Rec()
                        .X(1)
                        .A("The chi angles of the file include the offset")
                        .F(included, 10, 5)
                        .A(": each offset of the scan takes its place."));
    }
  }
  // A file larger than the table cannot be taken in.
  if (reflections < 0 || reflections > static_cast<int>(kMaxChiReflections) || files < 0 ||
      files > static_cast<int>(kMaxChiFiles)) {
    return fail();
  }
  const int scans = std::max(cs.offset_count, 1);

  // Coefficients and points of the best offset, kept for the window of the reflection's last
  // peak.
  StrainFit best_fit;
  std::vector<float> best_x{0.0f};
  std::vector<float> best_d{0.0f};
  for (int i = 1; i <= reflections; ++i) {
    const auto ri = static_cast<std::size_t>(i);
    int h = 0, k = 0, l = 0, peaks = 0;
    if (!read_line(s, line) ||
        Fields(line).X(6).I(5, h).I(5, k).I(5, l).I(5, peaks).status() != iostat::ok ||
        peaks < 0 || peaks > static_cast<int>(kMaxChiPeaks)) {
      return fail();
    }
    t.hkl[ri][1] = h;
    t.hkl[ri][2] = k;
    t.hkl[ri][3] = l;
    t.reject[0][ri] = peaks;
    for (int p = 1; p <= peaks; ++p) {
      const auto rp = static_cast<std::size_t>(p);
      for (int m = 1; m <= files; ++m) {
        const auto rm = static_cast<std::size_t>(m);
        float chi = 0.0f, d = 0.0f, intensity = 0.0f;
        int flag = 0;
        if (!read_line(s, line)) return fail();
        // The chi angle stands in the first 6 columns, or in all before the last 20 where it
        // took more.
        const std::size_t end = line.find_last_not_of(' ') + 1;
        const std::size_t chi_width =
            end > kChiColumns + kPointTail ? end - kPointTail : kChiColumns;
        if (Fields(line)
                .F(static_cast<int>(chi_width), 0, chi)
                .F(8, 4, d)
                .F(8, 0, intensity)
                .I(4, flag)
                .status() != iostat::ok) {
          return fail();
        }
        t.peak_chi[rp][ri][rm] = chi;
        t.peak_d[rp][ri][rm] = d;
        t.peak_intensity[rp][ri][rm] = intensity;
        t.peak_flag[rp][ri][rm] = flag;
      }
      float b0 = 0.0f, b1 = 0.0f, r = 0.0f;
      if (!read_line(s, line) ||
          Fields(line).X(1).F(10, 5, b0).F(10, 5, b1).F(10, 5, r).status() != iostat::ok) {
        return fail();
      }
    }

    for (int p = 1; p <= peaks; ++p) {
      const auto rp = static_cast<std::size_t>(p);
      double best_r = 0.0;
      int best_k = 1;
      float best_offset = base_offset;
      for (int scan = 1; scan <= scans; ++scan) {
        cs.angle_offset = base_offset + static_cast<float>(scan - 1) * cs.offset_inc;
        StrainPoints pts;
        for (int m = 1; m <= files; ++m) {
          const auto rm = static_cast<std::size_t>(m);
          if (t.peak_flag[rp][ri][rm] != 0) continue;
          pts.chi.push_back(t.peak_chi[rp][ri][rm] + (cs.angle_offset - included));
          pts.d.push_back(t.peak_d[rp][ri][rm]);
        }
        const StrainFit fit = fit_strain_line(s, pts.n(), pts.chi, pts.d);
        // The first offset stands until a later one correlates better, by the size of R: a
        // strain slope below 0 gives R below 0, largest in size at its true offset. The line,
        // the R and the offset reported are then all of the one chosen, of this peak.
        if (scan == 1 || std::fabs(fit.r) > std::fabs(best_r)) {
          best_r = fit.r;
          best_k = scan;
          best_offset = cs.angle_offset;
          best_fit = fit;
          best_x.assign(1, 0.0f);
          for (int m = 1; m <= pts.n(); ++m)
            best_x.push_back(strain_x(pts.chi[static_cast<std::size_t>(m)]));
          best_d = pts.d;
        }
        if (level_below(s, 3)) {
          write_text(s, Rec()
                            .X(1)
                            .A("Fit")
                            .I(h, 4)
                            .I(k, 4)
                            .I(l, 4)
                            .A(" (Int,slope,R,Rsqr)")
                            .F(fit.b0, 10, 5)
                            .F(fit.b1, 10, 5)
                            .F(fit.r, 10, 5)
                            .F(fit.r_squared, 10, 5)
                            .I(pts.n(), 5)
                            .A(" Points")
                            .F(cs.angle_offset, 10, 4));
        }
      }
      if (level_below(s, 4)) {
        write_text(s, Rec()
                          .X(1)
                          .I(h, 4)
                          .I(k, 4)
                          .I(l, 4)
                          .X(2)
                          .A("Best R, pt#, angle, int, slope")
                          .F(best_r, 10, 5)
                          .I(best_k, 5)
                          .F(best_offset, 10, 5)
                          .F(best_fit.c0, 10, 5)
                          .F(best_fit.c1, 10, 5));
      }
    }
    if (peaks > 0 && s.peak_fit_setup.plot_strain == 1 && best_fit.ok) {
      const int n = static_cast<int>(best_x.size()) - 1;
      show_strain_window(s, h, k, l, n, best_x, best_d, best_fit.c0, best_fit.c1);
    }
  }
  u.close(kChiReadUnit);
  cs.angle_offset = base_offset;
}

}  // namespace varesko
