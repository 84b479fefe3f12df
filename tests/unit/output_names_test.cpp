// The names of output files (peak, print and EDF files) after a read: they come from the file
// just read, whatever an earlier file or the file's own contents left in the name line.

#include "core/output_names.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "tools/chi_files.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

// A one-detector multi-element file with its titles in environment lines.
const std::string kMultiElement =
    "ELEMENTS: 1\nCHANNELS: 3\nCAL_OFFSET: 0\nCAL_SLOPE: 0.03\nCAL_QUAD: 0\nTWO_THETA: 6.5\n"
    "SampleName=\"Fe\"\nComment1=\"run\"\nDATA:\n5\n7\n6\n";
const std::string kChi =
    "Sample run title\n2-Theta Angle (Degrees)\nIntensity\n       2\n10 100\n11 200\n";
const std::string kWaveform = "Htime: 1.0E-4 s\nHpoints: 5000\nFreq: 10\n0.1 0.5\n0.2 -0.5\n";

// A header file: sample name, a skipped line, two titles, four skipped lines, the two-theta.
std::string header(const std::string& sample) {
  return sample + "\nskip\nTitle one\nTitle two\n5\n6\n7\n8\n" + std::string(24, ' ') +
         "6.50000\n";
}

enum class Reader { aps, nsls, chi, waveform };

struct Read {
  Reader reader;
  std::string file;      // in the scratch folder
  std::string contents;  // of the data file
  std::string header_file = {};
  std::string header_contents = {};
};

void read(TestSession& t, const Read& r) {
  Session& s = t.s;
  switch (r.reader) {
    case Reader::aps:
    case Reader::nsls:
      s.data_file_state.file_type = r.reader == Reader::aps ? 1 : 2;
      read_datafile_nosave(s, false);
      break;
    case Reader::chi: {
      int mode = 1;
      load_chi_file(s, mode);
      break;
    }
    case Reader::waveform:
      import_ultrasonic_waveform(s, false);
      break;
  }
}

TEST(OutputNames, ComeFromTheFileReadAlone) {
  const Read long_aps{Reader::aps, "SiO2_glass_in_PEcell_RT_0GPa.049", kMultiElement};
  const Read long_chi{Reader::chi, "CeO2_Nov15_2013_003_0001.chi", kChi};
  const Read long_wave{Reader::waveform, "a_name_longer_than_thirty_chars_7.udat", kWaveform};
  struct Case {
    const char* what;
    std::vector<Read> reads;
    std::string base;  // of the names after the last read
  };
  const Case cases[] = {
      {"a short APS name after a long one",
       {long_aps, {Reader::aps, "T0345.001", kMultiElement}},
       "T0345_001"},
      {"an NSLS name after a long APS one",
       {long_aps, {Reader::nsls, "big_0001.med", kMultiElement}},
       "big_0001"},
      {"a waveform after a chi file",
       {long_chi, {Reader::waveform, "wave_001.udat", kWaveform}},
       "wave_001"},
      {"a short chi name after a long one", {long_chi, {Reader::chi, "a_1.chi", kChi}}, "a_1"},
      {"a multi-element file after a long waveform name",
       {long_wave, {Reader::aps, "T0345.001", kMultiElement}},
       "T0345_001"},
      {"an empty data file", {long_aps, {Reader::aps, "empty.001", ""}}, "empty_001"},
      {"an empty header file",
       {long_aps, {Reader::nsls, "run0001.med", kMultiElement, "run0001.hdr", ""}},
       "run0001"},
      {"a blank sample name",
       {long_aps, {Reader::nsls, "run0002.med", kMultiElement, "run0002.hdr", header("   ")}},
       "run0002"},
      {"a sample name with folders in it",
       {{Reader::nsls, "run0003.med", kMultiElement, "run0003.hdr", header("../esc/x.001")}},
       ".._esc_x"},
      {"a sample name with backslashes",
       {{Reader::nsls, "run0004.med", kMultiElement, "run0004.hdr", header("..\\up\\x.001")}},
       ".._up_x"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "esc");
    std::string script;
    for (const Read& r : c.reads) {
      write_file(dir.path() / r.file, r.contents);
      if (!r.header_file.empty()) write_file(dir.path() / r.header_file, r.header_contents);
      script += "choose \"" + (dir.path() / r.file).string() + "\"\n";
    }
    TestSession t(script);
    t.s.info_level.level = 2;
    for (const Read& r : c.reads) read(t, r);

    const std::string folder = dir.path().string() + "/";
    const Session& s = t.s;
    EXPECT_EQ(s.data_file_state.base_name, c.base) << c.what;
    EXPECT_EQ(s.current_pattern.peak_file_name, folder + c.base + ".pk1") << c.what;
    EXPECT_EQ(s.data_file_state.plot_file_spec, folder + c.base + ".ps/cps") << c.what;
    const std::string shown = " Peak file: " + folder + c.base + ".pk1\n Plot file: " + folder +
                              c.base + ".ps/cps\n";
    EXPECT_NE(t.transcript().find(shown), std::string::npos) << c.what << "\n" << t.transcript();

    // "Write EDF data" names its file the same way, in the current folder.
    write_edf_file(t.s, false);
    EXPECT_TRUE(fs::exists(dir.path() / (c.base + ".edf"))) << c.what << "\n" << t.transcript();
    EXPECT_TRUE(fs::is_empty(dir.path() / "esc")) << c.what;
  }
}

}  // namespace
}  // namespace varesko
