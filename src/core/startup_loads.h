#pragma once
// The start-up loads that follow the menu bar's build, each reading from the current
// directory and reporting what it found in the text window. setup_menus runs them in this
// order, after the saved scan name, before the first command is taken.

namespace varesko {

struct Session;

// The EDF calibration: the last *.edf file listed, else default.edf, else default.edf in the
// alternate output directory.
void load_startup_edf(Session& s);
// Every *.jcpds file.
void load_jcpds_directory(Session& s);
// Every *.template* file.
void load_startup_templates(Session& s);

}  // namespace varesko
