// "Save E-Calib Parameters" and "Restore E-Calib Parameters".
//
// Record layout (each record framed by its byte count, 32-bit little-endian, before and after):
//    0  fitted_description of detectors 1..12, 120 bytes each, blank-padded   1440 bytes
//    1  line_name of rows 1..20, 20 bytes each                                  400
//    2  line_value   row 1 detectors 1..12, row 2 ..., row 20 (float)           960
//    3  line_channel, same order (float)                                        960
//    4  line_use, same order (int32)                                            960
//    5  fitted_two_theta of detectors 1..12 (float)                              48
//    6  tth_increment (float)     7  fit_order (int32)     8  fitted_points (int32)
//    9  cfit: c0 of detectors 1..12, then c1, c2, c3 (double)                   384
//   10  tth_hot_key   11  tth_points   12  optimise_tth   13  plot_gof (int32 each)
// 5180 data bytes, 5292 bytes with the framing.

#include "calibration/save_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "calibration/calibration_text.h"
#include "calibration/least_squares.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "platform/fortran_io.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr std::size_t kNameWidth = CalibrationLineTable::kLineNameLength;             // 20
constexpr std::size_t kDescWidth = EnergyCalibrationSetup::kFittedDescriptionLength;  // 120
constexpr std::size_t kBaseChars = 8;    // characters of the base name in the file name
constexpr std::size_t kPathField = 132;  // width of the path as the log shows it

// The fields the file holds, gathered apart from the records so that a restore changes them
// only once the whole file has been read.
struct SavedSetup {
  OneBased<std::string, kMaxDetectors> description;
  OneBased<std::string, kCalibrationLines> line_name;
  LineTable<float> line_value{};
  LineTable<float> line_channel{};
  LineTable<int> line_use{};
  OneBased<float, kMaxDetectors> fitted_two_theta{};
  float tth_increment = 0.0f;
  int fit_order = 0;
  int fitted_points = 0;
  OneBased<Coefficients, kMaxDetectors> cfit{};
  int tth_hot_key = 0;
  int tth_points = 0;
  int optimise_tth = 0;
  int plot_gof = 0;
};

SavedSetup gather(const Session& s) {
  const CalibrationLineTable& t = s.calibration_line_table;
  const EnergyCalibrationSetup& e = s.energy_calibration_setup;
  SavedSetup v;
  v.description = e.fitted_description;
  v.line_name = t.line_name;
  v.line_value = t.line_value;
  v.line_channel = t.line_channel;
  v.line_use = t.line_use;
  v.fitted_two_theta = e.fitted_two_theta;
  v.tth_increment = e.tth_increment;
  v.fit_order = e.fit_order;
  v.fitted_points = e.fitted_points;
  v.cfit = e.cfit;
  v.tth_hot_key = e.tth_hot_key;
  v.tth_points = e.tth_points;
  v.optimise_tth = e.optimise_tth;
  v.plot_gof = e.plot_gof;
  return v;
}

void apply(Session& s, const SavedSetup& v) {
  CalibrationLineTable& t = s.calibration_line_table;
  EnergyCalibrationSetup& e = s.energy_calibration_setup;
  e.fitted_description = v.description;
  t.line_name = v.line_name;
  t.line_value = v.line_value;
  t.line_channel = v.line_channel;
  t.line_use = v.line_use;
  e.fitted_two_theta = v.fitted_two_theta;
  e.tth_not_fitted = {};  // the fitted calibrations are the file's now, two-theta included
  e.tth_increment = v.tth_increment;
  e.fit_order = v.fit_order;
  e.fitted_points = v.fitted_points;
  e.cfit = v.cfit;
  e.tth_hot_key = v.tth_hot_key;
  e.tth_points = v.tth_points;
  e.optimise_tth = v.optimise_tth;
  e.plot_gof = v.plot_gof;
}

// A row-by-row table as the file lays it out: row 1 detectors 1..12, row 2, ...
template <class T>
std::vector<T> flatten(const LineTable<T>& t) {
  std::vector<T> out;
  out.reserve(kCalibrationLines * kMaxDetectors);
  for (std::size_t r = 1; r <= kCalibrationLines; ++r)
    for (std::size_t d = 1; d <= kMaxDetectors; ++d) out.push_back(t[r][d]);
  return out;
}

template <class T>
void unflatten(const std::vector<T>& v, LineTable<T>& t) {
  std::size_t i = 0;
  for (std::size_t r = 1; r <= kCalibrationLines; ++r)
    for (std::size_t d = 1; d <= kMaxDetectors; ++d) t[r][d] = v[i++];
}

std::vector<std::int32_t> ints(const LineTable<int>& t) {
  std::vector<std::int32_t> out;
  for (int v : flatten(t)) out.push_back(static_cast<std::int32_t>(v));
  return out;
}

// The data of record n.
std::vector<std::uint8_t> pack_record(const SavedSetup& v, int n) {
  Pack p;
  switch (n) {
    case 0:
      for (std::size_t d = 1; d <= kMaxDetectors; ++d) p.text(v.description[d], kDescWidth);
      break;
    case 1:
      for (std::size_t r = 1; r <= kCalibrationLines; ++r) p.text(v.line_name[r], kNameWidth);
      break;
    case 2:
      p.put(std::span<const float>(flatten(v.line_value)));
      break;
    case 3:
      p.put(std::span<const float>(flatten(v.line_channel)));
      break;
    case 4:
      p.put(std::span<const std::int32_t>(ints(v.line_use)));
      break;
    case 5:
      p.put(std::span<const float>(v.fitted_two_theta.data() + 1, kMaxDetectors));
      break;
    case 6:
      p.put(v.tth_increment);
      break;
    case 7:
      p.put(static_cast<std::int32_t>(v.fit_order));
      break;
    case 8:
      p.put(static_cast<std::int32_t>(v.fitted_points));
      break;
    case 9:
      for (std::size_t k = 0; k < kCoefficients; ++k)
        for (std::size_t d = 1; d <= kMaxDetectors; ++d) p.put(v.cfit[d][k]);
      break;
    case 10:
      p.put(static_cast<std::int32_t>(v.tth_hot_key));
      break;
    case 11:
      p.put(static_cast<std::int32_t>(v.tth_points));
      break;
    case 12:
      p.put(static_cast<std::int32_t>(v.optimise_tth));
      break;
    case 13:
      p.put(static_cast<std::int32_t>(v.plot_gof));
      break;
    default:
      break;
  }
  return p.bytes();
}

std::size_t record_size(int n) {
  constexpr std::size_t cells = kCalibrationLines * kMaxDetectors;
  switch (n) {
    case 0:
      return kMaxDetectors * kDescWidth;
    case 1:
      return kCalibrationLines * kNameWidth;
    case 2:
    case 3:
    case 4:
      return cells * 4;
    case 5:
      return kMaxDetectors * 4;
    case 9:
      return kMaxDetectors * kCoefficients * 8;
    default:
      return 4;
  }
}

void get_int(Unpack& u, int& v) {
  std::int32_t x = 0;
  u.get(x);
  v = x;
}

// Takes record n from its data into v. False when the record is shorter than its fields; a
// longer record is read in its first bytes.
bool unpack_record(const std::vector<std::uint8_t>& data, int n, SavedSetup& v) {
  if (data.size() < record_size(n)) return false;
  Unpack u(data);
  constexpr std::size_t cells = kCalibrationLines * kMaxDetectors;
  switch (n) {
    case 0:
      for (std::size_t d = 1; d <= kMaxDetectors; ++d) {
        u.text(kDescWidth, v.description[d]);
        v.description[d] = calibration::trim_right(v.description[d]);
      }
      break;
    case 1:
      for (std::size_t r = 1; r <= kCalibrationLines; ++r) {
        u.text(kNameWidth, v.line_name[r]);
        v.line_name[r] = calibration::trim_right(v.line_name[r]);
      }
      break;
    case 2:
    case 3: {
      std::vector<float> f(cells);
      u.get(std::span<float>(f));
      unflatten(f, n == 2 ? v.line_value : v.line_channel);
      break;
    }
    case 4: {
      std::vector<std::int32_t> i32(cells);
      u.get(std::span<std::int32_t>(i32));
      std::vector<int> i(i32.begin(), i32.end());
      unflatten(i, v.line_use);
      break;
    }
    case 5:
      u.get(std::span<float>(v.fitted_two_theta.data() + 1, kMaxDetectors));
      break;
    case 6:
      u.get(v.tth_increment);
      break;
    case 7:
      get_int(u, v.fit_order);
      break;
    case 8:
      get_int(u, v.fitted_points);
      break;
    case 9:
      for (std::size_t k = 0; k < kCoefficients; ++k)
        for (std::size_t d = 1; d <= kMaxDetectors; ++d) u.get(v.cfit[d][k]);
      break;
    case 10:
      get_int(u, v.tth_hot_key);
      break;
    case 11:
      get_int(u, v.tth_points);
      break;
    case 12:
      get_int(u, v.optimise_tth);
      break;
    case 13:
      get_int(u, v.plot_gof);
      break;
    default:
      return false;
  }
  return u.ok();
}

bool all_finite(const LineTable<float>& t) {
  for (std::size_t r = 1; r <= kCalibrationLines; ++r)
    for (std::size_t d = 1; d <= kMaxDetectors; ++d)
      if (!std::isfinite(t[r][d])) return false;
  return true;
}

bool is_flag(int v) { return v == 0 || v == 1; }

// True when the fields of record n hold values the program can work with: finite numbers, flags
// of 0 or 1, two-theta values of 0 to 99 degrees and an increment of at most 99, an order of
// fit of 1 to 3, a point count of the last fit of at most 12 lines, a scan of 1 to 10001 points. A file with anything else was not written by this program whole.
bool record_in_range(const SavedSetup& v, int n) {
  switch (n) {
    case 2:
      return all_finite(v.line_value);
    case 3:
      return all_finite(v.line_channel);
    case 4:
      for (std::size_t r = 1; r <= kCalibrationLines; ++r)
        for (std::size_t d = 1; d <= kMaxDetectors; ++d)
          if (!is_flag(v.line_use[r][d])) return false;
      return true;
    case 5:
      return std::all_of(v.fitted_two_theta.begin() + 1, v.fitted_two_theta.end(),
                         [](float t) { return calibration::two_theta_in_range(t); });
    case 6:
      return calibration::two_theta_step_in_range(v.tth_increment);
    case 7:
      return fit_order_in_range(v.fit_order);
    case 8:
      return v.fitted_points >= 0 && v.fitted_points <= static_cast<int>(kCalibrationDialogRows);
    case 9:
      for (std::size_t d = 1; d <= kMaxDetectors; ++d)
        for (double c : v.cfit[d])
          if (!std::isfinite(c)) return false;
      return true;
    case 10:
      return is_flag(v.tth_hot_key);
    case 11:
      return v.tth_points >= 1 && v.tth_points <= static_cast<int>(kTthScanPoints);
    case 12:
      return is_flag(v.optimise_tth);
    case 13:
      return is_flag(v.plot_gof);
    default:
      return true;
  }
}

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// The save file's folder ("" for the current directory).
std::string save_file_dir(const Session& s) {
  const FilePaths& fp = s.file_paths;
  if (fp.alt_path.empty()) return {};
  return calibration::trim(fp.output_directory_mode == 1 ? fp.alt_path : fp.data_dir);
}

// The name earlier versions gave the save file: the base blank-padded to 8 characters inside
// the name. Restore still finds a file saved under it.
std::string padded_save_file_path(const Session& s) {
  return save_file_dir(s) + "ecsaved" +
         padded(s.data_file_state.base_name.substr(0, kBaseChars), kBaseChars) + ".dat";
}

// The name earlier versions gave it: the first 8 characters of the base name.
std::string cut_save_file_path(const Session& s) {
  return save_file_dir(s) + "ecsaved" + calibration::cut(s.data_file_state.base_name, kBaseChars) +
         ".dat";
}

}  // namespace

std::string ecalib_save_file_path(const Session& s) {
  std::string base = s.data_file_state.base_name;
  std::erase(base, ' ');
  return save_file_dir(s) + "ecsaved" + base + ".dat";
}

void save_ecalib_params(Session& s, bool) {
  const std::string path = ecalib_save_file_path(s);
  const std::string owner = output_owner(s);
  // Beside the data while it goes to the data file's folder; in the working folder (no
  // alternate folder named) data files of every folder meet.
  const bool beside_data = !save_file_dir(s).empty() && s.file_paths.output_directory_mode == 0;
  if (!output_free_for(s, path,
                       {.owner = owner,
                        .data_folder = beside_data ? own_data_folder(s) : std::string(),
                        .logged = true}))
    return;
  if (s.info_level.level == 1) write_text(s, free_line("Write file " + path));
  write_log(s, Rec().X(1).A("Writing E-caleb save file: ").A(padded(path, kPathField)));

  const int unit = s.data_file_state.calib_unit;
  auto fail = [&](int n) {
    write_text_logged(
        s, Rec().X(1).I(n, 2).A(" Error opening or writing Energy Calibration save file."));
  };
  // The records go to a temporary file that replaces the earlier save file only when all 14
  // are written: a failed save leaves the earlier file whole.
  if (s.units.open(unit, path,
                   {.status = OpenStatus::unknown, .unformatted = true, .atomic = true}) !=
      iostat::ok) {
    fail(0);
    return;
  }
  const SavedSetup v = gather(s);
  for (int n = 0; n < kEcalibSaveRecords; ++n) {
    if (s.units.write_bytes(unit, pack_record(v, n)) != iostat::ok) {
      fail(n);
      s.units.close(unit, Dispose::remove);
      return;
    }
  }
  // A buffered write may fail only when the file is completed: that counts as the last record.
  if (s.units.close(unit) != iostat::ok) {
    fail(kEcalibSaveRecords - 1);
    return;
  }
  output_written(s, path, owner);
}

void restore_ecalib_params(Session& s, bool) {
  std::string path = ecalib_save_file_path(s);
  for (const std::string& earlier : {cut_save_file_path(s), padded_save_file_path(s)}) {
    if (!Units::exists(path) && Units::exists(earlier)) path = earlier;
  }
  if (s.info_level.level == 1) write_text(s, free_line("Read file: " + path));
  write_log(s, Rec().X(1).A("Reading E-caleb save file: ").A(padded(path, kPathField)));

  const int unit = s.data_file_state.calib_unit;
  auto fail = [&](int n) {
    write_text_logged(s, Rec().X(1).A("Line ").I(n, 2).A(
                             " Error opening or reading Energy Calibration save file."));
  };
  if (s.units.open(unit, path, {.status = OpenStatus::old, .unformatted = true}) != iostat::ok) {
    fail(0);
    return;
  }
  // Every record is read and checked before any field changes: a short or damaged file, or one
  // with a value out of range, changes nothing.
  auto v = std::make_unique<SavedSetup>(gather(s));
  std::vector<std::uint8_t> data;
  for (int n = 0; n < kEcalibSaveRecords; ++n) {
    if (s.units.read_bytes(unit, data) != iostat::ok || !unpack_record(data, n, *v) ||
        !record_in_range(*v, n)) {
      fail(n);
      s.units.close(unit);
      return;
    }
  }
  s.units.close(unit);
  apply(s, *v);
}

}  // namespace varesko
