/*
 * Tests the file choosers, which ask the front end for a file name and update the caller's name
 * only when one is chosen. ChooserFrontend records each request and answers from a queue, and
 * RecordedSession builds a Session over it, so the tests can check the title, the filters and the
 * starting name each chooser passes. The other tests run TestSession scripts, in which each
 * "choose" or "answer" line answers the next dialog or box in order, and compare the recorded
 * transcript. Cancelling, the default extension, the output chooser's refusals and replace
 * questions, blanks in names and the data-folder length limit are covered.
 */
#include "core/file_choosers.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/output_names.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/recording_frontend.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;

// Records what each chooser asks of the front end and answers from a queue.
class ChooserFrontend : public test::RecordingFrontend {
 public:
  // One call to choose_file, copied so it outlives the string views passed in.
  struct Request {
    std::string title;
    std::vector<FileFilter> filters;
    std::string start_name;
  };
  std::vector<Request> requests;
  // Answers handed out front first; once the queue is empty every further call returns nullopt,
  // which the choosers treat as a cancel.
  std::deque<std::optional<std::string>> chosen;

  std::optional<std::string> choose_file(std::string_view title,
                                         const std::vector<FileFilter>& filters,
                                         std::string_view start_name) override {
    // Recorded before answering, so a cancelled call is counted too.
    requests.push_back({std::string(title), filters, std::string(start_name)});
    if (chosen.empty()) return std::nullopt;
    std::optional<std::string> answer = chosen.front();
    chosen.pop_front();
    return answer;
  }
};

struct RecordedSession {
  // Members are built in declaration order, so fe exists before units and plot take it, and
  // session is built last from all four.
  RecordedSession() : units(fe), plot(fe), session(std::make_unique<Session>(fe, plot, units, sys)) {}
  ChooserFrontend fe;
  System sys;
  Units units;
  Plot plot;
  std::unique_ptr<Session> session;
};

using Chooser = bool (*)(Session&, std::string&);

// empties_on_cancel says whether a cancelled chooser clears the caller's name rather than leaving
// it as it was.
struct ChooserCase {
  const char* what;
  Chooser chooser;
  std::vector<FileFilter> filters;
  bool empties_on_cancel;
};

// Matches any extension that begins with a digit, such as ".007" or ".001".
const std::string kDigitExtensions = "*.0*;*.1*;*.2*;*.3*;*.4*;*.5*;*.6*;*.7*;*.8*;*.9*";

// Filter order matters: the first test compares the offered filters index by index.
std::vector<ChooserCase> chooser_cases() {
  return {
      {"aps", choose_aps_file,
       {{"APS Files", kDigitExtensions}, {"QRM Files", "*.MED"}, {"MCA Files", "*.MCA"},
        {"All Files", "*.*"}},
       true},
      {"med", choose_med_file,
       {{"QRM MED Files", "*.MED"}, {"APS Files", kDigitExtensions}, {"MCA Files", "*.MCA"},
        {"All Files", "*.*"}},
       true},
      {"chi", choose_chi_file,
       {{"CHI Files", "*.chi"}, {"Ang Vs D", "*.dat"}, {"All Files", "*.*"}}, true},
      {"auto list", choose_auto_list_file,
       {{"KOLVA auto list", "*.list"}, {"All Files", "*.*"}}, false},
      {"template", choose_template_file,
       {{"KOLVA template file", "*.template*"}, {"All Files", "*.*"}}, false},
      {"udat", choose_udat_file,
       {{"udat Files", "*.udat"}, {"xy   Files", "*.xy"}, {"xy?  Files", "*.xy*"},
        {"txt  Files", "*.txt"}, {"raw  Files", "*.raw"}, {"dat  Files", "*.dat"},
        {"chi  Files", "*.chi"}, {"gsas Files", "*.gs*"}, {"All  Files", "*.*"}},
       false},
      {"peak", choose_peak_file,
       {{"Peak Files", "*.pk*"}, {"Pow Peak Files", "*.powpks*"}, {"All Files", "*.*"}}, false},
      {"edf", choose_edf_file, {{"EDF Files", "*.edf"}, {"All Files", "*.*"}}, false},
      {"jcpds", choose_jcpds_file, {{"jcpds Files", "*.jcpds"}, {"All Files", "*.*"}}, false},
  };
}

// With one queued answer, each chooser must return true, take the answer as the name, make exactly
// one "Open" request that starts from the old name, and leave lines_of(0) empty.
TEST(FileChoosers, EachChooserOffersItsFiltersFromTheNameInHand) {
  for (const ChooserCase& c : chooser_cases()) {
    RecordedSession r;
    r.fe.chosen.push_back("/data/sample/run0001.med");
    std::string name = "/data/old/run.007";
    EXPECT_TRUE(c.chooser(*r.session, name)) << c.what;
    EXPECT_EQ(name, "/data/sample/run0001.med") << c.what;
    ASSERT_EQ(r.fe.requests.size(), 1u) << c.what;
    const ChooserFrontend::Request& q = r.fe.requests[0];
    EXPECT_EQ(q.title, "Open") << c.what;
    EXPECT_EQ(q.start_name, "/data/old/run.007") << c.what;
    ASSERT_EQ(q.filters.size(), c.filters.size()) << c.what;
    for (std::size_t k = 0; k < c.filters.size(); ++k) {
      EXPECT_EQ(q.filters[k].caption, c.filters[k].caption) << c.what << " " << k;
      EXPECT_EQ(q.filters[k].patterns, c.filters[k].patterns) << c.what << " " << k;
    }
    EXPECT_TRUE(r.fe.lines_of(0).empty()) << c.what;
  }
}

// No answer is queued, so every chooser sees a cancel, returns false and records the same message;
// only the aps, med and chi choosers clear the name.
TEST(FileChoosers, CancelEmptiesOnlyTheDataFileNames) {
  for (const ChooserCase& c : chooser_cases()) {
    RecordedSession r;
    std::string name = "/data/old/run.007";
    EXPECT_FALSE(c.chooser(*r.session, name)) << c.what;
    EXPECT_EQ(name, c.empties_on_cancel ? "" : "/data/old/run.007") << c.what;
    EXPECT_EQ(r.fe.lines_of(0), std::vector<std::string>{" No file name specified"}) << c.what;
  }
}

// ScratchDir makes the scratch folder current: "data" is created relative to it, and the check
// after choosing shows the chooser leaves the current folder where it was.
TEST(FileChoosers, TranscriptShowsTheChoiceAndTheCurrentFolderStays) {
  test_support::ScratchDir dir;
  fs::create_directory("data");
  { std::ofstream(dir.path() / "data" / "run0001.med") << "x\n"; }
  const std::string chosen = (dir.path() / "data" / "run0001.med").string();
  test_support::TestSession t("choose \"" + chosen + "\"\nchoose cancel\n");
  std::string name;
  ASSERT_TRUE(choose_med_file(t.s, name));
  EXPECT_EQ(name, chosen);
  EXPECT_EQ(fs::current_path(), dir.path());
  EXPECT_FALSE(choose_aps_file(t.s, name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(t.transcript(),
            "[choose] Open | " + chosen + "\n[choose] Open | cancel\n No file name specified\n");
}

// A typed name with no extension gets ".txt" only if no such file exists; a dot in a folder name
// does not count as an extension.
TEST(FileChoosers, ATypedNameWithoutExtensionGetsTxt) {
  test_support::ScratchDir dir;
  { std::ofstream(dir.path() / "scan0041") << "x\n"; }
  struct Case {
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {"newfile", "newfile.txt"},          // does not exist: the default extension
      {"scan0041", "scan0041"},            // an existing file keeps its name
      {"sum.001", "sum.001"},              // has an extension
      {"v1.2/out", "v1.2/out.txt"},        // a dot in the folder is no extension
  };
  // Relative to the scratch folder, so "v1.2/out" lies inside a real folder whose name has a dot.
  fs::create_directory("v1.2");
  for (const Case& c : cases) {
    RecordedSession r;
    // The front end answers with the full path, as a dialog would.
    r.fe.chosen.push_back((dir.path() / c.typed).string());
    std::string name;
    ASSERT_TRUE(choose_aps_file(*r.session, name));
    EXPECT_EQ(name, (dir.path() / c.kept).string()) << c.typed;
  }
}

// The output chooser: the save chooser, which refuses the command's own inputs (also through a
// link) and asks before replacing a file this session did not write, or wrote for another file.
TEST(FileChoosers, AnOutputIsNeverAnInputAndReplacingAsks) {
  test_support::ScratchDir dir;
  for (const char* name : {"raw.001", "user.txt", "mine.001", "other.pk1", "temp.pks"}) {
    std::ofstream(dir.path() / name) << "x\n";
  }
  // The link points at an input, so the refusal must follow links and compare the files
  // themselves.
  fs::create_symlink(dir.path() / "raw.001", dir.path() / "link.001");
  fs::create_directory(dir.path() / "sub");
  struct Case {
    const char* what;
    std::string answers;  // the script: choosers and boxes
    bool ask;             // ask_before_replacing
    bool chosen;
    const char* name;     // the name handed back ("" for none)
    std::vector<std::string> boxes;  // the boxes shown, each as its file and its kind
  };
  const Case cases[] = {
      {"a new file", "choose \"new.001\"\n", true, true, "new.001", {}},
      {"an input, then a new file", "choose \"raw.001\"\nanswer OK\nchoose \"new.001\"\n",
       true, true, "new.001", {"raw.001 input"}},
      {"the working peak file, then a new file",
       "choose \"temp.pks\"\nanswer OK\nchoose \"new.001\"\n", true, true, "new.001",
       {"temp.pks working"}},
      {"a folder, then a new file", "choose \"sub\"\nanswer OK\nchoose \"new.001\"\n", true,
       true, "new.001", {"sub folder"}},
      {"an input through a link", "choose \"link.001\"\nanswer OK\nchoose cancel\n", true,
       false, "", {"link.001 input"}},
      {"a file of the user's, No then Yes",
       "choose \"user.txt\"\nanswer No\nchoose \"user.txt\"\nanswer Yes\n", true, true,
       "user.txt", {"user.txt replace", "user.txt replace"}},
      {"an output of its own this session wrote", "choose \"mine.001\"\n", true, true,
       "mine.001", {}},
      {"another file's output this session wrote, No then Yes",
       "choose \"other.pk1\"\nanswer No\nchoose \"other.pk1\"\nanswer Yes\n", true, true,
       "other.pk1", {"other.pk1 other", "other.pk1 other"}},
      {"the command asks itself", "choose \"user.txt\"\n", false, true, "user.txt", {}},
      {"cancel", "choose cancel\n", true, false, "", {}},
  };
  for (const Case& c : cases) {
    test_support::TestSession t(c.answers);
    // mine.001 is marked as written for itself and other.pk1 as written for /data/run.001, so only
    // choosing other.pk1 asks about another file's output.
    output_written(t.s, (dir.path() / "mine.001").string(), (dir.path() / "mine.001").string());
    output_written(t.s, (dir.path() / "other.pk1").string(), "/data/run.001");
    // Marks temp.pks as the working peak file, which the chooser refuses like an input.
    t.s.file_paths.temp_pks_path = (dir.path() / "temp.pks").string();
    // The starting name is the folder alone, with a trailing slash.
    std::string name = dir.path().string() + "/";
    const bool chosen =
        choose_output_file(t.s, name, aps_file_filters(),
                           {.box_title = "Out",
                            .inputs = {(dir.path() / "raw.001").string()},
                            .ask_before_replacing = c.ask});
    EXPECT_EQ(chosen, c.chosen) << c.what;
    // An empty expected name means the chooser must clear the name.
    EXPECT_EQ(name, *c.name ? (dir.path() / c.name).string() : "") << c.what;
    std::string expected;
    for (const std::string& b : c.boxes) {
      // Each table entry is the file name, a space, then the box kind; the kind picks the expected
      // text.
      const std::string file = (dir.path() / b.substr(0, b.find(' '))).string();
      expected += b.ends_with("input")
                      ? "[box] Out | " + file +
                            "\\nis one of the files this command reads; it is not replaced. "
                            "Choose another name for the output file. | OK\n"
                  : b.ends_with("working")
                      ? "[box] Out | " + file +
                            "\\nis this session's working peak file; it is not replaced. "
                            "Choose another name for the output file. | OK\n"
                  : b.ends_with("folder")
                      ? "[box] Out | " + file +
                            "\\nis a folder. Choose a file name for the output file. | OK\n"
                  : b.ends_with("other")
                      ? "[box] Out | " + file +
                            "\\nholds what was written for /data/run.001 in this session. "
                            "Replace it? | "
                      : "[box] Out | " + file +
                            "\\nexists and was not written in this session. Replace it? | ";
    }
    // Collects only the box lines so the table can be compared without the chooser lines.
    std::string boxes;
    const std::string tr = t.transcript();
    std::istringstream lines(tr);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("[box]")) continue;
      // A Yes or No answer is left out: the table says what was answered.
      if (line.ends_with("| Yes") || line.ends_with("| No")) line.resize(line.rfind("| ") + 2);
      else line += "\n";
      boxes += line;
    }
    EXPECT_EQ(boxes, expected) << c.what << "\n" << tr;
    // The output chooser must use the "Save As" dialog and never the "Open" one.
    EXPECT_NE(tr.find("[save] Save As | "), std::string::npos) << c.what << "\n" << tr;
    EXPECT_EQ(tr.find("[choose]"), std::string::npos) << c.what << "\n" << tr;
    EXPECT_EQ(fs::current_path(), dir.path()) << c.what;
  }
  // Nothing was replaced.
  EXPECT_EQ(test_support::read_file(dir.path() / "raw.001"), "x\n");
}

// Only the name with a blank returns true and shows the box, so the script needs a single OK; the
// clean name adds nothing to the transcript.
TEST(FileChoosers, ABlankInTheNameWarnsAndGoesOn) {
  test_support::TestSession t("answer OK\n");
  EXPECT_FALSE(warn_blanks_in_name(t.s, "/data/run0001.med"));
  EXPECT_TRUE(warn_blanks_in_name(t.s, "/data/my run0001.med"));
  EXPECT_EQ(t.transcript(),
            "[box] Varesko / Bad filename | File Specification contains embedded spaces.\\n"
            "Some program features may not work. | OK\n"
            "\n"
            " *** Warning: File Specification contains one or more spaces.\n"
            "               Some program features may not work.\n"
            "\n");
}

TEST(FileChoosers, ADataDirectoryPastPosition105IsRefused) {
  // "/" plus 103 letters plus "/" is 105 characters, so the data folder length is 105; the next
  // string is 106.
  const std::string dir105 = "/" + std::string(103, 'd') + "/";  // last "/" at position 105
  const std::string dir106 = "/" + std::string(104, 'd') + "/";
  // The length counts the folder through its final slash; a bare name has no folder and gives 0.
  EXPECT_EQ(data_dir_length(dir105 + "run.001"), 105);
  EXPECT_EQ(data_dir_length("run.001"), 0);

  test_support::TestSession t("answer OK\n");
  // 105 characters is the largest length accepted, silently; 106 prints the length and shows a
  // box.
  EXPECT_FALSE(data_path_too_long(t.s, dir105 + "run.001"));
  EXPECT_EQ(t.transcript(), "");
  EXPECT_TRUE(data_path_too_long(t.s, dir106 + "run.001"));
  EXPECT_EQ(t.transcript(),
            " Path to datafiles too long (106 characters).\n"
            "[box] RDAPS / FileOpen | Filepath too long. Shorten path to data files and try "
            "again. | OK\n");
}

}  // namespace
}  // namespace varesko
