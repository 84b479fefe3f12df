// Chi files: the reader with its open retries along a series, the series step, "Read File",
// "Plot chi" and the "Fit2D/Chi Setup" dialog.

#include "tools/chi_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/command_classes.h"
#include "core/current_detector.h"
#include "core/file_choosers.h"
#include "core/file_series.h"
#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "core/settings.h"
#include "core/value_dialogs.h"
#include "display/file_menu_state.h"
#include "display/interactive_plot.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kChiSetupDialog = 145;
constexpr int kPlotChiItem = 2;

// Start of the last path component of a name (0-based).
std::size_t component_start(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position (0-based) of the "." that begins the extension of the last path component, or
// name.size() when it has none.
std::size_t extension_dot(std::string_view name) {
  const std::size_t start = component_start(name);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot < start) return name.size();
  return dot;
}

std::string trimmed_right(std::string_view text) {
  const std::size_t e = text.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

std::string trimmed(std::string_view text) {
  const std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return trimmed_right(text.substr(b));
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// Where a file read lies along its series, from which its chi angle follows when it is not
// taken from the name. The angle offset is added once, and each file of a series lies at its
// own number: the file whose number is m above the first file's lies at starting_angle +
// angle_offset + m * angle_width, whatever files between them are missing. The first file of a
// series is the one chosen with "Read File", the first a read finds when no file holds an angle
// yet, or, in a run by directory, the lowest-numbered file of the series in the folder
// (count_from_series_start). A file of another series than the one whose angle is held (no
// number to count by) lies one width further on (one width back when the series is stepped
// backwards).
enum class ChiRule {
  start,    // the chosen file of "Read File": starting_angle + angle_offset
  forward,  // a file that follows the last one read
  series,   // the next or previous file of the series
};

// ---- opening along the series

// Whether a chi file holds a point the reader would take: after its title and the further
// header lines (chi_header_lines in all), a line that reads as the `columns` values of a point
// (blank lines before it are passed).
bool holds_chi_data(const Session& s, const std::string& name, int columns) {
  std::ifstream in(name, std::ios::binary);
  std::string line;
  for (int h = 1; h <= std::max(s.chi_settings.chi_header_lines, 1); ++h) {
    if (!std::getline(in, line)) return false;
  }
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (blank(line)) continue;
    float x = 0.0f;
    float y = 0.0f;
    float esd = 0.0f;
    return (columns == 3 ? read_free(line, x, y, esd) : read_free(line, x, y)) == iostat::ok;
  }
  return false;
}

// A chi file that is there but holds no point to read (empty, header lines only).
bool chi_file_without_data(const Session& s, const std::string& name, int columns) {
  return !name.empty() && Units::exists(name) && !holds_chi_data(s, name, columns);
}

// Opens chi_file_name on the read unit, stepping it along the series after each failed
// attempt (and once before the first attempt with step_first); a file that holds no data is
// passed over as one that does not open. Gives up when the failures exceed max_failed_opens,
// or at once when the name has nothing to step. *passed_over, where given, is raised by the
// names passed over before the one that opened.
bool open_chi_series(Session& s, bool step_first, int columns, int* passed_over = nullptr) {
  ChiSettings& cs = s.chi_settings;
  std::string& name = cs.chi_file_name;
  int fails = 0;
  if (step_first) {
    ++fails;
    if (step_file_name(s, name, SeriesField::growing_number) != SeriesStep::stepped) return false;
  }
  // The names tried that were not read: said when a later one opens.
  std::vector<PassedOver> passed;
  while (fails <= cs.max_failed_opens) {
    const bool no_data = chi_file_without_data(s, name, columns);
    if (!name.empty() && !no_data &&
        s.units.open(kChiReadUnit, name, {.status = OpenStatus::old}) == iostat::ok) {
      say_passed_over(s, passed);
      if (passed_over != nullptr) *passed_over += static_cast<int>(passed.size());
      return true;
    }
    passed.push_back({name, no_data ? Member::no_data : Member::no_file});
    ++fails;
    if (step_file_name(s, name, SeriesField::growing_number) != SeriesStep::stepped) return false;
  }
  if (level_below(s, 3)) {
    write_text(s, "");
    write_text(s, Rec()
                      .X(1)
                      .A("Too many failed File OPEN attempts. ")
                      .I(fails, 4)
                      .I(cs.max_failed_opens, 4)
                      .X(1)
                      .A(name));
    say(s, "Pause: Too many fails:");
    const WaitingFor waiting(s, std::string(kEndsByEnter));
    std::string enter;
    s.units.read(s.io_units.in_unit, enter);
  }
  return false;
}

// ---- reading an opened chi file

// The name line gets the file's name up to and including its extension's "."; the data
// directory is the file's folder (or the alternate output directory).
void take_names(Session& s, const std::string& name) {
  const std::size_t start = component_start(name);
  const std::size_t dot = extension_dot(name);
  set_name_line(s,
                dot < name.size() ? std::string_view(name).substr(start, dot - start + 1)
                                  : std::string_view(),
                NameKind::file, name);

  take_data_folder(s, name);
}

// The chi angle (degrees) of current_chi_file as the set-up gives it now, where it lies along
// its series (current_chi_steps files from the first): the number its name carries with "Angle
// from filename", else starting_angle and one angle_width a file; the angle offset added once.
// False where the name is to give the angle and carries none.
bool chi_angle_of_current_file(const ChiSettings& cs, float& angle) {
  if (cs.angle_from_name == 1) {
    float named = 0.0f;
    if (!chi_angle_from_name(cs.current_chi_file, named)) return false;
    angle = named + cs.angle_offset;
    return true;
  }
  angle = static_cast<float>(static_cast<double>(cs.starting_angle) +
                             static_cast<double>(cs.current_chi_steps) * cs.angle_width +
                             cs.angle_offset);
  return true;
}

// The file `name` becomes the one whose angle current_chi is: the file chosen with "Read File"
// (rule start), and a file read where no file holds an angle yet, are the first of their series;
// any other lies as many files along the series from the file read before as their numbers
// differ (one file on, or back for a step backwards, where they are of different series). Its
// angle is decided by chi_angle_of_current_file; a name that is to give it and does not keeps
// the angle before (said at every level).
void set_chi_angle(Session& s, const std::string& name, ChiRule rule) {
  ChiSettings& cs = s.chi_settings;
  if (rule == ChiRule::start || cs.current_chi_file.empty()) {
    cs.current_chi_steps = 0;
  } else {
    long steps = rule == ChiRule::series && s.data_file_state.step_dir != 1 ? -1 : 1;
    series_distance(cs.current_chi_file, name, steps);
    cs.current_chi_steps += steps;
  }
  cs.current_chi_file = name;
  float angle = 0.0f;
  if (!chi_angle_of_current_file(cs, angle)) {
    say(s, "Error getting chi angle.");
    return;
  }
  cs.current_chi = angle;
  cs.current_chi_offset = cs.angle_offset;
  if (!level_below(s, 3)) return;
  float named = 0.0f;
  if (cs.angle_from_name == 1 && chi_angle_from_name(name, named)) {
    write_text(s, free_line("Chi angle:File  ", named));
  } else {
    write_text(s, free_line("Chi angle:notfile  ", angle));
  }
}

// The label of a chi file's x axis (its line 2) when it names an axis other than two-theta:
// d-spacing, Q or a radial distance (first word, case and a unit in brackets aside). Empty for
// a two-theta label and for any text that names no axis, which are read as two-theta as ever.
std::string other_axis(std::string_view label) {
  const std::string text = trimmed(label);
  std::string word = text.substr(0, text.find_first_of(" (\t"));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* other : {"d", "d-spacing", "d-space", "dspacing", "q", "q-space", "radial"}) {
    if (word == other) return text;
  }
  return {};
}

// Reads the chi file open on the read unit into the current pattern and closes it. False when
// the data stopped at a bad line or at the point limit, or when its x axis is not two-theta
// (said at every message level; no point is read).
bool read_open_chi_file(Session& s, int columns, ChiRule rule) {
  CurrentPattern& cp = s.current_pattern;
  ChiSettings& cs = s.chi_settings;
  const std::string name = cs.chi_file_name;

  take_names(s, name);
  set_chi_angle(s, name, rule);
  cp.data_file_name = name;

  // Three columns fill the esd array, which holds fewer points than the pattern.
  const int limit = static_cast<int>(columns == 3 ? kMaxEsdPoints : kMaxPoints);
  int k = 0;
  // The top of the plot is at least 1; the data's own largest intensity is kept apart, so
  // that raising negative intensities lifts that and not the floor.
  constexpr float kTopFloor = 1.0f;
  float ymax = kTopFloor;
  float largest = -std::numeric_limits<float>::infinity();
  float smallest = 0.0f;
  bool complete = true;
  auto bad_line = [&] {
    if (level_below(s, 3)) {
      write_text(s, Rec()
                        .X(1)
                        .A("Error reading chi data.")
                        .X(1)
                        .I(k, 5)
                        .A(" Points read. ")
                        .I(columns, 5)
                        .I(cs.chi_header_lines, 5));
    }
    complete = false;
  };

  cp.ymax = ymax;
  std::string line;
  bool in_header = true;
  // A chi file has one title, its first line: the titles of the data read before are not its.
  s.plot_titles.titles[1].clear();
  s.plot_titles.titles[2].clear();
  if (s.units.read(kChiReadUnit, line) != iostat::ok) {
    bad_line();
    in_header = false;
  } else {
    const std::string title = trimmed_right(line.substr(0, PlotTitles::kTitleLength));
    s.plot_titles.titles[1] = title;
    for (int h = 2; h <= cs.chi_header_lines; ++h) {
      if (s.units.read(kChiReadUnit, line) != iostat::ok) {
        bad_line();
        in_header = false;
        break;
      }
      // Every x is taken as two-theta in degrees: d-spacings or Q read so would give every d
      // and strain of the file wrong, without a word.
      if (const std::string axis = h == 2 ? other_axis(line) : std::string(); !axis.empty()) {
        say_logged(s, "Not read: the x axis of " + name + " is \"" + axis +
                          "\" (its line 2); chi files are read with x in degrees two-theta.");
        complete = false;
        in_header = false;
        break;
      }
    }
  }
  // The working peak file starts again once the file's title is known: its header carries it.
  open_temp_pks(s);
  if (in_header) {
    for (;;) {
      const int st = s.units.read(kChiReadUnit, line);
      if (st < 0) break;  // end of the file
      if (st == iostat::ok && blank(line)) continue;
      float x = 0.0f;
      float y = 0.0f;
      float esd = 0.0f;
      const int rst = st != iostat::ok ? st
                      : columns == 3   ? read_free(line, x, y, esd)
                                       : read_free(line, x, y);
      if (rst != iostat::ok) {
        bad_line();
        break;
      }
      if (k >= limit) {
        if (level_below(s, 3)) {
          write_text(s, Rec()
                            .X(1)
                            .A("Too many data points.")
                            .X(1)
                            .I(limit + 1, 5)
                            .A(" Points read."));
        }
        complete = false;
        break;
      }
      ++k;
      const auto p = static_cast<std::size_t>(k);
      cp.x_values[p] = x;
      cp.y_values[p] = y;
      if (columns == 3) cp.esd_values[p] = esd;
      ymax = std::max(ymax, y);
      largest = std::max(largest, y);
      smallest = std::min(smallest, y);
      cp.ymax = ymax;
    }
  }
  s.units.close(kChiReadUnit);
  // A value kept for the data this file replaced (typed while a command waits) is dropped now.
  drop_outdated_kept(s);

  // What was read becomes the pattern, also after a bad line or at the point limit, so that
  // the point count, the limits and the calibration always describe the points held.
  s.plot_settings.overlay_ref_intensity = ymax;
  if (complete && level_below(s, 3)) {
    write_text(s, Rec()
                      .X(1)
                      .A("Finished reading chi file.  ")
                      .X(1)
                      .I(k, 5)
                      .A(" Points read."));
  }
  if (smallest < 0.0f) {
    if (level_below(s, 3)) write_text(s, free_line("Largest negative intensity: ", smallest));
    const float raise = -smallest;
    cp.ymin = 0.0f;
    for (int i = 1; i <= k; ++i) cp.y_values[static_cast<std::size_t>(i)] += raise;
    ymax = std::max(kTopFloor, largest + raise);
    s.plot_settings.overlay_ref_intensity = ymax;
  }
  cp.ymax = ymax;
  use_pattern_without_detectors(s, 101.0f);
  cp.npts = k;
  cp.detector_data = 0;
  cp.column_count = columns;
  cp.pltbeg = k > 0 ? cp.x_values[1] : 0.0f;
  cp.pltend = k > 0 ? cp.x_values[static_cast<std::size_t>(k)] : 0.0f;
  cp.ipl1 = 1;
  cp.ipl2 = k;
  s.frontend.modify_menu_flags(kMenuFit2dChi, kPlotChiItem, MENU_ENABLED);
  cp.data_file_name = name;
  cs.last_read_complete = complete ? 1 : 0;
  // ChiVsD.dat takes its title from the last chi file read whole.
  if (complete) cs.chi_title = s.plot_titles.titles[1];
  return complete;
}

// The start of every read: the data kind is marked as not yet read (100.0) and imports read on
// unit 8. A read that opens no file gives the pattern its data kind back (end_unopened), so the
// pattern held is never taken for data of another kind.
float begin_read(Session& s) {
  const float code = s.detector_calibration.two_theta_code;
  s.detector_calibration.two_theta_code = 100.0f;
  s.io_units.dialogue_in_unit = kChiReadUnit;
  return code;
}

void end_unopened(Session& s, float code) { s.detector_calibration.two_theta_code = code; }

// Chooses a chi file; the name goes into chi_file_name and the first-file field. False when
// nothing was chosen, or when the picks of the pattern shown, which the chosen file replaces,
// could not be saved as the user asked (said).
bool choose_chi(Session& s) {
  std::string name = s.chi_settings.chi_file_name;
  if (!choose_chi_file(s, name) || name.empty()) return false;
  if (!peaks_saved_before_other_file(s)) return false;
  s.auto_fit_setup.filefirst = name;
  s.chi_settings.chi_file_name = name;
  return true;
}

}  // namespace

bool chi_angle_from_name(std::string_view name, float& angle) {
  const std::size_t start = component_start(name);
  const std::size_t dot = extension_dot(name);
  const std::size_t under = name.substr(0, dot).find_last_of('_');
  const std::size_t from = under == std::string_view::npos || under < start ? start : under + 1;
  // The whole number: an angle of three digits, or with a sign, keeps its decimals, and text
  // that holds more than one value ("112,5" with a decimal comma) is no angle.
  const std::string_view text = name.substr(from, dot - from);
  float v = 0.0f;
  std::string more;
  if (blank(text) || read_free(text, v, more) != iostat::end || !std::isfinite(v)) return false;
  angle = v;
  return true;
}

bool step_chi_file_name(Session& s, std::string& name) {
  return step_series_name(name, SeriesField::growing_number, s.data_file_state.step_dir == 1) ==
         SeriesStep::stepped;
}

void load_chi_file(Session& s, int& mode, int* passed_over) {
  const float code = begin_read(s);
  ChiSettings& cs = s.chi_settings;
  int columns = 2;
  ChiRule rule = ChiRule::forward;
  bool step_first = false;
  switch (mode) {
    case 2:
      if (!choose_chi(s)) {
        end_unopened(s, code);
        mode = 0;
        return;
      }
      break;
    case 3:
      step_first = true;
      rule = ChiRule::series;
      break;
    case 4:
      cs.chi_file_name = absolute_name(s.current_pattern.data_file_name);
      // The file named, not the series after it: one without data is passed over (said), as
      // one that does not open.
      if (chi_file_without_data(s, cs.chi_file_name, columns)) {
        say_passed_over(s, {{cs.chi_file_name, Member::no_data}});
        end_unopened(s, code);
        mode = 0;
        return;
      }
      break;
    default:
      columns = cs.three_column == 1 ? 3 : 2;
      rule = ChiRule::start;
      if (!choose_chi(s)) {
        end_unopened(s, code);
        mode = 0;
        return;
      }
      break;
  }
  if (!open_chi_series(s, step_first, columns, passed_over)) {
    end_unopened(s, code);
    mode = 0;
    return;
  }
  if (!read_open_chi_file(s, columns, rule)) mode = kChiReadShort;
}

void count_from_series_start(Session& s, const std::vector<std::string>& files,
                             const std::string& file) {
  ChiSettings& cs = s.chi_settings;
  std::string first = absolute_name(file);
  long none = 0;
  if (!series_distance(first, first, none)) return;  // no number to count by
  // Listed by name, x_10.chi comes before x_9.chi, and a file of another name may come first.
  for (const std::string& other : files) {
    const std::string name = absolute_name(other);
    long distance = 0;
    if (series_distance(first, name, distance) && distance < 0) first = name;
  }
  cs.current_chi_file = first;
  cs.current_chi_steps = 0;
}

void report_short_chi_file(Session& s, std::string_view name) {
  say_logged(s, "Chi file not read to its end, not fitted: " + std::string(name));
}

void read_chi_file(Session& s, bool) {
  int mode = 1;
  load_chi_file(s, mode);
}

void plot_chi(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  if (cp.npts < 1) {
    s.frontend.message_box("Varesko / Plotting", "There are no data to plot.", BoxButtons::ok,
                           BoxAnswer::ok);
    return;
  }
  for (;;) {
    s.peak_fit_options.npeaks = s.peak_fit_options.set_npeaks;
    const int n = std::min(cp.npts, static_cast<int>(kMaxPoints));
    cp.ipl1 = 1;
    cp.ipl2 = n;
    float top = 0.01f;
    for (int i = 1; i <= n; ++i) top = std::max(top, cp.y_values[static_cast<std::size_t>(i)]);
    cp.ymax = top;
    if (level_below(s, 3)) write_text(s, Rec().X(1).A("Yscale: ").F(top, 10, 0));

    int result = kPlotQuit;
    {
      FileItemsHeld held(s, 1, 5);
      plot_interactive(s, result);
    }
    if (result != kPlotNext && result != kPlotPrevious) break;

    // Picks not saved are saved first, or kept in a file of their own, as the user answers
    // (when they can be neither the same file is plotted again); the working peak file starts again. The next file
    // of the series replaces the pattern; when none opens, the plot goes on with this one.
    if (!peaks_saved_before_step(s)) continue;
    open_temp_pks(s);
    const float code = begin_read(s);
    // When no file follows within max_failed_opens names (said), the series stays at the file
    // it was at: the next n or N steps from it again, not from the last name tried.
    ChiSettings& cs = s.chi_settings;
    const std::string at = cs.chi_file_name;
    if (open_chi_series(s, true, 2)) {
      read_open_chi_file(s, 2, ChiRule::series);
    } else {
      end_unopened(s, code);
      cs.chi_file_name = at;
    }
    if (cp.npts < 1) break;
  }
}

namespace {

// The fields of "Fit2D/Chi Setup", in the order the OK reads them.
// The wavelength is shown from and read into `wave1` (the one the set-ups show, shown_wave1),
// which the OK stores with store_wave1.
std::vector<NumberField> chi_setup_fields(Session& s, float* wave1) {
  ChiSettings& cs = s.chi_settings;
  return {{1367, &cs.angle_width, 9, 5},      {1371, &cs.starting_angle, 9, 5},
          {1372, &cs.angle_from_name, 5},     {1370, &cs.chi_mode, 5},
          {1373, &cs.d_reject_percent, 9, 5}, {1375, &cs.angle_offset, 9, 5},
          {1395, &cs.offset_inc, 9, 5},       {1396, &cs.offset_count, 5},
          {1374, &cs.pause_if_rejected, 5},   {1368, &cs.files_per_run, 5},
          {1369, &cs.max_failed_opens, 5},    {1119, wave1, 9, 5},
          {1394, &cs.chi_header_lines, 5}};
}

// The chi file whose angle the set-up decides gets the angle the set-up gives now: a starting
// angle, width, offset or "Angle from filename" typed after it was read applies to it as to the
// files read after it (said where its angle changes). Where "Angle from filename" is switched on
// (it was `from_name_before`) for a file whose name gives no angle, the file keeps its angle,
// and that is said, as a read of it says it.
void take_setup_chi_angle(Session& s, int from_name_before) {
  ChiSettings& cs = s.chi_settings;
  float angle = 0.0f;
  if (cs.current_chi_file.empty()) return;
  if (!chi_angle_of_current_file(cs, angle)) {
    if (from_name_before == 1) return;
    say(s, Rec()
               .A("Error getting chi angle. ")
               .A(cs.current_chi_file)
               .A(" keeps")
               .F(cs.current_chi, 10, 4)
               .A(".")
               .str());
    return;
  }
  const float was = cs.current_chi;
  cs.current_chi_offset = cs.angle_offset;
  if (angle == was) return;
  cs.current_chi = angle;
  say(s, Rec()
             .A("Chi angle of ")
             .A(cs.current_chi_file)
             .A(" from Chi Setup:")
             .F(angle, 10, 4)
             .A(" (it was")
             .F(was, 10, 4)
             .A(").")
             .str());
}

}  // namespace

void chi_setup(Session& s, bool) {
  auto dialog = open_dialog(s, kChiSetupDialog, "IDD_Chi_Setup");
  if (!dialog) return;
  dialog->on(1, [&s](Dialog& d, int c) { chi_setup_ok(s, d, c); });
  dialog->on(4, dialog_cancel);
  dialog->on(2, dialog_cancel);  // the close box and Esc
  float wave1 = shown_wave1(s);
  for (const NumberField& f : chi_setup_fields(s, &wave1)) f.show(*dialog);
  dialog->run_modal();
}

void chi_setup_ok(Session& s, Dialog& dialog, int) {
  // In this order; the fields read before a bad one keep their new values. A field whose text
  // is the one shown keeps its setting.
  // The wavelength converts the two-theta data a waiting command may work on: it is stored
  // with store_wave1.
  float wave1 = shown_wave1(s);
  const int from_name_before = s.chi_settings.angle_from_name;
  for (const NumberField& f : chi_setup_fields(s, &wave1)) {
    if (f.read_changed(dialog)) continue;
    store_wave1(s, wave1);
    take_setup_chi_angle(s, from_name_before);
    if (level_below(s, 3)) say(s, "Text error: " + trimmed(dialog.text(f.control)));
    beep_bad_field(s);
    return;
  }
  store_wave1(s, wave1);
  take_setup_chi_angle(s, from_name_before);
  dialog.end(DIALOG_OK);
}

}  // namespace varesko
