// Menu commands and start-up loads whose subsystems are not built yet: each does nothing. A
// subsystem that builds one removes it from here.

#include "core/menu_commands.h"
#include "core/startup_loads.h"

namespace varesko {

// ---- File menu
void plot_inv_d_all_detectors(Session&, bool) {}
void read_add_files_and_save(Session&, bool) {}

// ---- JCPDS
void read_and_plot_jcpds(Session&, bool) {}
void pljcpds_persistent(Session&, bool) {}
void pljcpds(Session&, bool) {}
void display_jcpds_entries(Session&, bool) {}
void create_jcpds_template(Session&, bool) {}
void new_cell(Session&, bool) {}
void set_cell_increments(Session&, bool) {}
void jcpds_setup(Session&, bool) {}
void clear_jcpds_entries(Session&, bool) {}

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

// ---- Cell Refine
void cell_refinement_setup(Session&, bool) {}
void refine_cell_menu(Session&, bool) {}
void print_lst_file(Session&, bool) {}
void edit_lst_file(Session&, bool) {}
void edit_input_file(Session&, bool) {}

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

// ---- Birch-Murgnahan
void bm_setup(Session&, bool) {}

// ---- Utilities I
void set_colors(Session&, bool) {}
void set_1d_scales(Session&, bool) {}

// ---- Utilities II
void select_printer_cps(Session&, bool) {}
void select_printer_ps(Session&, bool) {}
void select_printer_hp(Session&, bool) {}

// ---- Export/Import
void import_xy(Session&, bool) {}

// ---- start-up loads run by setup_menus
void load_jcpds_directory(Session&) {}

}  // namespace varesko
