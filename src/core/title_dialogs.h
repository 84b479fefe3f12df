#pragma once
// The two title dialogs and the rule that completes the titles of a data file that brought
// none: title 1 from the default title (asked for once), title 2 asked for each time.

#include "core/session.h"
#include "platform/frontend.h"

namespace varesko {

inline constexpr int IDD_GET_DEFT1 = 114;  // "Enter Default Title number 1"
inline constexpr int IDD_GET_T2 = 115;     // "Enter Title number 2"
inline constexpr int IDC_DEFT1_EDIT = 1091;
inline constexpr int IDC_T2_EDIT = 1090;

// Shows dialog 114 with plot_titles.default_title_1. Returns the value the dialog ended with
// (100 OK, 200 Cancel), or 0 when it could not be shown.
int get_default_title_1(Session& s);
// Shows dialog 115 with title line 2. Returns as get_default_title_1.
int get_title_2(Session& s);

// OK of dialog 114: the first 80 characters of the field become default_title_1; a blank
// title beeps and keeps the dialog open.
void on_deft1_ok(Session& s, Dialog& dialog, int control);
// OK of dialog 115: the first 80 characters of the field become title line 2, blank or not.
void on_t2_ok(Session& s, Dialog& dialog, int control);

// After a data file and its header file are read: a blank title 1 becomes default_title_1,
// which is asked for (again after each Cancel) while it is blank; then a blank title 2 is asked
// for once. A dialog that cannot be shown, or a front end that closes, ends the asking.
void complete_titles(Session& s);

}  // namespace varesko
