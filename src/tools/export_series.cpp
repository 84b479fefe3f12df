// Exports over a file series: "Export D vs I - multiple files" (every detector of each file),
// "Export to Jones - multiple files" and "Export to GSAS - multiple files" (the detectors ticked
// in the fit set-up, while "Use multiple detectors" is on).
//
// A series is a numbered run from a first to a last file (APS names name.NNN, NSLS names
// nameNNNN.med) or the auto list file of the automatic fitting, one data-file name a line.
//
// D versus I file: per channel (from 0) the d-spacing (F9.5, Angstrom), two blanks and the
// count (F9.0); no header.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

#include "core/command_classes.h"
#include "core/conversions.h"
#include "core/current_detector.h"
#include "core/file_choosers.h"
#include "core/list_files.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/multi_element_reader.h"
#include "display/peak_files.h"
#include "fitting/fit_window.h"
#include "platform/fortran_io.h"
#include "platform/system.h"
#include "platform/units.h"
#include "tools/exports.h"

namespace varesko {

namespace {

enum class SeriesExport { d_vs_i, jones, gsas };

std::string trimmed_right(std::string_view text) {
  const std::size_t e = text.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

// A numbered data-file name cut into the text before its number, the number and the text
// after it. APS: the number is the three characters after the extension's "."; NSLS: the four
// characters before it. Two names are of one run where they differ in the number alone.
struct RunName {
  std::string base;   // APS: up to and including the "."; NSLS: before the number
  // NSLS: the extension with its "."; APS: what follows the number (a collection made again,
  // x.048_2: "_2"), mostly nothing
  std::string tail;
  int number = -1;    // -1 when the number's characters are not all digits
  int width = 0;      // digits of the number
};

RunName split_run_name(std::string_view name, bool aps) {
  RunName r;
  r.width = aps ? 3 : 4;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot < start) {
    r.base = std::string(name);  // no extension: no number
    return r;
  }
  std::size_t from = 0;
  if (aps) {
    r.base = std::string(name.substr(0, dot + 1));
    from = dot + 1;
    if (from + 3 > name.size()) return r;
    r.tail = std::string(name.substr(from + 3));
    // A fourth digit: the number is not the three characters the members are named by.
    if (!r.tail.empty() && r.tail[0] >= '0' && r.tail[0] <= '9') return r;
  } else {
    r.tail = std::string(name.substr(dot));
    if (dot < start + 4) {
      r.base = std::string(name.substr(0, dot));
      return r;
    }
    from = dot - 4;
    r.base = std::string(name.substr(0, from));
  }
  const std::string_view digits = name.substr(from, static_cast<std::size_t>(r.width));
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return r;
  }
  int v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  r.number = v;
  return r;
}

std::string run_member(const RunName& r, int number) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < r.width)
    digits.insert(0, static_cast<std::size_t>(r.width) - digits.size(), '0');
  return (r.tail.empty() ? r.base : trimmed_right(r.base)) + digits + r.tail;
}

// The temporary window of the GSAS wavelength: open for the whole run.
class PromptWindow {
 public:
  explicit PromptWindow(Session& s) : s_(s) {
    open_ = s_.units.open(kGsasPromptUnit, "user") == iostat::ok;
  }
  ~PromptWindow() {
    if (open_) s_.units.close(kGsasPromptUnit);
  }
  PromptWindow(const PromptWindow&) = delete;
  PromptWindow& operator=(const PromptWindow&) = delete;

  // The wavelength typed (the first 10 characters; blank is 0), asked until it reads. False at
  // the end of the input.
  bool ask(float& wavelength) {
    if (!open_) return false;
    const WaitingFor waiting(s_, std::string(kEndsByGsasWavelength));
    for (;;) {
      s_.units.write(kGsasPromptUnit,
                     " Enter wavelength for conversion of Channel to two-theta [D: 0.5]");
      s_.units.write(kGsasPromptUnit, " Or enter -1 for EDS GSAS file.");
      std::string typed;
      if (s_.units.read(kGsasPromptUnit, typed) != iostat::ok) return false;
      float v = 0.0f;
      if (Fields(typed).F(10, 0, v).status() == iostat::ok) {
        wavelength = v;
        return true;
      }
    }
  }

 private:
  Session& s_;
  bool open_ = false;
};

// The d-versus-intensity files of every detector of the file read. Each detector's own
// coefficients and two-theta are used; the calibration of the pattern shown (the detector read)
// is left as it is.
void write_d_vs_i_files(Session& s) {
  const CurrentPattern& cp = s.current_pattern;
  DetectorCounts& dc = s.detector_counts;
  const DetectorCalibration& cal = s.detector_calibration;
  const int ndet = std::clamp(dc.ndet, 0, static_cast<int>(kMaxDetectors));
  // The counts hold 4096 channels per detector.
  const int channels = std::clamp(cp.npts, 0, static_cast<int>(kMaxChannels));
  for (int d = 1; d <= ndet; ++d) {
    const auto rd = static_cast<std::size_t>(d);
    const std::string name = d_vs_i_export_name(s, d);
    const Coefficients& c = cal.ecal[rd];
    // A detector without a two-theta has no d-spacings: its file is not written.
    if (!check_two_theta(s, cal.tth_detector[rd], d, "Export D vs I", "no d-spacings, no file"))
      continue;
    // When a file cannot be written, the other detectors of this data file are left out.
    if (!open_export(s, name, true, ExportPlace::beside_data)) return;
    const float sine = std::sin(cal.tth_detector[rd] * kTwoThetaToThetaRad);
    int left_out = 0;
    for (int k = 1; k <= channels; ++k) {
      const double ch = k - 1;
      const auto energy = static_cast<float>(c[0] + c[1] * ch + c[2] * ch * ch + c[3] * ch * ch * ch);
      const float d_spacing = kHalfHc / (energy * sine);
      // A channel of energy 0 or below has no d-spacing.
      if (!is_d_spacing(d_spacing)) {
        ++left_out;
        continue;
      }
      Rec r;
      put_fixed(r, d_spacing, 9, 5, false);
      r.X(2);
      put_fixed(r, dc.counts[rd][static_cast<std::size_t>(k)], 9, 0, false);
      s.units.write(kExportUnit, r);
    }
    if (!close_export(s, true)) return;
    write_text_logged(s, "");
    std::string shown = name;
    if (shown.size() < 80) shown.resize(80, ' ');
    write_text_logged(s, Rec().X(1).A(" File: ").A(shown));
    if (left_out > 0) {
      say_logged(s, "Detector " + std::to_string(d) + ": " + std::to_string(left_out) +
                        " channels left out of the file: their energy is not above 0 keV (no "
                        "d-spacing).");
    }
  }
}

// True when one of the detectors 1..last (at most 10) is ticked in the fit set-up.
bool any_ticked(const Session& s, int last) {
  for (int d = 1; d <= std::min(last, static_cast<int>(kDialogDetectors)); ++d) {
    if (s.peak_fit_setup.detector_selection[static_cast<std::size_t>(d)] == 1) return true;
  }
  return false;
}

// The Jones or GSAS files of the ticked detectors of the file read, each written with that
// detector current; the detector shown before is shown again afterwards, whatever happens. A
// file none of whose detectors is ticked is said, unless the run has said that none is ticked
// at all.
void write_detector_files(Session& s, SeriesExport kind, bool none_said) {
  if (s.peak_fit_setup.multi_det != 1) return;
  CurrentPattern& cp = s.current_pattern;
  const DetectorCounts& dc = s.detector_counts;
  const int ndet = std::clamp(dc.ndet, 0, static_cast<int>(kMaxDetectors));
  if (!any_ticked(s, ndet) && !none_said) {
    say_logged(s, "No detector ticked in the KOLVA General Setup is in " +
                      s.current_pattern.data_file_name + ": nothing written for it.");
  }
  const KeepCurrentDetector keep(s);
  for (int d = 1; d <= ndet; ++d) {
    const auto rd = static_cast<std::size_t>(d);
    // Detectors 11 and 12 have no selection switch.
    if (d > static_cast<int>(kDialogDetectors) || s.peak_fit_setup.detector_selection[rd] != 1)
      continue;
    show_detector(s, d);
    const int channels = std::clamp(cp.npts, 0, static_cast<int>(kMaxChannels));
    if (channels >= 1) {
      s.plot_settings.zoom_x_min = cp.x_values[1];
      s.plot_settings.zoom_x_max = cp.x_values[static_cast<std::size_t>(channels)];
    }
    cp.ipl1 = 1;
    cp.ipl2 = channels;
    load_fit_window(s);
    if (kind == SeriesExport::jones) {
      write_jones_file(s);
    } else {
      export_gsas_file(s, 1);
    }
  }
}

void run_series_export(Session& s, SeriesExport kind) {
  DataFileState& df = s.data_file_state;
  AutoFitSetup& af = s.auto_fit_setup;
  const char* title = kind == SeriesExport::d_vs_i  ? "Export / DvsI"
                      : kind == SeriesExport::jones ? "Export / Jones"
                                                    : "Export / GSAS";
  if (kind != SeriesExport::d_vs_i && df.jdetect == 0) name_active_detector(s, 1);
  if (kind == SeriesExport::jones) ask_jones_wavelength(s);
  std::optional<PromptWindow> prompt;
  if (kind == SeriesExport::gsas) {
    prompt.emplace(s);
    if (!prompt->ask(s.info_level.xlambda)) return;
  }

  const bool aps = df.file_type == 1;
  const bool list = af.iautofilesource == 1;
  RunName first;
  RunName last;
  for (;;) {
    std::string a = af.filefirst;
    std::string b = af.filelast;
    if (aps) {
      choose_aps_file(s, a);
      choose_aps_file(s, b);
    } else {
      choose_med_file(s, a);
      choose_med_file(s, b);
    }
    af.filefirst = trimmed_right(a);
    af.filelast = trimmed_right(b);
    // A list file names the files itself: its name is no numbered run.
    if (list) break;
    first = split_run_name(af.filefirst, aps);
    last = split_run_name(af.filelast, aps);
    if (first.base != last.base || first.tail != last.tail) {
      s.frontend.message_box(title, "Filenames do not match. Try again.", BoxButtons::ok,
                             BoxAnswer::ok);
      if (kind == SeriesExport::d_vs_i) return;
      continue;
    }
    if (first.number < 0 || last.number < 0) {
      s.frontend.message_box("KOLVA / Auto", "Problem with auto file selection. Check setup.",
                             BoxButtons::ok, BoxAnswer::ok);
      return;
    }
    break;
  }

  // The files of the run replace the pattern shown: its picks are saved first, or kept in a
  // file of their own, as the user answers.
  if (!peaks_saved_before_other_file(s)) return;
  const bool working_file_open = s.current_pattern.temp_pks_open == 1;

  Units& u = s.units;
  if (list) {
    af.iauto_numfiles = 999;
    if (u.open(kAutoListUnit, af.filefirst, {.status = OpenStatus::old}) != iostat::ok) {
      s.frontend.message_box("KOLVA / Auto", "Can not open auto list file.", BoxButtons::ok,
                             BoxAnswer::ok);
      return;
    }
  } else {
    af.iauto_numfiles = last.number - first.number + 1;
    if (first.number >= 1) s.current_pattern.data_file_name = run_member(first, first.number - 1);
  }
  close_temp_pks(s);
  df.step_dir = 1;
  const bool none_ticked = !any_ticked(s, static_cast<int>(kDialogDetectors));
  if (kind != SeriesExport::d_vs_i) {
    // The files of the run are read all the same.
    const std::string files = kind == SeriesExport::jones ? "Jones" : "GSAS";
    if (s.peak_fit_setup.multi_det != 1) {
      say_logged(s, "\"Use multiple detectors\" is off in the KOLVA General Setup: no " + files +
                        " files are written.");
    } else if (none_ticked) {
      say_logged(s, "No detector is ticked in the KOLVA General Setup: no " + files +
                        " files are written.");
    }
  }

  int names = 0;  // names (not blank lines) read from the list file
  bool read_any = false;
  for (int i = 1; i <= af.iauto_numfiles; ++i) {
    af.iautocnt = 0;
    std::string name;
    if (list) {
      if (!read_list_name(s, kAutoListUnit, af.filefirst, name)) break;
      ++names;
    } else {
      name = run_member(first, first.number + i - 1);
    }
    // A file that holds no data is passed over (said) before it replaces the data in memory,
    // as one that does not open is.
    if (series_member(absolute_name(name)) == Member::no_data) {
      say_passed_over(s, {{absolute_name(name), Member::no_data}});
      continue;
    }
    s.current_pattern.data_file_name = name;
    if (RDAPS(s, ReadMode::given_name) == kReadOpenFailed) continue;
    read_any = true;
    if (kind == SeriesExport::d_vs_i) {
      write_d_vs_i_files(s);
    } else {
      write_detector_files(s, kind, none_ticked);
    }
  }
  if (list) {
    u.close(kAutoListUnit);
    if (names == 0) say_empty_auto_list(s);
  }
  // The names and the working peak file follow the pattern the run left (its last file read),
  // not the file shown before the run.
  if (working_file_open || read_any) open_temp_pks(s);
}

}  // namespace

void export_d_vs_i(Session& s, bool) { run_series_export(s, SeriesExport::d_vs_i); }
void export_jones_multi(Session& s, bool) { run_series_export(s, SeriesExport::jones); }
void export_gsas_multi(Session& s, bool) { run_series_export(s, SeriesExport::gsas); }

}  // namespace varesko
