// The ultrasonic waveform import ("Import Ultrasonics raw data"), its re-read for the series
// steps of the waveform plot, and "Read", which takes the current pattern into the waveform
// buffer.

#include "tools/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "core/file_choosers.h"
#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/output_names.h"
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

// A header record "key: value": the value of the key Htime, Hpoints or Freq is the first number
// after the ":". A key is recognised as written (case and leading blanks matter; blanks before
// the ":" do not); a value that does not read leaves the setting as it was.
void take_header_record(Session& s, const std::string& record) {
  XyImportState& xs = s.xy_import_state;
  WaveformBuffers& w = s.waveform_buffers;
  const std::string text = record.substr(0, kHeaderTextLength);
  xs.wave_header_line = text;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  xs.wave_header_key = text.substr(0, colon);
  xs.wave_header_value = text.substr(colon + 1);
  const std::string key = trimmed_right(xs.wave_header_key);
  float* target = key == "Htime"     ? &w.Htime
                  : key == "Hpoints" ? &w.Hpoints
                  : key == "Freq"    ? &w.Freq
                                     : nullptr;
  if (target == nullptr) return;
  float v = 0.0f;
  if (read_free(xs.wave_header_value, v) == iostat::ok) *target = v;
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

// Reads the waveform file named by the import file name into the current pattern: everything
// the import does but the chooser, the menu and the clearing of the shift. A file that does not
// open is reported; the closing steps run all the same.
void read_waveform_file(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  WaveformBuffers& w = s.waveform_buffers;
  Units& u = s.units;
  s.io_units.dialogue_in_unit = kWaveformUnit;
  cp.column_count = 2;
  const std::string name = s.xy_import_state.import_file_name;

  int n = 0;
  if (name.empty() || u.open(kWaveformUnit, name, {.status = OpenStatus::old}) != iostat::ok) {
    say_logged(s, "Error opening waveform file: " + name);
  } else {
    // The names of the data file: the name line and the data directory.
    const std::size_t slash = name.find_last_of('/');
    const std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
    set_name_line(s, part, NameKind::file, name);
    FilePaths& fp = s.file_paths;
    fp.data_dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    fp.data_dir_len = slash == std::string::npos ? 0 : static_cast<int>(slash + 1);
    if (fp.output_directory_mode == 1) fp.data_dir = fp.alt_path;
    open_temp_pks(s);

    // Header phase: every record before the first data record.
    int headers = 0;
    float first = 0.0f;
    bool data = false;
    std::string record;
    for (;;) {
      const int st = u.read(kWaveformUnit, record);
      if (st < 0) break;
      if (st == iostat::ok && first_data_record(record, first)) {
        data = true;
        break;
      }
      ++headers;
      if (st == iostat::ok) take_header_record(s, record);
    }

    float ymax = 1.0f;
    float smallest = 0.0f;
    bool stopped = false;
    if (data) {
      const float samples = w.Hpoints / (w.Htime * 1.0e6f);
      if (std::isfinite(samples) && samples > 0.0f) {
        w.utthsize = samples;
      } else {
        // Without Htime and Hpoints the time axis keeps the last rate.
        say(s, "No Htime and Hpoints in the header: utthsize kept.");
      }
      if (level_below(s, 3)) write_text(s, free_line("utthsize:", w.utthsize));
      n = 1;
      cp.x_values[1] = 1.0f / w.utthsize;
      cp.y_values[1] = first;
      ymax = 0.01f;
      for (;;) {
        const int st = u.read(kWaveformUnit, record);
        if (st < 0) break;
        if (st == iostat::ok && blank(record)) continue;
        float a = 0.0f;
        if (st != iostat::ok || !data_record(record, a)) {
          write_text(s, Rec().X(1).A("error reading file at data record ").I(n, 5));
          stopped = true;
          break;
        }
        if (n >= static_cast<int>(kMaxPoints)) {
          write_text(s, Rec()
                            .X(1)
                            .A("Too many data points.")
                            .X(1)
                            .I(static_cast<int>(kMaxPoints) + 1, 5)
                            .A(" Points read."));
          stopped = true;
          break;
        }
        ++n;
        const auto p = static_cast<std::size_t>(n);
        cp.x_values[p] = static_cast<float>(n) / w.utthsize;
        cp.y_values[p] = a;
        ymax = std::max(ymax, a);
        smallest = std::min(smallest, a);
      }
    }

    if (stopped) {
      cp.ymax = ymax;
    } else {
      if (n > 0) {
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
      }
      // With no data record the pattern and its scale stay as they were.
      const float x1 = cp.x_values[1];
      const float xn = n > 0 ? cp.x_values[static_cast<std::size_t>(n)] : x1;
      write_text(s, Rec().X(1).I(headers, 5).A(" header records."));
      write_text(s, Rec().X(1).I(n, 5).A(" data records."));
      write_text(s, Rec()
                        .X(1)
                        .A("Yscale: ")
                        .F(cp.ymin, 10, 2)
                        .F(cp.ymax, 10, 2)
                        .X(3)
                        .A("X range: ")
                        .F(x1, 10, 3)
                        .F(xn, 10, 3));
    }
  }

  // Closing steps, after every read.
  w.waveform_file_name = name;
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
  u.close(kWaveformUnit);
  if (n == 0) return;

  cp.npts = n;
  s.detector_calibration.eparam = {0.0, 1.0, 0.0, 0.0};
  s.detector_calibration.two_theta_code = 151.0f;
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
  read_waveform_file(s);
  return true;
}

void import_ultrasonic_waveform(Session& s, bool) {
  s.frontend.modify_menu_flags(kMenuUltrasonics, kReadItem, MENU_ENABLED);
  std::string name = s.xy_import_state.import_file_name;
  // Cancel changes nothing: the travel time, the pattern and the titles stay as they were.
  if (!choose_udat_file(s, name)) return;
  s.waveform_buffers.total_shift = 0.0f;
  s.xy_import_state.import_file_name = name;
  read_waveform_file(s);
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
