// The ultrasonic waveform import ("Import Ultrasonics raw data"), its re-read for the series
// steps of the waveform plot, and "Read", which takes the current pattern into the waveform
// buffer.

#include "tools/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/current_detector.h"
#include "core/file_choosers.h"
#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "core/xy_import.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kReadItem = 2;
constexpr int kPlotWaveformItem = 3;
constexpr std::size_t kHeaderTextLength = 80;  // of a header record, the part looked at

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string trimmed_right(std::string_view text) {
  const std::size_t e = text.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

// A waveform file as read, before anything of the session changes.
struct WaveformFile {
  int headers = 0;  // records before the first data record (all records when there is none)
  // The header values the file gives.
  std::optional<float> htime;
  std::optional<float> hpoints;
  std::optional<float> freq;
  std::vector<float> t;  // the times of the data records (first column), point 1 first
  std::vector<float> y;  // the amplitudes of the data records, point 1 first
  enum class End { file, bad_record, too_many } end = End::file;
};

// A header record "key: value": the value of the key Htime, Hpoints or Freq is the first number
// after the ":". A key is recognised as written (case and leading blanks matter; blanks before
// the ":" do not); a value that does not read is not taken.
void take_header_record(WaveformFile& f, const std::string& record) {
  const std::string text = record.substr(0, kHeaderTextLength);
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  const std::string key = trimmed_right(text.substr(0, colon));
  std::optional<float>* target = key == "Htime"     ? &f.htime
                                 : key == "Hpoints" ? &f.hpoints
                                 : key == "Freq"    ? &f.freq
                                                    : nullptr;
  if (target == nullptr) return;
  float v = 0.0f;
  if (read_free(text.substr(colon + 1), v) == iostat::ok) *target = v;
}

// A data record: two numbers in free format, or in the fixed columns 1-10 and 11-18 for
// numbers that touch. Each field must then hold one number: a blank field is no 0, and "1 2"
// is no 12.
bool data_record(const std::string& record, float& time, float& amplitude) {
  float t = 0.0f;
  float a = 0.0f;
  if (read_free(record, t, a) != iostat::ok &&
      Fields(record).strict().F(10, 0, t).F(8, 0, a).status() != iostat::ok) {
    return false;
  }
  time = t;
  amplitude = a;
  return true;
}

// A record the start of the data does not count as a data record: two numbers, a time below
// 0.001 and an amplitude of 0. Its time, or nothing for any other record.
std::optional<float> zero_sample_time(const std::string& record) {
  float t = 0.0f;
  float a = 0.0f;
  if (read_free(record, t, a) != iostat::ok || !(t >= 0.0f && t < 0.001f) || a != 0.0f) {
    return std::nullopt;
  }
  return t;
}

// Records of amplitude 0 just before the first data record are samples of the waveform when
// there are two or more of them, their times go on evenly, step by step, into the times of the
// data (a record that starts quietly: times in seconds are all below 0.001), and the file's
// count of samples has room for them (its Hpoints, where it gives one, holds them with the data
// records). A single "0 0" record is a header record, whatever Hpoints says. They are put
// before the data, as far as the capacity of the pattern holds them.
void take_leading_zero_samples(WaveformFile& f, const std::vector<float>& zero_times) {
  const std::size_t m = zero_times.size();
  if (m < 2 || f.t.size() < 2) return;
  if (f.hpoints && static_cast<double>(m + f.y.size()) > *f.hpoints) return;
  const double step = static_cast<double>(f.t[1]) - f.t[0];
  if (!(step > 0.0)) return;
  for (std::size_t k = 0; k < m; ++k) {
    const double placed = f.t[0] - static_cast<double>(m - k) * step;
    if (!(std::fabs(zero_times[k] - placed) <= 0.5 * step)) return;
  }
  f.t.insert(f.t.begin(), zero_times.begin(), zero_times.end());
  f.y.insert(f.y.begin(), m, 0.0f);
  f.headers -= static_cast<int>(m);
  if (f.y.size() > kMaxPoints) {
    f.t.resize(kMaxPoints);
    f.y.resize(kMaxPoints);
    f.end = WaveformFile::End::too_many;
  }
}

// Reads the records of the waveform file open on the unit: the header, then the data up to the
// end of the file, a record that does not read, or the capacity of the pattern.
WaveformFile read_waveform_records(Units& u) {
  WaveformFile f;
  std::string record;
  float time = 0.0f;
  float first = 0.0f;
  std::vector<float> zero_times;  // of the records of amplitude 0 just before the data
  for (;;) {
    const int st = u.read(kWaveformUnit, record);
    if (st < 0) return f;  // no data record
    if (st == iostat::ok && first_data_record(record, time, first)) break;
    ++f.headers;
    const std::optional<float> zero = st == iostat::ok ? zero_sample_time(record) : std::nullopt;
    if (zero) {
      zero_times.push_back(*zero);
    } else {
      zero_times.clear();
    }
    if (st == iostat::ok) take_header_record(f, record);
  }
  f.t.push_back(time);
  f.y.push_back(first);
  for (;;) {
    const int st = u.read(kWaveformUnit, record);
    if (st < 0) break;
    if (st == iostat::ok && blank(record)) continue;
    float a = 0.0f;
    if (st != iostat::ok || !data_record(record, time, a)) {
      f.end = WaveformFile::End::bad_record;
      break;
    }
    if (f.y.size() >= kMaxPoints) {
      f.end = WaveformFile::End::too_many;
      break;
    }
    f.t.push_back(time);
    f.y.push_back(a);
  }
  take_leading_zero_samples(f, zero_times);
  return f;
}

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The time base of a file: samples per microsecond, and the record length (seconds) and sample
// count that go with it (rate = hpoints / (htime * 1e6)).
struct TimeBase {
  float rate = 0.0f;
  float htime = 0.0f;
  float hpoints = 0.0f;
};

// The step of a time column, in microseconds.
struct ColumnStep {
  double microseconds = 0.0;
  bool seconds = false;  // the column was read as seconds
};

// Steps of a time column below this are in seconds: no echo is sampled 100 000 times a
// microsecond, nor a MHz echo 100 000 times a second or slower.
constexpr double kSecondsBelow = 1.0e-5;

// The even step of the data records' time column, in the column's own unit and of either sign:
// their mean step, where every time lies within half a step of the constant step from the
// first. Nothing for fewer than two records or times that do not move evenly.
std::optional<double> even_column_step(const std::vector<float>& t) {
  const std::size_t n = t.size();
  if (n < 2) return std::nullopt;
  const double first = t.front();
  const double step = (static_cast<double>(t.back()) - first) / static_cast<double>(n - 1);
  if (step == 0.0 || !std::isfinite(step)) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) {
    const double placed = first + static_cast<double>(k) * step;
    if (!(std::fabs(t[k] - placed) <= 0.5 * std::fabs(step))) return std::nullopt;
  }
  return step;
}

// The step of a time column that advances evenly. Nothing for fewer than two records or times
// that do not advance evenly.
std::optional<ColumnStep> column_step(const std::vector<float>& t) {
  const std::optional<double> step = even_column_step(t);
  if (!step || *step < 0.0) return std::nullopt;
  if (*step < kSecondsBelow) return ColumnStep{*step * 1.0e6, true};
  return ColumnStep{*step, false};
}

// A rate the times of a file can be formed with: above 0, and the last point's time a number
// (a rate that underflows puts it at infinity).
bool usable_rate(float rate, std::size_t points) {
  return positive(rate) && std::isfinite(static_cast<float>(points) / rate);
}

// A file laid on the time base an earlier file's header gave (`rate` samples a microsecond)
// keeps it, whatever its own time column says: the later files of a series give no header,
// and their time columns are written in a unit the format does not name. Where the column
// steps evenly by what is the base's step in none of the units a time column is written in
// (seconds, milliseconds, microseconds, nanoseconds; within 1 %), a column that steps back
// included, that is said.
void say_if_time_column_disagrees(Session& s, const WaveformFile& f, const std::string& name,
                                  float rate) {
  const std::optional<double> column = even_column_step(f.t);
  if (!column) return;
  const double written = *column;  // in the column's own unit
  const double base = 1.0 / static_cast<double>(rate);  // microseconds
  constexpr double kAgreement = 0.01;
  for (const double microseconds_a_unit : {1.0e6, 1.0e3, 1.0, 1.0e-3}) {
    if (std::fabs(written * microseconds_a_unit - base) <= kAgreement * base) return;
  }
  write_text_logged(s, Rec()
                           .X(1)
                           .A("The time column of ")
                           .A(name)
                           .A(" steps ")
                           .E(static_cast<float>(written), 12, 5)
                           .A(" a sample: in seconds, milliseconds, microseconds or nanoseconds"
                              " that is not the")
                           .F(base, 12, 7)
                           .A(" microseconds of the time base an earlier file's header gave, "
                              "which is kept."));
}

// "No Htime and Hpoints", "No Htime" or "No Hpoints": what the header of a file leaves out.
std::string left_out_of_header(const WaveformFile& f) {
  if (!f.htime && !f.hpoints) return "No Htime and Hpoints";
  return f.htime ? "No Hpoints" : "No Htime";
}

// The time base of a file: from its Htime and Hpoints, where it leaves one out the one an
// earlier file's header gave (header values are kept from file to file, so the later files of a
// series that give their header once lie on its time base). Where no header has given both,
// from the even step of its own time column (the values left out then follow from that step
// and the samples read); otherwise from the start values, and it is said that the times shown
// are not the file's. Nothing, with a message, when the values form no time axis: a record
// length or a sample count of 0 or below, or a rate so far out that the times are no numbers.
std::optional<TimeBase> time_base(Session& s, const WaveformFile& f, const std::string& name) {
  const WaveformBuffers& w = s.waveform_buffers;
  auto refused = [&](const char* why, float htime, float hpoints) -> std::optional<TimeBase> {
    write_text_logged(s, Rec()
                             .X(1)
                             .A(why)
                             .E(htime, 12, 5)
                             .X(2)
                             .F(hpoints, 7, 0)
                             .A(" in ")
                             .A(name)
                             .A("; nothing imported."));
    return std::nullopt;
  };
  // The header values: the file's own, else those an earlier file's header gave. Values that
  // only followed from an earlier file's time column are that file's, not this one's.
  const std::optional<float> given_htime =
      f.htime ? f.htime : w.Htime_from_header ? std::optional<float>(w.Htime) : std::nullopt;
  const std::optional<float> given_hpoints =
      f.hpoints ? f.hpoints
                : w.Hpoints_from_header ? std::optional<float>(w.Hpoints) : std::nullopt;
  const float htime = given_htime.value_or(w.Htime);
  const float hpoints = given_hpoints.value_or(w.Hpoints);
  const bool given_bad = (f.htime && !positive(*f.htime)) || (f.hpoints && !positive(*f.hpoints));
  if (given_bad) return refused("Htime and Hpoints must be above 0:", htime, hpoints);
  if (given_htime && given_hpoints && positive(*given_htime) && positive(*given_hpoints)) {
    const float rate = *given_hpoints / (*given_htime * 1.0e6f);
    if (!usable_rate(rate, f.y.size())) {
      return refused("Htime and Hpoints give no time axis:", *given_htime, *given_hpoints);
    }
    if (!f.htime || !f.hpoints) say_if_time_column_disagrees(s, f, name, rate);
    return TimeBase{rate, *given_htime, *given_hpoints};
  }
  if (const std::optional<ColumnStep> step = column_step(f.t)) {
    const auto rate = static_cast<float>(1.0 / step->microseconds);
    if (usable_rate(rate, f.y.size())) {
      TimeBase b{rate, 0.0f, 0.0f};
      b.hpoints = given_hpoints.value_or(given_htime ? *given_htime * 1.0e6f * rate
                                                     : static_cast<float>(f.y.size()));
      b.htime = given_htime.value_or(b.hpoints / (rate * 1.0e6f));
      write_text_logged(s, Rec()
                               .X(1)
                               .A(left_out_of_header(f))
                               .A(" in the header: the step of the time column is taken,")
                               .F(step->microseconds, 12, 7)
                               .A(step->seconds ? " microseconds (times in seconds)."
                                                : " microseconds."));
      return b;
    }
  }
  // Neither the header nor the time column gives this file's times.
  if (f.htime || f.hpoints) return refused("Htime and Hpoints must be above 0:", htime, hpoints);
  say_logged(s, left_out_of_header(f) + " in the header of " + name +
                    " and its time column does not advance evenly: the times shown are not the "
                    "file's (the earlier time base is kept).");
  return TimeBase{w.utthsize, htime, hpoints};
}

// The names of the data file: the name line and the data directory.
void take_waveform_names(Session& s, const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
  set_name_line(s, part, NameKind::file, name);
  take_data_folder(s, name);
}

// The scale of the amplitudes read and the summary lines.
void finish_read(Session& s, const WaveformFile& f, float ymax, float smallest) {
  CurrentPattern& cp = s.current_pattern;
  const int n = static_cast<int>(f.y.size());
  if (smallest < 0.0f) {
    if (level_below(s, 3)) write_text(s, free_line("Largest negative intensity: ", smallest));
    cp.ymin = smallest;
  } else if (ymax <= 200.0f) {
    const float scale = 20000.0f / ymax;
    for (int i = 1; i <= n; ++i) cp.y_values[static_cast<std::size_t>(i)] *= scale;
    ymax = 20000.0f;
    if (level_below(s, 2)) write_text(s, free_line("Data scaled up. Scale = ", scale));
  }
  cp.ymax = ymax;
  s.plot_settings.overlay_ref_intensity = ymax;
  write_import_summary(s, f.headers, n, cp.x_values[1], cp.x_values[static_cast<std::size_t>(n)]);
}

// Makes the waveform read the current pattern, with its names, header values and titles.
void take_waveform(Session& s, const WaveformFile& f, const std::string& name, const TimeBase& b) {
  CurrentPattern& cp = s.current_pattern;
  WaveformBuffers& w = s.waveform_buffers;
  take_waveform_names(s, name);
  w.import_source = s.data_file_state.name_source;
  w.Htime = b.htime;
  w.Hpoints = b.hpoints;
  if (f.htime) w.Htime_from_header = true;
  if (f.hpoints) w.Hpoints_from_header = true;
  w.Freq = f.freq.value_or(w.Freq);
  w.utthsize = b.rate;
  if (level_below(s, 3)) write_text(s, free_line("utthsize:", w.utthsize));

  // Point i lies at i / utthsize microseconds. The first point enters neither the top nor the
  // smallest amplitude.
  const int n = static_cast<int>(f.y.size());
  float ymax = 0.01f;
  float smallest = 0.0f;
  for (int i = 1; i <= n; ++i) {
    const auto p = static_cast<std::size_t>(i);
    const float a = f.y[p - 1];
    cp.x_values[p] = static_cast<float>(i) / w.utthsize;
    cp.y_values[p] = a;
    if (i == 1) continue;
    ymax = std::max(ymax, a);
    smallest = std::min(smallest, a);
  }
  if (f.end == WaveformFile::End::bad_record) {
    write_text(s, Rec().X(1).A("error reading file at data record ").I(n, 5));
  } else if (f.end == WaveformFile::End::too_many) {
    write_text(s, Rec()
                      .X(1)
                      .A("Too many data points.")
                      .X(1)
                      .I(static_cast<int>(kMaxPoints) + 1, 5)
                      .A(" Points read."));
  }
  // A read cut short (at the capacity, or at a record that does not read) is scaled and
  // summed up as the samples it kept.
  finish_read(s, f, ymax, smallest);

  write_text(s, Rec()
                    .X(1)
                    .A("htime,hpoints,freq:")
                    .E(w.Htime, 12, 5)
                    .X(2)
                    .F(w.Hpoints, 7, 0)
                    .X(2)
                    .F(w.Freq, 4, 0));
  s.plot_settings.label_buf = waveform_title(w);
  s.plot_titles.titles[1] = kWaveformTitle;
  s.plot_titles.titles[2] = s.plot_settings.label_buf.substr(0, PlotTitles::kTitleLength);
  // The working peak file starts again for the waveform once its titles are known: its header
  // carries them, not those of the data shown before.
  open_temp_pks(s);

  cp.npts = n;
  cp.column_count = 2;
  cp.detector_data = 0;
  use_pattern_without_detectors(s, 151.0f);
  const float x1 = cp.x_values[1];
  const float xn = cp.x_values[static_cast<std::size_t>(n)];
  cp.pltbeg = x1;
  cp.pltend = xn;
  w.data_x_first = x1;
  w.data_x_last = xn;
  if (level_below(s, 3)) write_text(s, free_line("pltbeg,pltend", x1, xn, x1, xn));
  cp.ipl2 = n;
  cp.ipl1 = 1;
}

// Reads the waveform file named by the import file name into the current pattern: everything
// the import does but the chooser, the menu and the clearing of the shift. The file name
// becomes the position of the waveform series whatever the read gives; a file that does not
// open, holds no data record or no usable time axis is reported and changes nothing else.
bool read_waveform_file(Session& s) {
  Units& u = s.units;
  s.io_units.dialogue_in_unit = kWaveformUnit;
  const std::string name = s.xy_import_state.import_file_name;
  s.waveform_buffers.waveform_file_name = name;
  if (name.empty() || u.open(kWaveformUnit, name, {.status = OpenStatus::old}) != iostat::ok) {
    say_logged(s, "Error opening waveform file: " + name);
    return false;
  }
  const WaveformFile f = read_waveform_records(u);
  u.close(kWaveformUnit);
  if (f.y.empty()) {
    write_text_logged(s, Rec().X(1).I(f.headers, 5).A(" header records and no data record in ")
                             .A(name).A("; nothing imported."));
    return false;
  }
  const std::optional<TimeBase> base = time_base(s, f, name);
  if (!base) return false;
  take_waveform(s, f, name, *base);
  return true;
}

}  // namespace

std::string waveform_title(const WaveformBuffers& w) {
  return Rec()
      .X(1)
      .A("Freq: ")
      .F(w.Freq, 6, 0)
      .X(2)
      .A("Points: ")
      .F(w.Hpoints, 6, 0)
      .X(2)
      .A("Time: ")
      .E(w.Htime, 10, 3)
      .str();
}

bool first_data_record(std::string_view record, float& time, float& amplitude) {
  float t = 0.0f;
  float a = 0.0f;
  if (read_free(record, t, a) != iostat::ok) return false;
  if (t < 0.0f || t > 179.0f) return false;
  if (t < 0.001f && a == 0.0f) return false;
  time = t;
  amplitude = a;
  return true;
}

bool import_data_by_mode(Session& s, int mode) {
  if (mode != kReadWaveformMode) return false;
  s.xy_import_state.import_file_name = s.waveform_buffers.waveform_file_name;
  return read_waveform_file(s);
}

void import_ultrasonic_waveform(Session& s, bool) {
  s.frontend.modify_menu_flags(kMenuUltrasonics, kReadItem, MENU_ENABLED);
  std::string name = s.xy_import_state.import_file_name;
  // Cancel changes nothing: the travel time, the pattern and the titles stay as they were.
  if (!choose_udat_file(s, name)) return;
  // The picks of the pattern shown are saved, or kept in a file of their own, as the user
  // answers, before another file's pattern replaces it.
  if (!peaks_saved_before_other_file(s)) return;
  s.xy_import_state.import_file_name = name;
  // A file that is not imported leaves the travel time with the waveform it belongs to.
  if (read_waveform_file(s)) s.waveform_buffers.total_shift = 0.0f;
}

bool buffer_is_shown(const Session& s) {
  const CurrentPattern& cp = s.current_pattern;
  const WaveformBuffers& w = s.waveform_buffers;
  const int n = std::clamp(w.wave_count, 0, static_cast<int>(kMaxPoints));
  if (cp.npts != n) return false;
  const auto to = static_cast<std::ptrdiff_t>(n) + 1;
  return std::equal(w.wave_x.begin() + 1, w.wave_x.begin() + to, cp.x_values.begin() + 1) &&
         std::equal(w.wave_y.begin() + 1, w.wave_y.begin() + to, cp.y_values.begin() + 1);
}

void take_pattern_into_buffer(Session& s) {
  const CurrentPattern& cp = s.current_pattern;
  const DataFileState& df = s.data_file_state;
  WaveformBuffers& w = s.waveform_buffers;
  const int n = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  w.wave_count = n;
  for (int i = 1; i <= n; ++i) {
    const auto p = static_cast<std::size_t>(i);
    w.wave_x[p] = cp.x_values[p];
    w.wave_y[p] = cp.y_values[p];
  }
  w.total_shift = 0.0f;
  // Segments of other samples would be measured against these.
  if (w.seg1_count > 0 || w.seg2_count > 0) {
    say(s, "The segments cut from the waveform held before are cleared.");
  }
  w.seg1_count = 0;
  w.seg2_count = 0;

  // The pattern is the waveform of the last import or series step while the name line is still
  // that file's and its x are times.
  w.wave_from_waveform_file = s.detector_calibration.two_theta_code > 150.0f &&
                              !w.import_source.empty() && w.import_source == df.name_source;
  w.wave_source = df.name_source;
  w.wave_name_line = df.name_line;
  w.wave_code = s.detector_calibration.two_theta_code;
  if (w.wave_from_waveform_file) {
    w.wave_title = waveform_title(w);
    w.wave_freq = w.Freq;
    w.wave_rate = w.utthsize;
  } else {
    // Other data: their own title, and their x steps for samples.
    w.wave_title = s.plot_titles.titles[2];
    w.wave_freq = 0.0f;
    const float span = n >= 2 ? w.wave_x[static_cast<std::size_t>(n)] - w.wave_x[1] : 0.0f;
    w.wave_rate = span > 0.0f ? static_cast<float>(n - 1) / span : 0.0f;
  }
  w.view_x_first = cp.pltbeg;
  w.view_x_last = cp.pltend;
  w.view_y_min = cp.ymin;
  w.view_y_max = cp.ymax;
}

void load_waveform_buffer(Session& s, bool) {
  take_pattern_into_buffer(s);
  s.frontend.modify_menu_flags(kMenuUltrasonics, kPlotWaveformItem, MENU_ENABLED);
}

}  // namespace varesko
