// Names that keep pointing where they pointed: a file chosen from another folder does not move
// the current file's working peak file, its outputs or the names a list file gives, and a list
// file's relative names are taken in the list file's own folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "display/peak_files.h"
#include "fitting/auto_run.h"
#include "platform/plot.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;

const fs::path kExamples = fs::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void copy_example_series(const fs::path& folder) {
  fs::create_directories(folder);
  for (const char* name : {"sample.001", "sample.002", "sample.003", "sample_001.hdr",
                           "sample_002.hdr", "sample_003.hdr"}) {
    fs::copy_file(kExamples / name, folder / name);
  }
}

// Two ranges of detector 2 of the example series: the gold 111 and 200 peaks.
const std::string kTemplate =
    "sample.001   \n second title\n  2\n"
    "  14.30000  14.95000\n     1\n     14.60000  5000.00000  1\n"
    "  16.55000  17.15000\n     1\n     16.86000  2600.00000  2\n";

// The example series in the current folder, a list file there naming two of its files by
// relative names, and in the subfolder "sub" an EDF file, an XY pattern and a template.
struct Folders {
  ScratchDir dir;
  fs::path root = dir.path();
  fs::path sub = dir.path() / "sub";

  Folders() {
    copy_example_series(root);
    std::ofstream(root / "runs.list") << "sample.001\nsample.002\n";
    fs::create_directories(sub);
    fs::copy_file(kExamples / "default.edf", sub / "other.edf");
    std::ofstream(sub / "pat.xy") << "Title\n10 500\n11 600\n12 550\n";
    std::ofstream(sub / "t.template") << kTemplate;
  }
};

struct Rig {
  explicit Rig(const std::string& script) : t(script) {
    setup_menus(t.s);
    Session& s = t.s;
    s.info_level.level = 3;
    s.data_file_state.file_type = 1;
    s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
    t.plot.pgask(false);
  }
  void run(void (*command)(Session&, bool)) {
    t.fe.run_command([&] { command(t.s, false); });
  }
  TestSession t;
};

// The sum of the list's files is the pattern shown, with a pick in its working peak file.
const std::string kSumWithAPick = "choose \"sum.001\"\nkey 1000 500 1\nkey 0 0 Q\n";

void sum_with_a_pick(Rig& r, const Folders& f) {
  AutoFitSetup& af = r.t.s.auto_fit_setup;
  af.iautofilesource = 1;
  af.filefirst = (f.root / "runs.list").string();
  r.run(read_add_files_and_save);
  r.run(plot_data);
  ASSERT_TRUE(fs::exists(f.root / "sum.001")) << r.t.transcript();
}

// A file chosen from a subfolder, then a command that works on the current file's names: the
// names stay those of the current file's folder.
TEST(ChosenNames, AChoiceFromAnotherFolderMovesNoName) {
  struct Case {
    const char* what;
    std::string script;
    std::function<void(Rig&, const Folders&)> steps;
    std::function<void(Rig&, const Folders&)> check;
  };
  const Case cases[] = {
      {"save pks after an EDF file from a subfolder",
       kSumWithAPick + "choose \"sub/other.edf\"\n",
       [](Rig& r, const Folders& f) {
         sum_with_a_pick(r, f);
         r.t.s.auto_fit_setup.create_pk_files = 1;
         r.t.s.info_level.level = 2;
         r.run(read_edf_file);
         r.run(save_current_pks);
       },
       [](Rig& r, const Folders& f) {
         const std::string peak_file = r.t.s.current_pattern.peak_file_name;
         EXPECT_EQ(fs::path(peak_file).parent_path(), f.root);
         EXPECT_TRUE(contains(read_file(peak_file), "1000.000")) << r.t.transcript();
         EXPECT_TRUE(contains(r.t.transcript(), " Peak file saved: " + peak_file + "\n"))
             << r.t.transcript();
         EXPECT_FALSE(fs::exists(f.sub / "temp.pks"));
       }},
      {"XY import from a subfolder asks about the picks on the sum",
       kSumWithAPick + "answer No\nchoose \"sub/pat.xy\"\nanswer No\n",
       [](Rig& r, const Folders& f) {
         sum_with_a_pick(r, f);
         r.run(import_xy);
       },
       [](Rig& r, const Folders& f) {
         EXPECT_TRUE(contains(r.t.transcript(), "[box] Save pks file(Y/N)? | You have selected "
                                                "peaks. Save pks file(Y/N)? | No\n"))
             << r.t.transcript();
         // Kept beside the sum's own working peak file, not in the folder of the XY pattern.
         EXPECT_TRUE(contains(read_file(f.root / "temp.pks.old"), "1000.000"));
         EXPECT_FALSE(fs::exists(f.sub / "temp.pks.old"));
         EXPECT_EQ(r.t.s.current_pattern.npts, 3);
       }},
      {"a Read/Add sum written in a subfolder keeps its picks beside it",
       "choose \"sub/sum.001\"\nkey 1000 500 1\nkey 0 0 Q\n",
       [](Rig& r, const Folders& f) {
         AutoFitSetup& af = r.t.s.auto_fit_setup;
         af.iautofilesource = 1;
         af.filefirst = (f.root / "runs.list").string();
         af.create_pk_files = 1;
         r.run(read_add_files_and_save);
         r.run(plot_data);
         r.run(save_current_pks);
       },
       [](Rig& r, const Folders& f) {
         EXPECT_EQ(r.t.s.current_pattern.peak_file_name, (f.sub / "sum_001.pk1").string());
         EXPECT_TRUE(contains(read_file(f.sub / "sum_001.pk1"), "1000.000")) << r.t.transcript();
         EXPECT_FALSE(fs::exists(f.root / "sum_001.pk1"));
         EXPECT_FALSE(fs::exists(f.root / "temp.pks"));
       }},
      {"list run with its template from a subfolder",
       "choose \"sub/t.template\"\nanswer Yes\n",
       [](Rig& r, const Folders& f) {
         AutoFitSetup& af = r.t.s.auto_fit_setup;
         af.iautofilesource = 1;
         af.filefirst = (f.root / "runs.list").string();
         af.create_pk_files = 1;
         r.t.s.peak_fit_setup.accept_all = 1;
         r.run(run_auto_peakfit);
       },
       [](Rig& r, const Folders& f) {
         EXPECT_FALSE(contains(r.t.transcript(), "Error opening APS datafile")) << r.t.transcript();
         EXPECT_TRUE(fs::exists(f.root / "sample_001.pk2")) << r.t.transcript();
         EXPECT_TRUE(fs::exists(f.root / "sample_002.pk2"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    Rig r(c.script);
    c.steps(r, f);
    c.check(r, f);
    EXPECT_EQ(fs::current_path(), f.root);
    EXPECT_EQ(r.t.fe.actions_left(), 0u) << r.t.transcript();
  }
}

// A list file in another folder than the current one names its files relative to itself.
TEST(ChosenNames, AListFilesRelativeNamesAreTakenInItsFolder) {
  struct Case {
    const char* what;
    std::string script;
    void (*command)(Session&, bool);
    const char* written;  // a file the command writes beside the data files
  };
  const Case cases[] = {
      {"Read/Add", "choose \"sum.001\"\n", read_add_files_and_save, "sum.001"},
      {"automatic run", "choose \"data/t.template\"\nanswer Yes\n", run_auto_peakfit,
       "more/sample_003.pk2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path data = dir.path() / "data";
    copy_example_series(data);
    std::ofstream(data / "t.template") << kTemplate;
    // Blanks after a name, a blank line and a "\" separator, as list files come.
    fs::create_directories(data / "more");
    fs::copy_file(data / "sample.003", data / "more" / "sample.003");
    fs::copy_file(data / "sample_003.hdr", data / "more" / "sample_003.hdr");
    std::ofstream(data / "runs.list") << "more\\sample.003\n\nsample.001  \nsample.002\n";
    Rig r(c.script);
    AutoFitSetup& af = r.t.s.auto_fit_setup;
    af.iautofilesource = 1;
    af.filefirst = (data / "runs.list").string();
    af.create_pk_files = 1;
    r.t.s.peak_fit_setup.accept_all = 1;
    r.t.s.info_level.level = 1;
    r.run(c.command);
    const std::string tr = r.t.transcript();
    EXPECT_FALSE(contains(tr, "Error opening APS datafile")) << tr;
    for (const char* name : {"sample.001", "sample.002", "more/sample.003"}) {
      EXPECT_TRUE(contains(tr, " Datafile: " + (data / name).string() + "\n"))
          << name << "\n" << tr;
    }
    EXPECT_TRUE(fs::exists(data / c.written)) << c.written << "\n" << tr;
  }
}

// An imported pattern whose file carries the name of one of its outputs (an XY export read
// back, a pattern named like a peak file): the output is refused, the file read stays whole.
TEST(ChosenNames, NoOutputReplacesTheFileItsDataWereReadFrom) {
  struct Case {
    const char* what;
    const char* file;  // imported, in the current folder
    std::string script;
    std::function<void(Rig&)> command;
    std::string said;
  };
  const Case cases[] = {
      {"Export as XY of an XY export read back", "pat.xy1", "",
       [](Rig& r) { r.run(export_xy); },
       " pat.xy1 is the file the data were read from; it is not replaced.\n"},
      {"Save current pks file of a pattern named as its peak file", "pat.pk1",
       "key 11 600 1\nkey 0 0 Q\n",
       [](Rig& r) {
         r.t.s.auto_fit_setup.create_pk_files = 1;
         r.run(plot_data);
         r.run(save_current_pks);
       },
       "pat.pk1 is the file the data were read from; it is not replaced.\n"
       " ===> Error: Peak file not created.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string pattern = "Title\n10 500\n11 600\n12 550\n";
    std::ofstream(dir.path() / c.file) << pattern;
    Rig r("answer No\nchoose \"" + std::string(c.file) + "\"\n" + c.script);
    r.t.s.info_level.level = 1;
    r.run(import_xy);
    c.command(r);
    EXPECT_EQ(read_file(dir.path() / c.file), pattern) << r.t.transcript();
    EXPECT_TRUE(contains(r.t.transcript(), c.said)) << r.t.transcript();
    EXPECT_EQ(r.t.fe.actions_left(), 0u) << r.t.transcript();
  }
}

}  // namespace
}  // namespace varesko
