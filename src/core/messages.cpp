#include "core/messages.h"

#include <string>

#include "platform/units.h"

namespace varesko {

void write_text(Session& s, std::string_view record) { s.units.write(s.io_units.text_unit, record); }

void write_text(Session& s, const Rec& record) { s.units.write(s.io_units.text_unit, record); }

void write_log(Session& s, std::string_view record) {
  if (s.data_file_state.log_on == 1) s.units.write(s.data_file_state.log_unit, record);
}

void write_log(Session& s, const Rec& record) {
  if (s.data_file_state.log_on == 1) s.units.write(s.data_file_state.log_unit, record);
}

void write_text_logged(Session& s, std::string_view record) {
  write_text(s, record);
  write_log(s, record);
}

void write_text_logged(Session& s, const Rec& record) {
  write_text(s, record);
  write_log(s, record);
}

void say(Session& s, std::string_view text) {
  std::string line = " ";
  line += text;
  write_text(s, line);
}

void say_logged(Session& s, std::string_view text) {
  std::string line = " ";
  line += text;
  write_text_logged(s, line);
}

}  // namespace varesko
