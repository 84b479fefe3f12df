#include "core/multi_element_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_classes.h"
#include "core/current_detector.h"
#include "core/detector_sums.h"
#include "core/edf_files.h"
#include "core/file_choosers.h"
#include "core/file_series.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "core/title_dialogs.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kMaxRows = static_cast<int>(kMaxChannels);
constexpr int kMaxDet = static_cast<int>(kMaxDetectors);
constexpr std::size_t kTitleLength = PlotTitles::kTitleLength;
constexpr int kLongestDataDir = 105;           // last separator of an accepted name, at most

std::string trim_right(std::string_view s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string first(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, std::min(n, s.size())));
}

std::string padded(std::string_view s, std::size_t width) {
  std::string out = first(s, width);
  out.resize(width, ' ');
  return out;
}

// Position (from 1) of the last "/" or "\" of a name; 0 when there is none.
std::size_t last_separator(std::string_view name) {
  const std::size_t p = name.find_last_of("/\\");
  return p == std::string_view::npos ? 0 : p + 1;
}

// ---- reading messages

void report_eof(Session& s, int expected, int found, std::string_view file_name) {
  say_logged(s, "E-o-F while reading APS energy dispersive datafile.");
  write_text_logged(
      s, Rec().X(1).I(expected, 6).A(" Points expected.").I(found, 6).A(" Points found."));
  say_logged(s, std::string("Datafile: ") + std::string(file_name));
}

void report_bad_row(Session& s, int rows_read, std::string_view file_name) {
  write_text_logged(s, Rec()
                           .X(1)
                           .A("Error reading APS energy dispersive datafile.")
                           .I(rows_read, 6)
                           .A(" Points read."));
  say_logged(s, std::string("Datafile: ") + std::string(file_name));
}

// ---- keyword values

enum class Keyword {
  none,
  version,
  elements,
  date,
  channels,
  rois,
  real_time,
  live_time,
  cal_offset,
  cal_slope,
  cal_quad,
  two_theta,
  data
};

Keyword keyword_of(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, Keyword>, 12> kKeywords{{
      {"VERSION", Keyword::version},
      {"ELEMENTS", Keyword::elements},
      {"DATE", Keyword::date},
      {"CHANNELS", Keyword::channels},
      {"ROIS", Keyword::rois},
      {"REAL_TIME", Keyword::real_time},
      {"LIVE_TIME", Keyword::live_time},
      {"CAL_OFFSET", Keyword::cal_offset},
      {"CAL_SLOPE", Keyword::cal_slope},
      {"CAL_QUAD", Keyword::cal_quad},
      {"TWO_THETA", Keyword::two_theta},
      {"DATA", Keyword::data},
  }};
  for (const auto& [text, k] : kKeywords)
    if (key == text) return k;
  return Keyword::none;
}

// Reads entries 1..n of a detector table in free format: ok, end (fewer values: the rest keep
// their values) or bad_value.
int read_table(std::string_view value, OneBased<float, kMaxDetectors>& table, int n) {
  std::array<FreeTarget, kMaxDetectors> targets;
  for (int j = 1; j <= n; ++j) targets[j - 1] = &table[j];
  return FreeReader(std::span<const FreeTarget>(targets.data(), n)).feed(value);
}

// The calibration lines a data file gives, as read (after the swap), kept to be compared with
// the EDF values in use for the detectors whose lines the reader does not take.
struct FileCalibration {
  std::array<OneBased<float, kMaxDetectors>, 4> values{};  // c0, c1, c2, two-theta
  std::array<bool, 4> given{};
};

std::size_t calibration_index(Keyword k) {
  if (k == Keyword::cal_offset) return 0;
  if (k == Keyword::cal_slope) return 1;
  return k == Keyword::cal_quad ? 2 : 3;
}

// One calibration line (CAL_OFFSET, CAL_SLOPE, CAL_QUAD, TWO_THETA) taken into the records for
// the detectors from `first` on (those before keep the EDF values in use); every value read is
// kept in `file`. Returns false when the line fails the read; while EDF values are in use such
// a line is passed over, as the lines of the detectors the EDF file covers are. `swap_refused`
// is set once the file has been reported as too small for the swap.
bool take_calibration_line(Session& s, Keyword k, std::string_view key, std::string_view value,
                           bool& swap_refused, int first, FileCalibration& file) {
  auto& dc = s.detector_counts;
  auto& cal = s.detector_calibration;
  OneBased<float, kMaxDetectors>* table = nullptr;
  switch (k) {
    case Keyword::cal_offset:
      table = &dc.cal_offset_read;
      break;
    case Keyword::cal_slope:
      table = &dc.cal_slope_read;
      break;
    case Keyword::cal_quad:
      table = &dc.cal_quad_read;
      break;
    default:
      table = &dc.two_theta_read;
      break;
  }
  const int n = dc.ndet;
  OneBased<float, kMaxDetectors> read = *table;
  const int st = read_table(value, read, n);
  if (st > 0 || (st != iostat::ok && k == Keyword::two_theta)) return first > 1;
  OneBased<float, kMaxDetectors> taken = read;

  // The swap exchanges detectors 1..4 and 5..8: a file of fewer than 8 detectors has nothing
  // to put in place of its first ones, so its values are taken as they stand.
  constexpr int kSwapDetectors = 8;
  if (dc.swap_data == 1 && n < kSwapDetectors && !swap_refused && first <= n) {
    swap_refused = true;
    say_logged(s, "*** Warning: Swap flag set, but this file has only " + std::to_string(n) +
                      " detectors; its calibration is read without the swap.");
  }
  if (dc.swap_data == 1 && n >= kSwapDetectors) {
    // Detectors 1..4 and 5..8 exchanged; entries past the file's detectors stay.
    static constexpr std::array<int, kMaxDetectors> kSwap{5, 6, 7, 8, 1, 2, 3, 4, 9, 10, 11, 12};
    for (int j = 1; j <= n; ++j) taken[j] = read[kSwap[j - 1]];
    Rec r;
    r.A(key).A(":");
    for (int j = 1; j <= n; ++j) r.E(taken[j], 15, 7);
    auto& t = s.plot_titles;
    if (first == 1 && t.header_count >= 1 && t.header_count <= static_cast<int>(kHeaderRecords))
      t.header_records[t.header_count] = trim_right(r.str());
  }
  file.values[calibration_index(k)] = taken;
  file.given[calibration_index(k)] = true;
  for (int j = first; j <= n; ++j) (*table)[j] = taken[j];

  // Single-precision values widened to double: the calibration as the file gives it. The
  // current detector's copies follow when the rows are read.
  if (k == Keyword::two_theta) {
    for (int j = first; j <= n; ++j) {
      cal.tth_detector[j] = (*table)[j];
      s.energy_calibration_setup.fitted_two_theta[j] = (*table)[j];
    }
  } else {
    const std::size_t c = k == Keyword::cal_offset ? 0 : k == Keyword::cal_slope ? 1 : 2;
    for (int j = first; j <= n; ++j) cal.ecal[j][c] = static_cast<double>((*table)[j]);
  }
  return true;
}

// The first detector whose calibration the data file gives: 1, or while EDF values are in use
// the first one the EDF file does not cover (13 when it covers them all).
int first_detector_of_file(const Session& s) {
  const DetectorCalibration& cal = s.detector_calibration;
  if (cal.edf_in_use != 1) return 1;
  return cal.edf_detector_count > 0 ? cal.edf_detector_count + 1 : kMaxDet + 1;
}

// While EDF values are in use the calibration lines of the detectors the EDF file covers are
// not taken: a data file whose lines differ from the values in use (a file of another angle of
// the scan, say) is said, with the first difference, so that the EDF values are never applied
// to it unnoticed. Coefficients are compared at the precision the data file gives them.
void say_calibration_not_used(Session& s, const FileCalibration& file, std::string_view file_name) {
  const DetectorCalibration& cal = s.detector_calibration;
  const int covered = std::min(first_detector_of_file(s) - 1, s.detector_counts.ndet);
  static constexpr std::array<std::string_view, 4> kKeys{"CAL_OFFSET", "CAL_SLOPE", "CAL_QUAD",
                                                         "TWO_THETA"};
  int differing = 0;
  std::string first_difference;
  for (int j = 1; j <= covered; ++j) {
    const auto in_use = [&](std::size_t c) {
      return c == 3 ? cal.tth_detector[j] : static_cast<float>(cal.ecal[j][c]);
    };
    std::size_t c = 0;
    while (c < 4 && !(file.given[c] && file.values[c][j] != in_use(c))) ++c;
    if (c == 4) continue;
    if (++differing > 1) continue;
    const auto number = [c](float v) {
      std::string text = c == 3 ? Rec().F(v, 12, 5).str() : Rec().E(v, 15, 7).str();
      return text.substr(text.find_first_not_of(' '));
    };
    first_difference = "detector " + std::to_string(j) + ": " + std::string(kKeys[c]) + " " +
                       number(file.values[c][j]) + ", in use " + number(in_use(c));
  }
  if (differing == 0) return;
  say_logged(s, "*** Warning: the calibration of " + std::to_string(differing) +
                    (differing == 1 ? " detector" : " detectors") + " in datafile " +
                    std::string(file_name) + " differs from the EDF values in use (" +
                    first_difference + "); the EDF values of " +
                    trim_right(s.data_file_state.edf_name) + " are used.");
}

// ---- environment lines

void take_environment_line(Session& s, std::string_view line) {
  std::string value;
  const std::size_t q1 = line.find('"');
  const std::size_t q2 = line.rfind('"');
  if (q1 != std::string_view::npos && q2 > q1)
    value = std::string(line.substr(q1 + 1, q2 - q1 - 1));
  auto& titles = s.plot_titles.titles;
  auto has = [&](std::string_view text) { return line.find(text) != std::string_view::npos; };

  if (has("SampleName")) {
    titles[1] = trim_right(first(value, kTitleLength));
    return;
  }
  for (std::string_view c : {"Comment1", "Comment2", "Comment3", "Comment4", "Comment5"}) {
    if (has(c)) titles[2] = trim_right(first(trim_right(titles[2]) + " " + value, kTitleLength));
  }

  struct Entry {
    std::string_view name;
    int number;
  };
  static constexpr std::array<Entry, 4> kEntries{{{"Fluke1_Calc", 13},
                                                  {"QRM_furnace_calcs.G", 14},
                                                  {"QRM_tc1_calcs.I", 15},
                                                  {"QRM_furnace_calcs.D", 16}}};
  for (const Entry& e : kEntries) {
    if (!has(e.name)) continue;
    float v = 0.0f;
    const int st = read_free(value, v);
    if (st < 0) {
      say_logged(s, "Error or EOF reading an environment variable.");
    } else if (st > 0) {
      write_text_logged(s, Rec()
                               .X(1)
                               .A("Error reading environment data number ")
                               .I(e.number, 2)
                               .X(2)
                               .A(padded(e.name, 30)));
    } else {
      auto& cal = s.detector_calibration;
      switch (e.number) {
        case 13:
          cal.temperature = (v < 0.0f || v > 5000.0f) ? 0.0f : v;
          break;
        case 14:
          cal.oil_pressure = v;
          break;
        case 15:
          cal.temperature = (v < 0.0f || v > 5000.0f) ? -1.0f : v;
          break;
        default:
          cal.heater_power = v;
          break;
      }
    }
    break;  // only the first entry found in a line is read
  }
}

// ---- the counts

// Takes the rows read into the dataset: counts_last holds this file alone (nothing of an
// earlier file stays behind it), counts the same or, while adding, the running sum. The
// pattern takes their x values and, as ymax, the largest count of detector `shown` (1..12),
// whose counts show_detector then makes its intensities.
void commit_rows(Session& s, std::string_view file, const std::vector<float>& rows, int ndet,
                 int nrows, int shown) {
  auto& dc = s.detector_counts;
  auto& cp = s.current_pattern;
  for (auto& d : dc.counts_last) d.fill(0.0f);
  if (dc.add_data == 0) {
    for (auto& d : dc.counts) d.fill(0.0f);
    dc.reads_in_counts = 0;
    dc.files_in_counts.clear();
  }
  if (nrows > 0) {
    ++dc.reads_in_counts;
    dc.files_in_counts.emplace_back(file);
  }
  for (int k = 1; k <= nrows; ++k) {
    const float* row = &rows[static_cast<std::size_t>(k - 1) * ndet];
    for (int j = 1; j <= ndet; ++j) {
      dc.counts_last[j][k] = row[j - 1];
      dc.counts[j][k] = dc.add_data == 0 ? row[j - 1] : dc.counts[j][k] + row[j - 1];
    }
  }
  const int a = shown >= 1 && shown <= kMaxDet ? shown : 1;
  for (int k = 1; k <= nrows; ++k) {
    cp.ymax = std::max(cp.ymax, dc.counts[a][k]);
    cp.x_values[k] = static_cast<float>(k - 1);
    for (int j = 1; j <= ndet; ++j)
      dc.detector_max[j] = std::max(dc.detector_max[j], dc.counts[j][k]);
  }
  cp.npts = nrows;
  cp.ipl2 = nrows;
  cp.detector_data = 1;
  if (s.peak_fit_setup.sum_fast == 1) channel_sum(s);
}

// Reads `channels` data rows of `ndet` counts each into `rows` (row k at (k - 1) * ndet) and
// returns how many were read whole. `failure`: 0, -1 the file ended first, 1 a value that does
// not read. With `up_to_end` the end of the file between two rows ends the rows read.
int read_rows(const LineSource& next, std::vector<float>& rows, int ndet, int channels,
              bool up_to_end, int& failure) {
  std::array<FreeTarget, kMaxDetectors> targets;
  std::string line;
  failure = 0;
  int k = 1;
  for (; k <= channels; ++k) {
    float* row = &rows[static_cast<std::size_t>(k - 1) * ndet];
    for (int j = 0; j < ndet; ++j) targets[j] = &row[j];
    FreeReader reader(std::span<const FreeTarget>(targets.data(), ndet));
    int st = iostat::end;
    bool started = false;
    while (st == iostat::end) {
      const int rs = next(line);
      if (rs != iostat::ok) {
        st = rs < 0 ? iostat::end : iostat::bad_value;
        break;
      }
      if (line.find_first_not_of(" \t") != std::string::npos) started = true;
      st = reader.feed(line);
    }
    if (st < 0 && up_to_end && !started) break;
    if (st != iostat::ok) {
      failure = st < 0 ? -1 : 1;
      break;
    }
  }
  return k - 1;
}

// Whether the lines hold a row of counts that the parse would take: a DATA line, and after
// it a first row that reads whole, with the detectors and channels the header gives (an
// ELEMENTS or CHANNELS value that does not read, or a CHANNELS count of 0, gives none).
bool holds_rows(const LineSource& next) {
  int ndet = 1;
  int channels = kMaxRows;
  bool channels_given = false;
  std::string line;
  for (;;) {
    if (next(line) != iostat::ok) return false;  // no DATA line
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const Keyword k = keyword_of(trim_right(std::string_view(line).substr(0, colon)));
    const std::string_view value = std::string_view(line).substr(colon + 1);
    int n = 0;
    if (k == Keyword::elements) {
      if (read_free(value, n) != iostat::ok || n < 1) return false;
      ndet = std::min(n, kMaxDet);
    } else if (k == Keyword::channels) {
      if (read_free(value, n) != iostat::ok || n < 0) return false;
      channels = std::min(n, kMaxRows);
      channels_given = true;
    } else if (k == Keyword::data) {
      break;
    }
  }
  if (channels < 1) return false;
  std::vector<float> row(static_cast<std::size_t>(ndet), 0.0f);
  int failure = 0;
  return read_rows(next, row, ndet, 1, !channels_given, failure) == 1;
}

// A member of a series that is there to be opened (whether it holds data or not).
bool readable_member(const std::string& name) {
  return Units::exists(name) && std::ifstream(name).good();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool holds_multi_element_data(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) return false;
  bool first = true;
  return holds_rows([&in, &first](std::string& line) {
    if (!std::getline(in, line)) return iostat::end;
    if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return iostat::ok;
  });
}

Member series_member(const std::string& file_name) {
  if (!readable_member(file_name)) return Member::no_file;
  return holds_multi_element_data(file_name) ? Member::readable : Member::no_data;
}

LineSource text_lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return [text, pos = std::size_t{0}](std::string& line) mutable {
    if (pos >= text.size()) {
      line.clear();
      return iostat::end;
    }
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    line.assign(text.substr(pos, nl - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = nl + 1;
    return iostat::ok;
  };
}

int read_multi_element_data(Session& s, const LineSource& next, std::string_view file_name) {
  auto& cp = s.current_pattern;
  auto& dc = s.detector_counts;
  auto& cal = s.detector_calibration;
  auto& pt = s.plot_titles;

  pt.header_count = 0;
  pt.titles[1].clear();
  pt.titles[2].clear();
  // The name line holds this file's name only, from the first line read on.
  set_name_line(s, "", NameKind::sample, file_name);
  dc.ndet = 1;
  if (dc.cur_det == 0) dc.cur_det = 1;

  // The rows this file announces: none until its CHANNELS line is read.
  int channels = 0;
  bool channels_given = false;
  auto fail_before_data = [&]() {
    report_eof(s, channels, 0, file_name);
    commit_rows(s, file_name, {}, dc.ndet, 0, 1);
    // The lines read may have changed the current detector's record.
    refresh_current_detector(s);
    return kReadFailed;
  };

  std::string line;
  bool swap_refused = false;
  FileCalibration file_calibration;
  for (;;) {
    if (next(line) != iostat::ok) return fail_before_data();
    ++pt.header_count;
    if (pt.header_count <= static_cast<int>(kHeaderRecords))
      pt.header_records[pt.header_count] = trim_right(line);  // whole: values past 170 too

    const std::size_t colon = line.find(':');
    const Keyword k = colon == std::string::npos
                          ? Keyword::none
                          : keyword_of(trim_right(std::string_view(line).substr(0, colon)));
    const std::string_view value =
        colon == std::string::npos ? std::string_view() : std::string_view(line).substr(colon + 1);

    switch (k) {
      case Keyword::version:
      case Keyword::date:
      case Keyword::rois:
      case Keyword::live_time:
        break;
      case Keyword::elements: {
        int n = 0;
        if (read_free(value, n) != iostat::ok || n < 1) return fail_before_data();
        if (level_below(s, 2)) write_text(s, free_line("Number of detectors:   ", n));
        if (n > kMaxDet) {
          // The detectors past 12 are left unread: said at every message level.
          write_text(s, free_line("Too many detectors for MultiElement dataset"));
          write_text(s, free_line("Number of Detectors set to 12"));
          n = kMaxDet;
        }
        dc.ndet = n;
        if (s.auto_fit_setup.auto_mode == 0)
          for (int j = n + 1; j <= kMaxDet; ++j) s.peak_fit_setup.detector_selection[j] = 0;
        break;
      }
      case Keyword::channels: {
        int n = 0;
        if (read_free(value, n) != iostat::ok || n < 0) return fail_before_data();
        if (level_below(s, 2)) write_text(s, free_line("Number of data points: ", n));
        if (n > kMaxRows) {
          // The count tables hold 4096 channels: the rows past them are left unread (said at
          // every message level).
          write_text(s, free_line("Too many data points for MultiElement dataset"));
          write_text(s, free_line("Number of Points set to 4096"));
          n = kMaxRows;
        }
        channels = n;
        channels_given = true;
        break;
      }
      case Keyword::real_time: {
        OneBased<float, kMaxDetectors> real_time{};
        if (read_table(value, real_time, dc.ndet) > 0) return fail_before_data();
        break;
      }
      case Keyword::cal_offset:
      case Keyword::cal_slope:
      case Keyword::cal_quad:
      case Keyword::two_theta: {
        const int first = first_detector_of_file(s);
        if (!take_calibration_line(s, k, trim_right(std::string_view(line).substr(0, colon)),
                                   value, swap_refused, first, file_calibration))
          return fail_before_data();
        break;
      }
      case Keyword::data:
        break;
      case Keyword::none:
        take_environment_line(s, line);
        break;
    }
    if (k == Keyword::data) break;
  }

  if (!channels_given) {
    // No count to trust (that of the file read before is another file's): the rows are read
    // up to the end of the file.
    say_logged(s, "*** Warning: No CHANNELS record in datafile " + std::string(file_name) +
                      ": its rows are read up to the end of the file (at most " +
                      std::to_string(kMaxRows) + ").");
    channels = kMaxRows;
  }
  const int ndet = dc.ndet;
  if (cal.edf_in_use == 1) {
    if (s.co57_tweak_setup.calibration_tweaked == 1) edf_reset(s);
    if (cal.edf_detector_count > 0 && ndet > cal.edf_detector_count) {
      // The file's own calibration lines give those detectors theirs.
      say_logged(s, "*** Warning: the EDF file " + s.data_file_state.edf_name + " covers " +
                        std::to_string(cal.edf_detector_count) + " detectors; detectors " +
                        std::to_string(cal.edf_detector_count + 1) + " to " +
                        std::to_string(ndet) +
                        " of this file have no EDF calibration and keep the data file's.");
    }
    say_calibration_not_used(s, file_calibration, file_name);
  } else {
    for (int j = 1; j <= ndet; ++j) cal.ecal[j][3] = 0.0;
  }

  int jdetect = s.data_file_state.jdetect;
  if (jdetect < 0 || jdetect > ndet) {
    // The previous file's counts of that detector would otherwise be shown as this file's.
    write_text_logged(s, Rec()
                             .X(1)
                             .A("*** Warning: Detector ")
                             .I(jdetect, 2)
                             .A(" is not in this file; switching to detector 1."));
    jdetect = 1;
  }
  if (level_below(s, 3)) write_text(s, free_line("Detector: ", jdetect));

  cp.ymax = 0.0f;
  for (int j = 1; j <= ndet; ++j) dc.detector_max[j] = 0.0f;
  cp.ipl1 = 1;
  cp.ipl2 = channels;
  for (int k = 1; k <= channels; ++k) {
    dc.sum_fast_counts[k] = 0.0f;
    dc.sum_slow_counts[k] = 0.0f;
  }

  // The rows go to a scratch table first: the dataset receives only what this file holds.
  std::vector<float> rows(static_cast<std::size_t>(channels) * ndet, 0.0f);
  int failure = 0;  // 0 none, -1 end of file, 1 a value that does not read
  const int rows_read = read_rows(next, rows, ndet, channels, !channels_given, failure);
  commit_rows(s, file_name, rows, ndet, rows_read, jdetect);
  // The pattern holds the active detector's counts, also when the file was cut short: the
  // current calibration is that detector's too.
  show_detector(s, jdetect);
  if (failure < 0) {
    // Without a count, the row begun was the one expected last.
    report_eof(s, channels_given ? channels : rows_read + 1, rows_read, file_name);
    return kReadFailed;
  }
  if (failure > 0) {
    report_bad_row(s, rows_read, file_name);
    return kReadFailed;
  }

  if (s.peak_fit_setup.sum_fast != 1 && s.peak_fit_setup.sum_slow == 1) energy_aligned_sum(s);
  return kReadComplete;
}

// ---------------------------------------------------------------------------------------------

namespace {

// A file that does not open is said at every message level (the caller goes on without it);
// a cancelled choice, which leaves no name, only below level 3.
int open_failure(Session& s, std::string_view name) {
  if (!name.empty() || level_below(s, 3)) {
    write_text_logged(s, "");
    say_logged(s, "Error opening APS datafile: " + std::string(name));
  }
  return kReadOpenFailed;
}

}  // namespace

std::string name_counts_as_sum(Session& s) {
  const DetectorCounts& dc = s.detector_counts;
  if (dc.reads_in_counts < 2) return {};
  DataFileState& df = s.data_file_state;
  const SumName sum = sum_name(s, df.name_line, dc.reads_in_counts, dc.files_in_counts);
  set_name_line(s, sum.name, df.name_line_is_file_name ? NameKind::file : NameKind::sample,
                df.name_source);
  df.name_owner = sum.owner;
  return sum.taken;
}

namespace {

// A read that added its counts onto those of earlier reads (the read flag "add data") shows a
// sum: said at every level, and its outputs are named as the sum. The reads of
// "Read/Add Files and Save " are summed on purpose and named by that command.
void said_as_sum(Session& s, std::string_view file, int reads_before) {
  const DetectorCounts& dc = s.detector_counts;
  if (dc.summing_set || dc.add_data != 1 || dc.reads_in_counts <= reads_before ||
      dc.reads_in_counts < 2)
    return;
  const std::string taken = name_counts_as_sum(s);
  say_logged(s, "*** Read flag \"add data\" is set: the counts of " + std::string(file) +
                    " are added onto the counts in memory, a sum of " +
                    std::to_string(dc.reads_in_counts) + " reads named " +
                    s.data_file_state.name_line +
                    (taken.empty() ? "." : " (outputs of another sum are named " + taken + ")."));
}

}  // namespace

int RDAPS(Session& s, ReadMode mode) {
  std::string& name = s.current_pattern.data_file_name;
  const int unit = s.data_file_state.data_unit;
  s.plot_titles.header_count = 0;
  const int reads_before = s.detector_counts.reads_in_counts;
  std::string stepped_from;  // the name a series step started from

  for (;;) {
    switch (mode) {
      case ReadMode::given_name:
        break;
      case ReadMode::choose:
        if (s.data_file_state.file_type == 1) {
          choose_aps_file(s, name);
        } else if (s.data_file_state.file_type == 2) {
          choose_med_file(s, name);
        }
        break;
      case ReadMode::step:
        if (name.size() < 5) return open_failure(s, name);
        stepped_from = name;
        // The end of the series has been reported; the current file stays.
        if (step_file_name(s, name) != SeriesStep::stepped) {
          say_series_of_other_file_type(s, stepped_from, readable_member);
          return kReadOpenFailed;
        }
        // A member that is there but holds no data is passed over as one that is not there,
        // before anything of the data in memory is replaced by its nothing.
        if (series_member(absolute_name(name)) == Member::no_data) {
          name = absolute_name(name);
          say_passed_over(s, {{name, Member::no_data}});
          return kReadOpenFailed;
        }
        break;
    }
    // From here on the name names this file whatever the current directory becomes.
    name = absolute_name(name);
    // The file about to be read (a cancelled choice leaves no name to show).
    if (level_below(s, 3) && !name.empty()) say(s, "Processing File: " + first(name, 50));
    if (level_below(s, 2)) {
      write_text(s, " " + std::string(98, '-'));
      say_logged(s, "Datafile: " + name);
    }
    warn_blanks_in_name(s, name);
    if (s.units.open(unit, name, {.status = OpenStatus::old}) != iostat::ok) {
      const int failed = open_failure(s, name);
      if (mode == ReadMode::step) say_series_of_other_file_type(s, stepped_from, readable_member);
      return failed;
    }
    s.file_paths.data_dir_len = data_dir_length(name);
    // The folder of a file the user chooses must be short enough: the chooser is shown again.
    // A name handed over (a list file's, a series step's, the directory run's) is read
    // wherever its folder lies: such names were taken relative to the current directory, where
    // the folder did not count, and an absolute name does not make the folder any longer.
    if (mode == ReadMode::choose && data_path_too_long(s, name)) {
      s.units.close(unit);
      continue;
    }
    break;
  }

  auto& fp = s.file_paths;
  fp.alt_path_set = 1;
  fp.data_dir = fp.output_directory_mode == 1
                    ? fp.alt_path
                    : name.substr(0, static_cast<std::size_t>(fp.data_dir_len));
  if (level_below(s, 2)) {
    write_text_logged(
        s, Rec().X(1).A("Path to data file: ").A(padded(fp.data_dir, FilePaths::kDataDirLength)));
  }

  const LineSource from_unit = [&s, unit](std::string& line) { return s.units.read(unit, line); };
  const int result = read_multi_element_data(s, from_unit, name);
  s.units.close(unit);
  // A value kept for the file this one replaced (typed while a command waits) is dropped now.
  drop_outdated_kept(s);
  if (result != kReadComplete) {
    // The output names still come from this file: its stem.
    set_name_line(s, header_file_name(name, s.data_file_state.file_type).stem, NameKind::sample,
                  name);
    said_as_sum(s, name, reads_before);
    return result;
  }

  read_header_file(s, name);
  said_as_sum(s, name, reads_before);
  complete_titles(s);
  return kReadComplete;
}

int read_in_place_of_shown(Session& s, ReadMode mode) {
  std::string& name = s.current_pattern.data_file_name;
  const std::string shown = name;
  const int read = RDAPS(s, mode);
  if (read == kReadOpenFailed) name = shown;
  return read;
}

int read_series_member(Session& s) {
  std::string& name = s.current_pattern.data_file_name;
  if (name.size() < 5) return open_failure(s, name);
  const std::string shown = name;
  const SeriesSearch found = search_series(
      s, shown, series_field(s), kSeriesSearchLimit,
      std::function<Member(const std::string&)>(series_member));
  say_series_search(s, shown, found, kSeriesSearchLimit);
  if (!found.found) {
    say_series_of_other_file_type(s, shown, readable_member);
    return kReadOpenFailed;
  }
  name = found.name;
  const int read = RDAPS(s, ReadMode::given_name);
  if (read == kReadOpenFailed) name = shown;
  return read;
}

void RDAPS(Session& s, int& given, int flags) {
  const ReadMode mode = given != 0         ? ReadMode::given_name
                        : (flags & 1) != 0 ? ReadMode::choose
                                           : ReadMode::step;
  if (RDAPS(s, mode) == kReadOpenFailed) given = -1;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The extension of NSLS names, which every file of the type has (a name ending in "." has
// none either way).
bool is_med_extension(std::string_view ext) {
  return ext.empty() ||
         (ext.size() == 3 && std::tolower(static_cast<unsigned char>(ext[0])) == 'm' &&
          std::tolower(static_cast<unsigned char>(ext[1])) == 'e' &&
          std::tolower(static_cast<unsigned char>(ext[2])) == 'd');
}

}  // namespace

HeaderFileName header_file_name(std::string_view data_file_name, int file_type) {
  HeaderFileName h;
  const std::size_t sep = last_separator(data_file_name);
  const std::string_view dir = data_file_name.substr(0, sep);
  const std::string_view comp = data_file_name.substr(sep);
  const std::size_t dot = comp.rfind('.');
  if (dot == std::string_view::npos) {
    // No extension: the whole name, so that names differing anywhere name different files.
    h.nonstandard = true;
    h.stem = std::string(comp);
    h.header_stem = h.stem;
    return h;
  }
  h.stem = std::string(comp.substr(0, dot));
  h.nonstandard = h.stem.size() < 5;
  // The number of an APS name is its extension; a name numbered so read as another type keeps
  // its number too (T0345.001 and T0345.002 are two files), and does not fit that type.
  const std::string_view ext = comp.substr(dot + 1);
  const bool numbered = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (file_type != 1 && numbered) h.nonstandard = true;
  const bool joined = file_type == 1 || numbered;
  if (joined) h.stem += "_" + std::string(ext);
  h.path = std::string(dir) + h.stem + ".hdr";
  h.header_stem = h.stem;
  // Every other extension but the type's own (run0012.med) tells the file from the others of
  // its stem (a collection again, x.048_2; x.mca beside x.med): its outputs keep it, whichever
  // header file it has. The name line carries no extension, so a peak file written for one of
  // them in an earlier session could not be told from the other's.
  if (!joined && !is_med_extension(ext)) h.stem += "_" + std::string(ext);
  return h;
}

namespace {

// The header file gives one two-theta for its data file: detector 1's, whichever detector is
// shown. It replaces the angle the data file gives detector 1; while EDF values are in use for
// detector 1 the EDF file's angle stays, and a header angle that differs from it is said.
void take_header_two_theta(Session& s, float tth, const std::string& header_path) {
  DetectorCalibration& cal = s.detector_calibration;
  if (first_detector_of_file(s) > 1) {
    if (tth != cal.tth_detector[1] && level_below(s, 3)) {
      const auto degrees = [](float v) {
        std::string text = Rec().F(v, 12, 5).str();
        return text.substr(text.find_first_not_of(' '));
      };
      say_logged(s, "*** The two-theta " + degrees(tth) + " of header file " + header_path +
                        " is not used: detector 1 keeps the two-theta of the EDF file in use, " +
                        degrees(cal.tth_detector[1]) + ".");
    }
    return;
  }
  cal.tth_detector[1] = tth;
  refresh_current_detector(s);
}

}  // namespace

void read_header_file(Session& s, std::string_view data_file_name) {
  const HeaderFileName h = header_file_name(data_file_name, s.data_file_state.file_type);
  if (h.nonstandard && level_below(s, 3)) write_text(s, free_line("***  Non-standard filename."));
  // The stem names the data unless the header file gives a sample name.
  set_name_line(s, h.stem, NameKind::sample, data_file_name);
  if (h.path.empty()) return;
  const int unit = s.data_file_state.data_unit;
  if (s.units.open(unit, h.path, {.status = OpenStatus::old}) != iostat::ok) return;
  std::string line;
  bool ok = true;
  for (int r = 1; r <= 9 && ok; ++r) {
    if (s.units.read(unit, line) != iostat::ok) {
      ok = false;
      break;
    }
    switch (r) {
      case 1: {
        // The whole sample name: names that agree in their first characters still name
        // different files. The files of one sample are told apart by their stems.
        std::string name = line;
        std::replace(name.begin(), name.end(), '\0', ' ');
        if (name.find_first_not_of(' ') != std::string::npos)
          set_name_line(s, sample_name_of_file(name, h.stem), NameKind::sample, data_file_name);
        break;
      }
      case 3:
        s.plot_titles.titles[1] = trim_right(first(line, kTitleLength));
        break;
      case 4:
        s.plot_titles.titles[2] = trim_right(first(line, kTitleLength));
        break;
      case 9: {
        // Columns 25 to 33; a blank field gives no two-theta (not 0), and one that holds more
        // than one number does not read.
        const std::string field = line.size() > 24 ? line.substr(24, 9) : std::string();
        float tth = 0.0f;
        if (field.find_first_not_of(' ') == std::string::npos) {
          say_logged(s, "*** Warning: No two-theta in columns 25 to 33 of header file " +
                            h.path + "; the current two-theta is kept.");
        } else if (Fields(field).strict().F(9, 5, tth).status() != iostat::ok) {
          ok = false;
        } else {
          take_header_two_theta(s, tth, h.path);
        }
        break;
      }
      default:
        break;
    }
  }
  if (!ok) say_logged(s, "Error or end-of-file while reading header file.");
  s.units.close(unit);
}

}  // namespace varesko
