#pragma once
// What every value dialog of the program shares: creating it (with the message when its
// template is missing), the one Cancel callback, numbers written into edit fields with a fixed
// format and read back in free format, and the rule that OK stores a field only when its text
// was changed.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/session.h"
#include "platform/fortran_io.h"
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

// OK stores a field only when the user changed its text: an edit shows its number rounded to
// its format (or a text shifted left), and an untouched edit must keep every digit of the
// value it shows. `shown` is the text the dialog put into the edit, made again from the stored
// value with the same format.

// True when the edit no longer shows the text it was opened with.
inline bool edited(const Dialog& dialog, int control, std::string_view shown) {
  return dialog.text(control) != shown;
}

// The OK step of a field that must read (a bad one beeps and keeps the dialog open): true when
// the edit still shows `shown` (the value is kept) or when its changed text reads (the value
// then holds it); false, the value unchanged, when the changed text is empty or does not read.
template <class T>
bool take_field(const Dialog& dialog, int control, std::string_view shown, T& value) {
  return !edited(dialog, control, shown) || read_field(dialog, control, value);
}

// The first value of at most n characters of a text, read in free format (blanks or commas
// separate values). False, the value unchanged, when it does not read.
template <class T>
bool read_first_value(std::string_view text, std::size_t n, T& value) {
  T v = value;
  if (read_free(text.substr(0, std::min(text.size(), n)), v) != iostat::ok) return false;
  value = v;
  return true;
}

// Reads an edit as read_first_value does, but only when the user changed the text the dialog
// showed. False, the value unchanged, when the text is the one shown or does not read.
template <class T>
bool read_edited(const Dialog& dialog, int control, std::string_view shown, std::size_t n,
                 T& value) {
  const std::string text = dialog.text(control);
  return text != shown && read_first_value(text, n, value);
}

// A number field of a dialog: its control, the setting it shows and the format it is shown
// with (field_text: an integer in `width` characters, a real with `decimals` as well).
struct NumberField {
  int control;
  std::variant<float*, int*> value;
  int width;
  int decimals = 0;

  // The text the field shows for the setting as it stands.
  std::string shown() const {
    return std::visit(
        [&](auto* v) {
          if constexpr (std::is_same_v<decltype(v), int*>) {
            return field_text(*v, width);
          } else {
            return field_text(static_cast<double>(*v), width, decimals);
          }
        },
        value);
  }
  void show(Dialog& dialog) const { dialog.set_text(control, shown()); }
  // True when the field no longer shows the setting's text.
  bool changed(const Dialog& dialog) const {
    return edited(dialog, control, shown());
  }
  // take_field on the setting.
  bool read_changed(const Dialog& dialog) const {
    const std::string text = shown();
    return std::visit([&](auto* v) { return take_field(dialog, control, text, *v); },
                      value);
  }
};

}  // namespace varesko
