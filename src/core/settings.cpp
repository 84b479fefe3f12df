#include "core/settings.h"

#include <array>
#include <string>

#include "core/command_classes.h"
#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/startup.h"
#include "core/value_dialogs.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

// Unit of the temporary text window of "Display data".
constexpr int kUserUnit = 15;

// Dialog 128 "Angle Dispersive Wavelength".
constexpr int kWaveDialog = 128;
constexpr int kWave1Field = 1119;  // Angstrom
constexpr int kWave2Field = 1142;  // Angstrom
// Dialog 140 "Input Y-scale factor".
constexpr int kYScaleDialog = 140;
constexpr int kYScaleField = 1337;  // counts

constexpr float kDefaultWave1 = 1.540598f;  // Angstrom

// The setting of the K-alpha1 wavelength kept for after the waits.
constexpr std::string_view kWave1Setting = "wavelength";

// The number fields of the two dialogs, with the formats they show their settings in. The
// first shows and reads `wave1`, which the OK stores with store_wave1.
std::array<NumberField, 2> wave_fields(Session& s, float& wave1) {
  return {{{kWave1Field, &wave1, 9, 6}, {kWave2Field, &s.detector_calibration.wave2, 9, 6}}};
}
NumberField y_scale_field(Session& s) {
  return {kYScaleField, &s.plot_settings.yscale_factor, 9, 0};
}

void set_file_type(Session& s, int type) {
  s.data_file_state.file_type = type;
  check_radio_item(s, kMenuUtilitiesI, kItemFileTypeAps, 2, type);
}

void set_check(Session& s, int menu, int item, bool on) {
  s.frontend.modify_menu_flags(menu, item, on ? MENU_ENABLED_CHECKED : MENU_ENABLED_UNCHECKED);
}

// Reopens the main plotting window with a screen type of the given size (1 640x480,
// 2 800x600, 3 1200x768, 4 1280x1024).
void set_resolution(Session& s, int size) {
  static constexpr const char* kTypes[] = {"", "/WV", "/WS", "/WX", "/WZ"};
  const PlotDevice* old = s.plot.device(s.current_pattern.main_device);
  if (old && old->window() && old->window()->cursor_pending()) {
    say(s,
        "Error: the screen size cannot be changed while the main plotting window waits for a "
        "key.");
    return;
  }
  const std::string old_spec = old ? old->spec() : std::string();
  if (old) {
    s.plot.pgslct(s.current_pattern.main_device);
    s.plot.pgclos();
  }
  const std::string spec = std::string(kMainWindowTitle) + kTypes[size];
  int id = open_main_plot_window(s, spec);
  if (id > 0) {
    s.current_pattern.main_device = id;
    check_radio_item(s, kMenuUtilitiesII, kItemScreenSizeFirst, 4, size);
    return;
  }
  say(s, "Error: the main plotting window cannot be opened on the device \"" + spec + "\".");
  // Back to the window as it was, so that the plots keep a window to draw in.
  id = old_spec.empty() ? 0 : open_main_plot_window(s, old_spec);
  s.current_pattern.main_device = id;
  if (id <= 0) say(s, "Error: there is no main plotting window now.");
}

void set_info_level(Session& s, int level) {
  s.info_level.level = level;
  check_radio_item(s, kMenuUtilitiesII, kItemInfoLevelFirst, 4, level);
}

}  // namespace

// ---- Utilities I

void set_filetype_aps(Session& s, bool) { set_file_type(s, 1); }
void set_filetype_nsls(Session& s, bool) { set_file_type(s, 2); }

void set_wavelengths(Session& s, bool) {
  auto dialog = open_dialog(s, kWaveDialog, "IDD_getwavek");
  if (!dialog) return;
  dialog->on(1, [&s](Dialog& d, int c) { getwavek_ok(s, d, c); });
  dialog->on(2, dialog_cancel);
  float wave1 = shown_wave1(s);
  for (const NumberField& f : wave_fields(s, wave1)) f.show(*dialog);
  dialog->run_modal();
}

float shown_wave1(const Session& s) {
  return kept_value(s, kWave1Setting).value_or(s.detector_calibration.wave1);
}

void store_wave1(Session& s, float wave1) {
  if (wave1 == shown_wave1(s)) return;
  apply_after_waits(s, kWorkPattern,
                    {std::string(kWave1Setting), wave1,
                     "The wavelength " +
                         std::string(trim_blanks(field_text(static_cast<double>(wave1), 9, 6))) +
                         " (Wave 1, K-alpha1)"},
                    [&s, wave1] { s.detector_calibration.wave1 = wave1; });
}

void getwavek_ok(Session& s, Dialog& dialog, int) {
  // Each value is stored as soon as it reads, so a bad second field leaves the first stored;
  // an untouched field keeps its value with every digit.
  float wave1 = shown_wave1(s);
  const auto fields = wave_fields(s, wave1);
  if (!fields[0].read_changed(dialog)) {
    beep_bad_field(s);
    return;
  }
  store_wave1(s, wave1);
  if (!fields[1].read_changed(dialog)) {
    beep_bad_field(s);
    return;
  }
  dialog.end(DIALOG_OK);
}

void display_data(Session& s, bool) {
  const auto& cp = s.current_pattern;
  if (cp.npts <= 0) {
    say(s, "No data to export.");
    return;
  }
  Units& u = s.units;
  if (u.open(kUserUnit, "user") != iostat::ok) {
    say(s, "Error: the window for the data cannot be opened.");
    return;
  }

  // Channels count from 0: channel c is point c + 1.
  int first = 0;
  int last = 0;
  bool have_range = false;
  const WaitingFor channels(s, "type two channel numbers and press Enter in the window \"user\"");
  for (;;) {
    u.write(kUserUnit, " Enter channel numbers to display");
    first = 0;
    last = 0;
    const int st = u.read_fields(kUserUnit).I(5, first).I(5, last).status();
    if (st == iostat::ok) {
      have_range = true;
      break;
    }
    if (st != iostat::bad_value) break;  // the input ended (or cannot be read): no listing
  }

  // A command run during the prompt may have cleared the data.
  if (have_range && cp.npts <= 0) {
    u.write(kUserUnit, " No data to display: the data were cleared.");
    have_range = false;
  }
  if (have_range) {
    if (first < 0) first = 1;
    if (last < first) last = first + 10;
    // Only channels of the pattern are listed.
    const int top = cp.npts - 1;
    if (last > top) last = top;
    if (first > top) first = top;

    u.write(kUserUnit, " ");
    u.write(kUserUnit, Rec().X(1).A("Y scale factor:").F(cp.ymax, 10, 0));
    u.write(kUserUnit,
            Rec().X(1).A("Data points:").I(cp.npts, 6).I(cp.ipl1, 6).I(cp.ipl2, 6));
    Rec eparams;
    eparams.X(1).A("Eparams: ");
    for (double c : s.detector_calibration.eparam) eparams.E(c, 15, 8);
    u.write(kUserUnit, eparams);
    u.write(kUserUnit, Rec().X(1).A("TTH = ").F(s.detector_calibration.two_theta_code, 10, 5));
    u.write(kUserUnit, " ");
    for (int c = first; c <= last; ++c) {
      const auto p = static_cast<std::size_t>(c + 1);
      u.write(kUserUnit, Rec().X(1).I(c, 5).F(cp.x_values[p], 12, 4).F(cp.y_values[p], 12, 4));
    }
  }

  u.write(kUserUnit, " Enter (cr) to continue");
  const WaitingFor enter(s, "press Enter in the window \"user\"");
  std::string line;
  u.read(kUserUnit, line);
  u.close(kUserUnit);
}

void toggle_log_file(Session& s, bool) {
  auto& df = s.data_file_state;
  if (df.log_on == 1) {
    df.log_on = 0;
    close_checked(s, df.log_unit);  // said in the text window only: the log is off now
    s.frontend.modify_menu_string(kMenuUtilitiesI, kItemLogFile, "Enable Log File");
    return;
  }
  const int st = s.units.open(df.log_unit, kLogFileName,
                              {.status = OpenStatus::unknown, .append = true});
  if (st != iostat::ok) {
    say(s, std::string("Error: the log file ") + kLogFileName + " cannot be opened for writing.");
    return;
  }
  df.log_on = 1;
  const std::string dashes = " " + std::string(64, '-');
  s.units.write(df.log_unit, dashes);
  const LocalTime t = s.sys.now();
  s.units.write(df.log_unit, " " + format_date(t) + "  " + format_time(t));
  s.units.write(df.log_unit, dashes);
  s.frontend.modify_menu_string(kMenuUtilitiesI, kItemLogFile, "Disable Log File");
}

void set_y_scale_factor(Session& s, bool) {
  auto dialog = open_dialog(s, kYScaleDialog, "IDD_getysclfac");
  if (!dialog) return;
  dialog->on(1, [&s](Dialog& d, int c) { getysclfac_ok(s, d, c); });
  dialog->on(2, dialog_cancel);
  y_scale_field(s).show(*dialog);
  dialog->run_modal();
}

void getysclfac_ok(Session& s, Dialog& dialog, int) {
  if (!y_scale_field(s).read_changed(dialog)) {
    beep_bad_field(s);
    return;
  }
  dialog.end(DIALOG_OK);
}

void toggle_read_add(Session& s, bool) {
  int& flag = s.detector_counts.add_data;
  flag = flag == 1 ? 0 : 1;
  set_check(s, kMenuUtilitiesI, kItemReadAdd, flag == 1);
}

void toggle_read_swap(Session& s, bool) {
  int& flag = s.detector_counts.swap_data;
  flag = flag == 1 ? 0 : 1;
  set_check(s, kMenuUtilitiesI, kItemReadSwap, flag == 1);
}

void set_defaults(Session& s, bool) {
  set_info_level(s, 1);

  auto& co57 = s.co57_tweak_setup;
  for (std::size_t line = 1; line <= kCo57Lines; ++line) {
    co57.co57_channel[kCo57Lines + line] = 0.0f;  // observed channels
    co57.co57_use[line] = 0;
  }
  co57.observed_detector = 0;
  co57.fit_peaks_switch = 0;
  co57.tweak_switch = 0;

  auto& af = s.auto_fit_setup;
  for (std::size_t r = 1; r <= kMaxTemplateRanges; ++r) af.range_rejected[r] = 0;
  af.gof_reject = 500.0f;
  af.max_shift = 0.5f;
  af.range1_controls_shift = 0;
  af.create_region_files = 0;
  af.create_all_pks = 0;
  af.link_cell_refinement = 0;
  af.iautofilesource = 0;
  af.create_pk_files = 0;
  af.iautocnt = 1;

  auto& df = s.data_file_state;
  df.step_dir = 1;
  df.calib_unit = 3;
  df.data_unit = 4;

  auto& pf = s.peak_fit_setup;
  pf.print_last = 1;
  pf.multi_det = 0;
  pf.strain_table = 0;
  pf.pause_det = 0;
  pf.accept_all = 0;
  pf.plot_strain = 0;
  pf.cycles = 5;

  auto& po = s.peak_fit_options;
  po.refine_widths = 1;
  po.npeaks = 0;
  po.set_npeaks = 1;
  po.start_width = 0.07f;

  s.file_paths.output_directory_mode = 0;

  auto& dc = s.detector_calibration;
  dc.wave1 = kDefaultWave1;
  dc.edf_in_use = 0;
  dc.two_theta_code = 0.0f;

  s.io_units.in_unit = 5;
  s.io_units.text_unit = 6;

  auto& js = s.jcpds_entry_store;
  js.jcpds_hkl_enabled = 0;
  js.jcpds_lines_shown = 0;
  for (std::size_t e = 1; e <= kMaxJcpdsEntries; ++e) js.entry_line_count[e] = 0;
  for (std::size_t k = 1; k <= 3; ++k) js.cell_increment[k] = 0.01f;

  auto& pt = s.plot_titles;
  pt.cell_key_mode = 0;
  pt.default_title_1.clear();
  pt.default_title_2.clear();

  s.detector_counts.add_data = 0;
  s.detector_counts.swap_data = 0;

  auto& ft = s.fluorescence_table;
  ft.elem_current_slot = 1;
  ft.elem_slot_count = static_cast<int>(kStartElementSlots.size());
  for (std::size_t k = 0; k < kStartElementSlots.size(); ++k)
    ft.elem_slot_numbers[k + 1] = kStartElementSlots[k];

  auto& cp = s.current_pattern;
  cp.npts = 0;
  cp.ipl1 = 0;
  cp.ipl2 = 0;
  cp.ymax = 1.0f;

  // The check marks follow the values just set. The element items keep their texts and
  // their grayed state: slot 1 is checked, every other slot unchecked.
  set_check(s, kMenuUtilitiesI, kItemReadAdd, false);
  set_check(s, kMenuUtilitiesI, kItemReadSwap, false);
  for (int slot = 1; slot <= static_cast<int>(kElementSlots); ++slot)
    s.frontend.modify_menu_flags(kMenuFluorescence, element_slot_item(slot),
                                 slot == 1 ? MENU_ENABLED_CHECKED : MENU_UNCHECKED);
}

// ---- Utilities II

void set_resolution_640(Session& s, bool) { set_resolution(s, 1); }
void set_resolution_800(Session& s, bool) { set_resolution(s, 2); }
void set_resolution_1200(Session& s, bool) { set_resolution(s, 3); }
void set_resolution_1280(Session& s, bool) { set_resolution(s, 4); }

void set_info_level_1(Session& s, bool) { set_info_level(s, 1); }
void set_info_level_2(Session& s, bool) { set_info_level(s, 2); }
void set_info_level_3(Session& s, bool) { set_info_level(s, 3); }
void set_info_level_4(Session& s, bool) { set_info_level(s, 4); }

}  // namespace varesko
