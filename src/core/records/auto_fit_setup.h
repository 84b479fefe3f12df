#pragma once
// Settings of the "KOLVA Auto Peakfit  Setup" dialog, the state of an automatic run, and the
// active template: at most 20 ranges (1..20) of at most 10 peaks (1..10), in the fitter's
// x unit.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct AutoFitSetup {
  static constexpr std::size_t kFileNameFieldLength = 110;
  std::string filefirst;  // first data file of the sequence, or the auto list file
  std::string filelast;   // last data file of the sequence; empty with a list file
  int iauto_numfiles = 0;         // last run number minus first plus 1
  // Template file chosen by the last "Run Auto PeakFit": its chooser offers it the next time.
  std::string auto_template_name;
  int use_file_sequence = 0;      // "Select/Use file sequence"
  int iautofilesource = 0;        // "Use list file"
  int create_list_file = 0;       // "Create list file"
  int create_template = 0;        // "Create template file"
  int update_template = 0;        // "Update Template data"
  int pause_between_files = 0;    // "Pause between files"
  int pause_between_regions = 0;  // "Pause between regions"
  int create_pk_files = 0;        // "Create pk files ": saving copies onto the peak file
  int link_cell_refinement = 0;   // "Link to Tarsk": refine the cell of each saved peak file
  int create_region_files = 0;    // "Create region files"
  int range1_controls_shift = 1;  // "Use Range 1 to control shift"
  int create_all_pks = 0;         // "Create all.pks file"
  int suppress_graphics = 0;      // "Suppress Graphics"
  int tweak_before_fit = 0;       // "Tweak calibration before fitting"
  int skip_confirmation = 1;      // "Skip Confirmation of Template file"
  int include_rej_info = 0;       // "Include rej info in .pks"
  float gof_reject = 500.0f;      // "GoF reject (max value)"
  float max_shift = 0.5f;         // largest shift as a fraction of the range width
  float intensity_mismatch = 0.0f;  // "Intensity mismatch factor"; 0 switches the test off
  float sigma_i_reject = 0.0f;      // "Sigma I reject factor"; 0 switches the test off
  int auto_mode = 0;                // 1 while an automatic run fits
  int iautocnt = 1;                 // range counter of the fitting session
  OneBased<int, kMaxTemplateRanges> range_rejected{};  // range 1..20 was rejected
  int auto_fit_failed = 0;          // set with fit_failed
  // The active template.
  int iautoranges = 0;                                // ranges, 0..20
  OneBased<float, kMaxTemplateRanges> range_low{};    // range ends
  OneBased<float, kMaxTemplateRanges> range_high{};
  OneBased<int, kMaxTemplateRanges> range_npeaks{};   // peaks of each range, 0..10
  OneBased<OneBased<float, kMaxRangePeaks>, kMaxTemplateRanges> autopos{};  // [range][peak]
  OneBased<OneBased<float, kMaxRangePeaks>, kMaxTemplateRanges> peak_height{};  // counts
  OneBased<OneBased<char, kMaxRangePeaks>, kMaxTemplateRanges> peak_key = [] {
    OneBased<OneBased<char, kMaxRangePeaks>, kMaxTemplateRanges> keys{};
    for (auto& range : keys) range.fill(' ');
    return keys;
  }();
  // Acceptance tests of the range just tested: reject_flags[peak][test], peak 1..10, test
  // 1 position, 2 goodness of fit, 3 not-a-number, 4 intensity mismatch, 5 sigma.
  OneBased<OneBased<int, kRejectTests>, kMaxRangePeaks> reject_flags{};
  int peak_failed = 0;  // 1 when a peak of the range just tested failed: the range fails
};

}  // namespace varesko
