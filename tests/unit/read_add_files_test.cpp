// "Read/Add Files and Save ": the start name of a numbered series, the sum of a series or of
// a list file written as a multi-element file (header of the last file read, integer counts)
// and read back, and the failures that leave the data as they were.

#include "core/read_add_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/multi_element_reader.h"
#include "display/peak_files.h"
#include "platform/menu_model.h"
#include "unit/support/program_sessions.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST(ReadAddFiles, SeriesStartName) {
  struct Case {
    const char* first;
    int file_type;
    bool ok;
    const char* start;
    bool read_first;
  };
  const Case cases[] = {
      {"run.012", 1, true, "run.011", false},
      {"/data/run.100  ", 1, true, "/data/run.099", false},
      {"run0012.med", 2, true, "run0011.med", false},
      {"/d/x.y/run0012.MED", 2, true, "/d/x.y/run0011.MED", false},  // a dotted folder, own case
      {"run0010.med", 2, true, "run0009.med", false},
      // A collection made again keeps what follows its number.
      {"run.012_2", 1, true, "run.011_2", false},
      {"/d/P3.3-GPa-T1950C-408psi-Fe-scan.001_2", 1, true,
       "/d/P3.3-GPa-T1950C-408psi-Fe-scan.000_2", false},
      {"run.0123", 1, false, "", false},  // a fourth digit: no number of three
      {"run.000", 1, true, "run.000", true},  // no number before the first
      {"run0000.med", 2, true, "run0000.med", true},
      {"run.0a2", 1, false, "", false},
      {"run.   ", 1, false, "", false},     // blanks hold no number
      {"scan12.med", 2, false, "", false},  // "an12" is no number
      {"ab.med", 2, false, "", false},
      {"run", 1, false, "", false},
      {"/d/x.y/run", 1, false, "", false},
      {"", 2, false, "", false},
  };
  for (const Case& c : cases) {
    SeriesStart start;
    EXPECT_EQ(series_start_name(c.first, c.file_type, start), c.ok) << c.first;
    if (!c.ok) continue;
    EXPECT_EQ(start.name, c.start) << c.first;
    EXPECT_EQ(start.read_first, c.read_first) << c.first;
  }
}

TEST(ReadAddFiles, RowsAreIntegerPartsInTwelveColumns) {
  TestSession t;
  auto& counts = t.s.detector_counts.counts;
  counts[1][1] = 12.9f;
  counts[2][1] = -3.7f;
  counts[3][1] = 123456789012.0f;
  counts[4][1] = 1.0e13f;  // too wide for the field
  EXPECT_EQ(summed_counts_row(t.s, 4, 1), "          12           -3 123456790528 ************ ");
  EXPECT_EQ(summed_counts_row(t.s, 1, 4097), "");
}

// ---- the command over files

// A multi-element file of `ndet` detectors; count(j, c) is detector j's count at channel c.
void write_med(const fs::path& path, int ndet, int channels,
               const std::function<double(int, int)>& count, const std::string& extra = "") {
  std::ofstream out(path);
  out << "VERSION:    3.1\nELEMENTS:              " << ndet << "\nCHANNELS:           " << channels
      << "\n";
  out << "CAL_OFFSET:";
  for (int j = 1; j <= ndet; ++j) out << " 0.0" << j;
  out << "\nCAL_SLOPE:";
  for (int j = 1; j <= ndet; ++j) out << " 0.03";
  out << "\nTWO_THETA:";
  for (int j = 1; j <= ndet; ++j) out << " 6.5";
  out << "\n" << extra << "DATA: \n";
  for (int c = 0; c < channels; ++c) {
    for (int j = 1; j <= ndet; ++j) out << " " << count(j, c);
    out << "\n";
  }
}

// The header file that gives a data file its titles (so the reader asks for none).
void write_hdr(const fs::path& path) {
  std::ofstream(path) << "Fe sample\n\nIron\nsecond\n\n\n\n\n"
                      << std::string(24, ' ') << "    6.500\n";
}

struct Rig {
  explicit Rig(const std::string& script) : t(script) {
    setup_menus(t.s);
    t.s.info_level.level = 3;
  }
  fs::path at(const std::string& name) const { return dir.path() / name; }
  // An NSLS series nameNNNN.med, numbers first..last; file k holds det 1 = k + c + 0.4 and
  // det 2 = 100 k + 0.3 at channel c.
  void nsls_series(int first, int last, int channels = 3) {
    for (int k = first; k <= last; ++k) {
      char stem[16];
      std::snprintf(stem, sizeof stem, "run%04d", k);
      write_med(
          at(std::string(stem) + ".med"), 2, channels,
          [k](int j, int c) { return j == 1 ? k + c + 0.4 : 100.0 * k + 0.3; },
          "COMMENT: file " + std::to_string(k) + "\n");
      write_hdr(at(std::string(stem) + ".hdr"));
    }
  }
  void run() {
    t.fe.run_command([&] { read_add_files_and_save(t.s, false); });
  }
  bool add_item_checked() const {
    return t.fe.menus().item(kMenuUtilitiesI, kItemReadAdd)->checked;
  }

  ScratchDir dir;
  TestSession t;
};

const char* const kSumOf12To14 =
    "VERSION:    3.1\n"
    "ELEMENTS:              2\n"
    "CHANNELS:           3\n"
    "CAL_OFFSET: 0.01 0.02\n"
    "CAL_SLOPE: 0.03 0.03\n"
    "TWO_THETA: 6.5 6.5\n"
    "COMMENT: file 14\n"
    "DATA:\n"
    "          40         3900 \n"  // 12.4 + 13.4 + 14.4, 1200.3 + 1300.3 + 1400.3
    "          43         3900 \n"
    "          46         3900 \n";

TEST(ReadAddFilesCommand, NslsSeriesSumAndReadBack) {
  Rig r("choose \"sum0001.med\"\n");
  r.nsls_series(12, 14);
  AutoFitSetup& af = r.t.s.auto_fit_setup;
  af.filefirst = r.at("run0012.med").string();
  af.iauto_numfiles = 3;
  r.t.s.info_level.level = 1;
  r.run();

  EXPECT_EQ(read_file(r.at("sum0001.med")), kSumOf12To14);
  const std::string tr = r.t.transcript();
  EXPECT_NE(tr.find(" goauto: text:  11\n"), std::string::npos) << tr;
  EXPECT_NE(tr.find(" iautofilesource, iauto_numfiles:            0           3\n"),
            std::string::npos);
  EXPECT_NE(tr.find(" iheads           8\n"), std::string::npos);
  EXPECT_NE(tr.find(" Output file: " + r.at("sum0001.med").string() + "\n"), std::string::npos);
  for (const char* name : {"run0012.med", "run0013.med", "run0014.med"}) {
    EXPECT_NE(tr.find(" Datafile: " + r.at(name).string() + "\n"), std::string::npos) << name;
  }
  EXPECT_EQ(tr.find("run0015"), std::string::npos);
  const Session& s = r.t.s;
  EXPECT_EQ(s.data_file_state.step_dir, 1);
  EXPECT_EQ(s.data_file_state.series_mode, 2);
  EXPECT_EQ(s.current_pattern.data_file_name, r.at("sum0001.med").string());
  EXPECT_EQ(s.detector_counts.add_data, 0);  // as the user had it
  EXPECT_FALSE(r.add_item_checked());
  EXPECT_FLOAT_EQ(s.detector_counts.counts[1][2], 43.2f);  // the sum stays in counts

  // Read back: the same detectors, points and integer counts.
  TestSession back;
  back.s.current_pattern.data_file_name = r.at("sum0001.med").string();
  write_hdr(r.at("sum0001.hdr"));
  ASSERT_EQ(RDAPS(back.s, ReadMode::given_name), kReadComplete) << back.transcript();
  EXPECT_EQ(back.s.detector_counts.ndet, 2);
  EXPECT_EQ(back.s.current_pattern.npts, 3);
  EXPECT_EQ(back.s.detector_counts.counts[1][3], 46.0f);
  EXPECT_EQ(back.s.detector_counts.counts[2][1], 3900.0f);
}

// The output is named in a save chooser that opens in the folder of the files summed, with no
// name proposed: a file summed is never the output (also through a link), and a file the
// session did not write is replaced only when the user says so. A sum the session wrote is
// replaced without a question.
TEST(ReadAddFilesCommand, TheOutputIsNeverAFileSummedAndReplacingAsks) {
  Rig r("choose \"run0014.med\"\nanswer OK\n"
        "choose \"link.med\"\nanswer OK\n"
        "choose \"notes.med\"\nanswer No\n"
        "choose \"sum0001.med\"\n"
        "choose \"sum0001.med\"\n");
  r.nsls_series(12, 14);
  fs::create_symlink(r.at("run0013.med"), r.at("link.med"));
  std::ofstream(r.at("notes.med")) << "the user's own\n";
  const std::string summed = read_file(r.at("run0014.med"));
  AutoFitSetup& af = r.t.s.auto_fit_setup;
  af.filefirst = r.at("run0012.med").string();
  af.iauto_numfiles = 3;
  r.run();
  r.run();  // again, onto the sum it wrote

  EXPECT_EQ(read_file(r.at("run0014.med")), summed);
  EXPECT_EQ(read_file(r.at("notes.med")), "the user's own\n");
  EXPECT_EQ(read_file(r.at("sum0001.med")), kSumOf12To14);
  const std::string dir = r.dir.path().string() + "/";
  const std::string input = "\\nis one of the files this command reads; it is not replaced. "
                            "Choose another name for the output file. | OK\n";
  EXPECT_NE(r.t.transcript().find("[save] Save As | run0014.med\n"
                                  "[box] Read/Add Files and Save | " + dir + "run0014.med" + input +
                                  "[save] Save As | link.med\n"
                                  "[box] Read/Add Files and Save | " + dir + "link.med" + input +
                                  "[save] Save As | notes.med\n"
                                  "[box] Read/Add Files and Save | " + dir +
                                  "notes.med\\nexists and was not written in this session. "
                                  "Replace it? | No\n"
                                  "[save] Save As | sum0001.med\n"),
            std::string::npos)
      << r.t.transcript();
  // The second run asks nothing before it replaces the sum: three boxes in all.
  EXPECT_EQ(r.t.fe.actions_left(), 0u);
  const std::string tr = r.t.transcript();
  int boxes = 0;
  for (std::size_t at = tr.find("[box]"); at != std::string::npos; at = tr.find("[box]", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 3) << tr;
}

TEST(ReadAddFilesCommand, ApsSeriesStartsBeforeTheFirstFile) {
  Rig r("choose \"sum.001\"\n");
  for (int k = 11; k <= 13; ++k) {
    const std::string ext = "0" + std::to_string(k);
    write_med(r.at("run." + ext), 1, 2, [k](int, int c) { return k * 10 + c; });
    write_hdr(r.at("run_" + ext + ".hdr"));
  }
  r.t.s.data_file_state.file_type = 1;
  r.t.s.auto_fit_setup.filefirst = r.at("run.012").string();
  r.t.s.auto_fit_setup.iauto_numfiles = 2;
  r.run();
  // run.012 and run.013: 120 + 130 at channel 0, 121 + 131 at channel 1; run.011 is not read.
  EXPECT_EQ(lines_of(read_file(r.at("sum.001"))).back(), "         252 ");
  EXPECT_EQ(lines_of(read_file(r.at("sum.001")))[7], "         250 ");
}

// A collection made again (run.012_2, run.013_2) beside the first (run.011 to run.013): the
// set from run.012_2 sums its own files, where it once summed run.012 and run.013; a last file
// of the other collection is no set, and nothing is read.
TEST(ReadAddFilesCommand, ApsCollectionMadeAgain) {
  struct Case {
    const char* what;
    const char* last;
    const char* row_0;  // the sum at channel 0; nullptr: refused
  };
  const Case cases[] = {
      {"its own last file", "run.013_2", "         550 "},  // 270 + 280
      {"no last file chosen (the count alone)", "", "         550 "},
      {"the last file of the other collection", "run.013", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool refused = c.row_0 == nullptr;
    Rig r(refused ? "answer OK\n" : "choose \"sum.001\"\n");
    for (int k = 11; k <= 13; ++k) {
      const std::string ext = "0" + std::to_string(k);
      write_med(r.at("run." + ext), 1, 2, [k](int, int c) { return k * 10 + c; });
      write_hdr(r.at("run_" + ext + ".hdr"));
      if (k == 11) continue;
      write_med(r.at("run." + ext + "_2"), 1, 2, [k](int, int c) { return k * 10 + 150 + c; });
      write_hdr(r.at("run_" + ext + "_2.hdr"));
    }
    AutoFitSetup& af = r.t.s.auto_fit_setup;
    r.t.s.data_file_state.file_type = 1;
    af.filefirst = r.at("run.012_2").string();
    af.filelast = *c.last != '\0' ? r.at(c.last).string() : "";
    af.iauto_numfiles = 2;
    r.run();
    const std::string tr = r.t.transcript();
    EXPECT_EQ(r.t.fe.actions_left(), 0u) << tr;
    if (refused) {
      EXPECT_NE(tr.find("[box] KOLVA / Auto | Problem with auto file selection. Check setup."),
                std::string::npos)
          << tr;
      EXPECT_NE(tr.find(" Not one series: " + af.filefirst + " and " + af.filelast +
                        " differ in more than their number.\n"),
                std::string::npos)
          << tr;
      EXPECT_EQ(tr.find("Datafile:"), std::string::npos) << tr;
      EXPECT_FALSE(fs::exists(r.at("sum.001")));
      continue;
    }
    // run.012_2 and run.013_2: 270 + 280 at channel 0.
    EXPECT_EQ(lines_of(read_file(r.at("sum.001")))[7], c.row_0);
    EXPECT_EQ(tr.find("run.012\n"), std::string::npos) << tr;
  }
}

TEST(ReadAddFilesCommand, ListFileOfNames) {
  Rig r("choose \"sum.med\"\n");
  r.nsls_series(1, 5);
  {
    std::ofstream list(r.at("runs.list"));
    for (int k : {5, 1, 3, 2, 4})
      list << r.at("run000" + std::to_string(k) + ".med").string() << "   \n";
  }
  AutoFitSetup& af = r.t.s.auto_fit_setup;
  af.iautofilesource = 1;
  af.filefirst = r.at("runs.list").string();
  af.iauto_numfiles = 4;
  r.run();
  EXPECT_EQ(af.iauto_numfiles, 999);
  const std::vector<std::string> out = lines_of(read_file(r.at("sum.med")));
  ASSERT_EQ(out.size(), 7u + 1u + 3u);
  EXPECT_EQ(out[6], "COMMENT: file 4");  // the last name of the list
  // 1.4 + 2.4 + 3.4 + 4.4 + 5.4 = 17 at channel 0; 100.3 + ... + 500.3 = 1501.5.
  EXPECT_EQ(out[8], "          17         1501 ");
  EXPECT_FALSE(r.t.units.is_open(kAutoListUnit));
}

// A header of 100 records is written whole and reads back; one more would lose the DATA line,
// so nothing is written then.
TEST(ReadAddFilesCommand, HeadersBeyondOneHundredRecordsAreRefused) {
  for (const int records : {100, 101}) {
    Rig r("choose \"sum0001.med\"\n");
    std::string extra;
    for (int k = 1; k <= records - 7; ++k)  // write_med writes seven records of its own
      extra += "COMMENT: line " + std::to_string(k) + std::string(200, 'x') + "\n";
    write_med(
        r.at("run0001.med"), 1, 2, [](int, int c) { return c; }, extra);
    write_hdr(r.at("run0001.hdr"));
    write_hdr(r.at("sum0001.hdr"));
    r.t.s.auto_fit_setup.filefirst = r.at("run0001.med").string();
    r.t.s.auto_fit_setup.iauto_numfiles = 1;
    r.t.s.info_level.level = 2;
    r.run();
    const std::string tr = r.t.transcript();
    // The read flag stays as the user had it, whether a sum was written or not.
    EXPECT_FALSE(r.add_item_checked()) << records;
    if (records == 100) {
      const std::vector<std::string> out = lines_of(read_file(r.at("sum0001.med")));
      ASSERT_EQ(out.size(), 100u + 2u) << tr;
      EXPECT_EQ(out[98].size(), 216u);  // every record whole
      EXPECT_EQ(out[99], "DATA:");
      TestSession back;
      back.s.current_pattern.data_file_name = r.at("sum0001.med").string();
      EXPECT_EQ(RDAPS(back.s, ReadMode::given_name), kReadComplete) << back.transcript();
      EXPECT_EQ(back.s.current_pattern.npts, 2);
    } else {
      EXPECT_FALSE(fs::exists(r.at("sum0001.med")));
      EXPECT_EQ(tr.find("[save]"), std::string::npos) << tr;  // no name is asked for
      EXPECT_NE(tr.find(" Too many header records in the last file read (101, at most 100 are "
                        "kept); no output file written.\n"),
                std::string::npos)
          << tr;
    }
  }
}

// Calibration lines of many detectors run past 170 characters, as in real files (16 detectors,
// of which the reader keeps 12). The output keeps them whole, so the calibration reads back as
// it was read, also after a swapped read (whose rewritten lines are longer still); with the
// swap flag still set it reads back too, swapped once more.
TEST(ReadAddFilesCommand, WideCalibrationLinesReadBack) {
  // Detector j: offset 0.0731 + 0.0001 j, slope 0.0316 + 0.00001 j, quad 1e-8 j, two-theta
  // 6 + 0.1 j, written as real files write them.
  auto wide = [](int ndet) {
    std::string text = "VERSION:    3.1\nELEMENTS: " + std::to_string(ndet) + "\nCHANNELS: 2\n";
    auto line = [&](const char* key, double first, double step) {
      std::string l = std::string(key) + ":";
      for (int j = 1; j <= ndet; ++j) {
        char v[32];
        std::snprintf(v, sizeof v, " %.7e", first + step * j);
        l += v;
      }
      return l + "\n";
    };
    text += line("CAL_OFFSET", 0.0731, 0.0001) + line("CAL_SLOPE", 0.0316, 0.00001) +
            line("CAL_QUAD", 0.0, 1e-8) + line("TWO_THETA", 6.0, 0.1) + "DATA:\n";
    for (int c = 0; c < 2; ++c) {
      for (int j = 1; j <= ndet; ++j) text += " " + std::to_string(100 * j + c);
      text += "\n";
    }
    return text;
  };
  for (const int ndet : {11, 12, 16}) {
    for (const int swap : {0, 1}) {
      const std::string what = std::to_string(ndet) + " detectors, swap " + std::to_string(swap);
      Rig r("choose \"sum0001.med\"\n");
      test_support::write_file(r.at("run0001.med"), wide(ndet));
      write_hdr(r.at("run0001.hdr"));
      write_hdr(r.at("sum0001.hdr"));
      r.t.s.detector_counts.swap_data = swap;
      r.t.s.auto_fit_setup.filefirst = r.at("run0001.med").string();
      r.t.s.auto_fit_setup.iauto_numfiles = 1;
      r.run();
      ASSERT_TRUE(fs::exists(r.at("sum0001.med"))) << what << r.t.transcript();
      const DetectorCalibration& read = r.t.s.detector_calibration;
      ASSERT_FLOAT_EQ(static_cast<float>(read.ecal[1][0]), swap == 1 ? 0.0736f : 0.0732f) << what;
      const int last = std::min(ndet, 12);
      ASSERT_FLOAT_EQ(static_cast<float>(read.ecal[last][0]), 0.0731f + 0.0001f * last) << what;

      TestSession back;
      back.s.current_pattern.data_file_name = r.at("sum0001.med").string();
      ASSERT_EQ(RDAPS(back.s, ReadMode::given_name), kReadComplete) << what << back.transcript();
      const DetectorCalibration& got = back.s.detector_calibration;
      for (int j = 1; j <= last; ++j) {
        for (int c = 0; c < 3; ++c) {
          EXPECT_FLOAT_EQ(static_cast<float>(got.ecal[j][c]), static_cast<float>(read.ecal[j][c]))
              << what << " detector " << j << " c" << c;
        }
        EXPECT_FLOAT_EQ(got.tth_detector[j], read.tth_detector[j]) << what << " detector " << j;
      }
      EXPECT_EQ(back.s.detector_counts.counts[last][2], 100.0f * last + 1.0f) << what;

      if (swap == 0) continue;
      // Read with the swap flag still set: complete, and swapped back to the file's order.
      TestSession again;
      again.s.detector_counts.swap_data = 1;
      again.s.current_pattern.data_file_name = r.at("sum0001.med").string();
      ASSERT_EQ(RDAPS(again.s, ReadMode::given_name), kReadComplete) << what;
      EXPECT_FLOAT_EQ(static_cast<float>(again.s.detector_calibration.ecal[1][0]), 0.0732f)
          << what;
    }
  }
}

// No sum written (a cancelled or unusable output name, an output that cannot be written): the
// failure is said at every message level, and the read flag stays as the command found it, so
// that the next read does not add onto counts that no file holds.
TEST(ReadAddFilesCommand, OutputNotWrittenLeavesTheReadFlagAsItWas) {
  struct Case {
    const char* what;
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"cancelled", "choose cancel\n",
       " No file name specified\n Error opening output datafile: \n"},
      {"a folder, then cancelled", "choose \"out.med\"\nanswer OK\nchoose cancel\n",
       "out.med\\nis a folder. Choose a file name for the output file. | OK\n[save] Save As | "
       "cancel\n No file name specified\n Error opening output datafile: \n"},
      {"not writable", "choose \"/proc/out.med\"\n", " Error opening output datafile: "},
  };
  for (const Case& c : cases) {
    for (const int level : {2, 4}) {
      for (const int add_before : {0, 1}) {
        const std::string what =
            std::string(c.what) + " level " + std::to_string(level) + " flag " +
            std::to_string(add_before);
        Rig r(c.script);
        r.nsls_series(1, 2);
        fs::create_directory(r.at("out.med"));
        r.t.s.auto_fit_setup.filefirst = r.at("run0001.med").string();
        r.t.s.auto_fit_setup.iauto_numfiles = 2;
        r.t.s.info_level.level = level;
        r.t.s.detector_counts.add_data = add_before;
        r.run();
        EXPECT_NE(r.t.transcript().find(c.message), std::string::npos) << what << r.t.transcript();
        EXPECT_EQ(r.t.s.detector_counts.add_data, add_before) << what;
        EXPECT_FALSE(r.add_item_checked()) << what;  // the check mark was not touched
        EXPECT_EQ(r.t.s.current_pattern.data_file_name, r.at("run0002.med").string()) << what;
        EXPECT_FALSE(fs::exists(r.at("run0002.med.txt"))) << what;
      }
    }
  }
}

// Files of different sizes: every channel read is written (the channels past the shorter file
// sum the others), and the difference is said.
TEST(ReadAddFilesCommand, FilesOfDifferentChannelCountsKeepEveryChannel) {
  Rig r("choose \"sum0001.med\"\n");
  write_med(r.at("run0001.med"), 1, 4, [](int, int c) { return 10 + c; });
  write_med(r.at("run0002.med"), 1, 2, [](int, int c) { return 100 + c; });
  for (const char* hdr : {"run0001.hdr", "run0002.hdr"}) write_hdr(r.at(hdr));
  r.t.s.auto_fit_setup.filefirst = r.at("run0001.med").string();
  r.t.s.auto_fit_setup.iauto_numfiles = 2;
  r.run();
  const std::vector<std::string> out = lines_of(read_file(r.at("sum0001.med")));
  ASSERT_EQ(out.size(), 6u + 1u + 4u) << r.t.transcript();
  EXPECT_EQ(out[2], "CHANNELS:           4");
  EXPECT_EQ(std::vector<std::string>(out.begin() + 7, out.end()),
            (std::vector<std::string>{"         110 ", "         112 ", "          12 ",
                                      "          13 "}));
  EXPECT_NE(r.t.transcript().find(" *** Warning: the files summed hold 2 to 4 channels; past the "
                                  "first 2 the sum holds fewer files.\n"),
            std::string::npos)
      << r.t.transcript();
}

// The output carries the counting time of the sum: per detector, the sum of the files' live
// and real times (not those of the last file).
TEST(ReadAddFilesCommand, TimesAreSummedPerDetector) {
  Rig r("choose \"sum0001.med\"\n");
  for (int k = 1; k <= 3; ++k) {
    const std::string times = "REAL_TIME:  " + std::to_string(100 * k) + ".5  " +
                              std::to_string(200 * k) + ".25\nLIVE_TIME:  " +
                              std::to_string(90 * k) + "  " + std::to_string(180 * k) + "\n";
    write_med(r.at("run000" + std::to_string(k) + ".med"), 2, 2,
              [](int j, int c) { return j + c; }, times);
    write_hdr(r.at("run000" + std::to_string(k) + ".hdr"));
  }
  r.t.s.auto_fit_setup.filefirst = r.at("run0001.med").string();
  r.t.s.auto_fit_setup.iauto_numfiles = 3;
  r.run();
  const std::vector<std::string> out = lines_of(read_file(r.at("sum0001.med")));
  ASSERT_GE(out.size(), 8u) << r.t.transcript();
  EXPECT_EQ(out[6], "REAL_TIME:   601.5000000   1200.7500000");
  EXPECT_EQ(out[7], "LIVE_TIME:   540.0000000   1080.0000000");

  // Read back, the sum is a multi-element file like the others.
  TestSession back;
  back.s.current_pattern.data_file_name = r.at("sum0001.med").string();
  write_hdr(r.at("sum0001.hdr"));
  ASSERT_EQ(RDAPS(back.s, ReadMode::given_name), kReadComplete) << back.transcript();
  EXPECT_EQ(back.s.detector_counts.counts[2][2], 9.0f);
}

// The read flag after the command is as the user had it: the next ordinary read shows that file
// alone, unless the user set the flag, and then the read says that it adds onto the sum and
// names its outputs as a sum. Files of counts 1, 2, 3 (one detector): the sum of two is 2, 4,
// 6; a third file read onto it gives 3, 6, 9 (by hand).
TEST(ReadAddFilesCommand, TheReadFlagStaysAsTheUserHadIt) {
  for (const int add_before : {0, 1}) {
    SCOPED_TRACE("flag " + std::to_string(add_before));
    Rig r("choose \"sum0001.med\"\nchoose \"run0003.med\"\n");
    for (const char* stem : {"run0001", "run0002", "run0003"}) {
      write_med(r.at(std::string(stem) + ".med"), 1, 3, [](int, int c) { return c + 1; });
      write_hdr(r.at(std::string(stem) + ".hdr"));
    }
    Session& s = r.t.s;
    s.info_level.level = 4;
    if (add_before == 1) toggle_read_add(s, false);  // as the menu item sets it
    s.auto_fit_setup.filefirst = r.at("run0001.med").string();
    s.auto_fit_setup.iauto_numfiles = 2;
    r.run();
    ASSERT_TRUE(fs::exists(r.at("sum0001.med"))) << r.t.transcript();
    EXPECT_EQ(s.detector_counts.add_data, add_before);
    EXPECT_EQ(r.add_item_checked(), add_before == 1);
    EXPECT_EQ(r.t.transcript().find("added onto"), std::string::npos) << r.t.transcript();

    const std::size_t from = r.t.transcript().size();
    read_datafile_nosave(s, false);
    const std::string tr = r.t.transcript().substr(from);
    const float f = add_before == 1 ? 3.0f : 1.0f;
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(s.current_pattern.y_values[p], f * p) << p;
    const std::string name = add_before == 1 ? "Fe sample_run0003_sum2" : "Fe sample_run0003";
    EXPECT_EQ(s.data_file_state.name_line, name);
    EXPECT_EQ(s.current_pattern.peak_file_name,
              r.at(add_before == 1 ? "Fesample_run0003_sum2.pk1" : "Fesample_run0003.pk1")
                  .string());
    const std::string said = " *** Read flag \"add data\" is set: the counts of " +
                             r.at("run0003.med").string() +
                             " are added onto the counts in memory, a sum of 2 reads named " +
                             name + ".\n";
    EXPECT_EQ(tr.find(said) != std::string::npos, add_before == 1) << tr;
  }
}

// The flag set by hand adds every read onto the counts in memory: each such read says so, at
// every message level, and its outputs (peak file, print file, exports) are named as the sum.
// Counts 1, 2, 3 then 10, 20, 30 then 100, 200, 300 give 11, 22, 33 and 111, 222, 333.
TEST(ReadAddFilesCommand, ReadsAddedByTheFlagAreSaidAndNamedAsASum) {
  Rig r("choose \"a.med\"\nchoose \"b.med\"\nchoose \"c.med\"\nchoose \"a.med\"\n");
  const std::string titles = "SampleName=\"x\"\nComment1=\"y\"\n";
  int scale = 1;
  for (const char* stem : {"a", "b", "c"}) {
    write_med(r.at(std::string(stem) + ".med"), 1, 3,
              [scale](int, int c) { return scale * (c + 1); }, titles);
    scale *= 10;
  }
  Session& s = r.t.s;
  s.info_level.level = 4;
  toggle_read_add(s, false);
  struct Step {
    const char* file;
    float first;  // count of channel 0
    const char* base;
    bool said;
  };
  const Step steps[] = {{"a.med", 1, "a", false},  // nothing in memory before it
                        {"b.med", 11, "b_sum2", true},
                        {"c.med", 111, "c_sum3", true},
                        {"a.med", 1, "a", false}};  // the flag off again
  for (const Step& step : steps) {
    SCOPED_TRACE(step.base);
    if (std::string(step.base) == "a" && s.detector_counts.reads_in_counts > 1)
      toggle_read_add(s, false);
    const std::size_t from = r.t.transcript().size();
    read_datafile_nosave(s, false);
    const std::string tr = r.t.transcript().substr(from);
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(s.current_pattern.y_values[p], step.first * p) << p;
    EXPECT_EQ(s.current_pattern.peak_file_name, r.at(std::string(step.base) + ".pk1").string());
    EXPECT_EQ(s.data_file_state.plot_file_spec, r.at(step.base).string() + ".ps/cps");
    EXPECT_EQ(tr.find(" *** Read flag \"add data\" is set: the counts of " +
                      r.at(step.file).string() + " are added onto the counts in memory") !=
                  std::string::npos,
              step.said)
        << tr;
  }
}

// Files whose energy calibrations differ would sum channel by channel into no spectrum at all:
// no output is written, and which record of which detector differs is said. Files that differ
// only in two-theta are summed, and that is said.
TEST(ReadAddFilesCommand, DifferentEnergyCalibrationsAreNotSummed) {
  struct Case {
    const char* what;
    const char* second;  // the calibration records of the second file
    const char* said;
    bool written;
  };
  const Case cases[] = {
      {"the same", "CAL_OFFSET: 0.01 0.02\nCAL_SLOPE: 0.03 0.03\nTWO_THETA: 6.5 6.5\n", "", true},
      {"a slope", "CAL_OFFSET: 0.01 0.02\nCAL_SLOPE: 0.03 0.0301\nTWO_THETA: 6.5 6.5\n",
       " *** Error: the files summed have different energy calibrations: CAL_SLOPE of detector 2 "
       "is 0.03 in %1 and 0.0301 in %2.\n A sum of spectra on different energy scales would be "
       "wrong; no output file written.\n",
       false},
      {"an offset", "CAL_OFFSET: 0.015 0.02\nCAL_SLOPE: 0.03 0.03\nTWO_THETA: 6.5 6.5\n",
       "CAL_OFFSET of detector 1 is 0.01 in %1 and 0.015 in %2.", false},
      {"a quadratic term", "CAL_OFFSET: 0.01 0.02\nCAL_SLOPE: 0.03 0.03\nCAL_QUAD: 0 1e-7\n"
       "TWO_THETA: 6.5 6.5\n", "%1 has no whole CAL_QUAD record", false},
      {"two-theta", "CAL_OFFSET: 0.01 0.02\nCAL_SLOPE: 0.03 0.03\nTWO_THETA: 6.5 7\n",
       " *** Warning: the files summed were taken at different two-theta: TWO_THETA of detector "
       "2 is 6.5 in %1 and 7 in %2; the output gives the two-theta of the file whose header it "
       "copies.\n",
       true},
  };
  for (const Case& c : cases) {
    for (const int add_before : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + " flag " + std::to_string(add_before));
      Rig r("choose \"sum0001.med\"\n");
      auto file = [&](const std::string& calibration, int k) {
        std::string text = "VERSION:    3.1\nELEMENTS:              2\nCHANNELS:           2\n" +
                           calibration + "DATA: \n";
        for (int ch = 0; ch < 2; ++ch) text += " " + std::to_string(k + ch) + " 100\n";
        return text;
      };
      test_support::write_file(
          r.at("run0001.med"),
          file("CAL_OFFSET: 0.01 0.02\nCAL_SLOPE: 0.03 0.03\nTWO_THETA: 6.5 6.5\n", 1));
      test_support::write_file(r.at("run0002.med"), file(c.second, 2));
      for (const char* hdr : {"run0001.hdr", "run0002.hdr"}) write_hdr(r.at(hdr));
      Session& s = r.t.s;
      s.info_level.level = 4;
      s.detector_counts.add_data = add_before;
      s.auto_fit_setup.filefirst = r.at("run0001.med").string();
      s.auto_fit_setup.iauto_numfiles = 2;
      r.run();
      std::string said = c.said;
      for (const auto& [mark, file_name] : {std::pair{"%1", "run0001.med"},
                                            std::pair{"%2", "run0002.med"}}) {
        for (std::size_t at; (at = said.find(mark)) != std::string::npos;)
          said.replace(at, 2, r.at(file_name).string());
      }
      const std::string tr = r.t.transcript();
      EXPECT_NE(tr.find(said), std::string::npos) << tr;
      EXPECT_EQ(fs::exists(r.at("sum0001.med")), c.written) << tr;
      EXPECT_EQ(tr.find("[save]") != std::string::npos, c.written) << tr;  // the output chooser
      EXPECT_EQ(s.detector_counts.add_data, add_before);
      // Channel 0 of detector 1: 1 + 2, shown as the sum of the two reads it is.
      EXPECT_EQ(s.detector_counts.counts[1][1], 3.0f);
      if (!c.written) {
        EXPECT_EQ(s.data_file_state.name_line, "Fe sample_run0002_sum2");
      }
    }
  }
}

// A file of more detectors than are kept (16 of 12): the output's header agrees with its rows:
// ELEMENTS 12, and every record of one value per detector holds 12 values (counted here).
TEST(ReadAddFilesCommand, MoreThanTwelveDetectorsGiveAFileThatAgreesWithItself) {
  Rig r("choose \"sum0001.med\"\n");
  auto values = [](const char* format, double first) {
    std::string out;
    for (int j = 1; j <= 16; ++j) {
      char v[32];
      std::snprintf(v, sizeof v, format, first + j);
      out += v;
    }
    return out;
  };
  std::string text = "VERSION:    3.1\nELEMENTS:              16\nDATE: today\n"
                     "CHANNELS:           2\nROIS:" + values(" %.0f", -1.0 * 0) +
                     "\nREAL_TIME:" + values(" %.2f", 100) + "\nLIVE_TIME:" +
                     values(" %.2f", 90) + "\nCAL_OFFSET:" + values(" %.4e", 0.0) +
                     "\nCAL_SLOPE:" + values(" %.4e", 0.03) + "\nCAL_QUAD:" +
                     values(" %.4e", 0.0) + "\nTWO_THETA:" + values(" %.3f", 5.0) +
                     "\nROI_0_LEFT:" + values(" %.0f", 10) + "\nROI_0_RIGHT:" +
                     values(" %.0f", 20) + "\nROI_0_LABEL:";
  for (int j = 1; j <= 16; ++j) text += std::string(j > 1 ? " & " : " ") + "Au " + std::to_string(j);
  text += "\nENVIRONMENT: SYN:SampleName=\"a b c\" (Sample name)\nDATA: \n";
  for (int ch = 0; ch < 2; ++ch) text += values(" %.0f", 100.0 * ch) + "\n";
  test_support::write_file(r.at("run0001.med"), text);
  write_hdr(r.at("run0001.hdr"));
  r.t.s.auto_fit_setup.filefirst = r.at("run0001.med").string();
  r.t.s.auto_fit_setup.iauto_numfiles = 1;
  r.run();
  EXPECT_NE(r.t.transcript().find(" *** Warning: the files summed hold 16 detectors; the output "
                                  "holds the first 12, and its header says so.\n"),
            std::string::npos)
      << r.t.transcript();

  const std::vector<std::string> out = lines_of(read_file(r.at("sum0001.med")));
  ASSERT_EQ(out.size(), 16u + 2u) << r.t.transcript();
  auto count_values = [](const std::string& line, char separator) {
    std::string value = line.substr(line.find(':') + 1);
    if (separator != ' ') {
      return static_cast<int>(std::count(value.begin(), value.end(), separator)) + 1;
    }
    std::istringstream in(value);
    int n = 0;
    for (std::string v; in >> v;) ++n;
    return n;
  };
  EXPECT_EQ(out[1], "ELEMENTS:              12");
  for (const std::string& line : out) {
    const std::string key = line.substr(0, line.find(':'));
    if (key == "ROIS" || key.ends_with("_TIME") || key.starts_with("CAL_") ||
        key == "TWO_THETA" || key == "ROI_0_LEFT" || key == "ROI_0_RIGHT") {
      EXPECT_EQ(count_values(line, ' '), 12) << line;
    } else if (key == "ROI_0_LABEL") {
      EXPECT_EQ(count_values(line, '&'), 12) << line;
      EXPECT_TRUE(line.ends_with("Au 12")) << line;
    }
  }
  EXPECT_EQ(out[11], "ROI_0_LEFT:  11  12  13  14  15  16  17  18  19  20  21  22");
  EXPECT_EQ(out[14], "ENVIRONMENT: SYN:SampleName=\"a b c\" (Sample name)");
  EXPECT_EQ(count_values(":" + out[16], ' '), 12);
  EXPECT_EQ(count_values(":" + out[17], ' '), 12);

  // Read back: 12 detectors, without the message of a file of more.
  TestSession back;
  back.s.current_pattern.data_file_name = r.at("sum0001.med").string();
  write_hdr(r.at("sum0001.hdr"));
  ASSERT_EQ(RDAPS(back.s, ReadMode::given_name), kReadComplete) << back.transcript();
  EXPECT_EQ(back.s.detector_counts.ndet, 12);
  EXPECT_EQ(back.transcript().find("Too many detectors"), std::string::npos);
  EXPECT_EQ(back.s.detector_counts.counts[12][2], 112.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(back.s.detector_calibration.ecal[12][1]), 12.03f);
}

// The file shown before the command: other.med ("Other sample"), read, with one hand pick at
// d 2.5 in its working peak file; the command is then set to sum run0001 and run0002.
PeakRecord show_other_file_with_a_pick(Rig& r) {
  write_med(r.at("other.med"), 1, 3, [](int, int ch) { return 5 + ch; });
  std::ofstream(r.at("other.hdr")) << "Other sample\n\nAu\nsecond\n";
  Session& s = r.t.s;
  s.current_pattern.data_file_name = r.at("other.med").string();
  EXPECT_EQ(RDAPS(s, ReadMode::given_name), kReadComplete) << r.t.transcript();
  open_temp_pks(s);
  PeakRecord pick;
  pick.d = 2.5f;
  pick.detector = 1;
  write_peak_record(s, pick, PeakRecordForm::hand_picked);
  s.auto_fit_setup.filefirst = r.at("run0001.med").string();
  s.auto_fit_setup.iauto_numfiles = 2;
  return pick;
}

// The pattern the command leaves is the sum: the picks made on the file shown before are saved
// or kept aside (temp.pks.old) first (never carried into the sum's working peak file), and the names follow the
// sum's file, or the last file read when no sum was written. A sum that is not written is in
// no file: no working peak file is open for it, so that picks on it cannot be saved as the
// last file's peaks over that file's own peak file.
TEST(ReadAddFilesCommand, PicksAndNamesFollowThePattern) {
  struct Case {
    const char* what;
    const char* script;
    bool saved;           // the pick of the file shown before is in its peak file
    const char* follows;  // the peak file named after the pattern left
    bool sum_written;
  };
  const Case cases[] = {
      {"saved, sum written", "answer Yes\nchoose \"sum0001.med\"\n", true, "sum0001.pk1", true},
      {"kept aside, no sum", "answer No\nchoose cancel\n", false, "Fesample_run0002_sum2.pk1",
       false},
      {"saved, sum not writable", "answer Yes\nchoose \"/proc/out.med\"\n", true,
       "Fesample_run0002_sum2.pk1", false},
  };
  const std::string last_files_peaks = "%Fe sample_run0002: peaks of run0002.med\n";
  const std::string last_files_pk = "Fesample_run0002.pk1";
  for (const Case& c : cases) {
    Rig r(c.script);
    r.nsls_series(1, 2);
    fs::create_directory(r.at("out.med"));
    if (!c.sum_written) std::ofstream(r.at(last_files_pk)) << last_files_peaks;
    const PeakRecord pick = show_other_file_with_a_pick(r);
    Session& s = r.t.s;
    ASSERT_EQ(s.current_pattern.peak_file_name, r.at("Othersample_other.pk1").string());
    r.run();
    const std::string tr = r.t.transcript();
    EXPECT_NE(tr.find("Save pks file(Y/N)?"), std::string::npos) << c.what << tr;
    EXPECT_EQ(fs::exists(r.at("Othersample_other.pk1")), c.saved) << c.what;
    // Not saved, the pick is kept in a file of its own.
    const fs::path holds = c.saved ? r.at("Othersample_other.pk1") : r.at("temp.pks.old");
    EXPECT_NE(read_file(holds).find("2.50000"), std::string::npos) << c.what;
    EXPECT_EQ(s.current_pattern.peak_file_name, r.at(c.follows).string()) << c.what << tr;
    EXPECT_EQ(s.current_pattern.temp_pks_open, c.sum_written ? 1 : 0) << c.what;
    EXPECT_EQ(tr.find("No working peak file: the sum shown is in no file; peaks picked on it are "
                      "not recorded.") == std::string::npos,
              c.sum_written)
        << c.what << tr;
    if (!c.sum_written) {
      // Nothing is recorded for the unwritten sum; the last file's peak file stays its own.
      EXPECT_FALSE(s.units.is_open(kPeakFileUnit)) << c.what;
      s.auto_fit_setup.create_pk_files = 1;
      save_current_pks(s, false);
      EXPECT_EQ(read_file(r.at(last_files_pk)), last_files_peaks) << c.what;
      EXPECT_FALSE(fs::exists(r.at(c.follows))) << c.what;
      // Nor are the picks of the file shown before copied by that save.
      EXPECT_EQ(fs::exists(r.at("Othersample_other.pk1")), c.saved) << c.what;
      continue;
    }
    EXPECT_EQ(count_peak_records(s), 0) << c.what;
    // A pick on the sum is saved under the sum's name, beside nothing of the other file.
    write_peak_record(s, pick, PeakRecordForm::hand_picked);
    s.auto_fit_setup.create_pk_files = 1;
    save_current_pks(s, false);
    const std::string saved = read_file(r.at(c.follows));
    EXPECT_EQ(saved.find("Other sample"), std::string::npos) << c.what << saved;
    EXPECT_NE(saved.find("2.50000"), std::string::npos) << c.what << saved;
  }
}

// Picks that a Yes cannot save (a folder holds the peak file's name) stop the command before
// anything changes: the pattern, its file name and its picks stay.
TEST(ReadAddFilesCommand, PicksThatCannotBeSavedStopIt) {
  Rig r("answer Yes\n");
  r.nsls_series(1, 2);
  fs::create_directory(r.at("Othersample_other.pk1"));
  show_other_file_with_a_pick(r);
  Session& s = r.t.s;
  r.run();
  EXPECT_NE(r.t.transcript().find(" File not changed: the peaks are not saved."),
            std::string::npos)
      << r.t.transcript();
  EXPECT_EQ(s.current_pattern.data_file_name, r.at("other.med").string());
  EXPECT_EQ(s.detector_counts.counts[1][1], 5.0f);
  EXPECT_EQ(unsaved_peak_count(s), 1);
  EXPECT_FALSE(fs::exists(r.at("sum0001.med")));
}

TEST(ReadAddFilesCommand, RunningTwiceStartsFromClearedCounts) {
  Rig r("choose \"a.med\"\nchoose \"b.med\"\n");
  r.nsls_series(12, 14);
  r.t.s.auto_fit_setup.filefirst = r.at("run0012.med").string();
  r.t.s.auto_fit_setup.iauto_numfiles = 3;
  r.run();
  r.t.s.detector_counts.add_data = 1;  // the command clears the counts whatever the flag
  r.run();
  EXPECT_EQ(read_file(r.at("a.med")), kSumOf12To14);
  EXPECT_EQ(read_file(r.at("b.med")), kSumOf12To14);
}

// A last file that cannot be read: the output copies the header of the last file read whole,
// so it stays readable, and holds the sum of the files read.
// A last file of the set that is not there, or that holds no data, adds nothing: the output
// keeps the header of the last file read, and the sum shown is that of the files read, under
// the output's name. A file without data is said (it is not read).
TEST(ReadAddFilesCommand, AMissingLastFileKeepsTheHeaderOfTheLastRead) {
  struct Case {
    const char* what;
    const char* last;  // nullptr: no file
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"header lines only", "ELEMENTS: 2\nCHANNELS: 3\nCOMMENT: file 14\n"},
      {"no rows", "ELEMENTS: 2\nCHANNELS: 3\nCOMMENT: file 14\nDATA:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r("choose \"sum0001.med\"\n");
    r.nsls_series(12, 13);
    if (c.last != nullptr) test_support::write_file(r.at("run0014.med"), c.last);
    r.t.s.auto_fit_setup.filefirst = r.at("run0012.med").string();
    r.t.s.auto_fit_setup.iauto_numfiles = 3;
    r.run();
    const std::vector<std::string> out = lines_of(read_file(r.at("sum0001.med")));
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[6], "COMMENT: file 13");
    EXPECT_EQ(out[7], "DATA:");
    EXPECT_EQ(out[8], "          25         2500 ");  // 12.4 + 13.4, 1200.3 + 1300.3
    EXPECT_EQ(r.t.s.current_pattern.npts, 3);
    EXPECT_EQ(r.t.s.data_file_state.name_line, "sum0001");
    EXPECT_EQ(r.t.transcript().find(" *** Passed over (no data in the file): " +
                                    r.at("run0014.med").string() + "\n") != std::string::npos,
              c.last != nullptr)
        << r.t.transcript();
  }
}

// A set whose files stop early: the output announces the rows it holds, so it reads back whole.
TEST(ReadAddFilesCommand, FilesReadInPartGiveACountThatMatchesTheRows) {
  Rig r("choose \"sum0001.med\"\n");
  r.nsls_series(12, 13);
  for (const char* name : {"run0012.med", "run0013.med"}) {
    std::string text = read_file(r.at(name));
    text.erase(text.rfind('\n', text.size() - 2) + 1);  // the last row is gone
    std::ofstream(r.at(name)) << text;
  }
  r.t.s.auto_fit_setup.filefirst = r.at("run0012.med").string();
  r.t.s.auto_fit_setup.iauto_numfiles = 2;
  r.run();
  const std::vector<std::string> out = lines_of(read_file(r.at("sum0001.med")));
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[2], "CHANNELS:           2");
  EXPECT_EQ(out[9], "          27         2500 ");  // 13.4 + 14.4, 1200.3 + 1300.3

  TestSession back;
  back.s.current_pattern.data_file_name = r.at("sum0001.med").string();
  write_hdr(r.at("sum0001.hdr"));
  ASSERT_EQ(RDAPS(back.s, ReadMode::given_name), kReadComplete) << back.transcript();
  EXPECT_EQ(back.s.current_pattern.npts, 2);
}

TEST(ReadAddFilesCommand, NoFileReadWritesNothing) {
  Rig r("");
  r.t.s.auto_fit_setup.filefirst = r.at("run0012.med").string();
  r.t.s.auto_fit_setup.iauto_numfiles = 2;
  r.run();
  EXPECT_NE(r.t.transcript().find(" No file of the set could be read; no output file written.\n"),
            std::string::npos);
  EXPECT_FALSE(r.add_item_checked());
  EXPECT_EQ(r.t.s.detector_counts.add_data, 0);
}

// A set-up that does not name a readable set: its box, and nothing else changes.
TEST(ReadAddFilesCommand, BadSetupChangesNothing) {
  struct Case {
    const char* what;
    int source;
    const char* first;
    const char* box;
  };
  const Case cases[] = {
      {"number that does not read", 0, "runAB12.med",
       "[box] KOLVA / Auto | Problem with auto file selection. Check setup. | OK"},
      {"list file missing", 1, "none.list",
       "[box] KOLVA / Auto | Can not open auto list file. | OK"},
  };
  for (const Case& c : cases) {
    for (int add_before : {0, 1}) {
      Rig r("answer OK\n");
      Session& s = r.t.s;
      s.auto_fit_setup.iautofilesource = c.source;
      s.auto_fit_setup.filefirst = r.at(c.first).string();
      s.detector_counts.counts[1][1] = 77.0f;
      s.detector_counts.add_data = add_before;
      r.run();
      EXPECT_NE(r.t.transcript().find(c.box), std::string::npos) << c.what;
      EXPECT_EQ(s.detector_counts.counts[1][1], 77.0f) << c.what;
      EXPECT_EQ(s.detector_counts.add_data, add_before) << c.what;
      EXPECT_FALSE(r.add_item_checked()) << c.what;
    }
  }
}

// The real beamline series P3.3-...-scan.001 to .003 (one detector, 4000 channels): the sum
// written holds the header of .003 and, row by row, the sum of the three files' counts as
// read straight from their DATA sections here.
TEST(ReadAddFilesCommand, RealSeries) {
  const fs::path real = VARESKO_REAL_FIXTURES;
  const std::string stem = "P3.3-GPa-T1950C-408psi-Fe-scan";
  if (real.empty() || !fs::exists(real / (stem + ".001"))) GTEST_SKIP() << "no real fixtures";
  // Titles from the dialogs: the default title once, title 2 for every file.
  Rig r(
      "dialog set 1091 \"Fe at 3.3 GPa\"\ndialog ok\ndialog set 1090 \"1950 C\"\ndialog ok\n"
      "dialog ok\ndialog ok\nchoose \"Fe-sum.001\"\n");
  for (const char* ext : {".001", ".002", ".003"}) {
    fs::create_symlink(real / (stem + ext), r.at(stem + ext));
  }
  r.t.s.data_file_state.file_type = 1;
  r.t.s.auto_fit_setup.filefirst = r.at(stem + ".001").string();
  r.t.s.auto_fit_setup.iauto_numfiles = 3;
  r.run();

  std::vector<long long> expected(4000, 0);
  std::vector<std::string> header;
  double real_time = 0.0, live_time = 0.0;
  for (const char* ext : {".001", ".002", ".003"}) {
    const std::vector<std::string> lines = lines_of(read_file(real / (stem + ext)));
    std::size_t k = 0;
    header.clear();
    while (k < lines.size() && lines[k].rfind("DATA:", 0) != 0) header.push_back(lines[k++]);
    header.push_back("DATA:");
    for (std::size_t c = 0; c < expected.size(); ++c) expected[c] += std::stoll(lines[k + 1 + c]);
    for (const std::string& line : header) {
      if (line.rfind("REAL_TIME:", 0) == 0) real_time += std::stod(line.substr(10));
      if (line.rfind("LIVE_TIME:", 0) == 0) live_time += std::stod(line.substr(10));
    }
  }
  // The times of the sum: those of the three files added (each file's own are in .003's header).
  for (std::string& line : header) {
    char text[64];
    if (line.rfind("REAL_TIME:", 0) == 0) {
      std::snprintf(text, sizeof text, "REAL_TIME:   %.7f", real_time);
      line = text;
    } else if (line.rfind("LIVE_TIME:", 0) == 0) {
      std::snprintf(text, sizeof text, "LIVE_TIME:   %.7f", live_time);
      line = text;
    }
  }
  EXPECT_GT(live_time, 1000.0);
  const std::vector<std::string> out = lines_of(read_file(r.at("Fe-sum.001")));
  ASSERT_EQ(out.size(), header.size() + expected.size()) << r.t.transcript();
  for (std::size_t k = 0; k < header.size(); ++k) {
    const std::size_t last = header[k].find_last_not_of(' ');
    EXPECT_EQ(out[k], header[k].substr(0, last + 1)) << k;
  }
  for (std::size_t c = 0; c < expected.size(); ++c) {
    ASSERT_EQ(std::stoll(out[header.size() + c]), expected[c]) << "channel " << c;
    ASSERT_EQ(out[header.size() + c].size(), 13u);
  }
}

// A sum written again under the name of an earlier one (one name for every sum made, as users
// of a beamline keep it) does not inherit the earlier sum's picks: the peak file that those went
// to is moved aside when the file is written anew, and said, in the session that wrote the
// earlier sum (which replaces its own output unasked) and in the next (which asks before it
// replaces the file); a folder in the way of the first name moved to is passed over. Each sum's
// pick stays in the file moved aside, on the calibration of the sum's last file (independent:
// 12.398419843 / (2 E sin(tth / 2)), E = 0.067178987 + 0.03160359 ch keV): channel 2116 of a
// sum ending in .002 (3.0034 degrees) 3.53377, channel 1587 of one ending in .003 (4.0034
// degrees) 3.53390. A pick the first session left unsaved (channel 1000, d 5.60390) is
// offered by the next before the file is written anew, and goes aside with its sum's picks:
// it once went to the new sum's peak file.
TEST(ReadAddFilesCommand, ASumWrittenAgainStartsWithoutTheEarlierSumsPicks) {
  using test_support::real_fe_file;
  if (!fs::exists(real_fe_file(".001"))) GTEST_SKIP() << "no real fixtures";
  const std::string& stem = test_support::kFeScanStem;
  ScratchDir dir;
  for (const char* ext : {".001", ".002", ".003"})
    fs::copy_file(real_fe_file(ext), dir.path() / (stem + ext));
  test_support::write_file(dir.path() / "a.list", stem + ".001\n" + stem + ".002\n");
  test_support::write_file(dir.path() / "b.list", stem + ".002\n" + stem + ".003\n");
  const fs::path pk = dir.path() / "Fe-sum_001.pk1";
  fs::create_directory(pk.string() + ".old");
  // The sum of a list's two files (a title 2 asked for each) written as Fe-sum.001; with a
  // channel, plotted with one pick there and saved.
  const std::string sum_lines = "dialog ok\ndialog ok\nchoose \"Fe-sum.001\"\n";
  const auto pick = [](int channel) {
    return "key " + std::to_string(channel) + " 500 1\nkey 0 0 Q\n";
  };
  const auto sum_and_pick = [&](TestSession& t, const char* list, int channel) {
    Session& s = t.s;
    s.auto_fit_setup.iautofilesource = 1;
    s.auto_fit_setup.filefirst = (dir.path() / list).string();
    s.auto_fit_setup.create_pk_files = 1;
    t.fe.run_command([&] { read_add_files_and_save(s, false); });
    if (channel == 0) return;
    t.fe.run_command([&] { plot_data(s, false); });
    t.fe.run_command([&] { save_current_pks(s, false); });
  };
  const std::string moved = " Peak file " + pk.string() + " holds the picks of the data " +
                            (dir.path() / "Fe-sum.001").string() +
                            " held before it was written anew: moved aside to " + pk.string();
  {
    auto t = test_support::program_session(sum_lines + pick(2116) + sum_lines + pick(1587) +
                                           pick(1000));
    sum_and_pick(*t, "a.list", 2116);
    ASSERT_EQ(test_support::record_d_spacings(read_file(pk)).size(), 1u) << t->transcript();
    sum_and_pick(*t, "b.list", 1587);
    EXPECT_NE(t->transcript().find(moved + ".old2.\n"), std::string::npos) << t->transcript();
    t->fe.run_command([&] { plot_data(t->s, false); });  // a pick left unsaved
    EXPECT_EQ(t->fe.actions_left(), 0u) << t->transcript();
  }
  {
    auto t = test_support::program_session(sum_lines + "answer Yes\nanswer Yes\n");
    sum_and_pick(*t, "a.list", 0);
    const std::string tr = t->transcript();
    const std::size_t saved = tr.find(" Peak file saved: " + pk.string() + "\n");
    ASSERT_NE(saved, std::string::npos) << tr;
    EXPECT_NE(tr.find(moved + ".old3.\n", saved), std::string::npos) << tr;
    EXPECT_EQ(t->fe.actions_left(), 0u) << t->transcript();
  }
  EXPECT_FALSE(fs::exists(pk));
  const std::vector<std::pair<const char*, std::vector<float>>> asides = {
      {".old2", {3.53377f}}, {".old3", {3.53390f, 5.60390f}}};
  for (const auto& [aside, d] : asides) {
    const std::vector<float> got = test_support::record_d_spacings(read_file(pk.string() + aside));
    ASSERT_EQ(got.size(), d.size()) << aside;
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(got[i], d[i], 6e-5f) << aside;
  }
}

}  // namespace
}  // namespace varesko
