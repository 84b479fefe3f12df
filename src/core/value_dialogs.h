#pragma once
// What every value dialog of the program shares: creating it (with the message when its
// template is missing), the one Cancel callback, numbers written into edit fields with a fixed
// format and read back in free format.

#include <memory>
#include <string>
#include <string_view>

#include "core/session.h"
#include "platform/frontend.h"

namespace varesko {

// OK ends a dialog with 100, Cancel with 200.
inline constexpr int DIALOG_OK = 100;
inline constexpr int DIALOG_CANCEL = 200;

// The Cancel callback of every dialog: ends it with 200.
void dialog_cancel(Dialog& dialog, int control);

// Creates the dialog of a resource number. When that fails the text window shows
// "Error: dialog " + name + " not found" and nothing is returned.
std::unique_ptr<Dialog> open_dialog(Session& s, int resource, std::string_view name);

// A number as an edit field shows it: written with Fw.d (or Iw), then left-adjusted without
// trailing blanks ("0." for 0 written with no decimals).
std::string field_text(double value, int width, int decimals);
std::string field_text(int value, int width);

// Reads an edit field in free format. False (value unchanged) when the field is empty or does
// not read as a number; "0,5" reads 0, the comma ending the number.
bool read_field(const Dialog& dialog, int control, float& value);
bool read_field(const Dialog& dialog, int control, double& value);
bool read_field(const Dialog& dialog, int control, int& value);

// The beep of a field that does not read: 3000 Hz for 200 ms.
void beep_bad_field(Session& s);

}  // namespace varesko
