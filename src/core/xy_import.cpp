#include "core/xy_import.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "core/current_detector.h"
#include "core/file_choosers.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr std::size_t kRecordLength = XyImportState::kRecordLength;  // 80 characters
constexpr float kSmallestX = 0.001f;  // x below this with y = 0 is a header record
constexpr float kLargestX = 179.0f;   // degrees: x above this is a header record
constexpr float kWeakData = 200.0f;   // data whose top is at most this are scaled up
constexpr float kScaledTop = 20000.0f;

constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

std::size_t index(int i) { return static_cast<std::size_t>(i); }

std::string trimmed_right(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The values of one record read in free format: ok only when every value was given (a "/" or
// a null value leaves one unset, and a record of fewer values does not read).
bool read_values(std::string_view record, int columns, float& x, float& y, float& e) {
  x = y = e = kUnset;
  const int st = columns == 3 ? read_free(record, x, y, e) : read_free(record, x, y);
  return st == iostat::ok && !std::isnan(x) && !std::isnan(y) && (columns != 3 || !std::isnan(e));
}

// A data record of the header area: two numbers (three with esds), x within 0..179, and not
// the x = 0, y = 0 of a header line holding zeros.
bool is_first_data_record(std::string_view record, int columns, float& x, float& y, float& e) {
  if (!read_values(record, columns, x, y, e)) return false;
  if (x < 0.0f || x > kLargestX) return false;
  return !(x < kSmallestX && y == 0.0f);
}

// A data record after the first: free format, else fixed fields F10.0, F8.0 (, F8.0) for
// numbers that touch (`fixed` says which). Each field must then hold one number: "10 20" is no
// x of 1020, and a missing value is no 0.
bool read_data_record(std::string_view record, int columns, float& x, float& y, float& e,
                      bool& fixed) {
  fixed = false;
  if (read_values(record, columns, x, y, e)) return true;
  fixed = true;
  x = y = e = 0.0f;
  Fields f{std::string(record)};
  f.strict().F(10, 0, x).F(8, 0, y);
  if (columns == 3) f.F(8, 0, e);
  return f.status() == iostat::ok;
}

// The values of a record in free format: items separated by blanks or commas, up to a "/".
int free_value_count(std::string_view record) {
  int count = 0;
  bool in_value = false;
  for (const char c : record) {
    if (c == '/') break;
    if (c == ' ' || c == '\t' || c == ',') {
      in_value = false;
    } else if (!in_value) {
      in_value = true;
      ++count;
    }
  }
  return count;
}

// The values a data record read in free format holds: a decimal comma separates values,
// "10,5 200,3" holds four. A record read from fixed fields holds those.
int values_in_record(std::string_view record, int columns, bool fixed) {
  return fixed ? columns : free_value_count(record);
}

}  // namespace

void write_import_summary(Session& s, int headers, int points, float first_x, float last_x) {
  const CurrentPattern& cp = s.current_pattern;
  write_text(s, Rec().X(1).I(headers, 5).A(" header records."));
  write_text(s, Rec().X(1).I(points, 5).A(" data records."));
  write_text(s, Rec()
                    .X(1)
                    .A("Yscale: ")
                    .F(cp.ymin, 10, 2)
                    .F(cp.ymax, 10, 2)
                    .X(3)
                    .A("X range: ")
                    .F(first_x, 10, 3)
                    .F(last_x, 10, 3));
}

int read_xy_data(Session& s, const LineSource& next, std::string_view file_name) {
  CurrentPattern& cp = s.current_pattern;
  XyImportState& xy = s.xy_import_state;
  PlotTitles& pt = s.plot_titles;
  const int columns = cp.column_count == 3 ? 3 : 2;

  // Header records, up to the first data record.
  int headers = 0;
  float x = 0.0f, y = 0.0f, e = 0.0f;
  std::string record;
  bool have_data = false;
  while (next(record) == iostat::ok) {
    if (is_first_data_record(record, columns, x, y, e)) {
      have_data = true;
      break;
    }
    ++headers;
    xy.header_record = trimmed_right(std::string_view(record).substr(0, kRecordLength));
    if (headers <= static_cast<int>(kTitleLines)) {
      pt.titles[index(headers)] = xy.header_record;
      std::string shown = xy.header_record;
      shown.resize(kRecordLength, ' ');
      write_text(s, Rec().X(1).A(shown));
    }
  }

  // The title rule: a file without header records is titled by its directory and name; one
  // header record leaves the second title blank.
  if (have_data && headers == 0) {
    std::string title =
        trimmed_right(s.file_paths.data_dir) + " " + trimmed_right(std::string(file_name)) + " ";
    pt.titles[1] = trimmed_right(std::string_view(title).substr(0, PlotTitles::kTitleLength));
    pt.titles[2].clear();
  } else if (have_data && headers == 1) {
    pt.titles[2].clear();
  }

  // Data records, kept apart until the file has been read: a file refused leaves the pattern
  // shown as it was. The top of the plot (ymax) is at least its value on entry (1.0 from the
  // command); the data's own largest intensity is kept apart, so that a shift lifts that and
  // not the floor.
  const float ymax_floor = cp.ymax;
  float ymax = ymax_floor;
  float largest = -std::numeric_limits<float>::infinity();
  std::vector<float> xs{0.0f}, yv{0.0f}, es{0.0f};  // 1-based
  int n = 0;
  float smallest = 0.0f;
  bool complete = true;  // the file was read to its end
  bool fixed = false;    // the record was read from fixed fields
  bool esds_cut = false;
  int line_number = headers + 1;
  while (have_data) {
    // More values than the columns asked for: a file of other columns, or decimal commas
    // (which make x the whole part and y the decimals). Nothing of it is taken.
    if (const int values = values_in_record(record, columns, fixed); values > columns) {
      say_logged(s, "*** Line " + std::to_string(line_number) + " of XY file " +
                        std::string(file_name) + " holds " + std::to_string(values) +
                        " values, more than the " + std::to_string(columns) +
                        " columns asked for (decimal commas?): nothing imported.");
      return kXyTooManyValues;
    }
    if (n == static_cast<int>(kMaxPoints)) {
      write_text(s, Rec().X(1).A("Too many data points.").X(1).I(n + 1, 5).A(" Points read."));
      complete = false;
      break;
    }
    ++n;
    xy.record_values = {0.0f, x, y, e};
    xs.push_back(x);
    yv.push_back(y);
    if (columns == 3) {
      if (n <= static_cast<int>(kMaxEsdPoints)) {
        es.push_back(e);
      } else if (!esds_cut) {
        esds_cut = true;
        say(s, "Only the esds of the first 4096 points are kept.");
      }
    }
    ymax = std::max(ymax, y);
    largest = std::max(largest, y);
    smallest = std::min(smallest, y);

    // The next record that is not blank (free-format reads pass over blank lines).
    bool more = false;
    while (next(record) == iostat::ok) {
      ++line_number;
      if (!blank(record)) {
        more = true;
        break;
      }
    }
    if (!more) break;
    if (n < static_cast<int>(kMaxPoints) && !read_data_record(record, columns, x, y, e, fixed)) {
      write_text(s, Rec().X(1).A("error reading file at data record ").I(n, 5));
      complete = false;
      break;
    }
  }

  if (complete) {
    if (smallest < 0.0f) {
      if (level_below(s, 3)) write_text(s, free_line("Largest negative intensity: ", smallest));
      const float lift = std::abs(smallest);
      for (int i = 1; i <= n; ++i) yv[index(i)] = yv[index(i)] + lift;
      ymax = std::max(ymax_floor, largest + lift);
      cp.ymin = 0.0f;
    }
    if (ymax <= kWeakData) {
      const float h = kScaledTop / ymax;
      for (int i = 1; i <= n; ++i) yv[index(i)] = yv[index(i)] * h;
      ymax = kScaledTop;
      if (level_below(s, 2)) write_text(s, free_line("Data scaled up. Scale = ", h));
    }
    cp.ymax = ymax;
    s.plot_settings.overlay_ref_intensity = cp.ymax;
    write_import_summary(s, headers, n, n > 0 ? xs[1] : 0.0f, n > 0 ? xs[index(n)] : 0.0f);
  } else {
    cp.ymax = ymax;
  }
  for (int i = 1; i <= n; ++i) {
    cp.x_values[index(i)] = xs[index(i)];
    cp.y_values[index(i)] = yv[index(i)];
    if (i < static_cast<int>(es.size())) cp.esd_values[index(i)] = es[index(i)];
  }

  if (n == 0) return 0;
  cp.npts = n;
  cp.detector_data = 0;
  use_pattern_without_detectors(s, 151.0f);
  cp.pltbeg = cp.x_values[1];
  cp.pltend = cp.x_values[index(n)];
  s.waveform_buffers.data_x_first = cp.pltbeg;
  s.waveform_buffers.data_x_last = cp.pltend;
  if (level_below(s, 3)) {
    const std::string line = free_line("pltbeg,pltend", cp.pltbeg, cp.pltend);
    write_text(s, line);
    write_text(s, line);
  }
  cp.ipl1 = 1;
  cp.ipl2 = n;
  return n;
}

void import_xy(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  s.io_units.dialogue_in_unit = kXyUnit;
  const int column_count_before = cp.column_count;
  // The pattern shown keeps its columns until a file is read in its place.
  int columns = 2;
  if (s.frontend.message_box("Varesko / Import XY", "Does the data file inlcude esds?",
                             BoxButtons::yes_no, BoxAnswer::no) == BoxAnswer::yes) {
    columns = 3;
  }

  // A cancelled choice ends the import: the pattern on screen stays.
  std::string& name = s.xy_import_state.import_file_name;
  if (!choose_udat_file(s, name)) return;
  if (s.units.open(kXyUnit, name, {.status = OpenStatus::old}) != iostat::ok) {
    say(s, "Error opening XY file: " + name);
    return;
  }
  // The picks of the pattern shown are saved, or kept in a file of their own, as the user
  // answers, before another file's pattern replaces it.
  if (!peaks_saved_before_other_file(s)) {
    s.units.close(kXyUnit);
    return;
  }
  cp.column_count = columns;

  // A file that gives no data record changes nothing: the pattern shown keeps its names,
  // titles, scale and working peak file.
  const DataFileState names_before = s.data_file_state;
  const FilePaths paths_before = s.file_paths;
  const PlotTitles titles_before = s.plot_titles;
  const PlotSettings settings_before = s.plot_settings;
  const std::string header_before = s.xy_import_state.header_record;
  const float ymin_before = cp.ymin;
  const float ymax_before = cp.ymax;

  // Names: the file name without its directory labels the plot and names the peak files.
  const std::size_t slash = name.find_last_of("/\\");
  const std::string short_name = slash == std::string::npos ? name : name.substr(slash + 1);
  s.plot_settings.label_buf = short_name;
  set_name_line(s, short_name, NameKind::file, name);
  take_data_folder(s, name);
  cp.ymax = 1.0f;

  const LineSource from_unit = [&s](std::string& line) { return s.units.read(kXyUnit, line); };
  const int n = read_xy_data(s, from_unit, short_name);
  s.units.close(kXyUnit);
  if (n <= 0) {
    s.data_file_state = names_before;
    s.file_paths = paths_before;
    s.plot_titles = titles_before;
    s.plot_settings = settings_before;
    s.xy_import_state.header_record = header_before;
    cp.ymin = ymin_before;
    cp.ymax = ymax_before;
    cp.column_count = column_count_before;
    if (n == 0) say_logged(s, "No data record in XY file: " + name + "; nothing imported.");
    return;
  }
  // The working peak file is started once the titles of this file are known: its header
  // carries them.
  open_temp_pks(s);
}

}  // namespace varesko
