// Menu commands and start-up loads whose subsystems are not built yet: each does nothing. A
// subsystem that builds one removes it from here.

#include "core/menu_commands.h"
#include "core/startup_loads.h"

namespace varesko {

// ---- File menu


// ---- Utilities I

// ---- Utilities II

// ---- Export/Import

// ---- start-up loads run by setup_menus

}  // namespace varesko
