// Ultrasonic waveforms: the import (header keys, the first data record, the time axis, scaling,
// bad records and limits), "Read", the waveform plot with its series steps, the segment
// selections and the overlay keys with the travel time, and the step dialog.

#include "tools/waveform.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "platform/plot.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

bool has_line(const TestSession& t, const std::string& line) {
  const std::string text = "\n" + t.transcript();
  return text.find("\n" + line + "\n") != std::string::npos;
}

const char* kHeader = "Htime: 1.0E-4 s\nHpoints: 5000\nFreq: 10\n";

// Imports a waveform file through the chooser.
void import(TestSession& t, const fs::path& file) {
  t.s.file_paths.output_directory_mode = 1;  // the working peak file goes to the scratch folder
  t.s.file_paths.alt_path = file.parent_path().string() + "/";
  import_ultrasonic_waveform(t.s, false);
}

// Imports a waveform file, takes it into the buffer ("Read") and opens the main plotting
// window the waveform commands draw in.
void read_on_main_window(TestSession& t, const fs::path& file) {
  import(t, file);
  load_waveform_buffer(t.s, false);
  t.s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
  t.plot.pgask(false);
}

TEST(WaveformImport, HeaderAndTimeAxis) {
  ScratchDir dir;
  const fs::path file = dir.path() / "echo_001.udat";
  write_file(file, std::string(kHeader) +
                       "0 0\n"        // time below 0.001 with amplitude 0: a header record
                       "-1 7\n"       // negative time: a header record
                       "0.0 0.25\n"   // the first data record
                       "5 -0.5\n"     // the time of a data record is not looked at
                       "5, 0.75\n");
  TestSession t("choose \"" + file.string() + "\"\n");
  Session& s = t.s;
  s.info_level.level = 2;
  s.waveform_buffers.total_shift = 3.0f;
  import(t, file);
  const CurrentPattern& cp = s.current_pattern;
  const WaveformBuffers& w = s.waveform_buffers;
  EXPECT_FLOAT_EQ(w.Htime, 1.0e-4f);
  EXPECT_FLOAT_EQ(w.Hpoints, 5000.0f);
  EXPECT_FLOAT_EQ(w.Freq, 10.0f);
  EXPECT_FLOAT_EQ(w.utthsize, 50.0f);
  ASSERT_EQ(cp.npts, 3);
  EXPECT_FLOAT_EQ(cp.x_values[1], 0.02f);
  EXPECT_FLOAT_EQ(cp.x_values[3], 0.06f);
  EXPECT_FLOAT_EQ(cp.y_values[2], -0.5f);
  EXPECT_FLOAT_EQ(cp.ymin, -0.5f);
  EXPECT_FLOAT_EQ(cp.ymax, 0.75f);
  EXPECT_FLOAT_EQ(cp.pltbeg, 0.02f);
  EXPECT_FLOAT_EQ(cp.pltend, 0.06f);
  EXPECT_EQ(cp.ipl1, 1);
  EXPECT_EQ(cp.ipl2, 3);
  EXPECT_FLOAT_EQ(w.data_x_first, 0.02f);
  EXPECT_FLOAT_EQ(w.data_x_last, 0.06f);
  EXPECT_EQ(s.detector_calibration.two_theta_code, 151.0f);
  EXPECT_EQ(s.detector_calibration.eparam, (Coefficients{0.0, 1.0, 0.0, 0.0}));
  EXPECT_EQ(w.total_shift, 0.0f);
  EXPECT_EQ(w.waveform_file_name, file.string());
  EXPECT_EQ(s.data_file_state.name_line, "echo_001.udat");
  EXPECT_EQ(s.plot_titles.titles[1], "Ultrasonics Waveform");
  EXPECT_EQ(s.plot_titles.titles[2], " Freq:    10.  Points:  5000.  Time:  0.100E-03");
  EXPECT_EQ(t.transcript(),
            "[choose] Open | " + file.string() + "\n"
            " utthsize:   50.0000000    \n"
            " Largest negative intensity:  -0.500000000    \n"
            "     5 header records.\n"
            "     3 data records.\n"
            " Yscale:      -0.50      0.75   X range:      0.020     0.060\n"
            " htime,hpoints,freq: 0.10000E-03    5000.   10.\n"
            " Peak file: " + dir.path().string() + "/echo_001.pk1\n"
            " Plot file: " + dir.path().string() + "/echo_001.ps/cps\n"
            " pltbeg,pltend   1.99999996E-02   5.99999987E-02   1.99999996E-02   5.99999987E-02\n");
}

// The format's own example: a header of three keys, a caption and a "0 0" record, then four
// samples; then a file of three samples without a header, which lies on the time base the
// example gave (20 ns a sample, whatever unit its own time column has).
TEST(WaveformImport, TheFormatsExampleAndAFileWithoutHeader) {
  ScratchDir dir;
  const fs::path example = dir.path() / "echo_001.udat";
  const fs::path bare = dir.path() / "echo_002.udat";
  write_file(example,
             "Htime: 1.0E-4\nHpoints: 5000\nFreq: 10\nTime Amplitude\n0 0\n"
             "0.00002 0.1\n0.00004 -0.25\n0.00006 0.5\n0.00008 0.3\n");
  write_file(bare, "0.00002 0.2\n0.00004 -0.1\n0.00006 0.4\n");
  TestSession t("choose \"" + example.string() + "\"\nchoose \"" + bare.string() + "\"\n");
  Session& s = t.s;
  s.info_level.level = 3;
  import(t, example);
  EXPECT_EQ(s.current_pattern.npts, 4);
  EXPECT_FLOAT_EQ(s.current_pattern.y_values[1], 0.1f);
  EXPECT_EQ(s.plot_titles.titles[2], " Freq:    10.  Points:  5000.  Time:  0.100E-03");
  import(t, bare);
  const CurrentPattern& cp = s.current_pattern;
  ASSERT_EQ(cp.npts, 3);
  EXPECT_FLOAT_EQ(cp.x_values[1], 0.02f);
  EXPECT_FLOAT_EQ(cp.x_values[3], 0.06f);
  EXPECT_FLOAT_EQ(s.waveform_buffers.utthsize, 50.0f);
  EXPECT_EQ(s.plot_titles.titles[2], " Freq:    10.  Points:  5000.  Time:  0.100E-03");
  EXPECT_EQ(t.transcript(),
            "[choose] Open | " + example.string() + "\n"
            "     5 header records.\n"
            "     4 data records.\n"
            " Yscale:      -0.25      0.50   X range:      0.020     0.080\n"
            " htime,hpoints,freq: 0.10000E-03    5000.   10.\n"
            "[choose] Open | " + bare.string() + "\n"
            "     0 header records.\n"
            "     3 data records.\n"
            " Yscale:      -0.10      0.40   X range:      0.020     0.060\n"
            " htime,hpoints,freq: 0.10000E-03    5000.   10.\n");
}

// The working peak file of a waveform carries the waveform's own titles in its header, not
// those of the data shown before it (a spectrum's, or the waveform before with other header
// values).
TEST(WaveformImport, WorkingPeakFileCarriesTheWaveformsTitles) {
  ScratchDir dir;
  const fs::path first = dir.path() / "echo_001.udat";
  const fs::path second = dir.path() / "echo_002.udat";
  write_file(first, "Htime: 1.0E-4\nHpoints: 5000\nFreq: 10\n0.00002 0.1\n0.00004 -0.25\n");
  write_file(second, "Htime: 2.0E-4\nHpoints: 4000\nFreq: 30\n0.00002 0.2\n0.00004 -0.1\n");
  TestSession t("choose \"" + first.string() + "\"\nchoose \"" + second.string() + "\"\n");
  Session& s = t.s;
  s.plot_titles.titles[1] = "Gold at 5 GPa";
  s.plot_titles.titles[2] = "the spectrum shown before";
  auto header = [&dir] { return test_support::peak_file_titles(dir.path() / "temp.pks"); };
  import(t, first);
  const std::string title1 = "%" + std::string("Ultrasonics Waveform").append(60, ' ');
  EXPECT_EQ(header(), (std::vector<std::string>{
                          title1, "% Freq:    10.  Points:  5000.  Time:  0.100E-03" +
                                      std::string(33, ' ')}));
  import(t, second);
  EXPECT_EQ(header(), (std::vector<std::string>{
                          title1, "% Freq:    30.  Points:  4000.  Time:  0.200E-03" +
                                      std::string(33, ' ')}));
}

// A series imported file after file: header values a file does not give are those an earlier
// file's header gave; where no header has given them, each file's own time column gives its
// step (said), also after a file whose times came from its time column. A file on the time base
// of an earlier header keeps it, and where its own time column steps otherwise in every unit of
// time (seconds, milliseconds, microseconds, nanoseconds) that is said. Samples per microsecond
// of each file, and the Htime and Hpoints kept after it (Hpoints / (Htime 1e6) = the rate).
TEST(WaveformImport, TheTimeBaseAlongASeries) {
  // Ten samples at `step` microseconds, the time column from `from` + `step`.
  auto samples = [](double step, double from) {
    std::string text;
    for (int k = 1; k <= 10; ++k)
      text += std::to_string(from + k * step) + " " + std::to_string(k % 3 - 1) + "\n";
    return text;
  };
  struct File {
    std::string header;
    double step;    // of its time column, microseconds
    float rate;     // samples per microsecond taken
    float htime, hpoints;
    bool column;    // its time column's step is said to be taken
    bool other = false;  // its time column is said to step otherwise than the base kept
    double from = 0.0;   // its time column's time before the first sample
  };
  struct Case {
    const char* what;
    std::vector<File> files;
  };
  const Case cases[] = {
      {"a header, then none",
       {{"Htime: 1.0E-5\nHpoints: 1000\n", 0.02, 100.0f, 1.0e-5f, 1000.0f, false},
        {"", 0.04, 100.0f, 1.0e-5f, 1000.0f, false, true}}},
      // 0.01 microseconds a sample: ten times that in the column is said; the same step
      // written in milliseconds, or in nanoseconds, is not.
      {"a header, then columns of ten times its step and of its step in ms and ns",
       {{"Htime: 1.0E-5\nHpoints: 1000\n", 0.01, 100.0f, 1.0e-5f, 1000.0f, false},
        {"", 0.1, 100.0f, 1.0e-5f, 1000.0f, false, true},
        {"", 0.00001, 100.0f, 1.0e-5f, 1000.0f, false},
        {"", 10.0, 100.0f, 1.0e-5f, 1000.0f, false}}},
      // A column that steps back (0.10 ... 0.01), at the base's step or ten times it, is said.
      {"a header, then columns that step back",
       {{"Htime: 1.0E-5\nHpoints: 1000\n", 0.01, 100.0f, 1.0e-5f, 1000.0f, false},
        {"", -0.01, 100.0f, 1.0e-5f, 1000.0f, false, true, 0.11},
        {"", -0.1, 100.0f, 1.0e-5f, 1000.0f, false, true, 1.1}}},
      {"no header in any file",
       {{"", 0.02, 50.0f, 2.0e-7f, 10.0f, true},
        {"", 0.04, 25.0f, 4.0e-7f, 10.0f, true}}},
      {"no header, a header, none",
       {{"", 0.02, 50.0f, 2.0e-7f, 10.0f, true},
        {"Htime: 1.0E-5\nHpoints: 1000\n", 0.02, 100.0f, 1.0e-5f, 1000.0f, false},
        {"", 0.04, 100.0f, 1.0e-5f, 1000.0f, false, true}}},
      // Htime from the first header stays; the sample count follows each file's own column.
      {"Htime alone, then none",
       {{"Htime: 1.0E-5\n", 0.02, 50.0f, 1.0e-5f, 500.0f, true},
        {"", 0.04, 25.0f, 1.0e-5f, 250.0f, true}}},
      {"Htime alone, then Hpoints alone",
       {{"Htime: 1.0E-5\n", 0.02, 50.0f, 1.0e-5f, 500.0f, true},
        {"Hpoints: 2000\n", 0.04, 200.0f, 1.0e-5f, 2000.0f, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string script;
    for (std::size_t k = 0; k < c.files.size(); ++k) {
      const fs::path file = dir.path() / ("echo_" + std::to_string(k + 1) + ".udat");
      write_file(file, c.files[k].header + samples(c.files[k].step, c.files[k].from));
      script += "choose \"" + file.string() + "\"\n";
    }
    TestSession t(script);
    t.s.info_level.level = 3;
    for (std::size_t k = 0; k < c.files.size(); ++k) {
      SCOPED_TRACE(k + 1);
      const File& f = c.files[k];
      const std::size_t said = t.transcript().size();
      import(t, dir.path() / ("echo_" + std::to_string(k + 1) + ".udat"));
      const WaveformBuffers& w = t.s.waveform_buffers;
      EXPECT_NEAR(w.utthsize, f.rate, f.rate * 1e-5f);
      EXPECT_NEAR(t.s.current_pattern.x_values[10], 10.0f / f.rate, 1e-5f);
      EXPECT_FLOAT_EQ(w.Htime, f.htime);
      EXPECT_NEAR(w.Hpoints, f.hpoints, f.hpoints * 1e-5f);
      EXPECT_EQ(t.transcript().find("the step of the time column is taken", said) !=
                    std::string::npos,
                f.column)
          << t.transcript();
      const std::string other = " The time column of " +
                                (dir.path() / ("echo_" + std::to_string(k + 1) + ".udat")).string() +
                                " steps";
      EXPECT_EQ(t.transcript().find(other, said) != std::string::npos, f.other) << t.transcript();
    }
  }
}

TEST(WaveformImport, HeaderKeys) {
  struct Case {
    const char* header;
    float htime;  // the Htime taken (the previous file's 2e-4 when not recognised)
  };
  const Case cases[] = {
      {"Htime: 1.0E-4\n", 1.0e-4f},
      {"Htime   : 1.0E-4\n", 1.0e-4f},        // blanks before the ":"
      {"htime: 1.0E-4\n", 2.0e-4f},         // case matters
      {" Htime: 1.0E-4\n", 2.0e-4f},        // a leading blank makes another key
      {"Htime: 1.0E-4, 3\n", 1.0e-4f},      // the first number of the value
      {"Htime: soon\n", 2.0e-4f},           // a value that does not read is ignored
      {"Comment without colon\n", 2.0e-4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    ScratchDir dir;
    const fs::path file = dir.path() / "w.udat";
    // The time column does not advance: the earlier Htime stands in where the header's is not
    // recognised.
    write_file(file, std::string(c.header) + "Hpoints: 1000\n0.1 5\n0.1 -1\n");
    TestSession t("choose \"" + file.string() + "\"\n");
    t.s.info_level.level = 3;
    t.s.waveform_buffers.Htime = 2.0e-4f;  // as an earlier file's header gave it
    t.s.waveform_buffers.Htime_from_header = true;
    import(t, file);
    EXPECT_FLOAT_EQ(t.s.waveform_buffers.Htime, c.htime);
    EXPECT_FLOAT_EQ(t.s.waveform_buffers.utthsize, 1000.0f / (c.htime * 1.0e6f));
  }
}

TEST(WaveformImport, ScalingAndBadRecords) {
  struct Case {
    const char* what;
    std::string data;
    int npts;
    float ymax;
    float ymin;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"all positive with a maximum of 0.5 is scaled by 40000", "0.1 0.25\n0.2 0.5\n0.3 0.1\n", 3,
       20000.0f, -7.0f, {" Data scaled up. Scale =    40000.0000    "}},
      {"one negative value: not scaled", "0.1 0.25\n0.2 0.5\n0.3 -0.01\n", 3, 0.5f, -0.01f, {}},
      {"a negative first point does not count", "0.1 -3\n0.2 0.5\n", 2, 20000.0f, -7.0f, {}},
      {"above 200: not scaled", "0.1 1\n0.2 300\n", 2, 300.0f, -7.0f, {}},
      {"fixed columns when free format fails", "0.1 1\n0.000060000.50000\n0.3 -2\n", 3, 0.5f,
       -2.0f, {}},
      // The points read before a bad record are the waveform, scaled as such.
      {"a bad record ends the data", "0.1 1\n0.2 -2\n0.3 x\n0.4 9\n", 2, 0.01f, -2.0f,
       {" error reading file at data record     2", "     2 data records."}},
      // The fixed columns take one number each: a blank amplitude is no 0.
      {"a time alone is a bad record", "0.1 1\n0.2 -2\n0.3\n0.4 9\n", 2, 0.01f, -2.0f,
       {" error reading file at data record     2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path file = dir.path() / "w.udat";
    write_file(file, kHeader + c.data);
    TestSession t("choose \"" + file.string() + "\"\n");
    t.s.info_level.level = 1;
    t.s.current_pattern.ymin = -7.0f;
    import(t, file);
    EXPECT_EQ(t.s.current_pattern.npts, c.npts);
    EXPECT_FLOAT_EQ(t.s.current_pattern.ymax, c.ymax);
    EXPECT_FLOAT_EQ(t.s.current_pattern.ymin, c.ymin);
    for (const std::string& l : c.lines) EXPECT_TRUE(has_line(t, l)) << l << "\n" << t.transcript();
  }
}

// A file that gives no waveform changes nothing: neither the pattern nor the travel-time
// total, the names, the working peak file or the titles. Cancel in the chooser neither.
TEST(WaveformImport, NothingReadKeepsThePattern) {
  ScratchDir dir;
  const fs::path file = dir.path() / "w.udat";
  write_file(file, "Htime: 1.0E-4\nHpoints: 5000\n");  // no data record
  const std::vector<std::string> scripts = {"choose \"" + file.string() + "\"\n",
                                            "choose cancel\n"};
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    TestSession t(script);
    Session& s = t.s;
    s.info_level.level = 3;
    s.current_pattern.npts = 9;
    s.current_pattern.ymax = 55.0f;
    s.current_pattern.column_count = 3;
    s.current_pattern.peak_file_name = "earlier.pk1";
    s.detector_calibration.two_theta_code = 6.5f;
    s.data_file_state.name_line = "earlier";
    s.waveform_buffers.total_shift = 0.5f;
    s.plot_titles.titles[1] = "Earlier title";
    s.plot_titles.titles[2] = "Earlier second title";
    import(t, file);
    EXPECT_EQ(s.current_pattern.npts, 9);
    EXPECT_FLOAT_EQ(s.current_pattern.ymax, 55.0f);
    EXPECT_EQ(s.current_pattern.column_count, 3);
    EXPECT_EQ(s.current_pattern.peak_file_name, "earlier.pk1");
    EXPECT_EQ(s.detector_calibration.two_theta_code, 6.5f);
    EXPECT_EQ(s.data_file_state.name_line, "earlier");
    EXPECT_EQ(s.waveform_buffers.total_shift, 0.5f);
    EXPECT_EQ(s.waveform_buffers.Htime, 0.0f);
    EXPECT_EQ(s.plot_titles.titles[1], "Earlier title");
    EXPECT_EQ(s.plot_titles.titles[2], "Earlier second title");
    EXPECT_FALSE(fs::exists(dir.path() / "temp.pks"));
  }
  TestSession t("choose \"" + file.string() + "\"\n");
  import(t, file);
  EXPECT_EQ(t.transcript(), "[choose] Open | " + file.string() + "\n" +
                                "     2 header records and no data record in " + file.string() +
                                "; nothing imported.\n");
  TestSession t2("choose cancel\n");
  import(t2, file);
  EXPECT_EQ(t2.transcript(), "[choose] Open | cancel\n No file name specified\n");
  EXPECT_TRUE(t2.s.waveform_buffers.waveform_file_name.empty());
}

// A header whose Htime or Hpoints is 0 or below forms no time axis: the file is refused, and
// the waveform read before keeps its pattern, header values, rate, names and travel time.
TEST(WaveformImport, HeaderWithoutTimeAxisIsRefused) {
  const char* headers[] = {
      "Htime: 0\nHpoints: 5000\n",
      "Htime: -1.0E-4\nHpoints: 5000\n",
      "Htime: 1.0E-4\nHpoints: 0\n",
      "Hpoints: -5000\n",  // Htime from the earlier file
  };
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    ScratchDir dir;
    const fs::path good = dir.path() / "echo_001.udat";
    const fs::path bad = dir.path() / "echo_002.udat";
    write_file(good, std::string(kHeader) + "0.1 1\n0.2 -1\n0.3 2\n");
    write_file(bad, std::string(header) + "Freq: 99\n0.1 5\n0.2 -5\n");
    TestSession t("choose \"" + good.string() + "\"\nchoose \"" + bad.string() + "\"\n");
    Session& s = t.s;
    s.info_level.level = 3;
    import(t, good);
    s.waveform_buffers.total_shift = 0.5f;
    const std::string titles = s.plot_titles.titles[2];
    import(t, bad);
    const WaveformBuffers& w = s.waveform_buffers;
    EXPECT_EQ(s.current_pattern.npts, 3);
    EXPECT_FLOAT_EQ(s.current_pattern.x_values[3], 0.06f);
    EXPECT_FLOAT_EQ(w.Htime, 1.0e-4f);
    EXPECT_FLOAT_EQ(w.Hpoints, 5000.0f);
    EXPECT_FLOAT_EQ(w.Freq, 10.0f);
    EXPECT_FLOAT_EQ(w.utthsize, 50.0f);
    EXPECT_EQ(w.total_shift, 0.5f);
    EXPECT_EQ(s.data_file_state.name_line, "echo_001.udat");
    EXPECT_EQ(s.plot_titles.titles[2], titles);
    const std::string said = t.transcript();
    EXPECT_NE(said.find(" Htime and Hpoints must be above 0:"), std::string::npos) << said;
    EXPECT_NE(said.find(" in " + bad.string() + "; nothing imported.\n"), std::string::npos)
        << said;
  }
}

// Where no file has given Htime and Hpoints yet, a file whose header does not give both takes
// its sampling step from its time column (microseconds, or seconds where the step is below
// 1e-5) when the times advance evenly: 300 samples at 20 ns lie over 6 microseconds (300 *
// 0.02), not over 300 / 500. Where the column gives no step, the earlier time base is kept and
// said.
TEST(WaveformImport, TimeBaseOfAFileWithoutHtimeAndHpoints) {
  struct Case {
    const char* what;
    std::string header;
    const char* time_format;  // printf format of the time of sample k (from 1)
    double time_unit;         // the time of sample k is k * time_unit
    float rate;               // utthsize afterwards
    float htime, hpoints;
    std::string said;
  };
  const Case cases[] = {
      {"microseconds", "Freq: 5\n", "%.2f", 0.02, 50.0f, 6.0e-6f, 300.0f,
       " No Htime and Hpoints in the header: the step of the time column is taken,   0.0200000 "
       "microseconds."},
      {"seconds", "Freq: 5\n", "%.3e", 2.0e-8, 50.0f, 6.0e-6f, 300.0f,
       " No Htime and Hpoints in the header: the step of the time column is taken,   0.0200000 "
       "microseconds (times in seconds)."},
      {"Hpoints alone", "Hpoints: 600\n", "%.2f", 0.02, 50.0f, 1.2e-5f, 600.0f,
       " No Htime in the header: the step of the time column is taken,   0.0200000 "
       "microseconds."},
      // The header's values stand whatever the column says.
      {"both in the header", "Htime: 1.0E-5\nHpoints: 1000\n", "%.2f", 0.02, 100.0f, 1.0e-5f,
       1000.0f, ""},
      {"times that do not advance", "Freq: 5\n", "%.2f", 0.0, 500.0f, 0.0f, 0.0f,
       " and its time column does not advance evenly: the times shown are not the file's (the "
       "earlier time base is kept)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path file = dir.path() / "w.udat";
    std::string text = c.header;
    for (int k = 1; k <= 300; ++k) {
      char time[32];
      std::snprintf(time, sizeof time, c.time_format, c.time_unit == 0.0 ? 0.1 : k * c.time_unit);
      text += std::string(time) + " " + std::to_string(k % 5 - 2) + "\n";
    }
    write_file(file, text);
    TestSession t("choose \"" + file.string() + "\"\n");
    t.s.info_level.level = 3;
    import(t, file);
    const WaveformBuffers& w = t.s.waveform_buffers;
    EXPECT_FLOAT_EQ(w.utthsize, c.rate);
    EXPECT_FLOAT_EQ(t.s.current_pattern.x_values[300], 300.0f / c.rate);
    EXPECT_FLOAT_EQ(w.Htime, c.htime);
    EXPECT_FLOAT_EQ(w.Hpoints, c.hpoints);
    const std::string said = t.transcript();
    if (c.said.empty()) {
      EXPECT_EQ(said.find("time column"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find(c.said + "\n"), std::string::npos) << said;
    }
  }
}

// Samples 250 apart in a record of 20 ns steps are 5 microseconds apart: the overlay's total
// shift over them is 5 microseconds, 250 samples.
TEST(WaveformImport, ShiftOnTheTimesOfTheTimeColumn) {
  ScratchDir dir;
  const fs::path file = dir.path() / "w.udat";
  std::string text = "Freq: 5\n";
  for (int k = 1; k <= 300; ++k) text += std::to_string(0.02 * k) + " " + std::to_string(k % 7 - 3) + "\n";
  write_file(file, text);
  // Segment 1 from 0.5 to 0.7 us, segment 2 from 5.5 us: moved back by 5 us onto segment 1.
  std::string keys = "key 0.5 0 A\nkey 0.7 0 A\nkey 5.5 0 A\n";
  for (int k = 0; k < 5; ++k) keys += "key 0 0 <\n";
  TestSession t("choose \"" + file.string() + "\"\n" + keys + "key 0 0 Q\n");
  Session& s = t.s;
  s.info_level.level = 3;
  read_on_main_window(t, file);
  s.waveform_buffers.hshift_step = 1.0f;
  select_segment_1(s, false);
  select_segment_2(s, false);
  EXPECT_EQ(s.waveform_buffers.seg2_first - s.waveform_buffers.seg1_first, 250);
  plot_segments(s, false);
  EXPECT_TRUE(has_line(t, " Total shift:     -5.0000000  -250.0000000    -0.0000050"))
      << t.transcript();
}

// A series whose first file gives the header and whose later files do not: the later files
// lie on the first file's time base (50 samples a microsecond), not on a step guessed from
// their own time column (written in milliseconds, which would read as 0.00002 us a sample): a
// segment moved back by 5 microseconds is 250 samples.
TEST(WaveformPlot, ASeriesStepKeepsTheTimeBaseOfTheHeader) {
  ScratchDir dir;
  std::string first = "Htime: 2.0E-5\nHpoints: 1000\nFreq: 10\nTime Amplitude\n0 0\n";
  std::string later;
  for (int k = 1; k <= 1000; ++k) {
    const std::string record = std::to_string(0.00002 * k) + " " + std::to_string(k % 7 - 3) + "\n";
    first += record;
    later += record;
  }
  write_file(dir.path() / "echo_001.udat", first);
  write_file(dir.path() / "echo_002.udat", later);
  std::string keys = "key 0 0 n\nkey 0 0 q\n"              // the next file of the series
                     "key 2 0 A\nkey 3 0 A\nkey 7 0 A\n";  // segments from 2 to 3 us and from 7 us
  for (int k = 0; k < 5; ++k) keys += "key 0 0 <\n";
  TestSession t("choose \"" + (dir.path() / "echo_001.udat").string() + "\"\n" + keys +
                "key 0 0 Q\n");
  Session& s = t.s;
  s.info_level.level = 3;
  read_on_main_window(t, dir.path() / "echo_001.udat");
  Plotwaveform(s, false);
  const WaveformBuffers& w = s.waveform_buffers;
  ASSERT_EQ(w.waveform_file_name, (dir.path() / "echo_002.udat").string());
  ASSERT_EQ(w.wave_count, 1000);
  EXPECT_FLOAT_EQ(w.utthsize, 50.0f);
  EXPECT_FLOAT_EQ(w.wave_x[1000], 20.0f);
  s.waveform_buffers.hshift_step = 1.0f;
  select_segment_1(s, false);
  select_segment_2(s, false);
  EXPECT_EQ(w.seg2_first - w.seg1_first, 250);
  plot_segments(s, false);
  EXPECT_TRUE(has_line(t, " Total shift:     -5.0000000  -250.0000000    -0.0000050"))
      << t.transcript();
  EXPECT_EQ(t.transcript().find("time column"), std::string::npos) << t.transcript();
}

TEST(WaveformImport, TooManyPointsAndNames) {
  ScratchDir dir;
  const fs::path file = dir.path() / "a_name_longer_than_thirty_chars.udat";
  std::string text = kHeader;
  for (int i = 0; i < 40001; ++i) text += i % 2 == 0 ? "1 0.8\n" : "1 -0.6\n";
  write_file(file, text);
  TestSession t("choose \"" + file.string() + "\"\n");
  t.s.info_level.level = 3;
  t.s.data_file_state.name_line = "previous sample name";
  t.s.current_pattern.ymin = -0.01f;
  import(t, file);
  EXPECT_EQ(t.s.current_pattern.npts, 40000);
  EXPECT_TRUE(has_line(t, " Too many data points. 40001 Points read."));
  // The plot's y range is that of the samples kept: the negative half of the echoes too.
  EXPECT_FLOAT_EQ(t.s.current_pattern.ymin, -0.6f);
  EXPECT_FLOAT_EQ(t.s.current_pattern.ymax, 0.8f);
  EXPECT_TRUE(has_line(t, " 40000 data records.")) << t.transcript();
  // The name line and the peak file are this file's, however long its name.
  EXPECT_EQ(t.s.data_file_state.name_line, "a_name_longer_than_thirty_chars.udat");
  EXPECT_EQ(t.s.current_pattern.peak_file_name,
            (dir.path() / "a_name_longer_than_thirty_chars.pk1").string());

  const fs::path shorter = dir.path() / "w1.udt";
  write_file(shorter, std::string(kHeader) + "1 -1\n");
  TestSession t2("choose \"" + shorter.string() + "\"\n");
  t2.s.info_level.level = 3;
  t2.s.data_file_state.name_line = "previous sample name";
  import(t2, shorter);
  EXPECT_EQ(t2.s.data_file_state.name_line, "w1.udt");
  EXPECT_EQ(t2.s.current_pattern.peak_file_name, (dir.path() / "w1.pk1").string());
}

// A record that starts quietly: its first samples have amplitude 0, and with times in seconds
// every time is below 0.001, as that of a header record of zeros is. Records of amplitude 0
// whose times go on evenly into the data's, and for which the file's Hpoints has room, are
// samples: no sample is lost and the echoes stay at their own times (here 2e-8 s a sample, 50
// samples a microsecond). A single such record stays a header record, whatever Hpoints says.
TEST(WaveformImport, QuietStartIsPartOfTheWaveform) {
  struct Case {
    const char* what;
    std::string file;
    int npts;
    int headers;
    float y1, y3;  // the amplitudes of points 1 and 3
  };
  const std::string five = "Htime: 1.0E-7\nHpoints: 5\n";
  std::string full = "Htime: 1.0E-3\nHpoints: 50000\n0 0\n2e-8 0\n4e-8 0\n";
  for (int i = 0; i < 40000; ++i) {
    char record[40];
    std::snprintf(record, sizeof record, "%.6e %s\n", (i + 3) * 2.0e-8, i % 2 == 0 ? "0.5" : "-0.5");
    full += record;
  }
  const Case cases[] = {
      {"two quiet samples", five + "0 0\n2e-8 0\n4e-8 0.5\n6e-8 -0.25\n8e-8 0.75\n", 5, 2, 0.0f,
       0.5f},
      {"two quiet samples, no Hpoints", "Htime: 1.0E-7\n0 0\n2e-8 0\n4e-8 0.5\n6e-8 -0.25\n",
       4, 1, 0.0f, 0.5f},
      // Records of zeros that do not go on into the data's times stay header records, and so do
      // those for which Hpoints has no room, or a single one, with Hpoints or without.
      {"zeros apart from the data", five + "0 0\n1e-7 0.5\n1.2e-7 -0.25\n1.4e-7 0.75\n", 3, 3,
       0.5f, 0.75f},
      {"no room in Hpoints",
       "Htime: 0.8E-7\nHpoints: 4\n0 0\n2e-8 0\n4e-8 0.5\n6e-8 -0.25\n8e-8 0.75\n", 3, 4, 0.5f,
       0.75f},
      {"one record of zeros, room in Hpoints", five + "0 0\n2e-8 0.5\n4e-8 -0.25\n6e-8 0.75\n", 3,
       3, 0.5f, 0.75f},
      {"one record of zeros, no Hpoints", "Htime: 0.6E-7\n0 0\n2e-8 0.5\n4e-8 -0.25\n6e-8 0.75\n",
       3, 2, 0.5f, 0.75f},
      // The quiet samples come first: the last data records are then beyond the capacity.
      {"quiet samples before a full record", full, 40000, 2, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path file = dir.path() / "quiet_001.udat";
    write_file(file, c.file);
    TestSession t("choose \"" + file.string() + "\"\n");
    t.s.info_level.level = 3;
    import(t, file);
    const CurrentPattern& cp = t.s.current_pattern;
    ASSERT_EQ(cp.npts, c.npts) << t.transcript();
    EXPECT_FLOAT_EQ(cp.x_values[1], 0.02f);
    EXPECT_EQ(cp.y_values[1], c.y1);
    EXPECT_EQ(cp.y_values[3], c.y3);
    EXPECT_TRUE(has_line(t, Rec().X(1).I(c.headers, 5).A(" header records.").str()))
        << t.transcript();
    EXPECT_EQ(t.transcript().find("Too many data points.") != std::string::npos, c.npts == 40000);
  }
}

TEST(WaveformRead, CopiesThePattern) {
  TestSession t;
  Session& s = t.s;
  s.current_pattern.npts = 3;
  for (int i = 1; i <= 3; ++i) {
    s.current_pattern.x_values[i] = 0.1f * i;
    s.current_pattern.y_values[i] = -1.0f * i;
  }
  s.waveform_buffers.total_shift = 4.0f;
  load_waveform_buffer(s, false);
  EXPECT_EQ(s.waveform_buffers.wave_count, 3);
  EXPECT_FLOAT_EQ(s.waveform_buffers.wave_x[3], 0.3f);
  EXPECT_FLOAT_EQ(s.waveform_buffers.wave_y[2], -2.0f);
  EXPECT_EQ(s.waveform_buffers.total_shift, 0.0f);
}

// ---- plots

// A waveform of n points at 0.1 * i microseconds with intensity sin-like values, read into
// the buffer, the main plotting window open.
void load_wave(Session& s, Plot& plot, int n) {
  CurrentPattern& cp = s.current_pattern;
  cp.npts = n;
  for (int i = 1; i <= n; ++i) {
    cp.x_values[i] = 0.1f * static_cast<float>(i);
    cp.y_values[i] = static_cast<float>(i % 7) - 3.0f;
  }
  cp.pltbeg = cp.x_values[1];
  cp.pltend = cp.x_values[n];
  cp.ymin = -3.0f;
  cp.ymax = 3.0f;
  s.detector_calibration.two_theta_code = 151.0f;
  s.waveform_buffers.data_x_first = cp.pltbeg;
  s.waveform_buffers.data_x_last = cp.pltend;
  load_waveform_buffer(s, false);
  cp.main_device = plot.pgopen("Varesko Main Graphics Window/W9");
  plot.pgask(false);
}

TEST(WaveformPlot, ZoomKeysAndSeriesSteps) {
  ScratchDir dir;
  const fs::path first = dir.path() / "echo_001.udat";
  write_file(first, std::string(kHeader) + "0.1 -1\n0.2 2\n");
  write_file(dir.path() / "echo_002.udat", std::string(kHeader) + "0.1 4\n0.2 -1\n0.3 5\n");
  TestSession t(
      "key 0.35 0 L\n"
      "key 0.75 0 R\n"
      "key 0 0 Esc\n"
      "key 0 0 S\n"
      "key 0 0 n\n"
      "key 0 0 n\n"
      "key 0 0 q\n");
  Session& s = t.s;
  s.info_level.level = 1;
  load_wave(s, t.plot, 10);
  s.waveform_buffers.waveform_file_name = first.string();
  s.file_paths.output_directory_mode = 1;
  s.file_paths.alt_path = dir.path().string() + "/";
  s.waveform_buffers.total_shift = 1.5f;
  Plotwaveform(s, false);
  const WaveformBuffers& w = s.waveform_buffers;
  // n read echo_002 (3 points); the second n found no file after it: the waveform and its
  // place in the series stay.
  EXPECT_EQ(w.wave_count, 3);
  EXPECT_FLOAT_EQ(w.wave_y[3], 5.0f);
  EXPECT_EQ(w.total_shift, 0.0f);
  EXPECT_EQ(w.waveform_file_name, (dir.path() / "echo_002.udat").string());
  EXPECT_FLOAT_EQ(s.current_pattern.ymax, 5.0f);
  EXPECT_FLOAT_EQ(s.current_pattern.ymin, -1.0f);
  // S went back to the range of the last import before n.
  EXPECT_FLOAT_EQ(s.current_pattern.pltbeg, 0.02f);
  EXPECT_FLOAT_EQ(s.current_pattern.pltend, 0.06f);
  // Pages: the first, after L, after R, after S, after each n (Esc draws nothing).
  const PlotDevice* dev = t.plot.device(s.current_pattern.main_device);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->page().number, 6);
  const PlotCall* line = dev->page().first(PlotCallKind::line);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->y, (std::vector<float>{4.0f, -1.0f, 5.0f}));
  EXPECT_EQ(dev->page().first(PlotCallKind::lab)->xlabel, "Time");
  EXPECT_TRUE(has_line(t, " Plotwaveform: pltbeg,pltend    1.99999996E-02   5.99999987E-02"))
      << t.transcript();
}

// A waveform imported after "Read" is not in the buffer: the waveform commands plot, cut and
// measure the buffer's samples on their own times, under their own title and file name, say
// that the pattern shown is another, and step the series of the buffer's file. A series step
// takes the next file into the buffer and clears the segments cut from the one before.
TEST(WaveformPlot, TheBufferOnItsOwnTimesAfterAnotherImport) {
  ScratchDir dir;
  // echo_001: 1000 samples at 50 a microsecond (0.02 to 20 us); other_007: 300 at 300 a
  // microsecond (to 1 us).
  std::string echo = "Htime: 2.0E-5\nHpoints: 1000\nFreq: 10\n";
  for (int k = 1; k <= 1000; ++k) echo += "0.1 " + std::to_string((k % 9) - 4) + "\n";
  std::string other = "Htime: 1.0E-6\nHpoints: 300\nFreq: 30\n";
  for (int k = 1; k <= 300; ++k) other += "0.1 " + std::to_string(50 + k % 3) + ".5\n";
  const fs::path a = dir.path() / "echo_001.udat";
  const fs::path b = dir.path() / "other_007.udat";
  write_file(a, echo);
  write_file(b, other);
  write_file(dir.path() / "echo_002.udat", std::string(kHeader) + "0.1 2\n0.2 -2\n0.3 7\n");
  write_file(dir.path() / "other_008.udat", std::string(kHeader) + "0.1 2\n0.2 -2\n");
  TestSession t("choose \"" + a.string() + "\"\n"
                "key 2 0 A\nkey 3 0 A\nkey 12 0 A\n"  // segments from 2 to 3 us and from 12 us
                "choose \"" + b.string() + "\"\n"
                "key 0 0 >\nkey 0 0 >\nkey 0 0 q\n"  // the overlay: 2 x 0.5 us
                "key 0 0 q\n"                         // the waveform plot
                "key 0 0 n\nkey 0 0 q\n");            // the next file of the buffer's series
  Session& s = t.s;
  s.info_level.level = 3;
  read_on_main_window(t, a);
  select_segment_1(s, false);
  select_segment_2(s, false);
  const WaveformBuffers& w = s.waveform_buffers;
  ASSERT_EQ(w.seg1_count, 51);
  import(t, b);
  ASSERT_EQ(s.current_pattern.npts, 300);
  // The range of the pattern shown, which the waveform commands leave to it.
  const CurrentPattern& cp = s.current_pattern;
  auto range_of_shown = [&] { return std::vector<float>{cp.pltbeg, cp.pltend, cp.ymin, cp.ymax}; };
  const std::vector<float> own = range_of_shown();
  ASSERT_FLOAT_EQ(own[1], 1.0f);

  // The travel time is on the buffer's 50 samples a microsecond, not the shown file's 300.
  plot_segments(s, false);
  EXPECT_EQ(range_of_shown(), own);
  EXPECT_TRUE(has_line(t, " Total shift:      1.0000000    50.0000000     0.0000010"))
      << t.transcript();
  const std::string said = " The waveform buffer holds " + a.string() +
                           ", not the pattern shown (other_007.udat): its own samples are "
                           "plotted; \"Read\" takes the pattern shown.";
  EXPECT_TRUE(has_line(t, said)) << t.transcript();
  const PlotDevice* dev = t.plot.device(s.current_pattern.main_device);
  EXPECT_EQ(dev->page().first(PlotCallKind::mtxt)->text,
            " Freq(MHz):  10.   Travel time(usec)     1.0000000");

  Plotwaveform(s, false);
  const PlotPage& page = dev->page();
  const PlotCall* line = page.first(PlotCallKind::line);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->x.size(), 1000u);
  EXPECT_FLOAT_EQ(line->x.front(), 0.02f);
  EXPECT_FLOAT_EQ(line->x.back(), 20.0f);
  EXPECT_FLOAT_EQ(line->y[7], 4.0f);  // sample 8 of echo_001
  // Its own range, title and file.
  const PlotCall* env = page.first(PlotCallKind::env);
  EXPECT_FLOAT_EQ(env->num[0], 0.02f);
  EXPECT_FLOAT_EQ(env->num[1], 20.0f);
  EXPECT_FLOAT_EQ(env->num[2], -4.0f);
  EXPECT_EQ(page.first(PlotCallKind::mtxt)->text,
            " Freq:    10.  Points:  1000.  Time:  0.200E-04");
  // The file and the name line under the frame (as drawn: "_" escaped).
  std::string path = a.string();
  for (std::size_t at = path.find('_'); at != std::string::npos; at = path.find('_', at + 2))
    path.insert(at, "\\");
  std::vector<std::string> under;
  for (const PlotCall* m : page.all(PlotCallKind::mtxt)) {
    if (m->side == "B") under.push_back(m->text.substr(0, m->text.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(under, (std::vector<std::string>{path, "echo\\_001.udat          Detector 1"}));
  // other_007 is plotted again on its own range, not on the buffer's 0.02 to 20 us.
  EXPECT_EQ(range_of_shown(), own);
  EXPECT_FLOAT_EQ(w.view_x_last, 20.0f);

  // n steps from echo_001, the buffer's file: echo_002 is read, and the segments of echo_001
  // are cleared.
  Plotwaveform(s, false);
  EXPECT_EQ(w.waveform_file_name, (dir.path() / "echo_002.udat").string());
  EXPECT_EQ(w.wave_count, 3);
  EXPECT_EQ(w.seg1_count, 0);
  EXPECT_EQ(w.seg2_count, 0);
  EXPECT_TRUE(has_line(t, " The segments cut from the waveform held before are cleared."))
      << t.transcript();
  EXPECT_TRUE(buffer_is_shown(s));
}

// A waveform command run while a spectrum is shown draws the buffer under the waveform's title
// and leaves the spectrum its own titles, which its peak file and exports carry.
TEST(WaveformPlot, TheSpectrumShownKeepsItsTitles) {
  ScratchDir dir;
  const fs::path a = dir.path() / "echo_001.udat";
  write_file(a, std::string(kHeader) + "0.1 2\n0.2 -2\n0.3 7\n0.4 1\n");
  TestSession t("choose \"" + a.string() + "\"\n"
                "key 0 0 A\nkey 1 0 A\n"  // segment 1
                "key 0 0 A\n"              // segment 2
                "key 0 0 q\n"              // the overlay
                "key 0 0 q\n");            // the waveform plot
  Session& s = t.s;
  s.info_level.level = 3;
  read_on_main_window(t, a);
  // A spectrum of its own is read: 3 channels under the titles of its header.
  CurrentPattern& cp = s.current_pattern;
  cp.npts = 3;
  for (std::size_t i = 1; i <= 3; ++i) {
    cp.x_values[i] = static_cast<float>(i);
    cp.y_values[i] = 10.0f * static_cast<float>(i);
  }
  s.plot_titles.titles[1] = "Fe at 3.3 GPa";
  s.plot_titles.titles[2] = "1950 C";
  ASSERT_FALSE(buffer_is_shown(s));

  const PlotDevice* dev = t.plot.device(cp.main_device);
  using Command = void (*)(Session&, bool);
  for (const Command command : {Command{select_segment_1}, Command{select_segment_2},
                                Command{plot_segments}, Command{Plotwaveform}}) {
    command(s, false);
    EXPECT_EQ(s.plot_titles.titles[1], "Fe at 3.3 GPa");
    EXPECT_EQ(s.plot_titles.titles[2], "1950 C");
    if (command != plot_segments) {
      EXPECT_EQ(dev->page().first(PlotCallKind::lab)->text, kWaveformTitle);
    }
  }
  EXPECT_EQ(s.waveform_buffers.seg1_count, 4);  // cut from the buffer's 4 samples
}

// A waveform command over the buffer as the pattern shown leaves it its own titles, which its
// exports carry: the prompt a selection draws as title 2 is not kept. A series step reads
// another file, whose titles stand.
TEST(WaveformPlot, TheWaveformShownKeepsItsTitles) {
  ScratchDir dir;
  const fs::path a = dir.path() / "echo_001.udat";
  write_file(a, std::string(kHeader) + "0.1 2\n0.2 -2\n0.3 7\n0.4 1\n");
  write_file(dir.path() / "echo_002.udat",
             "Htime: 1.0E-4 s\nHpoints: 5000\nFreq: 20\n0.1 1\n0.2 -1\n");
  TestSession t("choose \"" + a.string() + "\"\n"
                "key 0 0 A\nkey 1 0 A\n"  // segment 1
                "key 0 0 A\n"              // segment 2
                "key 0 0 q\n"              // the overlay
                "key 0 0 q\n"              // the waveform plot
                "key 0 0 n\nkey 0 0 q\n");  // the waveform plot, a step to echo_002
  Session& s = t.s;
  s.info_level.level = 3;
  import(t, a);
  load_waveform_buffer(s, false);
  s.current_pattern.main_device = t.plot.pgopen("Varesko Main Graphics Window/W9");
  t.plot.pgask(false);
  ASSERT_TRUE(buffer_is_shown(s));
  const std::string title_2 = " Freq:    10.  Points:  5000.  Time:  0.100E-03";
  ASSERT_EQ(s.plot_titles.titles[2].substr(0, title_2.size()), title_2);
  const PlotTitles own = s.plot_titles;

  using Command = void (*)(Session&, bool);
  for (const Command command : {Command{select_segment_1}, Command{select_segment_2},
                                Command{plot_segments}, Command{Plotwaveform}}) {
    command(s, false);
    EXPECT_EQ(s.plot_titles.titles[1], own.titles[1]);
    EXPECT_EQ(s.plot_titles.titles[2], own.titles[2]);
  }
  EXPECT_EQ(s.waveform_buffers.seg1_count, 4);

  Plotwaveform(s, false);
  ASSERT_EQ(s.waveform_buffers.wave_count, 2) << t.transcript();
  EXPECT_EQ(s.plot_titles.titles[1], kWaveformTitle);
  EXPECT_EQ(s.plot_titles.titles[2].substr(0, 15), " Freq:    20.  ");
}

// The waveform series steps at the digits before the extension whatever file type was read
// last: after an APS multi-element read (whose series steps in the extension) too.
TEST(WaveformPlot, SeriesStepsAtTheNumberBeforeTheExtension) {
  struct Case {
    int file_type;
    int series_mode;
    const char* key;
    const char* from;
    const char* read;  // the file read by the key, "" when none
  };
  const Case cases[] = {
      {1, 2, "n", "echo_001.udat", "echo_002.udat"},
      {1, 2, "N", "echo_002.udat", "echo_001.udat"},
      {2, 2, "n", "echo_001.udat", "echo_002.udat"},
      {1, 0, "n", "echo_001.udat", "echo_002.udat"},
      {1, 2, "n", "echo_002.udat", ""},  // the end of the series
      // Numbers without a file are passed over.
      {2, 2, "n", "gap_1.udat", "gap_4.udat"},
      {2, 2, "N", "gap_4.udat", "gap_1.udat"},
      // A series numbered without leading zeros takes one more digit.
      {1, 2, "n", "wave_9.udat", "wave_10.udat"},
      {2, 0, "n", "wave_99.udat", "wave_100.udat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.key + " file type " + std::to_string(c.file_type));
    ScratchDir dir;
    write_file(dir.path() / "echo_001.udat", std::string(kHeader) + "0.1 1\n0.2 -1\n");
    write_file(dir.path() / "echo_002.udat", std::string(kHeader) + "0.1 2\n0.2 -2\n0.3 7\n");
    for (const char* f : {"wave_9.udat", "wave_99.udat"})
      write_file(dir.path() / f, std::string(kHeader) + "0.1 1\n0.2 -1\n");
    for (const char* f : {"gap_1.udat", "gap_4.udat"})
      write_file(dir.path() / f, std::string(kHeader) + "0.1 1\n0.2 -1\n");
    fs::create_directory(dir.path() / "gap_3.udat");  // a folder is no waveform file
    for (const char* f : {"wave_10.udat", "wave_100.udat"})
      write_file(dir.path() / f, std::string(kHeader) + "0.1 2\n0.2 -2\n0.3 7\n");
    TestSession t(std::string("key 0 0 ") + c.key + "\nkey 0 0 q\n");
    Session& s = t.s;
    s.info_level.level = 3;
    s.data_file_state.file_type = c.file_type;
    s.data_file_state.series_mode = c.series_mode;
    s.file_paths.output_directory_mode = 1;
    s.file_paths.alt_path = dir.path().string() + "/";
    load_wave(s, t.plot, 10);
    s.waveform_buffers.waveform_file_name = (dir.path() / c.from).string();
    Plotwaveform(s, false);
    const WaveformBuffers& w = s.waveform_buffers;
    if (*c.read) {
      EXPECT_EQ(w.waveform_file_name, (dir.path() / c.read).string());
      const std::string read = c.read;
      EXPECT_EQ(w.wave_count, read == "echo_001.udat" || read.rfind("gap", 0) == 0 ? 2 : 3);
      EXPECT_EQ(t.transcript().find("Error opening waveform file"), std::string::npos)
          << t.transcript();
      if (read.rfind("gap", 0) == 0) {
        const std::string second = (dir.path() / (*c.key == 'n' ? "gap_2.udat" : "gap_3.udat")).string();
        const std::string third = (dir.path() / (*c.key == 'n' ? "gap_3.udat" : "gap_2.udat")).string();
        EXPECT_TRUE(has_line(t, " *** Passed over (no file to read): " + second + " to " + third))
            << t.transcript();
      }
    } else {
      // No file follows: that is said, and the waveform and its place stay.
      const std::string from = (dir.path() / c.from).string();
      EXPECT_EQ(w.waveform_file_name, from);
      EXPECT_EQ(w.wave_count, 10);
      EXPECT_TRUE(has_line(t, " *** No next file in the series of " + from +
                                  ": none of the 100 next numbers is a file to read."))
          << t.transcript();
    }
  }
}

TEST(Segments, Selections) {
  struct Case {
    const char* what;
    float first_click, second_click, seg2_click;
    int seg1, seg2;
    float seg1_x1, seg2_x1;
  };
  const Case cases[] = {
      {"a span", 0.25f, 0.5f, 1.05f, 3, 3, 0.3f, 1.1f},
      {"the same point twice", 0.3f, 0.3f, 0.5f, 1, 1, 0.3f, 0.5f},
      {"second click left of the first", 0.5f, 0.2f, 0.5f, 0, 0, 0.0f, 0.0f},
      // Segment 2 would run past the waveform's end: both are shortened to what it has.
      {"past the end", 0.1f, 0.5f, 1.85f, 2, 2, 0.1f, 1.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t("key " + std::to_string(c.first_click) + " 0 A\nkey " +
                  std::to_string(c.second_click) + " 0 A\nkey " + std::to_string(c.seg2_click) +
                  " 0 A\n");
    Session& s = t.s;
    s.info_level.level = 3;
    load_wave(s, t.plot, 20);
    select_segment_1(s, false);
    select_segment_2(s, false);
    const WaveformBuffers& w = s.waveform_buffers;
    EXPECT_EQ(w.seg1_count, c.seg1);
    EXPECT_EQ(w.seg2_count, c.seg2);
    if (c.seg1 > 0) {
      EXPECT_FLOAT_EQ(w.seg1_x[1], c.seg1_x1);
      EXPECT_FLOAT_EQ(w.seg1_y[1], w.wave_y[w.seg1_first]);
    }
    if (c.seg2 > 0) {
      EXPECT_FLOAT_EQ(w.seg2_x[1], c.seg2_x1);
    }
    const PlotPage& page = t.plot.device(s.current_pattern.main_device)->page();
    EXPECT_EQ(page.first(PlotCallKind::mtxt)->text, " Segment 2");
  }
}

TEST(Segments, QuitKeepsTheSegment) {
  TestSession t("key 0.2 0 A\nkey 0.4 0 A\nkey 0 0 Q\n");
  Session& s = t.s;
  load_wave(s, t.plot, 20);
  select_segment_1(s, false);
  select_segment_1(s, false);
  EXPECT_EQ(s.waveform_buffers.seg1_count, 3);
  EXPECT_EQ(s.waveform_buffers.seg1_first, 2);
}

TEST(Segments, OverlayKeys) {
  TestSession t(
      "key 0.2 0 A\nkey 0.5 0 A\nkey 1.2 0 A\n"  // segment 1: 0.2..0.5, segment 2 from 1.2
      "key 0 0 >\nkey 0 0 >\nkey 0 0 >\nkey 0 0 >\n"
      "key 0 0 /\nkey 0 0 .\n"
      "key 0 0 +\nkey 0 0 +\nkey 0 0 ]\n"
      "key 0 0 U\nkey 0 0 ;\nkey 0 0 d\n"
      "key 0.9 0 L\nkey 0 0 <\n"
      "key 0 0 S\n"
      "key 0 0 F1\n");
  Session& s = t.s;
  s.info_level.level = 3;
  load_wave(s, t.plot, 20);
  WaveformBuffers& w = s.waveform_buffers;
  // The waveform held: 10 samples a microsecond, a pulse of 5 MHz.
  w.wave_rate = 10.0f;
  w.wave_freq = 5.0f;
  select_segment_1(s, false);
  select_segment_2(s, false);
  const std::vector<float> y1(w.seg1_y.begin() + 1, w.seg1_y.begin() + 5);
  const std::vector<float> y2(w.seg2_y.begin() + 1, w.seg2_y.begin() + 5);
  const float x2 = w.seg2_x[1];
  s.current_pattern.pltbeg = 0.1f;
  s.current_pattern.pltend = 2.0f;
  plot_segments(s, false);

  // > four times by 0.5, / makes the step 0.05, . once more, < once: 2.0 + 0.05 - 0.05.
  EXPECT_FLOAT_EQ(w.total_shift, 2.0f);
  EXPECT_FLOAT_EQ(w.hshift_step, 0.05f);
  EXPECT_NEAR(w.seg2_x[1], x2 + 2.0f, 1e-5f);
  for (int k = 1; k <= 4; ++k) {
    // + twice (1.05 squared), U by 0.02, ; makes the step 0.002, d takes it off again.
    EXPECT_FLOAT_EQ(w.seg2_y[k], y2[k - 1] * 1.05f * 1.05f + 0.02f - 0.002f) << k;
    EXPECT_FLOAT_EQ(w.seg1_y[k], y1[k - 1] * 1.05f) << k;
  }
  EXPECT_FLOAT_EQ(w.vshift_step, 0.002f);
  // The plotted range is given back.
  EXPECT_FLOAT_EQ(s.current_pattern.pltbeg, 0.1f);
  EXPECT_FLOAT_EQ(s.current_pattern.pltend, 2.0f);

  const PlotDevice* dev = t.plot.device(s.current_pattern.main_device);
  const PlotPage& last = dev->page();
  // After L the shift keys leave the range: x from 0.9 to segment 2's end before the <.
  const PlotCall* env = last.first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  EXPECT_FLOAT_EQ(env->num[0], 0.9f);
  EXPECT_EQ(last.first(PlotCallKind::lab)->text, "Over Lapping Waveform Segments");
  // The travel time: the total shift along the time axis, in microseconds.
  EXPECT_EQ(last.first(PlotCallKind::mtxt)->text,
            " Freq(MHz):   5.   Travel time(usec)     2.0000000");
  // S took the y range of the waveform between 0.9 and segment 2's end.
  EXPECT_FLOAT_EQ(s.current_pattern.ymin, -3.0f);
  EXPECT_FLOAT_EQ(s.current_pattern.ymax, 3.0f);
  EXPECT_TRUE(has_line(t, " Total shift:      2.0000000    20.0000000     0.0000020"))
      << t.transcript();
}

// Equal limits (a one-point segment on a one-point plotted range, L and R at one time, a flat
// waveform) are widened by 1 either side: the last frame drawn is the plot's own.
// The automatic range of the overlay holds both segments wherever segment 2 is moved: before
// segment 1 as well as after it.
TEST(Segments, AutomaticRangeHoldsBothSegments) {
  TestSession t(
      "key 1.2 0 A\nkey 1.5 0 A\nkey 1.6 0 A\n"  // segment 1: 1.2..1.5, segment 2 from 1.6
      "key 0 0 <\nkey 0 0 <\nkey 0 0 <\n"        // segment 2 to 0.1..0.4
      "key 0 0 q\n");
  Session& s = t.s;
  s.info_level.level = 3;
  load_wave(s, t.plot, 20);
  select_segment_1(s, false);
  select_segment_2(s, false);
  plot_segments(s, false);
  const PlotDevice* dev = t.plot.device(s.current_pattern.main_device);
  ASSERT_NE(dev, nullptr);
  const PlotCall* env = dev->page().first(PlotCallKind::env);
  ASSERT_NE(env, nullptr);
  EXPECT_NEAR(env->num[0], 0.1f, 1e-5f);
  EXPECT_NEAR(env->num[1], 1.5f, 1e-5f);
  EXPECT_EQ(dev->page().count(PlotCallKind::line), 2);
}

TEST(Segments, EqualLimitsGetAFrame) {
  struct Case {
    const char* what;
    std::string script;
    bool overlay;  // plot_segments after the selection, else the selection's own plot
    float ymin, ymax;
    std::vector<float> env;
  };
  const Case cases[] = {
      {"one point on a one-point range", "key 0.3 0 A\nkey 0.3 0 A\n", false, -3.0f, 3.0f,
       {-0.7f, 1.3f, -3.0f, 3.0f, 0.0f, 1.0f}},
      {"a flat waveform", "key 0.2 0 A\nkey 0.5 0 A\n", false, 0.0f, 0.0f,
       {0.2f, 0.5f, -1.0f, 1.0f, 0.0f, 1.0f}},
      {"L and R at one time", "key 0.2 0 A\nkey 0.5 0 A\nkey 0.8 0 L\nkey 0.8 0 R\nkey 0 0 Q\n",
       true, -3.0f, 3.0f, {-0.2f, 1.8f, -3.0f, 3.0f, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession t(c.script);
    Session& s = t.s;
    s.info_level.level = 3;
    load_wave(s, t.plot, 20);
    s.current_pattern.pltbeg = s.current_pattern.pltend = 0.3f;
    s.current_pattern.ymin = c.ymin;
    s.current_pattern.ymax = c.ymax;
    select_segment_1(s, false);  // ends with the plot of the segment
    if (c.overlay) plot_segments(s, false);
    const PlotPage& page = t.plot.device(s.current_pattern.main_device)->page();
    const PlotCall* env = page.first(PlotCallKind::env);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->num.size(), c.env.size());
    for (std::size_t i = 0; i < c.env.size(); ++i) EXPECT_FLOAT_EQ(env->num[i], c.env[i]) << i;
    // Not the page of the waveform drawn before the clicks.
    for (const PlotCall* line : page.all(PlotCallKind::line)) EXPECT_LT(line->x.size(), 20u);
  }
}

TEST(Segments, TotalShiftLine) {
  TestSession t("key 0 0 Q\n");
  Session& s = t.s;
  load_wave(s, t.plot, 20);
  WaveformBuffers& w = s.waveform_buffers;
  w.total_shift = -12.5f;
  w.wave_rate = 500.0f;  // samples a microsecond of the waveform held
  plot_segments(s, false);
  EXPECT_TRUE(has_line(t, " Total shift:    -12.5000000 -6250.0000000    -0.0000125"))
      << t.transcript();
}

// A first waveform whose header gives no Htime or Hpoints lies on the kept rate of 500 samples
// per microsecond: its shift is the travel time (no 0/0), and its total in seconds is the shift
// times 1e-6. The step grown by * stays a number however often it is pressed.
TEST(Segments, TravelTimeWithoutHeaderTimes) {
  ScratchDir dir;
  const fs::path file = dir.path() / "w.udat";
  std::string text = "Freq: 5\n";
  for (int i = 1; i <= 2000; ++i) text += "0.1 " + std::to_string(i % 7 - 3) + "\n";
  write_file(file, text);
  std::string keys = "key 0.2 0 A\nkey 0.5 0 A\nkey 1.2 0 A\nkey 0 0 >\nkey 0 0 >\n";
  std::string grow;
  for (int i = 0; i < 45; ++i) grow += "key 0 0 *\n";
  TestSession t("choose \"" + file.string() + "\"\n" + keys + "key 0 0 Q\n" + keys + grow +
                "key 0 0 >\nkey 0 0 >\nkey 0 0 Q\n");
  Session& s = t.s;
  s.info_level.level = 3;
  read_on_main_window(t, file);
  WaveformBuffers& w = s.waveform_buffers;
  ASSERT_EQ(w.Htime, 0.0f);
  ASSERT_EQ(w.Hpoints, 0.0f);
  select_segment_1(s, false);
  select_segment_2(s, false);
  plot_segments(s, false);
  const PlotPage& page = t.plot.device(s.current_pattern.main_device)->page();
  EXPECT_EQ(page.first(PlotCallKind::mtxt)->text,
            " Freq(MHz):   5.   Travel time(usec)     1.0000000");
  EXPECT_TRUE(has_line(t, " Total shift:      1.0000000   500.0000000     0.0000010"))
      << t.transcript();

  w.total_shift = 0.0f;
  select_segment_1(s, false);
  select_segment_2(s, false);
  plot_segments(s, false);
  EXPECT_TRUE(std::isfinite(w.hshift_step));
  EXPECT_TRUE(std::isfinite(w.total_shift));
  for (const char* bad : {"nan", "NaN", "inf", "Inf"})
    EXPECT_EQ(t.transcript().find(bad), std::string::npos) << t.transcript();
}

TEST(ScaleShiftDialog, FieldsAsLabelledTheOtherWayRound) {
  TestSession t(
      "dialog set 1363 \"2\"\n"
      "dialog set 1365 \"3\"\n"
      "dialog set 1364 \"x\"\n"
      "dialog ok\n"
      "dialog set 1364 \"0.25\"\n"
      "dialog set 1366 \"0.5\"\n"
      "dialog ok\n");
  Session& s = t.s;
  s.info_level.level = 3;
  get_scale_shift_factors(s, false);
  const WaveformBuffers& w = s.waveform_buffers;
  EXPECT_FLOAT_EQ(w.seg2_scale, 2.0f);  // "Segment1_Scale": the keys + and - on segment 2
  EXPECT_FLOAT_EQ(w.seg1_scale, 3.0f);  // "Segment2_Scale": the keys ] and [ on segment 1
  EXPECT_FLOAT_EQ(w.hshift_step, 0.25f);
  EXPECT_FLOAT_EQ(w.vshift_step, 0.5f);
  EXPECT_EQ(t.transcript(), "[beep] 3000 200\n[dialog] 141 IDD_getuscale | 100\n");

  // OK on the fields as shown keeps the start values; Cancel changes nothing.
  TestSession t2("dialog ok\ndialog set 1363 \"9\"\ndialog cancel\n");
  t2.s.info_level.level = 2;
  get_scale_shift_factors(t2.s, false);
  get_scale_shift_factors(t2.s, false);
  EXPECT_FLOAT_EQ(t2.s.waveform_buffers.seg1_scale, 1.05f);
  EXPECT_FLOAT_EQ(t2.s.waveform_buffers.seg2_scale, 1.05f);
  EXPECT_FLOAT_EQ(t2.s.waveform_buffers.hshift_step, 0.5f);
  EXPECT_FLOAT_EQ(t2.s.waveform_buffers.vshift_step, 0.02f);
  EXPECT_TRUE(has_line(t2, " Scale factor is    1.04999995    ")) << t2.transcript();

  // Digits the fields do not show are kept by an OK on the fields as shown.
  TestSession t3("dialog set 1366 \"0.5\"\ndialog ok\n");
  WaveformBuffers& w3 = t3.s.waveform_buffers;
  w3.seg2_scale = 1.2345678f;
  w3.seg1_scale = 0.9876543f;
  w3.hshift_step = 0.0123456f;
  get_scale_shift_factors(t3.s, false);
  EXPECT_EQ(w3.seg2_scale, 1.2345678f);
  EXPECT_EQ(w3.seg1_scale, 0.9876543f);
  EXPECT_EQ(w3.hshift_step, 0.0123456f);
  EXPECT_EQ(w3.vshift_step, 0.5f);
}

TEST(ShiftDialog, StepInMicrosecondsOrSamples) {
  struct Case {
    const char* script;
    float shift;  // hshift_step afterwards (`before` before, utthsize 50)
    std::string transcript;
    float before = 0.5f;
  };
  const Case cases[] = {
      {"dialog set 1364 \"0.25\"\ndialog ok\n", 0.25f,
       "[dialog] 142 IDD_getushift | 100\n Shift is   0.250000000    \n"},
      // Above 10: samples, 25 / 50 per microsecond.
      {"dialog set 1364 \"25\"\ndialog ok\n", 0.5f,
       "[dialog] 142 IDD_getushift | 100\n Shift is   0.500000000    \n"},
      {"dialog set 1364 \"x\"\ndialog ok\ndialog set 1364 \"0.125\"\ndialog ok\n", 0.125f,
       "[beep] 3000 200\n[dialog] 142 IDD_getushift | 100\n Shift is   0.125000000    \n"},
      {"dialog set 1364 \"25\"\ndialog cancel\n", 0.5f,
       "[dialog] 142 IDD_getushift | 200\n Shift is   0.500000000    \n"},
      // A step as shown is kept whole, and one above 10 is not taken as samples again.
      {"dialog ok\n", 0.0123456f,
       "[dialog] 142 IDD_getushift | 100\n Shift is    1.23455999E-02\n", 0.0123456f},
      {"dialog ok\n", 25.0f, "[dialog] 142 IDD_getushift | 100\n Shift is    25.0000000    \n",
       25.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TestSession t(c.script);
    Session& s = t.s;
    s.info_level.level = 2;
    s.waveform_buffers.utthsize = 50.0f;
    s.waveform_buffers.hshift_step = c.before;
    get_waveform_shift(s);
    EXPECT_FLOAT_EQ(s.waveform_buffers.hshift_step, c.shift);
    EXPECT_EQ(t.transcript(), c.transcript);
  }
}

}  // namespace
}  // namespace varesko
