#include "core/menu_bar.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/menu_commands.h"
#include "core/session.h"
#include "core/startup.h"
#include "core/startup_loads.h"
#include "platform/frontend.h"

namespace varesko {

// Separators and menu titles carry a routine that does nothing.
void menu_noop_separator(Session&, bool) {}
void menu_noop_title(Session&, bool) {}

namespace {

using Routine = void (*)(Session&, bool);

struct ItemSpec {
  std::string_view text;
  int flags;
  Routine routine;  // nullptr: the run time's do-nothing routine (disabled headings)
};

constexpr int G = MENU_GRAYED;
constexpr int D = MENU_DISABLED;
constexpr int E = MENU_ENABLED;
constexpr int C = MENU_ENABLED_CHECKED;
constexpr int U = MENU_ENABLED_UNCHECKED;
constexpr ItemSpec kSeparator{"", MENU_SEPARATOR, menu_noop_separator};

MenuCommand command_of(Session& s, Routine routine) {
  if (!routine) return nullptr;
  return [&s, routine](bool c) { routine(s, c); };
}

void insert_item(Session& s, int menu, int item, const ItemSpec& spec) {
  s.frontend.insert_menu(menu, item, spec.flags, spec.text, command_of(s, spec.routine));
}

// A menu of the program at position `menu`: its title, then its items in order.
void build_menu(Session& s, int menu, std::string_view title,
                std::initializer_list<ItemSpec> items) {
  s.frontend.insert_menu(menu, 0, MENU_ENABLED, title, command_of(s, menu_noop_title));
  int n = 0;
  for (const ItemSpec& spec : items) insert_item(s, menu, ++n, spec);
}

void build_file_menu(Session& s) {
  // The run time's Print and Save go; the program's items stand ahead of Exit.
  s.frontend.delete_menu(kMenuFile, 1);
  s.frontend.delete_menu(kMenuFile, 1);
  const ItemSpec items[] = {
      {"Plot data", E, plot_data},
      {"Plot 1/d (all detectors)", E, plot_inv_d_all_detectors},
      kSeparator,
      {"Read File / Plot data", E, read_file_plot_data},
      kSeparator,
      {"Save pks / Replot data", E, save_pks_replot},
      {"Read datafile/ save current pks file", E, read_datafile_save},
      {"Read datafile / do not save current pks file", E, read_datafile_nosave},
      {"Save current pks file", E, save_current_pks},
      {"Read/Add Files and Save ", E, read_add_files_and_save},
      {"Read EDF file", E, read_edf_file},
  };
  int n = 0;
  for (const ItemSpec& spec : items) insert_item(s, kMenuFile, ++n, spec);
}

void build_fluorescence_menu(Session& s) {
  const Routine slot_routines[] = {
      nullptr,               select_element_slot_1, select_element_slot_2,
      select_element_slot_3, select_element_slot_4, select_element_slot_5,
      select_element_slot_6, select_element_slot_7, select_element_slot_8,
      select_element_slot_9, select_element_slot_10,
  };
  build_menu(s, kMenuFluorescence, "Fluorescence",
             {
                 {"List elements", E, list_elements},
                 {"Add element", E, add_element},
                 {"Plot Lines", E, plot_element_lines},
                 {"Plot Co 57", E, plot_co57_lines},
                 kSeparator,
             });
  const auto& ft = s.fluorescence_table;
  for (int slot = 1; slot <= static_cast<int>(kElementSlots); ++slot) {
    if (slot == 7) insert_item(s, kMenuFluorescence, element_slot_item(slot) - 1, kSeparator);
    const int z = ft.elem_slot_numbers[static_cast<std::size_t>(slot)];
    int flags = z >= 1 && z <= static_cast<int>(kElements) ? U : G;
    if (slot == ft.elem_current_slot) flags = C;
    const std::string text = element_slot_text(s, slot);
    insert_item(s, kMenuFluorescence, element_slot_item(slot),
                {text, flags, slot_routines[slot]});
  }
}

}  // namespace

int element_slot_item(int slot) {
  if (slot >= 1 && slot <= 6) return slot + 5;
  if (slot >= 7 && slot <= static_cast<int>(kElementSlots)) return slot + 6;
  return 0;
}

std::string element_slot_text(const Session& s, int slot) {
  if (slot < 1 || slot > static_cast<int>(kElementSlots)) return "  ";
  const int z = s.fluorescence_table.elem_slot_numbers[static_cast<std::size_t>(slot)];
  if (z < 1 || z > static_cast<int>(kElements)) return "  ";
  std::string symbol = s.fluorescence_table.elem_symbols[static_cast<std::size_t>(z)];
  symbol.resize(2, ' ');
  return symbol + " ";
}

void check_radio_item(Session& s, int menu, int first, int count, int chosen) {
  for (int k = 1; k <= count; ++k)
    s.frontend.modify_menu_flags(menu, first + k - 1,
                                 k == chosen ? MENU_ENABLED_CHECKED : MENU_ENABLED_UNCHECKED);
}

std::string about_text() {
  std::string text = "Varesko for Windows\n";
  text += "Version ";
  text += program_version();
  text += "  ";
  text += program_build_date();
  text += "      \n";
  text += "Questions and bug reports: please write to varesko-support@example.org";
  return text;
}

void setup_menus(Session& s) {
  s.frontend.set_about_text(about_text());

  build_file_menu(s);

  build_menu(s, kMenuFit2dChi, "Fit2D/Chi ",
             {
                 {"Read File", E, read_chi_file},
                 {"Plot chi", G, plot_chi},
                 {"Chi Setup", E, chi_setup},
                 {"Chi Auto Run", E, Chiauto},
                 {"Read ChivsD File", E, read_chivsd_file},
             });

  build_menu(s, kMenuJcpds, "JCPDS",
             {
                 {"Read file/ Plot Lines", E, read_and_plot_jcpds},
                 {"Plot Lines - Persistent", s.jcpds_entry_store.jcpds_persistent == 1 ? C : U,
                  pljcpds_persistent},
                 {"Plot Lines", G, pljcpds},
                 {"Display", G, display_jcpds_entries},
                 {"Create template file", G, create_jcpds_template},
                 {"New Cell", G, new_cell},
                 {"Set Cell increments", E, set_cell_increments},
                 kSeparator,
                 {"Profile/General Setup", E, jcpds_setup},
                 {"Clear JCPDS Entries", E, clear_jcpds_entries},
             });

  build_fluorescence_menu(s);

  build_menu(s, kMenuKolva, "KOLVA ",
             {
                 {"General Setup", E, general_setup},
                 {"Auto Peakfit Setup", E, auto_peakfit_setup},
                 {"Run Auto PeakFit", G, run_auto_peakfit},
                 {"Run Auto by Directory", E, run_auto_by_directory},
                 kSeparator,
                 {"Read Template File", E, read_template_file},
                 {"Display Template Data", E, display_template_data},
                 {"Clear Template Data", E, clear_template_data},
             });

  build_menu(s, kMenuCellRefine, "Cell Refine",
             {
                 {"Setup", E, cell_refinement_setup},
                 {"Refine", G, refine_cell_menu},
                 {"Print lst file", G, print_lst_file},
                 {"Edit lst file", G, edit_lst_file},
                 {"Edit input file", G, edit_input_file},
             });

  build_menu(s, kMenuECalibration, "E-Calibration",
             {
                 {"E-Calib Setup", E, ecalib_setup_menu},
                 {"KOLVA Fit Selected Peaks", E, ecalib_fit_selected_peaks},
                 {"Least Squares Fit Selected Data", E, ecalib_least_squares},
                 {"Update Active EDF Parameters", E, update_active_edf},
                 {"Update All Active EDF Parameters", E, update_all_active_edf},
                 {"Save E-Calib Parameters", E, save_ecalib_params},
                 {"Restore E-Calib Parameters", E, restore_ecalib_params},
                 {"Plot TTH vs Detector", E, plot_tth_vs_detector},
                 kSeparator,
                 {"Write full EDF file ", E, write_edf_file},
                 kSeparator,
                 {"Tweak Setup", E, tweak_setup},
                 {"Fit Co57 Peaks ", E, fit_co57_peaks},
                 {"Tweak E-params", E, tweak_e_params},
                 {"Fit and Tweak", E, fit_and_tweak},
                 {"Auto: Fit/Tweak all Detectors", E, Etweak_auto},
             });

  build_menu(s, kMenuBirchMurgnahan, "Birch-Murgnahan", {{"BM Setup/Run", E, bm_setup}});

  build_menu(s, kMenuUltrasonics, "Ultrasonics",
             {
                 {"Import Ultrasonics raw data", E, import_ultrasonic_waveform},
                 {"Read", G, load_waveform_buffer},
                 {"Plot waveform", G, Plotwaveform},
                 {"Select Segment 1", G, select_segment_1},
                 {"Select Segment 2", G, select_segment_2},
                 {"Plot Segments", G, plot_segments},
                 {"Get Scale/Shift Factors", E, get_scale_shift_factors},
                 {"Subtract", G, subtract_segments},
                 {"Add", G, add_segments},
                 {"Add+Subtract", G, add_and_subtract_segments},
             });

  const int file_type = s.data_file_state.file_type;
  build_menu(s, kMenuUtilitiesI, "Utilities I",
             {
                 {"Set filetype to APS", file_type == 1 ? C : U, set_filetype_aps},
                 {"Set filetype to NSLS", file_type == 2 ? C : U, set_filetype_nsls},
                 kSeparator,
                 {"Set wavelength", E, set_wavelengths},
                 {"Clear EDF data", E, clear_edf_data},
                 {"Display EDF data", E, display_edf_data},
                 {"Write EDF data", E, write_edf_file},
                 {"Display data", E, display_data},
                 {"Enable Log File", E, toggle_log_file},
                 {"Set Y-scale Factor", E, set_y_scale_factor},
                 {"Set Read flag to add data", E, toggle_read_add},
                 {"Set Read flag to swap data", E, toggle_read_swap},
                 {"Clear flags / set defaults", E, set_defaults},
                 {"Set Colors", E, set_colors},
                 {"Set 1/d scales", E, set_1d_scales},
             });

  build_menu(s, kMenuUtilitiesII, "Utilities II",
             {
                 {"   Printer Selection ", D, nullptr},
                 {"   Color Postscript", C, select_printer_cps},
                 {"   Monochrome Postscript", E, select_printer_ps},
                 {"   HP Laser/Desk Jet", E, select_printer_hp},
                 {"    Set Screen Resolution ", D, nullptr},
                 {"    640x480", E, set_resolution_640},
                 {"    800x600", C, set_resolution_800},
                 {"    1200x768", E, set_resolution_1200},
                 {"    1280x1024", E, set_resolution_1280},
                 {"    Set Info message level ", D, nullptr},
                 {"    Level 1 (All)", C, set_info_level_1},
                 {"    Level 2 (Many)", E, set_info_level_2},
                 {"    Level 3 (Few)", E, set_info_level_3},
                 {"    Level 4 (None)", E, set_info_level_4},
             });

  build_menu(s, kMenuExportImport, "Export/Import",
             {
                 {"Export to GSAS", E, export_gsas},
                 {"Export to GSAS - multiple files", E, export_gsas_multi},
                 {"Export to Jones", E, export_jones},
                 {"Export to Jones - multiple files", E, export_jones_multi},
                 {"Export as XY", E, export_xy},
                 {"Export D vs I - multiple files", E, export_d_vs_i},
                 {"Import XY file", E, import_xy},
             });

  // The current pattern is empty when the first command is taken.
  auto& cp = s.current_pattern;
  cp.temp_pks_open = 0;
  s.detector_calibration.two_theta_code = 0.0f;
  cp.ymax = 1.0f;
  cp.ipl1 = 0;
  cp.ipl2 = 0;
  cp.npts = 0;

  // The start-up loads, from the current directory, in this order.
  scan_name_file(s);
  load_startup_edf(s);
  load_jcpds_directory(s);
  load_startup_templates(s);
}

}  // namespace varesko
