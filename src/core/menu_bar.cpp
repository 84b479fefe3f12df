#include "core/menu_bar.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/command_classes.h"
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
  CommandClass cls = {};
};

constexpr int G = MENU_GRAYED;
constexpr int D = MENU_DISABLED;
constexpr int E = MENU_ENABLED;
constexpr int C = MENU_ENABLED_CHECKED;
constexpr int U = MENU_ENABLED_UNCHECKED;
constexpr ItemSpec kSeparator{"", MENU_SEPARATOR, menu_noop_separator};

// ---- One command at a time: the class of every item (core/command_classes.h).
//
// A command chosen while another waits runs inside that wait; it runs only when it takes
// nothing the waiting one holds. The waits and what each works on meanwhile:
// - the plot loops ("Plot data", "Read File / Plot data", "Save pks / Replot data", "Plot
//   chi") and the 1/d plot wait for keys over the pattern and its calibration, in the main
//   plotting window. Their keys may fit, step the cell or the two-theta, apply a template or
//   read the next file, so they take what a fit takes. While they wait for keys, a fit's
//   set-up, the templates and the reference entries are only read at the next key, so set-up
//   dialogs, template and JCPDS reads, overlays and displays stay usable there. A pick goes to
//   the working peak file as it is made: "Save current pks file", which keeps the picks and
//   starts the file again for the same data, stays usable too.
// - a fit started inside them (the range picker, the cycle question, the result windows) works
//   on all a fit works on (kWorkFitting, added by the fitting session itself), its set-up and
//   the reference entries that name its peaks included; the E-calibration lines only when it
//   fits one of them. "Tweak Setup" switches that ("Fit Peaks"), so it takes the fit set-up.
// - the File reads may ask whether the EDF calibration is to be used, in the temporary text
//   window, with the pattern read and its calibration undecided (the question adds the window
//   while it waits); "Display data" and the GSAS export wait in that window too, over the
//   pattern they list or export.
// - the cell refinement asks for another cycle in the temporary text window, with its listing
//   on unit 20 (the unit templates are written and read on); it works on its own copy of its
//   set-up, so "Setup" stays usable. A template fit at the plot refines its saved peak file when
//   "Link to Tarsk" is on: the refinement and the template fit add what they work on themselves.
// - the E-calibration least squares waits for Enter under its result windows, with the
//   detector it fitted current; ChiVsD waits under its strain windows while it reads its file
//   and scans the chi offset; the waveform plots wait for keys over the waveforms; the
//   automatic runs may pause anywhere and hold everything.
// What changes the pattern or its calibration: the reads and imports, the EDF and E-calibration
// updates and restores, "Clear flags / set defaults". The set-ups that edit a value of the
// pattern's calibration ("Set wavelength" and the chi set-up the wavelength that converts two-theta
// data, the E-calibration set-up a detector's two-theta) stay usable: such a value, when a waiting
// command works on the pattern, takes effect once that wait has ended (apply_after_waits), and the
// rest of the set-up at once. A JCPDS read also fills the E-calibration lines with its reflections;
// "BM Setup/Run" may rescale the active entry's cell as "New Cell" does. A waveform plot re-reads
// the next file of its series on the read unit. A page of its own in the main window: the plots,
// "Plot TTH vs Detector", a new screen size. The exports of the current detector write the plotted
// points and the pattern's titles, which a fit narrows to its window and a waveform command gives
// the waveform's window and titles while they wait: they are taken there. "Save current pks file"
// starts the working peak file again under the pattern's titles: it is taken inside a waveform
// command. Commands that only show or print, draw overlays, write files of their own (the exports
// elsewhere, EDF and E-calibration saves), or set values read at their next use (printer, colours,
// scales, message level, read flags, file type, the log, the waveform's scale and shift steps) take
// nothing. Of the values kept so, the one given last for a setting takes effect, and the
// set-ups show it while it is kept. A detector's two-theta kept so belongs to the file shown:
// where the waiting command reads another file in its place, or its T and t keys step that
// detector's two-theta after it, the value is dropped (said).
constexpr unsigned kP = kWorkPattern;
constexpr unsigned kK = kWorkPeakFile;
constexpr unsigned kM = kWorkPlotWindow;
constexpr unsigned kDialogue = kWorkDialogueWindow;

constexpr CommandClass kShares{};
constexpr CommandClass kPlotLoop{kP | kM, kWorkFitting};
constexpr CommandClass kReadPlotLoop{kP | kM, kWorkFitting | kDialogue};
constexpr CommandClass kChiPlot{kP | kM, kWorkFitting | kWorkReadUnit};
constexpr CommandClass kInverseDPlot{kP | kM, kP | kK | kM};
constexpr CommandClass kDrawsPage{0, kM};
constexpr CommandClass kReadsData{kP, kP | kK | kDialogue};
constexpr CommandClass kReplacesData{0, kP | kK};
constexpr CommandClass kImportsFile{0, kP | kK | kWorkReadUnit};
constexpr CommandClass kSavesPeaks{0, kK | kWorkPatternTitles};
constexpr CommandClass kCalibrates{0, kP};
constexpr CommandClass kReadsChi{kP, kP | kK | kWorkReadUnit};
constexpr CommandClass kChiVsD{kWorkChiSetup | kWorkReadUnit, kWorkChiSetup | kWorkReadUnit};
constexpr CommandClass kChiSetup{0, kWorkChiSetup};
constexpr CommandClass kAutomatic{kWorkEverything, kWorkEverything};
constexpr CommandClass kChangesReferences{0, kWorkReferences};
constexpr CommandClass kReadsReferences{0, kWorkReferences | kWorkCalibration};
constexpr CommandClass kWritesTemplate{0, kWorkTemplateUnit};
constexpr CommandClass kFitSetup{0, kWorkFitSetup};
constexpr CommandClass kReadsTemplate{0, kWorkTemplates | kWorkTemplateUnit};
constexpr CommandClass kClearsTemplates{0, kWorkTemplates};
constexpr CommandClass kRefines{kDialogue | kWorkTemplateUnit, kDialogue | kWorkTemplateUnit};
constexpr CommandClass kCalibrationSetup{0, kWorkCalibration};
constexpr CommandClass kTweakSetup{0, kWorkCalibration | kWorkFitSetup};
constexpr CommandClass kLineFits{kWorkFitting, kWorkFitting};
constexpr CommandClass kLeastSquares{kP | kWorkCalibration, kWorkCalibration};
constexpr CommandClass kRecalibrates{0, kP | kWorkCalibration};
constexpr CommandClass kImportsWaveform{0, kP | kK | kWorkWaveforms | kWorkReadUnit};
constexpr CommandClass kWaveformRead{0, kWorkWaveforms};
constexpr unsigned kShowsWaveform = kWorkShownWaveform | kWorkPatternTitles;
constexpr CommandClass kWaveformPlot{kP | kM | kWorkWaveforms | kShowsWaveform,
                                     kP | kM | kWorkWaveforms};
constexpr CommandClass kWaveformSeries{kP | kM | kWorkWaveforms | kShowsWaveform,
                                       kP | kK | kM | kWorkWaveforms | kWorkReadUnit};
constexpr CommandClass kWaveformSums{0, kP | kM | kWorkWaveforms};
constexpr CommandClass kDisplayData{kP | kDialogue, kDialogue};
constexpr CommandClass kDefaults{0, kP | kWorkFitSetup | kWorkReferences | kWorkCalibration};
constexpr unsigned kWritesPattern = kWorkWholePattern | kWorkShownWaveform;
constexpr CommandClass kExport{0, kWritesPattern};
constexpr CommandClass kGsasExport{kP | kDialogue, kDialogue | kWritesPattern};
constexpr unsigned kSeries = kP | kK | kWorkFit | kDialogue;
constexpr CommandClass kSeriesExport{kSeries, kSeries};

MenuCommand command_of(Session& s, std::string_view menu_title, const ItemSpec& spec) {
  const Routine routine = spec.routine;
  if (!routine) return nullptr;
  const CommandClass cls = spec.cls;
  return [&s, routine, cls, name = command_name(menu_title, spec.text)](bool c) {
    run_menu_command(s, name, cls, [&] { routine(s, c); });
  };
}

void insert_item(Session& s, int menu, std::string_view menu_title, int item,
                 const ItemSpec& spec) {
  s.frontend.insert_menu(menu, item, spec.flags, spec.text, command_of(s, menu_title, spec));
  if (spec.routine != nullptr && spec.cls.takes != 0)
    register_menu_item(s, menu, item, command_name(menu_title, spec.text), spec.cls);
}

// A menu of the program at position `menu`: its title, then its items in order.
void build_menu(Session& s, int menu, std::string_view title,
                std::initializer_list<ItemSpec> items) {
  s.frontend.insert_menu(menu, 0, MENU_ENABLED, title,
                         command_of(s, title, {title, MENU_ENABLED, menu_noop_title}));
  int n = 0;
  for (const ItemSpec& spec : items) insert_item(s, menu, title, ++n, spec);
}

void build_file_menu(Session& s) {
  // The run time's Print and Save go; the program's items stand ahead of Exit.
  s.frontend.delete_menu(kMenuFile, 1);
  s.frontend.delete_menu(kMenuFile, 1);
  const ItemSpec items[] = {
      {"Plot data", E, plot_data, kPlotLoop},
      {"Plot 1/d (all detectors)", E, plot_inv_d_all_detectors, kInverseDPlot},
      kSeparator,
      {"Read File / Plot data", E, read_file_plot_data, kReadPlotLoop},
      kSeparator,
      {"Save pks / Replot data", E, save_pks_replot, kPlotLoop},
      {"Read datafile/ save current pks file", E, read_datafile_save, kReadsData},
      {"Read datafile / do not save current pks file", E, read_datafile_nosave, kReadsData},
      {"Save current pks file", E, save_current_pks, kSavesPeaks},
      {"Read/Add Files and Save ", E, read_add_files_and_save, kReplacesData},
      {"Read EDF file", E, read_edf_file, kCalibrates},
  };
  int n = 0;
  for (const ItemSpec& spec : items) insert_item(s, kMenuFile, "File", ++n, spec);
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
                 {"List elements", E, list_elements, kShares},
                 {"Add element", E, add_element, kShares},
                 {"Plot Lines", E, plot_element_lines, kShares},
                 {"Plot Co 57", E, plot_co57_lines, kShares},
                 kSeparator,
             });
  const auto& ft = s.fluorescence_table;
  for (int slot = 1; slot <= static_cast<int>(kElementSlots); ++slot) {
    if (slot == 7)
      insert_item(s, kMenuFluorescence, "Fluorescence", element_slot_item(slot) - 1, kSeparator);
    const int z = ft.elem_slot_numbers[static_cast<std::size_t>(slot)];
    int flags = z >= 1 && z <= static_cast<int>(kElements) ? U : G;
    if (slot == ft.elem_current_slot) flags = C;
    const std::string text = element_slot_text(s, slot);
    insert_item(s, kMenuFluorescence, "Fluorescence", element_slot_item(slot),
                {text, flags, slot_routines[slot], kShares});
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
                 {"Read File", E, read_chi_file, kReadsChi},
                 {"Plot chi", G, plot_chi, kChiPlot},
                 {"Chi Setup", E, chi_setup, kChiSetup},
                 {"Chi Auto Run", E, Chiauto, kAutomatic},
                 {"Read ChivsD File", E, read_chivsd_file, kChiVsD},
             });

  build_menu(s, kMenuJcpds, "JCPDS",
             {
                 {"Read file/ Plot Lines", E, read_and_plot_jcpds, kReadsReferences},
                 {"Plot Lines - Persistent", s.jcpds_entry_store.jcpds_persistent == 1 ? C : U,
                  pljcpds_persistent, kShares},
                 {"Plot Lines", G, pljcpds, kShares},
                 {"Display", G, display_jcpds_entries, kShares},
                 {"Create template file", G, create_jcpds_template, kWritesTemplate},
                 {"New Cell", G, new_cell, kChangesReferences},
                 {"Set Cell increments", E, set_cell_increments, kShares},
                 kSeparator,
                 {"Profile/General Setup", E, jcpds_setup, kChangesReferences},
                 {"Clear JCPDS Entries", E, clear_jcpds_entries, kChangesReferences},
             });

  build_fluorescence_menu(s);

  build_menu(s, kMenuKolva, "KOLVA ",
             {
                 {"General Setup", E, general_setup, kFitSetup},
                 {"Auto Peakfit Setup", E, auto_peakfit_setup, kFitSetup},
                 {"Run Auto PeakFit", G, run_auto_peakfit, kAutomatic},
                 {"Run Auto by Directory", E, run_auto_by_directory, kAutomatic},
                 kSeparator,
                 {"Read Template File", E, read_template_file, kReadsTemplate},
                 {"Display Template Data", E, display_template_data, kShares},
                 {"Clear Template Data", E, clear_template_data, kClearsTemplates},
             });

  build_menu(s, kMenuCellRefine, "Cell Refine",
             {
                 {"Setup", E, cell_refinement_setup, kShares},
                 {"Refine", G, refine_cell_menu, kRefines},
                 {"Print lst file", G, print_lst_file, kShares},
                 {"Edit lst file", G, edit_lst_file, kShares},
                 {"Edit input file", G, edit_input_file, kShares},
             });

  build_menu(s, kMenuECalibration, "E-Calibration",
             {
                 {"E-Calib Setup", E, ecalib_setup_menu, kCalibrationSetup},
                 {"KOLVA Fit Selected Peaks", E, ecalib_fit_selected_peaks, kLineFits},
                 {"Least Squares Fit Selected Data", E, ecalib_least_squares, kLeastSquares},
                 {"Update Active EDF Parameters", E, update_active_edf, kCalibrates},
                 {"Update All Active EDF Parameters", E, update_all_active_edf, kCalibrates},
                 {"Save E-Calib Parameters", E, save_ecalib_params, kShares},
                 {"Restore E-Calib Parameters", E, restore_ecalib_params, kRecalibrates},
                 {"Plot TTH vs Detector", E, plot_tth_vs_detector, kDrawsPage},
                 kSeparator,
                 {"Write full EDF file ", E, write_edf_file, kShares},
                 kSeparator,
                 {"Tweak Setup", E, tweak_setup, kTweakSetup},
                 {"Fit Co57 Peaks ", E, fit_co57_peaks, kLineFits},
                 {"Tweak E-params", E, tweak_e_params, kRecalibrates},
                 {"Fit and Tweak", E, fit_and_tweak, kLineFits},
                 {"Auto: Fit/Tweak all Detectors", E, Etweak_auto, kLineFits},
             });

  build_menu(s, kMenuBirchMurgnahan, "Birch-Murgnahan",
             {{"BM Setup/Run", E, bm_setup, kChangesReferences}});

  build_menu(s, kMenuUltrasonics, "Ultrasonics",
             {
                 {"Import Ultrasonics raw data", E, import_ultrasonic_waveform, kImportsWaveform},
                 {"Read", G, load_waveform_buffer, kWaveformRead},
                 {"Plot waveform", G, Plotwaveform, kWaveformSeries},
                 {"Select Segment 1", G, select_segment_1, kWaveformPlot},
                 {"Select Segment 2", G, select_segment_2, kWaveformPlot},
                 {"Plot Segments", G, plot_segments, kWaveformPlot},
                 {"Get Scale/Shift Factors", E, get_scale_shift_factors, kShares},
                 {"Subtract", G, subtract_segments, kWaveformSums},
                 {"Add", G, add_segments, kWaveformSums},
                 {"Add+Subtract", G, add_and_subtract_segments, kWaveformSums},
             });

  const int file_type = s.data_file_state.file_type;
  build_menu(s, kMenuUtilitiesI, "Utilities I",
             {
                 {"Set filetype to APS", file_type == 1 ? C : U, set_filetype_aps, kShares},
                 {"Set filetype to NSLS", file_type == 2 ? C : U, set_filetype_nsls, kShares},
                 kSeparator,
                 {"Set wavelength", E, set_wavelengths, kShares},
                 {"Clear EDF data", E, clear_edf_data, kCalibrates},
                 {"Display EDF data", E, display_edf_data, kShares},
                 {"Write EDF data", E, write_edf_file, kShares},
                 {"Display data", E, display_data, kDisplayData},
                 {"Enable Log File", E, toggle_log_file, kShares},
                 {"Set Y-scale Factor", E, set_y_scale_factor, kShares},
                 {"Set Read flag to add data", E, toggle_read_add, kShares},
                 {"Set Read flag to swap data", E, toggle_read_swap, kShares},
                 {"Clear flags / set defaults", E, set_defaults, kDefaults},
                 {"Set Colors", E, set_colors, kShares},
                 {"Set 1/d scales", E, set_1d_scales, kShares},
             });

  build_menu(s, kMenuUtilitiesII, "Utilities II",
             {
                 {"   Printer Selection ", D, nullptr},
                 {"   Color Postscript", C, select_printer_cps, kShares},
                 {"   Monochrome Postscript", E, select_printer_ps, kShares},
                 {"   HP Laser/Desk Jet", E, select_printer_hp, kShares},
                 {"    Set Screen Resolution ", D, nullptr},
                 {"    640x480", E, set_resolution_640, kDrawsPage},
                 {"    800x600", C, set_resolution_800, kDrawsPage},
                 {"    1200x768", E, set_resolution_1200, kDrawsPage},
                 {"    1280x1024", E, set_resolution_1280, kDrawsPage},
                 {"    Set Info message level ", D, nullptr},
                 {"    Level 1 (All)", C, set_info_level_1, kShares},
                 {"    Level 2 (Many)", E, set_info_level_2, kShares},
                 {"    Level 3 (Few)", E, set_info_level_3, kShares},
                 {"    Level 4 (None)", E, set_info_level_4, kShares},
             });

  build_menu(s, kMenuExportImport, "Export/Import",
             {
                 {"Export to GSAS", E, export_gsas, kGsasExport},
                 {"Export to GSAS - multiple files", E, export_gsas_multi, kSeriesExport},
                 {"Export to Jones", E, export_jones, kExport},
                 {"Export to Jones - multiple files", E, export_jones_multi, kSeriesExport},
                 {"Export as XY", E, export_xy, kExport},
                 {"Export D vs I - multiple files", E, export_d_vs_i, kSeriesExport},
                 {"Import XY file", E, import_xy, kImportsFile},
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
