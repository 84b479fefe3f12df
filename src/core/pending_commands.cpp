// Menu commands and start-up loads whose subsystems are not built yet: each does nothing. A
// subsystem that builds one removes it from here.

#include "core/menu_commands.h"
#include "core/startup_loads.h"

namespace varesko {

// ---- File menu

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

// ---- Utilities I

// ---- Utilities II

// ---- Export/Import

// ---- start-up loads run by setup_menus
void load_jcpds_directory(Session&) {}

}  // namespace varesko
