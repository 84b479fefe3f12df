#include "core/edf_files.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "core/command_classes.h"
#include "core/current_detector.h"
#include "core/file_choosers.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "core/startup_loads.h"
#include "platform/fortran_io.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kDescriptionWidth = 120;        // description record as written
constexpr int kStartupDescriptionWidth = 80;  // what the start-up load keeps of it
constexpr int kDialogueUnit = 15;             // temporary text window of the EDF question

std::string trim_right(std::string_view s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return trim_right(s.substr(b));
}

std::string padded(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

// Detectors an EDF operation covers: 1..ndet, kept inside the tables.
int edf_detectors(const Session& s) {
  return std::clamp(s.detector_counts.ndet, 0, static_cast<int>(kMaxDetectors));
}

// The active detector as an index of the tables (0 and values out of range count as 1).
int active_detector(const Session& s) {
  const int j = s.data_file_state.jdetect;
  return j >= 1 && j <= static_cast<int>(kMaxDetectors) ? j : 1;
}

// A base name that names the start-up calibration default.edf (in any case of letters, as the
// start-up listing matches).
bool is_startup_default(std::string_view base) {
  constexpr std::string_view kDefault = "default";
  return base.size() == kDefault.size() &&
         std::equal(base.begin(), base.end(), kDefault.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// One detector's six records.
struct EdfDetector {
  Coefficients c{};
  float tth = 0.0f;
  std::string description;
};

// Reads the six records of one detector: ok, end (the file ended first) or a positive status
// (a record that does not convert, or a read error). Nothing is stored before all six read,
// so a detector is taken whole or not at all.
int read_edf_detector(Session& s, int unit, std::size_t description_width, EdfDetector& d) {
  for (double& c : d.c) {
    const int st = s.units.read_fields(unit).E(30, 17, c).status();
    if (st != iostat::ok) return st;
  }
  int st = s.units.read_fields(unit).F(10, 0, d.tth).status();
  if (st != iostat::ok) return st;
  std::string line;
  st = s.units.read(unit, line);
  if (st != iostat::ok) return st;
  d.description =
      trim_right(std::string_view(line).substr(0, std::min(line.size(), description_width)));
  return iostat::ok;
}

void take_detector(Session& s, int j, const EdfDetector& d) {
  auto& cal = s.detector_calibration;
  cal.ecal[j] = d.c;
  cal.ecal_backup[j] = d.c;
  cal.tth_detector[j] = d.tth;
  cal.tth_detector_backup[j] = d.tth;
}

void write_coefficients(Session& s, const Coefficients& c) {
  for (double v : c) write_text_logged(s, Rec().X(1).E(v, 24, 17));
}

// F10.7, with fewer decimals for a value too wide for seven (it still reads back as F10.0).
std::string two_theta_record(float tth) { return fixed_field(tth, 10, 7); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void load_startup_edf(Session& s) {
  auto& cal = s.detector_calibration;
  auto& state = s.data_file_state;
  const int unit = state.calib_unit;

  const std::vector<std::string> found = s.sys.list("*.edf");
  write_text_logged(s, "");
  write_text_logged(
      s, Rec().X(1).I(static_cast<long long>(found.size()), 2).A("  edf file(s) found."));

  state.edf_name = found.empty() ? std::string("default.edf") : found.back();
  cal.edf_loaded = 0;

  int st = s.units.open(unit, state.edf_name, {.status = OpenStatus::old});
  if (st != iostat::ok && s.file_paths.alt_path_set != 0) {
    state.edf_name = s.file_paths.alt_path + "default.edf";
    st = s.units.open(unit, state.edf_name, {.status = OpenStatus::old});
  }
  if (st != iostat::ok) {
    write_text(s, "");
    say(s, "***  DEFAULT.EDF - file not found.");
    return;
  }
  // The start-up lines name the file as it was found; the name kept is absolute, so that a
  // later read of it (a cancelled "Read EDF file" reads it again) finds this file wherever
  // the current directory has gone.
  const std::string found_name = state.edf_name;
  state.edf_name = absolute_name(found_name);

  for (std::size_t j = 1; j <= kMaxDetectors; ++j) {
    cal.ecal[j] = Coefficients{};
    cal.tth_detector[j] = 0.0f;
  }

  // Every detector the file holds: a file written for twelve detectors gives twelve, whatever
  // the detector count of the data in memory.
  int count = 0;
  for (int j = 1; j <= static_cast<int>(kMaxDetectors); ++j) {
    EdfDetector d;
    st = read_edf_detector(s, unit, kDescriptionWidth, d);
    if (st < 0) break;  // the end of the file ends the reading silently
    if (st > 0) {
      write_text(s, "");
      say(s, "Error while reading DEFAULT.EDF file.");
      break;
    }
    take_detector(s, j, d);
    cal.edf_description[j] = trim_right(d.description.substr(0, kStartupDescriptionWidth));
    // The whole description is kept for "Write EDF data", which writes it back.
    s.energy_calibration_setup.fitted_description[j] = d.description;
    ++count;
    cal.edf_loaded = 1;
  }

  cal.edf_detector_count = count;
  if (count == 0) {
    // An empty or unreadable file must not switch the data files' own calibration off in
    // favour of zeros.
    s.units.close(unit);
    say_logged(
        s, "***  No detector read from " + trim(found_name) + ": EDF calibration not used.");
    return;
  }

  write_text_logged(s, Rec()
                           .X(1)
                           .A("Energy calibration parameters for ")
                           .I(count, 2)
                           .A(" Detectors read from ")
                           .A(trim(found_name)));
  refresh_current_detector(s);
  write_coefficients(s, cal.ecal[1]);
  write_text_logged(s, Rec().X(1).A("Two-Theta = ").F(cal.tth_detector[1], 10, 5));
  say_logged(s, trim(cal.edf_description[1]));

  if (s.units.close(unit) == iostat::ok) cal.edf_in_use = 1;
}

// ---------------------------------------------------------------------------------------------

void read_edf_file(Session& s, bool) {
  auto& cal = s.detector_calibration;
  auto& state = s.data_file_state;
  const int unit = state.calib_unit;
  cal.edf_loaded = 0;
  // The chooser starts from the file read last; Cancel keeps that name and reads it again.
  // A file that gives no detector leaves the name of the file whose values stay in use.
  const std::string in_use = state.edf_name;
  std::string name = in_use;
  choose_edf_file(s, name);
  state.edf_name = name;

  if (s.units.open(unit, name, {.status = OpenStatus::old}) != iostat::ok) {
    state.edf_name = in_use;
    write_text_logged(s, "");
    say_logged(s, "***  EDF file not found.");
    return;
  }
  // Every detector the file holds; a file that ends before the detectors of the data in
  // memory, or a record that does not read, is said.
  const int ndet = edf_detectors(s);
  int count = 0;
  for (int j = 1; j <= static_cast<int>(kMaxDetectors); ++j) {
    EdfDetector d;
    const int st = read_edf_detector(s, unit, kDescriptionWidth, d);
    if (st < 0 && count >= ndet) break;
    if (st != iostat::ok) {
      write_text_logged(s, "");
      say_logged(s, "Error or E-O-F while reading EDF file.");
      break;
    }
    take_detector(s, j, d);
    s.energy_calibration_setup.fitted_description[j] = d.description;
    ++count;
    cal.edf_loaded = 1;
  }
  if (count == 0) {
    s.units.close(unit);
    state.edf_name = in_use;
    return;
  }
  cal.edf_detector_count = count;

  const int a = active_detector(s);
  write_text_logged(s, Rec()
                           .X(1)
                           .A("Energy calibration parameters for ")
                           .I(count, 2)
                           .A(" Detectors read from ")
                           .A(trim(state.edf_name)));
  write_text_logged(s, "");
  write_text_logged(
      s, Rec().X(1).A("Energy calibration parameters for detector ").I(state.jdetect, 2));
  refresh_current_detector(s);
  write_coefficients(s, cal.ecal[a]);
  write_text_logged(s, Rec().X(1).A("Two-Theta = ").F(cal.tth_detector[a], 10, 5));
  const std::string& description = s.energy_calibration_setup.fitted_description[a];
  say_logged(s, trim_right(description.substr(0, std::min<std::size_t>(description.size(), 80))));

  if (s.units.close(unit) == iostat::ok) cal.edf_in_use = 1;
}

// ---------------------------------------------------------------------------------------------

void write_edf_file(Session& s, bool) {
  auto& cal = s.detector_calibration;
  const int unit = s.data_file_state.calib_unit;
  const std::string base = trim(s.data_file_state.base_name);
  if (base.empty()) {
    // No data file read yet: there is no name to give the file, and ".edf" alone would be a
    // hidden file while "default.edf" would replace the start-up calibration unasked.
    say(s, "***  EDF file not written: no data file has been read.");
    return;
  }
  // The calibrations held belong to the last multi-element file: an imported pattern (XY, chi,
  // waveform) has none of its own to give the file named after it.
  if (!check_detector_data(s, "Write EDF data")) return;
  const std::string name = base + ".edf";
  const bool startup_default = is_startup_default(base);
  if (startup_default &&
      s.frontend.message_box("Varesko / Write EDF data",
                             "This data file's EDF file is " + name +
                                 ", the calibration a session starts with when it finds no "
                                 "other. Write it?",
                             BoxButtons::yes_no, BoxAnswer::no) != BoxAnswer::yes) {
    say(s, "***  EDF file not written: " + name + " is the start-up calibration.");
    return;
  }
  const std::string owner = output_owner(s);
  // Written in the working folder, where data files of every folder meet. The start-up
  // calibration was asked about above.
  if (!output_free_for(s, name, {.owner = owner, .asked = startup_default})) return;

  int st = s.units.open(unit, name, {.status = OpenStatus::unknown, .atomic = true});
  const int ndet = edf_detectors(s);
  for (int j = 1; j <= ndet && st == iostat::ok; ++j) {
    for (double c : cal.ecal[j]) {
      st = s.units.write(unit, Rec().E(c, 30, 17));
      if (st != iostat::ok) break;
    }
    if (st == iostat::ok) st = s.units.write(unit, two_theta_record(cal.tth_detector[j]));
    if (st == iostat::ok) {
      st = s.units.write(
          unit, padded(s.energy_calibration_setup.fitted_description[j], kDescriptionWidth));
    }
  }
  if (st == iostat::ok) st = s.units.close(unit);
  if (st != iostat::ok) {
    s.units.close(unit, Dispose::remove);  // an earlier file of that name stays as it was
    say(s, "***  Error writing EDF file: " + name);
    return;
  }
  output_written(s, name, owner);
  if (level_below(s, 2)) {
    write_text_logged(s, Rec().X(1).A("EDF parameters written to file: ")
                             .A(padded(name, std::max<std::size_t>(name.size(), 30))));
  }
}

// ---------------------------------------------------------------------------------------------

void clear_edf_data(Session& s, bool) {
  auto& cal = s.detector_calibration;
  const int ndet = edf_detectors(s);
  for (int j = 1; j <= ndet; ++j) {
    cal.ecal[j] = Coefficients{};
    cal.tth_detector[j] = 0.0f;
  }
  refresh_current_detector(s);
  cal.edf_in_use = 0;
  cal.edf_loaded = 0;
  if (level_below(s, 2)) {
    say(s, "EDF paramaters set to zero.");
    say(s, "New parameters will be read from datafiles.");
    write_text(s, "");
  }
}

// ---------------------------------------------------------------------------------------------

void display_edf_data(Session& s, bool) {
  const auto& cal = s.detector_calibration;
  write_text_logged(s, "");
  write_text_logged(s, "");
  const int ndet = edf_detectors(s);
  for (int i = 1; i <= ndet; ++i) {
    Rec r;
    r.X(1).A("Detector ").I(i, 2).X(3).A("Two-Theta: ").F(cal.tth_detector[i], 8, 5);
    r.X(1).A("E-params:").X(3);
    for (double c : cal.ecal[i]) r.E(c, 14, 5);
    write_text_logged(s, r);
    write_text_logged(s, "");
  }
  say_logged(s, cal.edf_in_use != 0 ? "The EDF parameters read from an .EDF file will be used."
                                    : "The EDF parameters will be taken from datafiles.");
}

// ---------------------------------------------------------------------------------------------

void edf_reset(Session& s) {
  auto& cal = s.detector_calibration;
  // Detectors the EDF file does not cover have no EDF values to go back to.
  int ndet = edf_detectors(s);
  if (cal.edf_detector_count > 0) ndet = std::min(ndet, cal.edf_detector_count);
  for (int j = 1; j <= ndet; ++j) {
    cal.ecal[j] = cal.ecal_backup[j];
    cal.tth_detector[j] = cal.tth_detector_backup[j];
  }
  refresh_current_detector(s);
  if (level_below(s, 2)) {
    const Coefficients& c = cal.ecal[active_detector(s)];
    write_text(s, free_line("edf_reset: eparam", c[0], c[1], c[2], c[3]));
  }
}

// ---------------------------------------------------------------------------------------------

void edf_check(Session& s) {
  auto& cal = s.detector_calibration;
  if (cal.edf_loaded == 0 || cal.edf_in_use == 1) return;
  const int a = active_detector(s);
  if (a > cal.edf_detector_count) {
    say_logged(s, "The EDF file " + trim(s.data_file_state.edf_name) + " has no calibration of "
                  "detector " + std::to_string(a) + "; the data file's is used.");
  }
  // The question is the data file's, not the active detector's: the detectors both files give
  // are compared, and "1" gives each of them its EDF values, so that a channel of this file
  // converts alike whichever detector was active at the read. The active detector's values are
  // the current copies; the others' are their records.
  const int covered = std::min(edf_detectors(s), cal.edf_detector_count);
  const auto file_values = [&](int d) {
    return d == a ? cal.eparam : cal.ecal[static_cast<std::size_t>(d)];
  };
  const auto file_two_theta = [&](int d) {
    return d == a ? cal.two_theta_code : cal.tth_detector[static_cast<std::size_t>(d)];
  };
  const auto differs = [&](int d) {
    const auto j = static_cast<std::size_t>(d);
    return file_values(d) != cal.ecal_backup[j] || file_two_theta(d) != cal.tth_detector_backup[j];
  };
  // The values shown: the active detector's when they differ, else the first detector's that do.
  int shown = a <= covered && differs(a) ? a : 0;
  for (int d = 1; d <= covered && shown == 0; ++d)
    if (differs(d)) shown = d;
  if (shown == 0) return;
  const Coefficients edf = cal.ecal_backup[static_cast<std::size_t>(shown)];
  const float edf_tth = cal.tth_detector_backup[static_cast<std::size_t>(shown)];

  // The read waits for the answer with its pattern's calibration undecided, in the temporary
  // text window.
  const AlsoHolding question(s, kWorkPattern | kWorkDialogueWindow);
  const int u = kDialogueUnit;
  if (s.units.open(u, "user") != iostat::ok) return;
  const std::string name_line = padded(s.data_file_state.name_line, 100);
  auto values = [&](const Coefficients& c) {
    for (double v : c) s.units.write(u, Rec().X(1).E(v, 24, 17));
  };
  for (;;) {
    s.units.write(u, "");
    if (shown != a) {
      s.units.write(u, " Detector " + std::to_string(shown) +
                           " of the datafile differs from the EDF file; its values:");
    }
    s.units.write(u, " EDF parameters from the datafile: " + name_line + " ");
    values(file_values(shown));
    s.units.write(u, Rec().X(1).A("TTH = ").F(file_two_theta(shown), 10, 5));
    s.units.write(u, "");
    s.units.write(u, " EDF parameters from the EDF file ");
    values(edf);
    s.units.write(u, Rec().X(1).A("TTH = ").F(edf_tth, 10, 5));
    s.units.write(u, "");
    s.units.write(u, " Enter 1 to use the values from the EDF file: ");
    std::string line;
    if (s.units.read(u, line) != iostat::ok) break;  // end of input: the data file's values
    int answer = 0;
    if (Fields(line).I(4, answer).status() != iostat::ok) continue;
    if (answer == 1) {
      // The EDF values become the calibration of every detector the EDF file gives.
      for (int d = 1; d <= covered; ++d) {
        const auto j = static_cast<std::size_t>(d);
        cal.ecal[j] = cal.ecal_backup[j];
        cal.tth_detector[j] = cal.tth_detector_backup[j];
      }
      refresh_current_detector(s);
    }
    break;
  }
  s.units.write(u, "");
  s.units.write(u, " EDF parameters for datafile: " + name_line);
  s.units.write(u, " ");
  values(cal.eparam);
  s.units.write(u, Rec().X(1).A("TTH = ").F(cal.two_theta_code, 10, 5));
  s.sys.sleep_ms(3000);
  s.units.close(u);
}

}  // namespace varesko
