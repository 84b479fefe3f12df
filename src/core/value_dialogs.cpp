#include "core/value_dialogs.h"

#include "core/messages.h"
#include "platform/fortran_io.h"

namespace varesko {

void dialog_cancel(Dialog& dialog, int) { dialog.end(DIALOG_CANCEL); }

std::unique_ptr<Dialog> open_dialog(Session& s, int resource, std::string_view name) {
  std::unique_ptr<Dialog> d = s.frontend.create_dialog(resource);
  if (!d) {
    std::string text = "Error: dialog ";
    text += name;
    text += " not found";
    write_text(s, free_line(text));
  }
  return d;
}

namespace {
std::string left_adjusted(std::string s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

template <class T>
bool read_number(const Dialog& dialog, int control, T& value) {
  const std::string text = dialog.text(control);
  T v = value;
  if (read_free(text, v) != 0) return false;
  value = v;
  return true;
}
}  // namespace

std::string field_text(double value, int width, int decimals) {
  return left_adjusted(Rec().F(value, width, decimals).str());
}

std::string field_text(int value, int width) { return left_adjusted(Rec().I(value, width).str()); }

bool read_field(const Dialog& dialog, int control, float& value) {
  return read_number(dialog, control, value);
}
bool read_field(const Dialog& dialog, int control, double& value) {
  return read_number(dialog, control, value);
}
bool read_field(const Dialog& dialog, int control, int& value) {
  return read_number(dialog, control, value);
}

void beep_bad_field(Session& s) { s.frontend.beep(3000, 200); }

}  // namespace varesko
