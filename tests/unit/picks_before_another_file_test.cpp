// Commands that put another file's pattern in place of the one shown (XY import, chi read,
// waveform import, the series exports, the automatic runs): the picks made on the pattern
// shown are saved onto its own peak file or dropped, as the user answers, never started over
// without a word, and the working peak file then follows the pattern in place.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/menu_commands.h"
#include "core/multi_element_reader.h"
#include "display/peak_files.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A one-detector APS file of three channels with its header file (sample name `sample`).
void write_aps(const ScratchDir& dir, const std::string& stem, const std::string& ext,
               const std::string& sample) {
  write(dir.path() / (stem + "." + ext),
        "VERSION:    3.1\nELEMENTS:              1\nCHANNELS:           3\n"
        "CAL_OFFSET: 0.01\nCAL_SLOPE: 0.03\nTWO_THETA: 6.5\nDATA: \n 5\n 7\n 6\n");
  write(dir.path() / (stem + "_" + ext + ".hdr"),
        sample + "\n\nTitle one\nTitle two\n\n\n\n\n" + std::string(24, ' ') + "    6.500\n");
}

TEST(PicksBeforeAnotherFile, AreSavedOrDroppedAsAnswered) {
  struct Case {
    const char* what;
    const char* script;  // %s: the scratch folder
    std::function<void(Session&)> command;
    const char* follows;  // the peak file of the pattern in place
  };
  const Case cases[] = {
      {"XY import", "answer No\nchoose \"%s/pat.xy\"\n", [](Session& s) { import_xy(s, false); },
       "pat.pk1"},
      {"chi read", "choose \"%s/run_44.chi\"\n", [](Session& s) { read_chi_file(s, false); },
       "run_44.pk1"},
      {"waveform", "choose \"%s/echo_001.udat\"\n",
       [](Session& s) { import_ultrasonic_waveform(s, false); }, "echo_001.pk1"},
      {"D vs I series", "choose \"%s/run.001\"\nchoose \"%s/run.001\"\n",
       [](Session& s) { export_d_vs_i(s, false); }, "Runsample_run_001.pk1"},
  };
  for (const Case& c : cases) {
    for (const bool yes : {true, false}) {
      const std::string what = std::string(c.what) + (yes ? " Yes" : " No");
      ScratchDir dir;
      std::string script = c.script;
      for (std::size_t at; (at = script.find("%s")) != std::string::npos;)
        script.replace(at, 2, dir.path().string());
      // The question comes after the choice (after both choices of a series).
      script += yes ? "answer Yes\n" : "answer No\n";
      TestSession t(script);
      Session& s = t.s;
      s.info_level.level = 3;
      s.data_file_state.file_type = 1;
      write_aps(dir, "shown", "001", "Shown sample");
      write_aps(dir, "run", "001", "Run sample");
      write(dir.path() / "pat.xy", "Title\n10 500\n11 600\n");
      write(dir.path() / "run_44.chi",
            "Sample run title\n2-Theta Angle (Degrees)\nIntensity\n       "
            "2\n10 1\n11 2\n");
      write(dir.path() / "echo_001.udat", "Htime: 1.0E-4 s\nHpoints: 5000\nFreq: 10\n0 0.25\n");

      s.current_pattern.data_file_name = (dir.path() / "shown.001").string();
      ASSERT_EQ(RDAPS(s, ReadMode::given_name), kReadComplete) << t.transcript();
      open_temp_pks(s);
      const fs::path shown_pk = dir.path() / "Shownsample_shown_001.pk1";
      ASSERT_EQ(s.current_pattern.peak_file_name, shown_pk.string());
      PeakRecord pick;
      pick.d = 2.5f;
      pick.detector = 1;
      write_peak_record(s, pick, PeakRecordForm::hand_picked);

      t.fe.run_command([&] { c.command(s); });
      const std::string tr = t.transcript();
      EXPECT_NE(tr.find("Save pks file(Y/N)?"), std::string::npos) << what << tr;
      EXPECT_EQ(fs::exists(shown_pk), yes) << what << tr;
      if (yes) {
        EXPECT_NE(read_file(shown_pk).find("2.50000"), std::string::npos) << what;
      }
      EXPECT_EQ(s.current_pattern.peak_file_name, (dir.path() / c.follows).string()) << what << tr;
      EXPECT_EQ(s.current_pattern.temp_pks_open, 1) << what;
      EXPECT_EQ(count_peak_records(s), 0) << what;
    }
  }
}

// The automatic runs read other files too: the question comes before anything else they do.
TEST(PicksBeforeAnotherFile, AutomaticRunsAskFirst) {
  struct Case {
    const char* what;
    const char* script;  // after the question: the run with nothing set up stops
    std::function<void(Session&)> command;
  };
  const Case cases[] = {
      {"auto run", "answer OK\n", [](Session& s) { run_auto_peakfit(s, false); }},
      {"directory run", "", [](Session& s) { run_auto_by_directory(s, false); }},
      {"chi run", "", [](Session& s) { Chiauto(s, false); }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    TestSession t(std::string("answer Yes\n") + c.script);
    Session& s = t.s;
    s.info_level.level = 3;
    s.data_file_state.file_type = 1;
    write_aps(dir, "shown", "001", "Shown sample");
    s.current_pattern.data_file_name = (dir.path() / "shown.001").string();
    ASSERT_EQ(RDAPS(s, ReadMode::given_name), kReadComplete) << t.transcript();
    open_temp_pks(s);
    PeakRecord pick;
    pick.d = 2.5f;
    pick.detector = 1;
    write_peak_record(s, pick, PeakRecordForm::hand_picked);
    t.fe.run_command([&] { c.command(s); });
    const std::string tr = t.transcript();
    EXPECT_NE(tr.find("Save pks file(Y/N)?"), std::string::npos) << c.what << tr;
    const fs::path shown_pk = dir.path() / "Shownsample_shown_001.pk1";
    EXPECT_TRUE(fs::exists(shown_pk)) << c.what << tr;
    if (fs::exists(shown_pk)) {
      EXPECT_NE(read_file(shown_pk).find("2.50000"), std::string::npos) << c.what;
    }
  }
}

}  // namespace
}  // namespace varesko
