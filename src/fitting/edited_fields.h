#pragma once
// Number fields of the set-up dialogs, read back only when the user changed them: a value that
// its field shows rounded (1.540598 shown as 1.54060) keeps every digit while its text is
// untouched, and a value too wide for its field (shown as asterisks) is not read at all.

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "calibration/calibration_text.h"
#include "core/value_dialogs.h"

namespace varesko {

// Reads the field as read_field does when its text is no longer `shown`, the text the dialog
// was opened with. True when the text is untouched (the value unchanged) or reads; false, the
// value unchanged, when a changed text does not read.
template <class T>
bool read_changed_field(const Dialog& dialog, int control, std::string_view shown, T& value) {
  return !calibration::edited(dialog, control, shown) || read_field(dialog, control, value);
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
    return calibration::edited(dialog, control, shown());
  }
  // read_changed_field on the setting.
  bool read_changed(const Dialog& dialog) const {
    const std::string text = shown();
    return std::visit([&](auto* v) { return read_changed_field(dialog, control, text, *v); },
                      value);
  }
};

}  // namespace varesko
