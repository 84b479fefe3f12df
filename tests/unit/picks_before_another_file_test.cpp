// Commands that put another file's pattern in place of the one shown (XY import, chi read,
// waveform import, the series exports, the automatic runs): the picks made on the pattern
// shown are saved onto its own peak file, or kept in a file of their own (temp.pks.old), as
// the user answers, never started over without a word, and the working peak file then follows
// the pattern in place.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/startup.h"
#include "core/multi_element_reader.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "tools/chi_files.h"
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

// Reads the APS file <stem>.001 (sample name `sample`) in place, with its working peak file.
void show(TestSession& t, const ScratchDir& dir, const std::string& stem,
          const std::string& sample) {
  Session& s = t.s;
  s.info_level.level = 3;
  s.data_file_state.file_type = 1;
  write_aps(dir, stem, "001", sample);
  s.current_pattern.data_file_name = (dir.path() / (stem + ".001")).string();
  ASSERT_EQ(RDAPS(s, ReadMode::given_name), kReadComplete) << t.transcript();
  open_temp_pks(s);
}

// Shows shown.001 and picks one peak (d 2.5, at channel 1000) into its working peak file.
void show_with_a_pick(TestSession& t, const ScratchDir& dir) {
  show(t, dir, "shown", "Shown sample");
  PeakRecord pick;
  pick.d = 2.5f;
  pick.channel = 1000.0f;
  pick.detector = 1;
  write_peak_record(t.s, pick, PeakRecordForm::hand_picked);
}

TEST(PicksBeforeAnotherFile, AreSavedOrKeptAsAnswered) {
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
      write_aps(dir, "run", "001", "Run sample");
      write(dir.path() / "pat.xy", "Title\n10 500\n11 600\n");
      write(dir.path() / "run_44.chi",
            "Sample run title\n2-Theta Angle (Degrees)\nIntensity\n       "
            "2\n10 1\n11 2\n");
      write(dir.path() / "echo_001.udat", "Htime: 1.0E-4 s\nHpoints: 5000\nFreq: 10\n0 0.25\n");

      show_with_a_pick(t, dir);
      const fs::path shown_pk = dir.path() / "Shownsample_shown_001.pk1";
      ASSERT_EQ(s.current_pattern.peak_file_name, shown_pk.string());

      t.fe.run_command([&] { c.command(s); });
      const std::string tr = t.transcript();
      EXPECT_NE(tr.find("Save pks file(Y/N)?"), std::string::npos) << what << tr;
      EXPECT_EQ(fs::exists(shown_pk), yes) << what << tr;
      EXPECT_EQ(fs::exists(dir.path() / "temp.pks.old"), !yes) << what << tr;
      const fs::path holds = yes ? shown_pk : dir.path() / "temp.pks.old";
      EXPECT_NE(read_file(holds).find("2.50000"), std::string::npos) << what;
      EXPECT_EQ(s.current_pattern.peak_file_name, (dir.path() / c.follows).string()) << what << tr;
      EXPECT_EQ(s.current_pattern.temp_pks_open, 1) << what;
      EXPECT_EQ(count_peak_records(s), 0) << what;
    }
  }
}

// Whichever command saves the picks onto their peak file, a pick of a line the file holds (at
// channel 1000 again) replaces that record, and it is said with the channel it replaced. (Where
// the pattern shows no line there, a pick reaches its own position only.)
TEST(PicksBeforeAnotherFile, EverySaveReplacesTheRecordOfALineMeasuredAgain) {
  struct Case {
    const char* what;
    bool asks;  // the box "Save pks file(Y/N)?", answered Yes; else the chooser of run.001
    std::function<void(Session&)> save;
  };
  const Case cases[] = {
      {"Save current pks file", false, [](Session& s) { save_current_pks(s, false); }},
      {"Read datafile/ save current pks file", false,
       [](Session& s) { read_datafile_save(s, false); }},
      {"the detector switch", true, [](Session& s) { peaks_saved_before_switch(s); }},
      {"n or N", true, [](Session& s) { peaks_saved_before_step(s); }},
      {"Exit", true, [](Session& s) { peaks_saved_before_exit(s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_aps(dir, "run", "001", "Run sample");
    TestSession t(c.asks ? "answer Yes\n"
                         : "choose \"" + (dir.path() / "run.001").string() + "\"\n");
    Session& s = t.s;
    show_with_a_pick(t, dir);
    s.auto_fit_setup.create_pk_files = 1;
    save_current_pks(s, false);
    write_peak_record(s, PeakRecord{.d = 2.49f, .channel = 1000.0f}, PeakRecordForm::hand_picked);
    t.fe.run_command([&] { c.save(s); });
    const std::string peak_file = read_file(dir.path() / "Shownsample_shown_001.pk1");
    EXPECT_EQ(peak_file.find("2.50000"), std::string::npos) << peak_file;
    EXPECT_NE(peak_file.find("2.49000"), std::string::npos) << peak_file;
    EXPECT_NE(t.transcript().find(" The 1 peak record saved in it before is replaced (channel "
                                  "1000.000 on detector 1).\n"),
              std::string::npos)
        << t.transcript();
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
    show_with_a_pick(t, dir);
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

// "Read File / Plot data" asks as the other commands that put another pattern in place ask,
// before its chooser: Yes saves the picks, No keeps them in temp.pks.old and says so, and
// picks that a Yes cannot save stop it before anything is read.
TEST(PicksBeforeAnotherFile, ReadFilePlotDataAsksFirst) {
  enum class Answer { yes, no, yes_but_not_savable };
  for (const Answer answer : {Answer::yes, Answer::no, Answer::yes_but_not_savable}) {
    SCOPED_TRACE(static_cast<int>(answer));
    ScratchDir dir;
    const std::string read_run =
        "choose \"" + (dir.path() / "run.001").string() + "\"\nkey 0 0 Q\n";
    TestSession t(answer == Answer::no                    ? "answer No\n" + read_run
                  : answer == Answer::yes                 ? "answer Yes\n" + read_run
                                                          : std::string("answer Yes\n"));
    show_with_a_pick(t, dir);
    write_aps(dir, "run", "001", "Run sample");
    const fs::path shown_pk = dir.path() / "Shownsample_shown_001.pk1";
    if (answer == Answer::yes_but_not_savable) fs::create_directory(shown_pk);
    Session& s = t.s;
    t.fe.run_command([&] { read_file_plot_data(s, false); });
    const std::string tr = t.transcript();
    EXPECT_NE(tr.find("[box] Save pks file(Y/N)? | You have selected peaks. Save pks file(Y/N)?"),
              std::string::npos)
        << tr;
    if (answer == Answer::yes_but_not_savable) {
      EXPECT_NE(tr.find(" File not changed: the peaks are not saved.\n"), std::string::npos) << tr;
      EXPECT_EQ(tr.find("[choose]"), std::string::npos) << tr;
      EXPECT_EQ(s.current_pattern.data_file_name, (dir.path() / "shown.001").string());
      EXPECT_EQ(unsaved_peak_count(s), 1);
      continue;
    }
    EXPECT_EQ(fs::exists(shown_pk), answer == Answer::yes) << tr;
    if (answer == Answer::yes) {
      EXPECT_NE(read_file(shown_pk).find("2.50000"), std::string::npos);
    } else {
      const std::string temp = (dir.path() / "temp.pks").string();
      EXPECT_NE(tr.find(" Not saved: 1 peak record in " + temp + " is kept in " + temp +
                        ".old.\n"),
                std::string::npos)
          << tr;
      EXPECT_NE(read_file(temp + ".old").find("2.50000"), std::string::npos);
    }
    EXPECT_EQ(s.current_pattern.data_file_name, (dir.path() / "run.001").string());
    EXPECT_EQ(s.current_pattern.peak_file_name,
              (dir.path() / "Runsample_run_001.pk1").string());
    EXPECT_EQ(count_peak_records(s), 0);
  }
}

// Exit over picks not saved asks; Cancel goes on, Yes saves them, No keeps them in
// temp.pks.old (temp.pks then holds no record for the next session to offer). Without picks
// it asks nothing.
TEST(PicksBeforeAnotherFile, ExitAsksFirst) {
  struct Case {
    const char* what;
    bool pick;
    const char* answers;  // after the first Exit, which is cancelled when there is a pick
    bool saved;
  };
  const Case cases[] = {
      {"Yes", true, "answer Cancel\nmenu \"File\" \"Exit\"\nanswer Yes\n", true},
      {"No", true, "answer Cancel\nmenu \"File\" \"Exit\"\nanswer No\n", false},
      {"no picks", false, "", true},  // saved before Exit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestSession t(std::string("menu \"File\" \"Exit\"\n") + c.answers);
    ASSERT_EQ(main_program(t.s), 0);
    show_with_a_pick(t, dir);
    if (!c.pick) {
      t.s.auto_fit_setup.create_pk_files = 1;
      save_current_pks(t.s, false);  // saved: the working peak file starts again
    }
    EXPECT_EQ(t.fe.run(), 0);
    const std::string tr = t.transcript();
    const std::string question =
        "[box] Save pks file(Y/N)? | You have selected peaks. Save pks file(Y/N)? | ";
    EXPECT_EQ(tr.find(question + "Cancel") != std::string::npos, c.pick) << tr;
    EXPECT_EQ(tr.find("[box] Save pks file") == std::string::npos, !c.pick) << tr;
    const fs::path shown_pk = dir.path() / "Shownsample_shown_001.pk1";
    EXPECT_EQ(fs::exists(shown_pk), c.saved) << tr;
    if (c.saved) {
      EXPECT_NE(read_file(shown_pk).find("2.50000"), std::string::npos);
    }
    if (std::string(c.what) == "No") {
      EXPECT_EQ(read_file(dir.path() / "temp.pks").find("2.50000"), std::string::npos);
      EXPECT_NE(read_file(dir.path() / "temp.pks.old").find("2.50000"), std::string::npos);
      EXPECT_NE(tr.find(" Not saved: 1 peak record in " + (dir.path() / "temp.pks").string() +
                        " is kept in " + (dir.path() / "temp.pks.old").string() + ".\n"),
                std::string::npos)
          << tr;
    }
  }
}

// Picks an earlier session left unsaved in temp.pks (it ended without a save, was killed) are
// offered to the next session that starts temp.pks there: Yes saves them onto the peak file
// their header names as every save does (replacing its record of their line, keeping the
// others). No, and a Yes that cannot save them (a peak file of another file in that place, a
// folder there), keep them beside, in temp.pks.old (temp.pks.old2 where that is taken), said:
// they were once dropped.
TEST(PicksBeforeAnotherFile, PicksLeftByAnEarlierSessionAreOffered) {
  struct Case {
    const char* what;
    const char* answer;
    const char* peak_file_before;  // what the peak file held before ("" none)
    const char* said;
    const char* kept_in = "temp.pks.old";  // where the records not saved are kept
  };
  const std::string other = "%Other sample   Detector  1\n 0,0,0,0,0,0,0,0,0,0\n";
  // A record saved before onto the file's own peak file stays, before the one left; a fit of
  // the line picked again (3 channels away, FWHM 16) is replaced: where the pattern the left
  // pick was made on is not at hand, a pick reaches half the fit's width. A pick 3 channels away
  // is not: the left pick then reaches only its own position.
  const auto own_with = [](float d, float channel, float fwhm) {
    return "%Shown sample_shown_001   Detector  1\n" +
           format_peak_record(PeakRecord{.d = d, .channel = channel, .fwhm = fwhm},
                              fwhm > 0 ? PeakRecordForm::fitted : PeakRecordForm::hand_picked) +
           "\n 0,0,0,0,0,0,0,0,0,0\n\n\n";
  };
  const std::string own = own_with(1.25f, 500.0f, 0.0f);
  const std::string own_line = own_with(2.49f, 1003.0f, 16.0f);
  const std::string own_pick = own_with(2.49f, 1003.0f, 0.0f);
  const Case cases[] = {
      {"Yes", "Yes", "", " Peak file saved: %pk\n"},
      {"No", "No", "",
       " Not saved: 1 peak record of \"Shown sample_shown_001\" left in %tmp is kept in "
       "%tmp.old.\n"},
      {"No, with temp.pks.old taken", "No", "",
       " Not saved: 1 peak record of \"Shown sample_shown_001\" left in %tmp is kept in "
       "%tmp.old2.\n",
       "temp.pks.old2"},
      {"another file's peak file", "Yes", other.c_str(),
       " Error: can not copy %tmp to %pk: it was written for \"Other sample\"\n"
       " Not saved: 1 peak record of \"Shown sample_shown_001\" left in %tmp is kept in "
       "%tmp.old.\n"},
      {"a folder in its place", "Yes", "folder",
       " Error: can not copy %tmp to %pk: the peak file cannot be created\n"
       " Not saved: 1 peak record of \"Shown sample_shown_001\" left in %tmp is kept in "
       "%tmp.old.\n"},
      {"its own peak file", "Yes", own.c_str(),
       " Peak file saved: %pk\n The 1 peak record saved in it before is kept.\n"},
      {"its own peak file with a fit of the line", "Yes", own_line.c_str(),
       " Peak file saved: %pk\n The 1 peak record saved in it before is replaced (channel "
       "1003.000 on detector 1).\n"},
      {"its own peak file with a pick 3 channels away", "Yes", own_pick.c_str(),
       " Peak file saved: %pk\n The 1 peak record saved in it before is kept.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path pk = dir.path() / "Shownsample_shown_001.pk1";
    const std::string before = c.peak_file_before;
    {
      TestSession earlier;
      show_with_a_pick(earlier, dir);
    }  // ended without a save
    if (before == "folder") {
      fs::create_directory(pk);
    } else if (!before.empty()) {
      write(pk, before);
    }
    if (std::string(c.kept_in) != "temp.pks.old") write(dir.path() / "temp.pks.old", "a file\n");
    TestSession t(std::string("answer ") + c.answer + "\n");
    Session& s = t.s;
    show(t, dir, "run", "Run sample");
    open_temp_pks(s);  // asked once: what this session opened is its own
    std::string said = c.said;
    for (const auto& [mark, path] : {std::pair{"%pk", pk.string()},
                                     std::pair{"%tmp", (dir.path() / "temp.pks").string()}}) {
      for (std::size_t at; (at = said.find(mark)) != std::string::npos;)
        said.replace(at, std::string_view(mark).size(), path);
    }
    const std::string tr = t.transcript();
    EXPECT_NE(tr.find(said), std::string::npos) << tr;
    EXPECT_EQ(tr.find("[box] Save pks file(Y/N)? | temp.pks holds 1 peak record of \"Shown "
                      "sample_shown_001\" that an earlier session did not save. Save them to " +
                      pk.string() + " (Y/N)? (No keeps them in " +
                      (dir.path() / c.kept_in).string() + ".) | " + c.answer + "\n"),
              tr.rfind("[box]"))
        << tr;
    const std::string peak_file = fs::is_directory(pk) ? std::string() : read_file(pk);
    const std::string kept = read_file(dir.path() / c.kept_in);
    EXPECT_EQ(kept.find("2.50000") != std::string::npos,
              before == other || before == "folder" || std::string(c.answer) == "No")
        << kept;
    if (before == other) {
      EXPECT_EQ(peak_file, other);
    } else if (before == "folder") {
      EXPECT_TRUE(fs::is_directory(pk));
    } else if (std::string(c.answer) == "Yes") {
      const std::size_t earlier = peak_file.find("1.25000");
      EXPECT_EQ(earlier != std::string::npos, before == own) << peak_file;
      if (earlier != std::string::npos) EXPECT_LT(earlier, peak_file.find("2.50000")) << peak_file;
      EXPECT_EQ(peak_file.find("2.49000") != std::string::npos, before == own_pick) << peak_file;
      // The header and the record, ended as a save ends them.
      EXPECT_EQ(peak_file.rfind("%Shown sample_shown_001 ", 0), 0u) << peak_file;
      EXPECT_NE(peak_file.find("2.50000"), std::string::npos) << peak_file;
      EXPECT_NE(peak_file.find("\n 0,0,0,0,0,0,0,0,0,0\n\n\n"), std::string::npos) << peak_file;
    } else {
      EXPECT_FALSE(fs::exists(pk));
    }
    EXPECT_EQ(count_peak_records(s), 0);
    EXPECT_EQ(s.current_pattern.peak_file_name, (dir.path() / "Runsample_run_001.pk1").string());
  }
}

// Picks left in a temp.pks whose header names no peak file to offer them to (its first line
// edited, no detector in it) are kept in temp.pks.old without a question, said: they were once
// dropped.
TEST(PicksBeforeAnotherFile, PicksLeftWithoutAPeakFileAreKeptAside) {
  ScratchDir dir;
  {
    TestSession earlier;
    show_with_a_pick(earlier, dir);
  }
  const fs::path temp = dir.path() / "temp.pks";
  std::string left = read_file(temp);
  left.replace(0, left.find('\n'), "%an edited header");
  write(temp, left);
  TestSession t;
  show(t, dir, "run", "Run sample");
  const std::string tr = t.transcript();
  EXPECT_EQ(tr.find("[box]"), std::string::npos) << tr;
  EXPECT_NE(tr.find(" Not saved: 1 peak record left in " + temp.string() + " is kept in " +
                    temp.string() + ".old.\n"),
            std::string::npos)
      << tr;
  EXPECT_EQ(read_file(dir.path() / "temp.pks.old"), left);
  EXPECT_EQ(count_peak_records(t.s), 0);
}

// Picks left in temp.pks are offered to exactly the peak file that the session which picked
// them saved to, for every kind of data: its working peak file names that peak file. The name
// line alone once named it as a sample name: a chi file's "ceo2_0001." gave ceo2_0001..pk1 and
// an imported data.xy gave data.xy.pk1, beside the ceo2_0001.pk1 and data.pk1 of the saves.
TEST(PicksBeforeAnotherFile, PicksLeftOfEveryKindOfDataGoToThePeakFileTheirSessionSavedTo) {
  struct Case {
    const char* what;
    const char* script;  // the earlier session's answers
    std::function<void(TestSession&, const ScratchDir&)> make_current;
  };
  // A file of two detectors and its header file `header` (sample name: its stem).
  const auto aps_of_two_detectors = [](const ScratchDir& dir, const std::string& name,
                                       const std::string& header) {
    write(dir.path() / name,
          "VERSION:    3.1\nELEMENTS:              2\nCHANNELS:           3\n"
          "CAL_OFFSET: 0.01 0.01\nCAL_SLOPE: 0.03 0.03\nTWO_THETA: 6.5 7.5\nDATA: \n"
          " 5 1\n 7 2\n 6 3\n");
    write(dir.path() / header,
          header.substr(0, header.find('.')) + "\n\nTitle one\nTitle two\n\n\n\n\n" +
              std::string(24, ' ') + "    6.500\n");
  };
  const auto read_named = [](TestSession& t, const fs::path& name) {
    t.s.current_pattern.data_file_name = name.string();
    ASSERT_NE(RDAPS(t.s, ReadMode::given_name), kReadOpenFailed) << t.transcript();
    open_temp_pks(t.s);
  };
  const Case cases[] = {
      {"an APS spectrum with a sample name", "",
       [](TestSession& t, const ScratchDir& dir) { show(t, dir, "shown", "Shown sample"); }},
      {"a collection again under the NSLS type (x.048_2), detector 2", "",
       [&](TestSession& t, const ScratchDir& dir) {
         t.s.data_file_state.file_type = 2;
         t.s.data_file_state.jdetect = 2;
         aps_of_two_detectors(dir, "x.048_2", "x.hdr");
         read_named(t, dir.path() / "x.048_2");
       }},
      {"a sum of two reads", "",
       [&](TestSession& t, const ScratchDir& dir) {
         t.s.data_file_state.file_type = 1;
         t.s.detector_counts.add_data = 1;
         aps_of_two_detectors(dir, "sum.001", "sum_001.hdr");
         aps_of_two_detectors(dir, "sum.002", "sum_002.hdr");
         read_named(t, dir.path() / "sum.001");
         read_named(t, dir.path() / "sum.002");
         ASSERT_EQ(t.s.data_file_state.name_line, "sum_002_sum2");
       }},
      {"an XY import", "answer No\nchoose \"data.xy\"\n",
       [](TestSession& t, const ScratchDir& dir) {
         write(dir.path() / "data.xy", "a pattern\n10 5\n11 9\n12 6\n");
         t.fe.run_command([&] { import_xy(t.s, false); });
         ASSERT_EQ(t.s.data_file_state.name_line, "data.xy");
       }},
      {"a chi file", "",
       [](TestSession& t, const ScratchDir& dir) {
         write(dir.path() / "ceo2_0001.chi",
               "title\n2-Theta Angle (Degrees)\nIntensity\n       3\n"
               " 10.0 5.0\n 10.1 9.0\n 10.2 6.0\n");
         t.s.current_pattern.data_file_name = (dir.path() / "ceo2_0001.chi").string();
         int mode = 4;
         load_chi_file(t.s, mode);
         ASSERT_EQ(t.s.data_file_state.name_line, "ceo2_0001.");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string saved_to;
    {
      TestSession earlier(c.script);
      earlier.s.info_level.level = 3;
      c.make_current(earlier, dir);
      saved_to = earlier.s.current_pattern.peak_file_name;
      ASSERT_FALSE(saved_to.empty());
      write_peak_record(earlier.s,
                        PeakRecord{.d = 2.5f, .channel = 2.0f,
                                   .detector = earlier.s.data_file_state.jdetect},
                        PeakRecordForm::hand_picked);
    }  // ended without a save
    TestSession t("answer Yes\n");
    show(t, dir, "run", "Run sample");
    const std::string tr = t.transcript();
    EXPECT_NE(tr.find("that an earlier session did not save. Save them to " + saved_to +
                      " (Y/N)? (No keeps them in " + (dir.path() / "temp.pks.old").string() +
                      ".) | Yes\n Peak file saved: " + saved_to + "\n"),
              std::string::npos)
        << tr;
    EXPECT_NE(read_file(saved_to).find("2.50000"), std::string::npos) << read_file(saved_to);
    // No other peak file: the later session's own is not saved yet.
    std::vector<std::string> peak_files;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().extension().string().starts_with(".pk") && e.path().filename() != "temp.pks")
        peak_files.push_back(e.path().string());
    }
    EXPECT_EQ(peak_files, std::vector<std::string>{saved_to});
  }
}

// Picks an earlier session left on a pattern in degrees (the lines of the CeO2 chi file at
// 12.199, 14.314, 14.955, 18.856 and 19.341 degrees two-theta) are saved whole by a session that
// shows a spectrum in channels: the 5-channel reach of a pick on this pattern once made them one
// line, and four of the five were gone.
TEST(PicksBeforeAnotherFile, PicksLeftOnAnotherPatternStayApart) {
  ScratchDir dir;
  const std::vector<float> degrees = {12.199f, 14.314f, 14.955f, 18.856f, 19.341f};
  {
    TestSession earlier;
    show(earlier, dir, "shown", "Shown sample");
    for (const float x : degrees)
      write_peak_record(earlier.s, PeakRecord{.d = 3.0f, .channel = x, .detector = 1},
                        PeakRecordForm::hand_picked);
  }  // ended without a save
  TestSession t("answer Yes\n");
  show(t, dir, "run", "Run sample");
  const std::string peak_file = read_file(dir.path() / "Shownsample_shown_001.pk1");
  for (const float x : degrees) {
    const std::string field = "," + Rec().F(x, 8, 3).str() + ",";
    EXPECT_NE(peak_file.find(field), std::string::npos) << field << "\n" << peak_file;
  }
  EXPECT_NE(t.transcript().find(" Peak file saved: " +
                                (dir.path() / "Shownsample_shown_001.pk1").string() + "\n"),
            std::string::npos)
      << t.transcript();
  EXPECT_EQ(t.transcript().find("replaced"), std::string::npos) << t.transcript();
}

}  // namespace
}  // namespace varesko
