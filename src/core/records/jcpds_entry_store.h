#pragma once
// Up to five reference patterns (entries, slots 1..5) read from JCPDS files, with the
// settings of the JCPDS menu. Cells are a, b, c (Angstrom), alpha, beta, gamma (degrees) as
// elements 1..6.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

// Equation-of-state parameters of an entry, in their stored order (elements of entry_eos).
enum EosParameter : std::size_t {
  kEosAlphaT = 1,    // thermal expansion, 1/K
  kEosK0 = 2,        // GPa
  kEosK0P = 3,
  kEosDK0DT = 4,     // GPa/K
  kEosDK0PDT = 5,    // 1/K
  kEosDAlphaDT = 6,  // 1/K^2
};

struct JcpdsReflection {
  int h = 0;
  int k = 0;
  int l = 0;
  float d = 0.0f;          // Angstrom
  float intensity = 0.0f;  // 0..100 scale
};

using CellValues = OneBased<float, kCellValues>;

struct JcpdsEntryStore {
  int jcpds_lines_shown = 0;  // 1 while reference lines are on the plots
  OneBased<int, kMaxJcpdsEntries> entry_line_count{};  // usable reflections of slot, 0..40
  OneBased<CellValues, kMaxJcpdsEntries> entry_cell{};  // current cell of slot 1..5
  OneBased<CellValues, kMaxJcpdsEntries> entry_cell_as_read{};  // cell after the symmetry rule
  OneBased<float, kMaxJcpdsEntries> entry_volume{};  // cubic Angstrom, V0
  static constexpr std::size_t kEntryNameLength = 60;
  OneBased<std::string, kMaxJcpdsEntries> entry_name;
  OneBased<OneBased<float, kEosParameters>, kMaxJcpdsEntries> entry_eos{};  // see EosParameter
  static constexpr std::size_t kEntrySymmetryLength = 10;
  OneBased<std::string, kMaxJcpdsEntries> entry_symmetry;  // crystal system as read
  OneBased<std::string, kMaxJcpdsEntries> entry_file;  // the JCPDS file the slot was read from
  // entry_lines[slot][line]: reflections 1..60 are stored, 1..entry_line_count (<= 40) used.
  OneBased<OneBased<JcpdsReflection, kMaxJcpdsStoredLines>, kMaxJcpdsEntries> entry_lines{};
  // Relative steps da, db, dc of the cell keys I and i.
  OneBased<float, 3> cell_increment{0.0f, 0.01f, 0.01f, 0.01f};
  OneBased<int, kEosSwitches> eos_switches{};  // check boxes of the equation-of-state dialog
  int jcpds_persistent = 0;      // "Plot Lines - Persistent"
  float gauss_fraction = 0.95f;  // Gaussian fraction of simulated profiles
  float profile_fwhm = 11.0f;    // channels, FWHM of simulated profiles
  int profile_points = 37;       // points per simulated profile
  int display_profiles = 0;      // "Display Profiles": draw profiles and the match index
  OneBased<float, kMaxChannels> simulated_pattern{};  // work spectrum of the match index
  static constexpr std::size_t kJcpdsFileNameLength = kFileNameLength;
  std::string jcpds_file_name;  // JCPDS file being read or read last
  float pick_width = 40.0f;     // channels, width of each range of a template from an entry
  float min_intensity = 50.0f;  // 0..100 scale, smallest intensity put into such a template
  int entry_count = 0;          // entries loaded, 0..5
  int active_entry = 0;         // entry used by cell changes, templates, h k l of picks; 0 none
  int max_jcpds_entries = static_cast<int>(kMaxJcpdsEntries);
  int plot_active_only = 0;     // draw and list only the active entry
  int verbose_listing = 0;      // "Display" lists the reflections
  int jcpds_hkl_enabled = 1;    // picked and fitted peaks take h, k, l from the active entry
  float eos_volume = 0.0f;      // cubic Angstrom, current cell volume of the equation of state
  // First ten characters of the last COMMENT value read (reader state kept for the run).
  static constexpr std::size_t kCommentLabelLength = 10;
  std::string comment_label;
  // The rows of calibration_line_table the last reference file filled (reader state kept for
  // the run): the d-spacing written, the detectors 1..detectors it went to (0: the row was not
  // filled) and the row name given (empty when the file gave none). The next file read takes
  // back the rows it does not fill itself, where they still hold what was written.
  struct FilledCalibrationRow {
    float d = 0.0f;
    int detectors = 0;
    std::string name;
  };
  OneBased<FilledCalibrationRow, kCalibrationLines> filled_calibration_rows{};
  // The 40 peak keys; the key at position p (1..40), jcpds_line_keys[p - 1], has peak code p
  // and marks reflection p of an entry on the plot.
  static constexpr std::size_t kLineKeysLength = kMaxJcpdsUsedLines;
  std::string jcpds_line_keys = "1234567890!@#$%^&*()-=\\[];',./_+|{}:\"<>?";
};

}  // namespace varesko
