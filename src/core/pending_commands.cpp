// Menu commands and start-up loads whose subsystems are not built yet: each does nothing. A
// subsystem that builds one removes it from here.

#include "core/menu_commands.h"
#include "core/startup_loads.h"

namespace varesko {

// ---- File menu
void plot_inv_d_all_detectors(Session&, bool) {}
void read_add_files_and_save(Session&, bool) {}

// ---- Fit2D/Chi
void read_chi_file(Session&, bool) {}
void plot_chi(Session&, bool) {}
void chi_setup(Session&, bool) {}
void Chiauto(Session&, bool) {}
void read_chivsd_file(Session&, bool) {}

// ---- Fluorescence
void list_elements(Session&, bool) {}
void add_element(Session&, bool) {}
void plot_element_lines(Session&, bool) {}
void plot_co57_lines(Session&, bool) {}
void select_element_slot_1(Session&, bool) {}
void select_element_slot_2(Session&, bool) {}
void select_element_slot_3(Session&, bool) {}
void select_element_slot_4(Session&, bool) {}
void select_element_slot_5(Session&, bool) {}
void select_element_slot_6(Session&, bool) {}
void select_element_slot_7(Session&, bool) {}
void select_element_slot_8(Session&, bool) {}
void select_element_slot_9(Session&, bool) {}
void select_element_slot_10(Session&, bool) {}

// ---- KOLVA
void general_setup(Session&, bool) {}
void auto_peakfit_setup(Session&, bool) {}
void run_auto_peakfit(Session&, bool) {}
void run_auto_by_directory(Session&, bool) {}
void read_template_file(Session&, bool) {}
void display_template_data(Session&, bool) {}
void clear_template_data(Session&, bool) {}

// ---- E-Calibration
void ecalib_setup_menu(Session&, bool) {}
void ecalib_fit_selected_peaks(Session&, bool) {}
void ecalib_least_squares(Session&, bool) {}
void update_active_edf(Session&, bool) {}
void update_all_active_edf(Session&, bool) {}
void save_ecalib_params(Session&, bool) {}
void restore_ecalib_params(Session&, bool) {}
void plot_tth_vs_detector(Session&, bool) {}
void tweak_setup(Session&, bool) {}
void fit_co57_peaks(Session&, bool) {}
void tweak_e_params(Session&, bool) {}
void fit_and_tweak(Session&, bool) {}
void Etweak_auto(Session&, bool) {}

// ---- Ultrasonics
void import_ultrasonic_waveform(Session&, bool) {}
void load_waveform_buffer(Session&, bool) {}
void Plotwaveform(Session&, bool) {}
void select_segment_1(Session&, bool) {}
void select_segment_2(Session&, bool) {}
void plot_segments(Session&, bool) {}
void get_scale_shift_factors(Session&, bool) {}
void subtract_segments(Session&, bool) {}
void add_segments(Session&, bool) {}
void add_and_subtract_segments(Session&, bool) {}

// ---- Utilities I
void set_colors(Session&, bool) {}
void set_1d_scales(Session&, bool) {}

// ---- Utilities II
void select_printer_cps(Session&, bool) {}
void select_printer_ps(Session&, bool) {}
void select_printer_hp(Session&, bool) {}

// ---- Export/Import
void export_gsas(Session&, bool) {}
void export_gsas_multi(Session&, bool) {}
void export_jones(Session&, bool) {}
void export_jones_multi(Session&, bool) {}
void export_xy(Session&, bool) {}
void export_d_vs_i(Session&, bool) {}
void import_xy(Session&, bool) {}

// ---- start-up loads run by setup_menus
void load_startup_templates(Session&) {}

}  // namespace varesko
