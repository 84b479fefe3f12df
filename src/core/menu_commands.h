#pragma once
// Every menu command of the program. A menu command is called on the GUI thread with one flag,
// true when its item carries a check mark; the commands do not use it and take everything else
// from the shared records. Each is defined in the folder of the subsystem that owns it.

namespace varesko {

struct Session;

// Menu items that do nothing: separators and menu titles.
void menu_noop_separator(Session& s, bool checked);
void menu_noop_title(Session& s, bool checked);

// ---- File menu
void plot_data(Session& s, bool checked);
void plot_inv_d_all_detectors(Session& s, bool checked);
void read_file_plot_data(Session& s, bool checked);
void save_pks_replot(Session& s, bool checked);
void read_datafile_save(Session& s, bool checked);
void read_datafile_nosave(Session& s, bool checked);
void save_current_pks(Session& s, bool checked);
void read_add_files_and_save(Session& s, bool checked);
void read_edf_file(Session& s, bool checked);

// ---- Fit2D/Chi
void read_chi_file(Session& s, bool checked);
void plot_chi(Session& s, bool checked);
void chi_setup(Session& s, bool checked);
void Chiauto(Session& s, bool checked);
void read_chivsd_file(Session& s, bool checked);

// ---- JCPDS
void read_and_plot_jcpds(Session& s, bool checked);
void pljcpds_persistent(Session& s, bool checked);
void pljcpds(Session& s, bool checked);
void display_jcpds_entries(Session& s, bool checked);
void create_jcpds_template(Session& s, bool checked);
void new_cell(Session& s, bool checked);
void set_cell_increments(Session& s, bool checked);
void jcpds_setup(Session& s, bool checked);
void clear_jcpds_entries(Session& s, bool checked);

// ---- Fluorescence
void list_elements(Session& s, bool checked);
void add_element(Session& s, bool checked);
void plot_element_lines(Session& s, bool checked);
void plot_co57_lines(Session& s, bool checked);
void select_element_slot_1(Session& s, bool checked);
void select_element_slot_2(Session& s, bool checked);
void select_element_slot_3(Session& s, bool checked);
void select_element_slot_4(Session& s, bool checked);
void select_element_slot_5(Session& s, bool checked);
void select_element_slot_6(Session& s, bool checked);
void select_element_slot_7(Session& s, bool checked);
void select_element_slot_8(Session& s, bool checked);
void select_element_slot_9(Session& s, bool checked);
void select_element_slot_10(Session& s, bool checked);

// ---- KOLVA
void general_setup(Session& s, bool checked);
void auto_peakfit_setup(Session& s, bool checked);
void run_auto_peakfit(Session& s, bool checked);
void run_auto_by_directory(Session& s, bool checked);
void read_template_file(Session& s, bool checked);
void display_template_data(Session& s, bool checked);
void clear_template_data(Session& s, bool checked);

// ---- Cell Refine
void cell_refinement_setup(Session& s, bool checked);
void refine_cell_menu(Session& s, bool checked);
void print_lst_file(Session& s, bool checked);
void edit_lst_file(Session& s, bool checked);
void edit_input_file(Session& s, bool checked);

// ---- E-Calibration
void ecalib_setup_menu(Session& s, bool checked);
void ecalib_fit_selected_peaks(Session& s, bool checked);
void ecalib_least_squares(Session& s, bool checked);
void update_active_edf(Session& s, bool checked);
void update_all_active_edf(Session& s, bool checked);
void save_ecalib_params(Session& s, bool checked);
void restore_ecalib_params(Session& s, bool checked);
void plot_tth_vs_detector(Session& s, bool checked);
void write_edf_file(Session& s, bool checked);
void tweak_setup(Session& s, bool checked);
void fit_co57_peaks(Session& s, bool checked);
void tweak_e_params(Session& s, bool checked);
void fit_and_tweak(Session& s, bool checked);
void Etweak_auto(Session& s, bool checked);

// ---- Birch-Murgnahan
void bm_setup(Session& s, bool checked);

// ---- Ultrasonics
void import_ultrasonic_waveform(Session& s, bool checked);
void load_waveform_buffer(Session& s, bool checked);
void Plotwaveform(Session& s, bool checked);
void select_segment_1(Session& s, bool checked);
void select_segment_2(Session& s, bool checked);
void plot_segments(Session& s, bool checked);
void get_scale_shift_factors(Session& s, bool checked);
void subtract_segments(Session& s, bool checked);
void add_segments(Session& s, bool checked);
void add_and_subtract_segments(Session& s, bool checked);

// ---- Utilities I
void set_filetype_aps(Session& s, bool checked);
void set_filetype_nsls(Session& s, bool checked);
void set_wavelengths(Session& s, bool checked);
void clear_edf_data(Session& s, bool checked);
void display_edf_data(Session& s, bool checked);
void display_data(Session& s, bool checked);
void toggle_log_file(Session& s, bool checked);
void set_y_scale_factor(Session& s, bool checked);
void toggle_read_add(Session& s, bool checked);
void toggle_read_swap(Session& s, bool checked);
void set_defaults(Session& s, bool checked);
void set_colors(Session& s, bool checked);
void set_1d_scales(Session& s, bool checked);

// ---- Utilities II
void select_printer_cps(Session& s, bool checked);
void select_printer_ps(Session& s, bool checked);
void select_printer_hp(Session& s, bool checked);
void set_resolution_640(Session& s, bool checked);
void set_resolution_800(Session& s, bool checked);
void set_resolution_1200(Session& s, bool checked);
void set_resolution_1280(Session& s, bool checked);
void set_info_level_1(Session& s, bool checked);
void set_info_level_2(Session& s, bool checked);
void set_info_level_3(Session& s, bool checked);
void set_info_level_4(Session& s, bool checked);

// ---- Export/Import
void export_gsas(Session& s, bool checked);
void export_gsas_multi(Session& s, bool checked);
void export_jones(Session& s, bool checked);
void export_jones_multi(Session& s, bool checked);
void export_xy(Session& s, bool checked);
void export_d_vs_i(Session& s, bool checked);
void import_xy(Session& s, bool checked);

}  // namespace varesko
