#include "display/inverse_d_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/command_classes.h"
#include "core/conversions.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/multi_element_reader.h"
#include "core/value_dialogs.h"
#include "crystallography/jcpds.h"
#include "display/file_menu_state.h"
#include "display/peak_files.h"
#include "display/plot_frame.h"
#include "display/printing.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/plot_text.h"

namespace varesko {

namespace {

constexpr int kMarkerBar = 124;           // the plotting library's vertical-bar marker
constexpr std::size_t kFieldLength = 12;  // characters of a scale field that are read
constexpr std::size_t kPathLabelWidth = 80;

// The text a scale field shows: OK reads a field only when its text was changed from it.
std::string scale_text(float value) { return field_text(value, 9, 5); }

// Edit controls: the Y-scale factor, then the offsets of detectors 1..10.
constexpr std::array<int, 11> kScaleControls{1280, 1281, 1282, 1283, 1284, 1323,
                                             1324, 1325, 1326, 1327, 1328};

std::size_t index(int i) { return static_cast<std::size_t>(i); }

// Detectors of the dataset, 1..12.
int detector_count(const Session& s) {
  return std::clamp(s.detector_counts.ndet, 0, static_cast<int>(kMaxDetectors));
}

// Points the 1/d plot can show: those of the pattern that the counts hold (4096 channels).
int plottable_points(const Session& s) {
  return std::clamp(s.current_pattern.npts, 0, static_cast<int>(kMaxChannels));
}

// The data-file name as the plot frame shows it: at most 120 characters, blank-padded to 80.
std::string path_label(const std::string& name) {
  std::string label = name.substr(0, PlotSettings::kLabelBufLength);
  if (label.size() < kPathLabelWidth) label.resize(kPathLabelWidth, ' ');
  return label;
}

// One run of "Plot 1/d (all detectors)".
class InverseDPlot {
 public:
  explicit InverseDPlot(Session& s) : s_(s) {}
  void run();

 private:
  enum class Next { key, quit };

  void whole_window() {
    first_ = 1;
    last_ = plottable_points(s_);
  }
  void draw();
  void redraw_whole() {
    whole_window();
    draw();
  }
  Next handle(int code, float x, float y);
  void mark_d_spacing(float x, float y);
  void step_file(int direction);
  void print();
  // The first point of the window whose 1/d (of the last drawn detector) is at least x;
  // 0 when none is.
  int point_at(float x) const;

  Session& s_;
  int first_ = 1;  // the window: points first_..last_ (point p is channel p - 1)
  int last_ = 0;
  std::vector<float> last_inv_d_;  // 1/d of the window's points for the last drawn detector
  int zoom_first_ = 0;             // first zoom limit, 0 while none is marked
};

void InverseDPlot::draw() {
  Session& s = s_;
  Plot& plot = s.plot;
  InverseDScales& v = s.inverse_d_scales;
  const DetectorCalibration& cal = s.detector_calibration;
  const DetectorCounts& dc = s.detector_counts;
  const auto& colours = s.plot_settings.colour_table;

  if (s.plot_settings.printing_flag == 0) plot.pgeras();
  v.invd_xmin = 1000000.0f;
  v.invd_xmax = 0.0f;
  v.invd_ymax = 0.0f;

  // Each detector is converted with its own calibration and two-theta; the current detector
  // stays as it is.
  const int ndet = detector_count(s);
  const int n = std::max(last_ - first_ + 1, 0);
  std::vector<std::vector<float>> inv_d(index(ndet) + 1), count(index(ndet) + 1);
  int top_detector = 1;
  for (int i = 1; i <= ndet; ++i) {
    const Coefficients& coef = cal.ecal[index(i)];
    const float two_theta = cal.tth_detector[index(i)];
    const float sine = std::sin(two_theta * kTwoThetaToThetaRad);  // theta in radians
    inv_d[index(i)].resize(index(n));
    count[index(i)].resize(index(n));
    for (int p = first_; p <= last_; ++p) {
      const float c = dc.counts[index(i)][index(p)];
      const float energy = energy_of_channel(coef, static_cast<float>(p - 1));  // keV
      const float x = 1.0f / (kHalfHc / (energy * sine));                        // 1/Angstrom
      inv_d[index(i)][index(p - first_)] = x;
      count[index(i)][index(p - first_)] = c;
      if (c > v.invd_ymax) {
        v.invd_ymax = c;
        top_detector = i;
      }
      v.invd_xmin = std::min(v.invd_xmin, x);
      v.invd_xmax = std::max(v.invd_xmax, x);
    }
  }
  last_inv_d_ = ndet >= 1 ? inv_d[index(ndet)] : std::vector<float>();

  // A factor of exactly 1 leaves room for the stacked curves above the largest count.
  if (v.invd_yscale == 1.0f) {
    v.invd_ymax = v.invd_ymax * (v.invd_offsets[index(top_detector)] + 1.025f);
  }
  if (v.invd_yscale > 0.0f) v.invd_ymax = v.invd_yscale * v.invd_ymax;

  plot.pgsci(colours[1]);
  plot.pgsch(1.25f);
  float left = v.invd_xmin, right = v.invd_xmax, bottom = 0.0f, top = v.invd_ymax;
  readable_limits(left, right);
  readable_limits(bottom, top);
  plot.pgenv(left, right, bottom, top, 0, 1);
  s.plot_settings.x_axis_label = " 1 / d-space";
  plot.pglab(s.plot_settings.x_axis_label, "Intensity", plot_literal(s.plot_titles.titles[1]));

  std::vector<float> y(index(n));
  for (int i = 1; i <= ndet; ++i) {
    const float lift = v.invd_offsets[index(i)] * v.invd_ymax;
    for (int k = 0; k < n; ++k) y[index(k)] = count[index(i)][index(k)] + lift;
    plot.pgsci(colours[index(i)]);
    plot.pgline(n, inv_d[index(i)].data(), y.data());
  }

  plot.pgsci(colours[1]);
  plot.pgmtxt("T", 1.0f, 0.5f, 0.5f, plot_literal(s.plot_titles.titles[2]));
  plot.pgsch(0.725f);
  plot.pgmtxt("B", 4.4f, 1.0f, 1.0f, plot_literal(path_label(s.current_pattern.data_file_name)));
  plot.pgmtxt("B", 4.4f, 0.0f, 0.0f, plot_literal(inverse_d_sample_label(s)));
  plot.pgsch(1.0f);
}

int InverseDPlot::point_at(float x) const {
  for (std::size_t k = 0; k < last_inv_d_.size(); ++k) {
    if (last_inv_d_[k] >= x) return first_ + static_cast<int>(k);
  }
  return 0;
}

void InverseDPlot::mark_d_spacing(float x, float y) {
  Plot& plot = s_.plot;
  plot.pgsci(s_.plot_settings.colour_table[6]);
  plot.pgpt(1, &x, &y, kMarkerBar);
  const float d = 1.0f / x;  // Angstrom
  plot.pgptxt(x, y, 90.0f, 0.0f, Rec().F(d, 8, 4).str());
}

void InverseDPlot::step_file(int direction) {
  if (!peaks_saved_before_step(s_)) return;  // the peaks of this file are not saved
  s_.data_file_state.step_dir = direction;
  s_.data_file_state.series_mode = 2;
  // Numbers without a file to read, and files without data, are passed over (said); where no
  // file follows, the plot goes on with what the dataset holds, under the name of the file it
  // came from.
  read_series_member(s_);
  open_temp_pks(s_);
  redraw_whole();
}

void InverseDPlot::print() {
  const int main_device = s_.current_pattern.main_device;
  if (const int device = begin_print(s_, true); device > 0) {
    draw();
    if (s_.jcpds_entry_store.jcpds_lines_shown == 1) pljcpds(s_, false);
    end_print(s_, device, 2);
  }
  if (main_device > 0) s_.plot.pgslct(main_device);
  redraw_whole();
}

InverseDPlot::Next InverseDPlot::handle(int code, float x, float y) {
  switch (code) {
    case 'D':
    case 'd':
      mark_d_spacing(x, y);
      zoom_first_ = 0;
      return Next::key;
    case 'Q':
    case 'q':
      return Next::quit;
    case 'S':
      zoom_first_ = 0;
      redraw_whole();
      return Next::key;
    case 's':
      if (zoom_first_ != 0) {
        zoom_first_ = 0;
        redraw_whole();
      } else {
        draw();
      }
      return Next::key;
    case 'n':  // the previous file: the opposite of the interactive plot's n
      zoom_first_ = 0;
      step_file(0);
      return Next::key;
    case 'N':
      zoom_first_ = 0;
      step_file(1);
      return Next::key;
    case 'P':
    case 'p':
      zoom_first_ = 0;
      print();
      return Next::key;
    default:
      break;
  }
  // Any other key marks a zoom limit.
  const int at = point_at(x);
  if (zoom_first_ == 0) {
    zoom_first_ = at != 0 ? at : 1;
    return Next::key;
  }
  if (at == 0 || at <= zoom_first_) {
    zoom_first_ = 0;
    return Next::key;
  }
  first_ = zoom_first_;
  last_ = at;
  zoom_first_ = 0;
  draw();
  return Next::key;
}

void InverseDPlot::run() {
  Session& s = s_;
  FileItemsHeld held(s, 1, 5);
  InverseDScales& v = s.inverse_d_scales;
  // Reference lines go to 1/d while the plot runs, and back to channels however it ends.
  struct Active {
    explicit Active(int& flag) : flag_(flag) { flag_ = 1; }
    ~Active() { flag_ = 0; }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
    int& flag_;
  } active(v.invd_active);
  if (s.current_pattern.main_device > 0) s.plot.pgslct(s.current_pattern.main_device);
  s.plot.pgsci(s.plot_settings.colour_table[1]);
  s.plot.pgsch(1.25f);
  s.plot_settings.printing_flag = 0;
  redraw_whole();

  float x = 0.5f * (v.invd_xmin + v.invd_xmax);
  float y = 0.5f * v.invd_ymax;
  const WaitingFor keys(s, std::string(kEndsByQuitKey));
  for (;;) {
    char ch = 0;
    // A wait that fails (another wait pending, the window closed) ends the plot as Q does.
    if (s.plot.pgcurs(x, y, ch) != 1) break;
    const int code = static_cast<unsigned char>(ch);
    if (code == 0) continue;  // the prefix of an extended key: its code follows
    if (handle(code, x, y) == Next::quit) break;
  }
  s.plot.pgsci(s.plot_settings.colour_table[1]);
}

}  // namespace

std::string inverse_d_sample_label(const Session& s) {
  std::string name = s.data_file_state.name_line.substr(0, 30);
  std::replace(name.begin(), name.end(), '\0', ' ');
  const std::size_t last = name.find_last_not_of(' ');
  name.resize(last == std::string::npos ? 0 : last + 1);
  return name + std::string(5, ' ') + std::to_string(detector_count(s)) + " Detectors";
}

void plot_inv_d_all_detectors(Session& s, bool) {
  if (s.current_pattern.npts < 1) {
    s.frontend.message_box("Varesko / Plotting", "There are no data to plot.", BoxButtons::ok,
                           BoxAnswer::ok);
    return;
  }
  if (!check_detector_data(s, "Plot 1/d (all detectors)")) return;
  InverseDPlot(s).run();
}

void plot_tth_vs_detector(Session& s, bool) {
  const DetectorCalibration& cal = s.detector_calibration;
  const int ndet = std::min(detector_count(s), static_cast<int>(kDialogDetectors));
  float largest = 0.0f;
  float smallest = 10000.0f;
  std::vector<float> xs, ys;
  for (int i = 1; i <= ndet; ++i) {
    if (s.peak_fit_setup.detector_selection[index(i)] != 1) continue;
    const float tth = cal.tth_detector[index(i)];  // degrees
    largest = std::max(largest, tth);
    smallest = std::min(smallest, tth);
    xs.push_back(static_cast<float>(i));
    ys.push_back(tth);
  }
  if (xs.empty()) {
    s.frontend.message_box("Varesko / Plotting", "There are no data to plot.", BoxButtons::ok,
                           BoxAnswer::ok);
    return;
  }

  FileItemsHeld held(s, 1, 5);
  Plot& plot = s.plot;
  if (s.current_pattern.main_device > 0) plot.pgslct(s.current_pattern.main_device);
  if (s.plot_settings.printing_flag == 0) plot.pgeras();

  auto trimmed_right = [](const std::string& text) {
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(0, last == std::string::npos ? 0 : last + 1);
  };
  const std::string top =
      trimmed_right(s.plot_titles.titles[1]) + " " + trimmed_right(s.data_file_state.edf_name);
  // All selected detectors at one two-theta (before any is known, all at 0): a frame around it.
  float low = smallest, high = largest;
  readable_limits(low, high);
  plot.pgenv(0.0f, 10.0f, low, high, 0, 1);
  plot.pglab(" Detector Number", "Two-Theta", plot_literal(top));
  plot.pgmtxt("RV", -1.0f, 0.95f, 1.0f,
              Rec()
                  .X(1)
                  .A("Max Min diff")
                  .F(largest, 8, 5)
                  .F(smallest, 8, 5)
                  .F(largest - smallest, 8, 5)
                  .str());
  plot.pgline(static_cast<int>(xs.size()), xs.data(), ys.data());
}

int inverse_d_scale_control(int k) {
  return k >= 0 && k < static_cast<int>(kScaleControls.size()) ? kScaleControls[index(k)] : 0;
}

void set_1d_scales(Session& s, bool) {
  std::unique_ptr<Dialog> dialog = s.frontend.create_dialog(kInverseDScalesDialog);
  if (!dialog) {
    write_text(s, free_line("Error: dialog_1ond not found"));
    return;
  }
  dialog->on(1, [&s](Dialog& d, int c) { on_1d_scales_ok(s, d, c); });
  dialog->on(2, dialog_cancel);
  const InverseDScales& v = s.inverse_d_scales;
  dialog->set_text(kScaleControls[0], scale_text(v.invd_yscale));
  for (int det = 1; det <= static_cast<int>(kDialogDetectors); ++det) {
    dialog->set_text(kScaleControls[index(det)], scale_text(v.invd_offsets[index(det)]));
  }
  dialog->run_modal();
}

void on_1d_scales_ok(Session& s, Dialog& dialog, int) {
  InverseDScales& v = s.inverse_d_scales;
  for (int k = 0; k < static_cast<int>(kScaleControls.size()); ++k) {
    float& field = k == 0 ? v.invd_yscale : v.invd_offsets[index(k)];
    const int control = kScaleControls[index(k)];
    if (!edited(dialog, control, scale_text(field))) continue;  // every digit kept
    if (!read_first_value(dialog.text(control), kFieldLength, field)) {
      beep_bad_field(s);
      return;
    }
  }
  dialog.end(DIALOG_OK);
}

}  // namespace varesko
