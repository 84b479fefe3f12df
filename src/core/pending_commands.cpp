// Menu commands and start-up loads whose subsystems are not built yet: each does nothing. A
// subsystem that builds one removes it from here.

#include "core/menu_commands.h"
#include "core/startup_loads.h"

namespace varesko {

// ---- File menu

// ---- Fit2D/Chi
void read_chi_file(Session&, bool) {}
void plot_chi(Session&, bool) {}
void chi_setup(Session&, bool) {}
void Chiauto(Session&, bool) {}
void read_chivsd_file(Session&, bool) {}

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

// ---- Cell Refine
void cell_refinement_setup(Session&, bool) {}
void refine_cell_menu(Session&, bool) {}
void print_lst_file(Session&, bool) {}
void edit_lst_file(Session&, bool) {}
void edit_input_file(Session&, bool) {}

// ---- E-Calibration

// ---- Birch-Murgnahan
void bm_setup(Session&, bool) {}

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

// ---- Utilities II

// ---- Export/Import
void export_gsas(Session&, bool) {}
void export_gsas_multi(Session&, bool) {}
void export_jones(Session&, bool) {}
void export_jones_multi(Session&, bool) {}
void export_xy(Session&, bool) {}
void export_d_vs_i(Session&, bool) {}

// ---- start-up loads run by setup_menus
void load_jcpds_directory(Session&) {}

}  // namespace varesko
