#pragma once
// The settings of an automatic run ("Run Auto PeakFit") over a series of APS files that writes
// every file a run can write: the fitted-range files, the single-peaks file, each file's peak
// file and the strain table, with every peak accepted (no strain question per peak).
//
//   set_series_run(t.s, dir / "sample.001", 3, dir / "sample_001.pk1");
//   run_auto_peakfit(t.s, false);

#include <filesystem>

#include "core/session.h"

namespace varesko::test_support {

// A run over `files` files from `first` on; `peak_file` is the peak-file name the session holds
// when the run starts.
inline void set_series_run(Session& s, const std::filesystem::path& first, int files,
                           const std::filesystem::path& peak_file) {
  AutoFitSetup& af = s.auto_fit_setup;
  s.data_file_state.file_type = 1;
  af.filefirst = first.string();
  af.iauto_numfiles = files;
  af.create_region_files = 1;
  af.create_all_pks = 1;
  af.create_pk_files = 1;
  s.peak_fit_setup.strain_table = 1;
  s.peak_fit_setup.accept_all = 1;
  s.current_pattern.peak_file_name = peak_file.string();
}

}  // namespace varesko::test_support
