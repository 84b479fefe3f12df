/*
 * Sends program messages to the text window's unit and, while the log is on, copies each record to
 * the log unit, with say forms adding the single leading blank. The check routines test one
 * condition and, when it fails, compose the message, write it through say_logged and return false,
 * so callers only branch on the result. say_if_working_file_refused returns true instead when it
 * recognises and reports a refused status. Every logged message therefore goes to both outputs
 * with the same text.
 */
#include "core/messages.h"

#include <filesystem>
#include <string>

#include "core/value_dialogs.h"
#include "platform/units.h"

namespace varesko {

void write_text(Session& s, std::string_view record) { s.units.write(s.io_units.text_unit, record); }

void write_text(Session& s, const Rec& record) { s.units.write(s.io_units.text_unit, record); }

void write_log(Session& s, std::string_view record) {
  // Only a log_on of exactly 1 writes; any other value leaves the log untouched.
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
  // The blank comes first so the text starts in the record's second column, as every record must.
  std::string line = " ";
  line += text;
  write_text(s, line);
}

void say_logged(Session& s, std::string_view text) {
  std::string line = " ";
  line += text;
  write_text_logged(s, line);
}

bool say_if_working_file_refused(Session& s, int status, std::string_view path) {
  if (status != iostat::folder_in_use && status != iostat::folder_not_held &&
      status != iostat::not_own_file) {
    return false;
  }
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(path), ec);
  // When absolute() fails, the name is used as given rather than an empty path.
  const std::filesystem::path& named = ec ? std::filesystem::path(path) : file;
  std::string folder = named.parent_path().string();
  // The folder always ends in one slash: "/data" becomes "/data/", "/data/" stays.
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string leaf = named.filename().string();
  if (status == iostat::not_own_file) {
    say_logged(s, named.string() + " is a symbolic link or a second name of a file: it is left "
                                   "as it is and not used as a working file.");
  } else if (status == iostat::folder_not_held) {
    say_logged(s, "Neither a lock nor a lock file can be had in " + folder +
                      ": another Varesko session could be working there, so its " + leaf +
                      " is left as it is.");
  } else {
    say_logged(s, "Another Varesko session works in " + folder + "; its " + leaf +
                      " is left to that session.");
    // The removal hint is given only when the units report a lock they could not check and return
    // its non-empty path.
    if (const std::filesystem::path lock = s.units.take_unchecked_lock(); !lock.empty()) {
      say_logged(s, "If that session has ended, remove " + lock.string() + ".");
    }
  }
  return true;
}

bool close_checked(Session& s, int unit, std::string_view what, Dispose dispose) {
  Units& u = s.units;
  if (!u.is_open(unit)) return true;
  // The name is read before the close so the message can still show it.
  const std::string name = u.name(unit);
  if (u.close(unit, dispose) == iostat::ok) return true;
  std::string text = "Error: can not write ";
  text += what;
  text += name;
  say_logged(s, text);
  return false;
}

bool check_two_theta(Session& s, float tth, int d, std::string_view who, std::string_view what) {
  if (tth > 0.0f) return true;  // NaN fails as well
  std::string text = "Error in ";
  text += who;
  text += ": detector " + std::to_string(d) + " has no two-theta (none in the data, or 0): ";
  text += what;
  text += ".";
  say_logged(s, text);
  return false;
}

bool check_detector_data(Session& s, std::string_view what) {
  // Any value other than 1 counts as imported single-pattern data.
  if (s.current_pattern.detector_data == 1) return true;
  std::string text(what);
  text += ": the data are a single imported pattern, without detectors; nothing changed.";
  say_logged(s, text);
  return false;
}

void say_no_d_spacing(Session& s, float x, float energy, float code, bool two_theta_data) {
  std::string text = "No d-spacing at ";
  if (two_theta_data) {
    text += "two-theta " + field_text(x, 12, 3);
  } else {
    // Channel to two decimals, energy and the two-theta code to three, each in a 12-wide field.
    text += "channel " + field_text(x, 12, 2) + ": energy " + field_text(energy, 12, 3) +
            " keV, two-theta " + field_text(code, 12, 3);
  }
  text += "; d written as 0.";
  say_logged(s, text);
}

}  // namespace varesko
