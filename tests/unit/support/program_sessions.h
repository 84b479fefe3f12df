#pragma once
// Whole sessions of the program in the current folder, one after another as a user starts
// them there, and what their peak files hold.
//
//   auto t = program_session("menu \"File\" \"Read File / Plot data\"\n...");
//   EXPECT_EQ(t->fe.run(), 0);      // or t->fe.run_command(...) step by step
//   record_d_spacings(read_file("x_001.pk1"));

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/startup.h"
#include "platform/fortran_io.h"
#include "unit/support/test_session.h"

namespace varesko::test_support {

// A session started as main() starts it (banner, menus, the main plotting window), over the
// scripted front end answering from `script`. Data files that give no title 1 get the
// default one, so that only their title 2 is asked for.
inline std::unique_ptr<TestSession> program_session(const std::string& script) {
  auto t = std::make_unique<TestSession>(script);
  EXPECT_EQ(main_program(t->s), 0);
  t->s.plot_titles.default_title_1 = "Fe at 3.3 GPa";
  return t;
}

// The d-spacings of the peak records of a peak file's text, in file order, up to its end
// record.
inline std::vector<float> record_d_spacings(const std::string& peak_file) {
  std::vector<float> d;
  std::istringstream in(peak_file);
  for (std::string line; std::getline(in, line);) {
    int code = 0, h = 0, k = 0, l = 0;
    float value = 0.0f;
    if (line.starts_with('%') || read_free(line, code, h, k, l, value) != iostat::ok) continue;
    if (value == 0.0f && h == 0 && k == 0 && l == 0) break;
    d.push_back(value);
  }
  return d;
}

// The real Fe scan (one detector, 4000 channels; E = 0.067178987 + 0.03160359 ch keV in every
// file, two-theta 2.5034, 3.0034 and 4.0034 degrees in .001, .002 and .003).
inline const std::string kFeScanStem = "P3.3-GPa-T1950C-408psi-Fe-scan";
inline std::filesystem::path real_fe_file(const std::string& ext) {
  return std::filesystem::path(VARESKO_REAL_FIXTURES) / (kFeScanStem + ext);
}

}  // namespace varesko::test_support
