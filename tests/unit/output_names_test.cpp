// The names of output files (peak, print and EDF files) after a read: they come from the file
// just read, whatever an earlier file or the file's own contents left in the name line.

#include "core/output_names.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "display/peak_files.h"
#include "display/printing.h"
#include "tools/chi_files.h"
#include "tools/exports.h"
#include "unit/support/program_sessions.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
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
       "___esc_x.001_run0003"},
      {"a sample name with backslashes",
       {{Reader::nsls, "run0004.med", kMultiElement, "run0004.hdr", header("..\\up\\x.001")}},
       "___up_x.001_run0004"},
      {"a sample name that begins with a dot",
       {{Reader::nsls, "run0005.med", kMultiElement, "run0005.hdr", header(".hidden")}},
       "_hidden_run0005"},
      {"a sample name of dots", {{Reader::nsls, "run0006.med", kMultiElement, "run0006.hdr",
                                  header("..")}}, "run0006"},
      {"a chi file without an extension", {{Reader::chi, "chidata", kChi}}, "chidata"},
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

    // "Write EDF data" names its file the same way, in the current folder; after an imported
    // pattern (chi, waveform), which has no calibrations of its own, it writes none.
    write_edf_file(t.s, false);
    const Reader last = c.reads.back().reader;
    const bool imported = last == Reader::chi || last == Reader::waveform;
    EXPECT_EQ(fs::exists(dir.path() / (c.base + ".edf")), !imported) << c.what << "\n"
                                                                      << t.transcript();
    EXPECT_TRUE(fs::is_empty(dir.path() / "esc")) << c.what;
  }
}

// The names of every output of the data file just read: each is the one base name, in its
// folder, with its own ending.
struct Outputs {
  std::string base, peak, plot, xy, jones, gsas, d_vs_i;
};

Outputs outputs_of(Session& s) {
  return {s.data_file_state.base_name, s.current_pattern.peak_file_name,
          s.data_file_state.plot_file_spec, xy_export_name(s), jones_export_name(s),
          gsas_export_name(s), d_vs_i_export_name(s, 1)};
}

// Two different data files never share an output name, and the outputs of one data file share
// one base name.
TEST(OutputNames, TwoDataFilesTwoSetsOfNames) {
  struct Case {
    const char* what;
    Read first, second;
    std::string said = {};  // a line both reads write
  };
  const Case cases[] = {
      {"sample names differing after a decimal point",
       {Reader::nsls, "run0001.med", kMultiElement, "run0001.hdr", header("Fe run 12.5GPa")},
       {Reader::nsls, "run0002.med", kMultiElement, "run0002.hdr", header("Fe run 12.7GPa")}},
      {"sample names agreeing in their first 30 characters",
       {Reader::aps, "s.001", kMultiElement, "s_001.hdr",
        header("Fe sample at twelve GPa and 300 K, scan 1")},
       {Reader::aps, "s.002", kMultiElement, "s_002.hdr",
        header("Fe sample at twelve GPa and 300 K, scan 2")}},
      {"files numbered as APS files read as the NSLS type",
       {Reader::nsls, "T0345.001", kMultiElement},
       {Reader::nsls, "T0345.002", kMultiElement},
       " ***  Non-standard filename."},
      {"a dotted stem longer than 30 characters",
       {Reader::aps, "P3.3-GPa-T1950C-408psi-Fe-scan.001", kMultiElement},
       {Reader::aps, "P3.3-GPa-T1950C-408psi-Fe-scan.002", kMultiElement}},
      {"names without an extension differing in the thousands",
       {Reader::nsls, "run0001", kMultiElement},
       {Reader::nsls, "run1001", kMultiElement}},
      {"a sample name that is another file's stem and number",
       {Reader::aps, "t.001", kMultiElement},
       {Reader::aps, "s.001", kMultiElement, "s_001.hdr", header("t_001")}},
      {"one sample name that holds both stems",
       {Reader::nsls, "Fe_1.med", kMultiElement, "Fe_1.hdr", header("Fe 15GPa")},
       {Reader::nsls, "Fe_15.med", kMultiElement, "Fe_15.hdr", header("Fe 15GPa")}},
      {"one sample name with the number of two series",
       {Reader::aps, "hot.001", kMultiElement, "hot_001.hdr", header("Fe 001")},
       {Reader::aps, "cold.001", kMultiElement, "cold_001.hdr", header("Fe 001")}},
      {"chi files differing only after 30 characters",
       {Reader::chi, "CeO2_Nov15_2013_003_T300K_0001.chi", kChi},
       {Reader::chi, "CeO2_Nov15_2013_003_T300K_0002.chi", kChi}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Outputs got[2];
    int k = 0;
    for (const Read& r : {c.first, c.second}) {
      write_file(dir.path() / r.file, r.contents);
      if (!r.header_file.empty()) write_file(dir.path() / r.header_file, r.header_contents);
      TestSession t("choose \"" + (dir.path() / r.file).string() + "\"\n");
      t.s.info_level.level = 2;
      t.s.data_file_state.jdetect = 1;
      read(t, r);
      Outputs& o = got[k++];
      o = outputs_of(t.s);
      const std::string d = dir.path().string() + "/";
      ASSERT_FALSE(o.base.empty()) << r.file;
      EXPECT_EQ(o.peak, d + o.base + ".pk1");
      EXPECT_EQ(o.plot, d + o.base + ".ps/cps");
      EXPECT_EQ(o.xy, o.base + ".xy1");
      EXPECT_EQ(o.jones, d + o.base + ".jones1");
      EXPECT_EQ(o.gsas, o.base + ".gsas1");
      EXPECT_EQ(o.d_vs_i, d + o.base + ".DvsI1");
      if (!c.said.empty()) {
        EXPECT_NE(t.transcript().find(c.said + "\n"), std::string::npos) << t.transcript();
      }
    }
    EXPECT_NE(got[0].base, got[1].base);
  }
}

// One hand pick at d, then every output of the file shown: its peak file, EDF file, XY export,
// print file and calibration save file.
void pick_and_save_all(Session& s, float d) {
  PeakRecord r;
  r.d = d;
  write_peak_record(s, r, PeakRecordForm::hand_picked);
  save_current_pks(s, false);
  write_edf_file(s, false);
  export_xy(s, false);
  if (const int device = begin_print(s, false); device > 0) end_print(s, device, 3);
  save_ecalib_params(s, false);
}

// The name line of a file whose header file gives a sample name: the file's own stem is added
// where the sample name does not hold it, so that every file of a sample names its own outputs.
TEST(OutputNames, SampleNameOfAFile) {
  struct Case {
    const char* sample;
    const char* stem;
    const char* name_line;
  };
  const Case cases[] = {
      {"Fe", "run0003", "Fe_run0003"},
      {"Fe run 12.5GPa", "run0001", "Fe run 12.5GPa_run0001"},
      {"Fe", "P3.3-GPa-scan_001", "Fe_P3.3-GPa-scan_001"},  // an APS stem with its number
      {"sample_001", "sample_001", "sample_001"},             // the sample name is the stem
      // A sample name that holds the stem holds other files' stems too: "Fe 15GPa" those of
      // Fe_1 and Fe_15, which once shared one set of outputs.
      {"Fe run0003 at 12 GPa", "run0003", "Fe run0003 at 12 GPa_run0003"},
      {"Fe 15GPa", "Fe_1", "Fe 15GPa_Fe_1"},
      {"Fe 15GPa", "Fe_15", "Fe 15GPa_Fe_15"},
      {"Fe 15GPa", "Fe_2", "Fe 15GPa_Fe_2"},
      {"gold.001", "gold_001", "gold.001"},  // the data file's name: separators aside
      {"P3.3-GPa-scan 001", "P3.3-GPa-scan_001", "P3.3-GPa-scan 001"},
      // The stem's number alone is that of a file of every series in the folder.
      {"gold.001", "sample_001", "gold.001_sample_001"},
      {"t_001", "s_001", "t_001_s_001"},  // another file's stem
      {"sample_001", "gold0001", "sample_001_gold0001"},
      {"Fe 5 GPa", "run0005", "Fe 5 GPa_run0005"},
      {"Fe scan 3, 0003", "run0003", "Fe scan 3, 0003_run0003"},
      {"Fe 10003", "run0003", "Fe 10003_run0003"},       // a number that is not the stem's
      {"Fe 0003", "run", "Fe 0003_run"},                 // a stem without a number
      {"fe sample 0003", "FESample0003", "fe sample 0003"},  // blanks and case aside
      {"Fe", "Fe0003", "Fe0003"},                            // the stem holds the sample name
      {"Fe  ", "run0003", "Fe_run0003"},
      {"..", "run0005", "run0005"},  // separators alone name nothing
      {"Fe", "", "Fe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sample_name_of_file(c.sample, c.stem), c.name_line) << c.sample << " " << c.stem;
  }
}

// Header files that give every file of a sample one sample name (the usual case at a
// beamline): each file's picks, peak file, EDF file, export, print file and calibration save
// file are its own, in one session and in a session per file alike (the second session once
// replaced the first file's outputs and said "Peak file saved"), and each peak file's first
// line names its file.
TEST(OutputNames, FilesOfOneSampleGetOutputsOfTheirOwn) {
  for (const bool session_per_file : {false, true}) {
    SCOPED_TRACE(session_per_file ? "a session per file" : "one session");
    ScratchDir dir;
    const fs::path a = dir.path() / "a0001.med";
    const fs::path b = dir.path() / "a0002.med";
    write_file(a, kMultiElement);
    write_file(b, kMultiElement);
    write_file(dir.path() / "a0001.hdr", header("Fe"));
    write_file(dir.path() / "a0002.hdr", header("Fe"));
    const std::string choose_a = "choose \"" + a.string() + "\"\n";
    const std::string choose_b = "choose \"" + b.string() + "\"\n";
    auto first = std::make_unique<TestSession>(session_per_file ? choose_a : choose_a + choose_b);
    TestSession* t = first.get();
    std::unique_ptr<TestSession> second;
    auto read_pick_and_save_all = [&](float d) {
      Session& s = t->s;
      s.auto_fit_setup.create_pk_files = 1;
      s.info_level.level = 2;
      read_datafile_nosave(s, false);
      pick_and_save_all(s, d);
      EXPECT_EQ(t->transcript().find("not replaced"), std::string::npos) << t->transcript();
      EXPECT_EQ(t->transcript().find("Error"), std::string::npos) << t->transcript();
    };
    read_pick_and_save_all(2.5f);
    if (session_per_file) {
      first.reset();
      second = std::make_unique<TestSession>(choose_b);
      t = second.get();
    }
    read_pick_and_save_all(3.5f);

    for (const auto& [base, d, other] : {std::tuple{"Fe_a0001", "2.50000", "3.50000"},
                                         std::tuple{"Fe_a0002", "3.50000", "2.50000"}}) {
      const std::string pk = read_file(dir.path() / (std::string(base) + ".pk1"));
      EXPECT_EQ(pk.rfind("%" + std::string(base) + " ", 0), 0u) << pk;
      EXPECT_NE(pk.find(d), std::string::npos) << pk;
      EXPECT_EQ(pk.find(other), std::string::npos) << pk;
      for (const std::string ending : {".edf", ".xy1", ".ps"}) {
        EXPECT_TRUE(fs::exists(dir.path() / (base + ending))) << base << ending;
      }
      EXPECT_TRUE(fs::exists(dir.path() / ("ecsaved" + std::string(base) + ".dat"))) << base;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "Fe.pk1"));
  }
}

// Outputs that two data files would still share (a file of the NSLS type's extension, whose
// outputs leave it out, and one of its stem without extension) are not replaced for the second
// file: peak files, EDF files, exports and print files of the first stay, and each refusal says
// for which file the output was written.
TEST(OutputNames, AnotherFilesOutputIsNotReplaced) {
  ScratchDir dir;
  const fs::path a = dir.path() / "a0001.med";
  const fs::path b = dir.path() / "a0001";
  write_file(a, kMultiElement);
  write_file(b, kMultiElement);
  const std::string choose_a = "choose \"" + a.string() + "\"\n";
  const std::string choose_b = "choose \"" + b.string() + "\"\n";
  TestSession t(choose_a + choose_b + choose_a);
  Session& s = t.s;
  s.auto_fit_setup.create_pk_files = 1;
  s.info_level.level = 2;
  const fs::path pk = dir.path() / "a0001.pk1";

  read_datafile_nosave(s, false);
  pick_and_save_all(s, 2.5f);
  const std::string first_pk = read_file(pk);
  const std::string first_edf = read_file(dir.path() / "a0001.edf");
  ASSERT_NE(first_pk.find("2.50000"), std::string::npos) << first_pk;
  ASSERT_FALSE(first_edf.empty());
  ASSERT_TRUE(fs::exists(dir.path() / "a0001.xy1"));
  const std::string first_xy = read_file(dir.path() / "a0001.xy1");
  const std::string first_ps = read_file(dir.path() / "a0001.ps");
  ASSERT_FALSE(first_ps.empty()) << t.transcript();

  read_datafile_nosave(s, false);
  std::size_t from = t.transcript().size();
  pick_and_save_all(s, 3.5f);
  const std::string tr = t.transcript().substr(from);
  EXPECT_EQ(read_file(pk), first_pk);
  EXPECT_NE(tr.find(" " + pk.string() + " was written for " + a.string() +
                    "; it is not replaced.\n ===> Error: Peak file not created.\n"),
            std::string::npos)
      << tr;
  EXPECT_NE(tr.find(" a0001.edf was written for " + a.string() + "; it is not replaced.\n"),
            std::string::npos)
      << tr;
  EXPECT_NE(tr.find(" a0001.xy1 was written for " + a.string() + "; it is not replaced.\n"),
            std::string::npos)
      << tr;
  EXPECT_NE(tr.find(" " + (dir.path() / "a0001.ps").string() + " was written for " + a.string() +
                    "; it is not replaced.\n"),
            std::string::npos)
      << tr;
  EXPECT_EQ(read_file(dir.path() / "a0001.ps"), first_ps);
  EXPECT_NE(tr.find(" ecsaveda0001.dat was written for " + a.string() + "; it is not replaced.\n"),
            std::string::npos)
      << tr;
  EXPECT_EQ(read_file(dir.path() / "a0001.edf"), first_edf);
  EXPECT_EQ(read_file(dir.path() / "a0001.xy1"), first_xy);
  // The picks of the second file are kept.
  EXPECT_NE(read_file(s.file_paths.temp_pks_path).find("3.50000"), std::string::npos);

  // The first file read again writes its own outputs again.
  read_datafile_nosave(s, false);
  from = t.transcript().size();
  pick_and_save_all(s, 4.5f);
  EXPECT_EQ(t.transcript().find("not replaced", from), std::string::npos) << t.transcript();
  EXPECT_NE(read_file(pk).find("4.50000"), std::string::npos);
}

// Data files of one name in two folders (per-run folders numbered from 001) meet in the
// outputs of the working folder (XY exports, EDF files) and, where file_path names an alternate
// output folder, in their peak files. What an earlier session wrote there (the file says for
// no other folder) is not replaced unasked: No keeps it (said), Yes replaces it or, for a peak
// file, saves the new records into it (the question says that those of the lines they measure
// are replaced, the others kept). Beside the data (no alternate folder) a peak file names its
// data file, and a later session saves into it unasked.
TEST(OutputNames, AnEarlierSessionsOutputInASharedFolderIsAskedAbout) {
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    ScratchDir dir;
    fs::create_directories(dir.path() / "run1");
    fs::create_directories(dir.path() / "run2");
    fs::create_directories(dir.path() / "out");
    const fs::path run1 = dir.path() / "run1" / "sample.001";
    const fs::path run2 = dir.path() / "run2" / "sample.001";
    write_file(run1, kMultiElement);
    const std::string counts = "DATA:\n5\n7\n6\n";
    std::string other = kMultiElement;
    other.replace(other.find(counts), counts.size(), "DATA:\n50\n70\n60\n");
    write_file(run2, other);
    const fs::path pk = dir.path() / "out" / "sample_001.pk1";
    const fs::path xy = dir.path() / "sample_001.xy1";
    const fs::path edf = dir.path() / "sample_001.edf";
    // A session as file_path sets it up: the first read's outputs go to the alternate folder.
    auto session = [&](const fs::path& data, const std::string& answers, float d) {
      TestSession t("choose \"" + data.string() + "\"\n" + answers);
      Session& s = t.s;
      s.file_paths.alt_path = (dir.path() / "out").string() + "/";
      s.file_paths.alt_path_set = 1;
      s.file_paths.output_directory_mode = 1;
      s.data_file_state.file_type = 1;
      s.auto_fit_setup.create_pk_files = 1;
      s.info_level.level = 2;
      read_datafile_nosave(s, false);
      EXPECT_EQ(s.current_pattern.peak_file_name, pk.string());
      PeakRecord r;
      r.d = d;
      r.channel = 400.0f * d;  // a line of its own
      write_peak_record(s, r, PeakRecordForm::hand_picked);
      save_current_pks(s, false);
      export_xy(s, false);
      write_edf_file(s, false);
      return t.transcript();
    };
    session(run1, "", 2.5f);
    const std::string first_xy = read_file(xy);
    const std::string first_edf = read_file(edf);
    ASSERT_NE(read_file(pk).find("2.50000"), std::string::npos);
    ASSERT_FALSE(first_xy.empty());
    ASSERT_FALSE(first_edf.empty());

    const std::string a = std::string("answer ") + answer + "\n";
    const std::string tr = session(run2, a + a + a, 3.5f);
    const std::string asked = "\\nexists and was not written in this session";
    const std::string may = ": a data file of the same name in another folder may have written it. ";
    EXPECT_NE(tr.find("[box] Varesko / Replace file | " + pk.string() + asked +
                      " (it names \"sample_001\")" + may +
                      "Save this file's peak records into it? Its records of the lines they "
                      "measure are replaced, those of other lines kept. | " +
                      answer + "\n"),
              std::string::npos)
        << tr;
    for (const fs::path& f : {xy, edf}) {
      EXPECT_NE(tr.find("[box] Varesko / Replace file | " + f.filename().string() + asked + may +
                        "Replace it? | " + answer + "\n"),
                std::string::npos)
          << tr;
    }
    const std::string peak_file = read_file(pk);
    EXPECT_NE(peak_file.find("2.50000"), std::string::npos) << peak_file;
    if (std::string(answer) == "No") {
      for (const std::string& f : {pk.string(), xy.filename().string(), edf.filename().string()})
        EXPECT_NE(tr.find(" " + f + " is kept as it is.\n"), std::string::npos) << tr;
      EXPECT_EQ(peak_file.find("3.50000"), std::string::npos) << peak_file;
      EXPECT_EQ(read_file(xy), first_xy);
      EXPECT_EQ(read_file(edf), first_edf);
    } else {
      EXPECT_NE(peak_file.find("3.50000"), std::string::npos) << peak_file;
      EXPECT_NE(read_file(xy), first_xy);  // run2's counts
      EXPECT_EQ(tr.find(" is kept as it is."), std::string::npos) << tr;
    }
  }

  // Beside its data a peak file names its data file: the next session adds to it unasked.
  ScratchDir dir;
  const fs::path data = dir.path() / "a0001.med";
  write_file(data, kMultiElement);
  for (const float d : {2.5f, 3.5f}) {
    TestSession t("choose \"" + data.string() + "\"\n");
    t.s.auto_fit_setup.create_pk_files = 1;
    read_datafile_nosave(t.s, false);
    PeakRecord r;
    r.d = d;
    r.channel = 400.0f * d;  // a line of its own
    write_peak_record(t.s, r, PeakRecordForm::hand_picked);
    save_current_pks(t.s, false);
    EXPECT_EQ(t.transcript().find("[box]"), std::string::npos) << t.transcript();
  }
  const std::string peak_file = read_file(dir.path() / "a0001.pk1");
  EXPECT_NE(peak_file.find("2.50000"), std::string::npos) << peak_file;
  EXPECT_NE(peak_file.find("3.50000"), std::string::npos) << peak_file;
}

// ---- whole sessions in one folder

// One session of the program in the current folder, driven by `script` to its end; `setup`
// sets what the script does not. Its transcript.
std::string run_session(const std::string& script,
                        const std::function<void(Session&)>& setup = {}) {
  auto t = test_support::program_session(script);
  if (setup) setup(t->s);
  EXPECT_EQ(t->fe.run(), 0) << t->transcript();
  return t->transcript();
}

std::vector<float> record_d_spacings(const fs::path& peak_file) {
  return test_support::record_d_spacings(read_file(peak_file));
}

// The first line of a peak file names the data it was written for.
std::string named_in(const fs::path& peak_file) {
  const std::string text = read_file(peak_file);
  const std::string first = text.substr(0, text.find('\n'));
  return first.empty() ? std::string() : first.substr(1, first.find(' ') - 1);
}

const std::string& kFeStem = test_support::kFeScanStem;
using test_support::real_fe_file;

// Session lines: "Create pk files" ticked, and a file without header file read and plotted
// (its title 2 left blank) with one pick at `channel`, saved.
const std::string kCreatePkFiles =
    "menu \"KOLVA\" \"Auto Peakfit Setup\"\ndialog check 1109 on\ndialog ok\n";
std::string read_pick_save(const std::string& file, int channel) {
  return "menu \"File\" \"Read File / Plot data\"\nchoose \"" + file + "\"\ndialog ok\nkey " +
         std::to_string(channel) + " 500 1\nkey 0 0 Q\nmenu \"File\" \"Save current pks file\"\n";
}

// The real Fe scan copied under the names a beamline folder gives collections made again (.001_2
// and .001_3 of scan 001, .002_2 of scan 002; here each a file of the scan, each with its own
// two-theta), read under the start-up file type in two sessions of one folder: each file's
// picks go to a peak file of its own, named for its whole name, in the first session and in the
// next, and no peak file of the bare stem is written. Each pick's d-spacing is its own file's
// (independent: 12.398419843 / (2 E sin(tth / 2)), E = 0.067178987 + 0.03160359 ch keV): the
// Fe line at channel 2539 of .001 (2.5034 degrees) 3.53372, at 2116 of .002 (3.0034 degrees)
// 3.53377, at 1587 of .003 (4.0034 degrees) 3.53390; channel 2116 of .001 4.23942.
TEST(OutputNames, CollectionsMadeAgainKeepPeakFilesOfTheirOwnAcrossSessions) {
  if (!fs::exists(real_fe_file(".001"))) GTEST_SKIP() << "no real fixtures";
  ScratchDir dir;
  for (const auto& [from, to] : {std::pair{".001", ".001_2"}, std::pair{".002", ".001_3"},
                                 std::pair{".003", ".002_2"}, std::pair{".001", ".001"}})
    fs::copy_file(real_fe_file(from), dir.path() / (kFeStem + to));
  const auto peak_file = [&](const std::string& ext) {
    return dir.path() / (kFeStem + ext + ".pk1");
  };
  run_session(kCreatePkFiles + read_pick_save(kFeStem + ".001_2", 2539) +
              read_pick_save(kFeStem + ".001_3", 2116));
  run_session(kCreatePkFiles + read_pick_save(kFeStem + ".002_2", 1587) +
              read_pick_save(kFeStem + ".001_2", 2116) + read_pick_save(kFeStem + ".001", 1800));
  const struct {
    const char* file;
    std::vector<float> d;
  } expected[] = {
      {"_001_2", {3.53372f, 4.23942f}},
      {"_001_3", {3.53377f}},
      {"_002_2", {3.53390f}},
      {"_001", {4.98279f}},  // the scan's own file beside them
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.file);
    const fs::path pk = peak_file(e.file);
    EXPECT_EQ(named_in(pk), kFeStem + e.file);
    const std::vector<float> d = record_d_spacings(pk);
    ASSERT_EQ(d.size(), e.d.size()) << read_file(pk);
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], e.d[i], 6e-5f) << i;
  }
  EXPECT_FALSE(fs::exists(dir.path() / (kFeStem + ".pk1")));
}

// Sums of reads with the read flag "add data": .001 then .002 is named for .002 as
// <stem>_002_sum2; .003 then .002, another sum, gets a name of its own, _002_sum2_2, and so does
// .001 then .002 made again in the next session (_002_sum2_3: whose reads an earlier session's
// outputs hold cannot be told). Each sum's pick goes to its own peak file only (the second sum's
// pick was once added to the first sum's peak file). The picks' d-spacings are on the
// calibration of the last file read, .002 (3.0034 degrees; independent as above): channel 2116
// 3.53377, 1800 4.15341, 2400 3.11598.
TEST(OutputNames, SumsOfOtherReadsGetPeakFilesOfTheirOwn) {
  if (!fs::exists(real_fe_file(".001"))) GTEST_SKIP() << "no real fixtures";
  ScratchDir dir;
  for (const char* ext : {".001", ".002", ".003"})
    fs::copy_file(real_fe_file(ext), dir.path() / (kFeStem + ext));
  const std::string add = "menu \"Utilities I\" \"Set Read flag to add data\"\n";
  const auto read_only = [](const char* ext) {
    return "menu \"File\" \"Read File / Plot data\"\nchoose \"" + kFeStem + ext +
           "\"\ndialog ok\nkey 0 0 Q\n";
  };
  const std::string first =
      run_session(kCreatePkFiles + add + read_only(".001") + read_pick_save(kFeStem + ".002", 2116) +
                  add + read_only(".003") + add + read_pick_save(kFeStem + ".002", 1800));
  const std::string sum = kFeStem + "_002_sum2";
  EXPECT_NE(first.find(" a sum of 2 reads named " + sum + ".\n"), std::string::npos) << first;
  EXPECT_NE(first.find(" a sum of 2 reads named " + sum + "_2 (outputs of another sum are named " +
                       sum + ").\n"),
            std::string::npos)
      << first;
  run_session(add + read_only(".001") + read_pick_save(kFeStem + ".002", 2400),
              [](Session& s) { s.auto_fit_setup.create_pk_files = 1; });
  for (const auto& [name, d] : {std::pair{sum, 3.53377f}, std::pair{sum + "_2", 4.15341f},
                                std::pair{sum + "_3", 3.11598f}}) {
    SCOPED_TRACE(name);
    const fs::path pk = dir.path() / (name + ".pk1");
    EXPECT_EQ(named_in(pk), name);
    const std::vector<float> got = record_d_spacings(pk);
    ASSERT_EQ(got.size(), 1u) << read_file(pk);
    EXPECT_NEAR(got[0], d, 6e-5f);
  }
}

// A peak file found on disk whose first header line names another sample is not replaced
// either (it was written before this session).
TEST(OutputNames, APeakFileOfAnotherSampleOnDiskIsKept) {
  struct Case {
    const char* first_line;
    bool replaced;
  };
  const Case cases[] = {
      {"%Other sample                Detector  1", false},
      {"%Fe_a0002                    Detector  1", false},  // the sample's next file
      {"%Fe_a0001                    Detector  1", true},
      {"%Fe_a0001  Detector  1", true},  // the detector switch's header
      {"not a peak file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    ScratchDir dir;
    const fs::path a = dir.path() / "a0001.med";
    write_file(a, kMultiElement);
    write_file(dir.path() / "a0001.hdr", header("Fe"));
    const std::string earlier = std::string(c.first_line) + "\n 0,0,0,0,0,0,0,0,0,0\n";
    write_file(dir.path() / "Fe_a0001.pk1", earlier);
    TestSession t("choose \"" + a.string() + "\"\n");
    Session& s = t.s;
    s.auto_fit_setup.create_pk_files = 1;
    read_datafile_nosave(s, false);
    PeakRecord r;
    r.d = 2.5f;
    write_peak_record(s, r, PeakRecordForm::hand_picked);
    save_current_pks(s, false);
    const std::string now = read_file(dir.path() / "Fe_a0001.pk1");
    EXPECT_EQ(now == earlier, !c.replaced) << t.transcript();
    if (!c.replaced) {
      EXPECT_NE(t.transcript().find(" was written for \"" + std::string(c.first_line + 1, 8)),
                std::string::npos)
          << t.transcript();
    }
  }
}

}  // namespace
}  // namespace varesko
