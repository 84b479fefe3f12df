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
bool data_record(const std::string& record, float& amplitude) {
  float t = 0.0f;
  float a = 0.0f;
  if (read_free(record, t, a) != iostat::ok &&
      Fields(record).strict().F(10, 0, t).F(8, 0, a).status() != iostat::ok) {
    return false;
  }
  amplitude = a;
  return true;
}

// Reads the records of the waveform file open on the unit: the header, then the data up to the
// end of the file, a record that does not read, or the capacity of the pattern.
WaveformFile read_waveform_records(Units& u) {
  WaveformFile f;
  std::string record;
  float first = 0.0f;
  for (;;) {
    const int st = u.read(kWaveformUnit, record);
    if (st < 0) return f;  // no data record
    if (st == iostat::ok && first_data_record(record, first)) break;
    ++f.headers;
    if (st == iostat::ok) take_header_record(f, record);
  }
  f.y.push_back(first);
  for (;;) {
    const int st = u.read(kWaveformUnit, record);
    if (st < 0) break;
    if (st == iostat::ok && blank(record)) continue;
    float a = 0.0f;
    if (st != iostat::ok || !data_record(record, a)) {
      f.end = WaveformFile::End::bad_record;
      break;
    }
    if (f.y.size() >= kMaxPoints) {
      f.end = WaveformFile::End::too_many;
      break;
    }
    f.y.push_back(a);
  }
  return f;
}

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The samples per microsecond of a file: from its Htime and Hpoints, or from the earlier ones
// where it gives none. Without any (no header read yet) the rate in use is kept, and said.
// Nothing, with a message, when the file gives values that form no time axis: a record length
// or a sample count of 0 or below, or a rate so far out that the times are no numbers.
std::optional<float> sample_rate(Session& s, const WaveformFile& f, const std::string& name) {
  const WaveformBuffers& w = s.waveform_buffers;
  const float htime = f.htime.value_or(w.Htime);
  const float hpoints = f.hpoints.value_or(w.Hpoints);
  const bool given_bad = (f.htime && !positive(*f.htime)) || (f.hpoints && !positive(*f.hpoints));
  bool no_axis = false;
  if (!given_bad && positive(htime) && positive(hpoints)) {
    const float samples = hpoints / (htime * 1.0e6f);
    // The last point's time must be a number too (a rate that underflows puts it at infinity).
    if (positive(samples) && std::isfinite(static_cast<float>(f.y.size()) / samples)) {
      return samples;
    }
    no_axis = true;
  }
  if (given_bad || f.htime || f.hpoints) {
    write_text_logged(s, Rec()
                             .X(1)
                             .A(no_axis ? "Htime and Hpoints give no time axis:"
                                        : "Htime and Hpoints must be above 0:")
                             .E(htime, 12, 5)
                             .X(2)
                             .F(hpoints, 7, 0)
                             .A(" in ")
                             .A(name)
                             .A("; nothing imported."));
    return std::nullopt;
  }
  say(s, "No Htime and Hpoints in the header: utthsize kept.");
  return w.utthsize;
}

// The names of the data file: the name line and the data directory; the working peak file is
// started for them.
void take_waveform_names(Session& s, const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
  set_name_line(s, part, NameKind::file, name);
  take_data_folder(s, name);
  open_temp_pks(s);
}

// Below a full read, the scale of the amplitudes and the summary lines.
void finish_whole_read(Session& s, const WaveformFile& f, float ymax, float smallest) {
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
void take_waveform(Session& s, const WaveformFile& f, const std::string& name, float samples) {
  CurrentPattern& cp = s.current_pattern;
  WaveformBuffers& w = s.waveform_buffers;
  take_waveform_names(s, name);
  w.Htime = f.htime.value_or(w.Htime);
  w.Hpoints = f.hpoints.value_or(w.Hpoints);
  w.Freq = f.freq.value_or(w.Freq);
  w.utthsize = samples;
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
  if (f.end == WaveformFile::End::file) {
    finish_whole_read(s, f, ymax, smallest);
  } else {
    cp.ymax = ymax;  // a read cut short keeps the running top and the earlier bottom
  }

  write_text(s, Rec()
                    .X(1)
                    .A("htime,hpoints,freq:")
                    .E(w.Htime, 12, 5)
                    .X(2)
                    .F(w.Hpoints, 7, 0)
                    .X(2)
                    .F(w.Freq, 4, 0));
  s.plot_settings.label_buf = waveform_title(w);
  s.plot_titles.titles[1] = "Ultrasonics Waveform";
  s.plot_titles.titles[2] = s.plot_settings.label_buf.substr(0, PlotTitles::kTitleLength);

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
  const std::optional<float> samples = sample_rate(s, f, name);
  if (!samples) return false;
  take_waveform(s, f, name, *samples);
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

bool first_data_record(std::string_view record, float& amplitude) {
  float t = 0.0f;
  float a = 0.0f;
  if (read_free(record, t, a) != iostat::ok) return false;
  if (t < 0.0f || t > 179.0f) return false;
  if (t < 0.001f && a == 0.0f) return false;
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
  // The picks of the pattern shown are saved or dropped, as the user answers, before another
  // file's pattern replaces it.
  if (!peaks_saved_before_other_file(s)) return;
  s.xy_import_state.import_file_name = name;
  // A file that is not imported leaves the travel time with the waveform it belongs to.
  if (read_waveform_file(s)) s.waveform_buffers.total_shift = 0.0f;
}

void load_waveform_buffer(Session& s, bool) {
  const CurrentPattern& cp = s.current_pattern;
  WaveformBuffers& w = s.waveform_buffers;
  w.wave_count = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  for (int i = 1; i <= w.wave_count; ++i) {
    const auto p = static_cast<std::size_t>(i);
    w.wave_x[p] = cp.x_values[p];
    w.wave_y[p] = cp.y_values[p];
  }
  w.total_shift = 0.0f;
  s.frontend.modify_menu_flags(kMenuUltrasonics, kPlotWaveformItem, MENU_ENABLED);
}

}  // namespace varesko
