// The JCPDS reader and the entry store: the real gold file, the keyword format and the older
// line format with their bad and missing records, slots, the calibration rows a read fills,
// the start-up load, "Display" and "Clear JCPDS Entries", and the reciprocal cell.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/startup_loads.h"
#include "crystallography/jcpds.h"
#include "platform/menu_model.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::ScratchDir;
using test_support::TestSession;

void write(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// Reads one file as the start-up load does (no chooser).
void read_named(TestSession& t, const std::string& name) {
  t.s.jcpds_entry_store.jcpds_file_name = name;
  read_jcpds_file(t.s, 1);
}

const JcpdsReflection& line(const TestSession& t, int slot, int i) {
  return t.s.jcpds_entry_store.entry_lines[static_cast<std::size_t>(slot)][static_cast<std::size_t>(i)];
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The real gold file, or an empty name where the real fixtures are not beside the project.
std::string real_gold_file() {
  const std::string dir = VARESKO_REAL_FIXTURES;
  const std::string file = dir + "/au.jcpds";
  return !dir.empty() && std::filesystem::exists(file) ? file : std::string();
}

// A keyword file with the given lines after the VERSION line.
std::string keyword_file(const std::string& body) { return "VERSION: 4\n" + body; }

TEST(JcpdsReader, RealGoldFile) {
  const std::string gold = real_gold_file();
  if (gold.empty()) GTEST_SKIP() << "no real fixtures";
  TestSession t;
  read_named(t, gold);
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_count, 1);
  EXPECT_EQ(js.active_entry, 1);
  EXPECT_EQ(js.entry_name[1], "Gold (04-0784, Heinz and Jeanloz 1984)");
  EXPECT_EQ(js.comment_label, "Gold (04-0");
  EXPECT_EQ(js.entry_symmetry[1], "CUBIC");
  EXPECT_FLOAT_EQ(js.entry_eos[1][kEosK0], 166.6f);
  EXPECT_FLOAT_EQ(js.entry_eos[1][kEosK0P], 5.5f);
  EXPECT_FLOAT_EQ(js.entry_eos[1][kEosAlphaT], 0.0f);
  // The cubic rule completes the cell, and the volume is calculated (no VOLUME keyword):
  // 4.0786^3 = 67.84742 cubic Angstrom.
  const CellValues want{0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
  EXPECT_EQ(js.entry_cell[1], want);
  EXPECT_EQ(js.entry_cell_as_read[1], want);
  EXPECT_NEAR(js.entry_volume[1], 67.84742f, 2e-3f);
  ASSERT_EQ(js.entry_line_count[1], 13);
  EXPECT_EQ(line(t, 1, 1).d, 2.355f);
  EXPECT_EQ(line(t, 1, 1).intensity, 100.0f);
  EXPECT_EQ(line(t, 1, 1).h, 1);
  EXPECT_EQ(line(t, 1, 13).d, 0.6449f);
  EXPECT_EQ(line(t, 1, 13).h, 6);
  EXPECT_EQ(line(t, 1, 13).k, 2);
  EXPECT_EQ(line(t, 1, 13).l, 0);
  EXPECT_EQ(js.jcpds_hkl_enabled, 1);

  // Reflections 1..10 become calibration rows 3..12 of every detector of the data.
  const auto& cl = t.s.calibration_line_table;
  EXPECT_EQ(cl.line_name[3], "Gold (04-0   1  1  1");
  EXPECT_EQ(cl.line_name[12], "Gold (04-0   3  3  3");
  for (int det = 1; det <= 10; ++det) {
    EXPECT_EQ(cl.line_value[3][static_cast<std::size_t>(det)], 2.355f);
    EXPECT_EQ(cl.line_value[12][static_cast<std::size_t>(det)], 0.7849f);
  }
  EXPECT_EQ(cl.line_value[3][11], 0.0f);  // detector 11 is not in the data
  EXPECT_EQ(cl.line_value[13][1], 0.0f);
  EXPECT_EQ(cl.line_value[1][1], 14.413f);  // the Co57 rows are never written

  const std::vector<std::string> got = lines_of(t.transcript());
  ASSERT_EQ(got.size(), 6u + 13u) << t.transcript();
  EXPECT_EQ(got[0], " Gold (04-0784, Heinz and Jeanloz 1984)                      ");
  EXPECT_EQ(got[1], " Symmetry: CUBIC     ");
  EXPECT_EQ(got[2], " Cell:     4.079    4.079    4.079   90.000   90.000   90.000");
  EXPECT_EQ(got[3], " Volume:    67.847");
  EXPECT_EQ(got[4], "    K0      K0P      DK0DT    DK0PDT   AlphaT      DAlphaDT ");
  EXPECT_EQ(got[5], "  166.600   5.500  0.000000  0.000000 0.000000000 0.000000000");
  EXPECT_EQ(got[6], "   1    1    1    1    2.355    100.0");
  EXPECT_EQ(got[18], "  13    6    2    0    0.645     10.0");
}

TEST(JcpdsReader, EchoOnlyAtManyAndAll) {
  const std::string gold = real_gold_file();
  if (gold.empty()) GTEST_SKIP() << "no real fixtures";
  TestSession t;
  t.s.info_level.level = 3;
  read_named(t, gold);
  EXPECT_EQ(t.transcript(), "");
  EXPECT_EQ(t.s.jcpds_entry_store.entry_line_count[1], 13);
}

// The first line chooses the format; the keyword is compared exactly.
TEST(JcpdsReader, DialectOfTheFirstLine) {
  struct Case {
    const char* first;
    bool keyword;
  } cases[] = {{"VERSION: 4", true}, {"VERSION   :4", true}, {"VERSION 4", false},
               {"version: 4", false}, {" VERSION: 4", false}};
  for (const Case& c : cases) {
    ScratchDir dir;
    TestSession t;
    t.s.info_level.level = 3;
    // Read as a keyword file, the line without a colon is passed over and the third line is a
    // COMMENT; read as a line-format file, the first line is the name, the second the cell
    // line and the third is skipped.
    write("x.jcpds", std::string(c.first) + "\n1 4.0 166 5.5\nCOMMENT: kw\n");
    t.s.jcpds_entry_store.active_entry = 0;
    read_named(t, "x.jcpds");
    EXPECT_EQ(t.s.jcpds_entry_store.entry_name[1], c.keyword ? "kw" : c.first) << c.first;
  }
}

TEST(JcpdsReader, KeywordsInAnyOrderLastOneWins) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  write("x.jcpds", keyword_file("A: 3.0\nSYMMETRY:  TETRAGONAL  \nC: 5.0\nA: 4.0\nK0: 100\n"
                                "UNKNOWN: 7\nno colon here\n:empty key\nVOLUME: 81.5\n"
                                "DIHKL: 2.0 50 1 0 0\nDK0DT: -0.02\nDALPHADT: 1.0E-9\n"));
  read_named(t, "x.jcpds");
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_symmetry[1], "TETRAGONAL");
  EXPECT_EQ(js.entry_cell[1], (CellValues{0, 4.0f, 4.0f, 5.0f, 90, 90, 90}));
  EXPECT_EQ(js.entry_volume[1], 81.5f);  // the file's volume is kept (4*4*5 = 80)
  EXPECT_EQ(js.entry_eos[1][kEosK0], 100.0f);
  EXPECT_EQ(js.entry_eos[1][kEosDK0DT], -0.02f);
  EXPECT_EQ(js.entry_eos[1][kEosDAlphaDT], 1.0e-9f);
  EXPECT_EQ(js.entry_line_count[1], 1);
}

TEST(JcpdsReader, SymmetryRules) {
  struct Case {
    const char* symmetry;
    CellValues cell;
  } cases[] = {
      {"CUBIC", {0, 4, 4, 4, 90, 90, 90}},
      {"TETRAGONAL", {0, 4, 4, 6, 90, 90, 90}},
      {"ORTHORHOMBIC", {0, 4, 5, 6, 90, 90, 90}},
      {"HEXAGONAL", {0, 4, 4, 6, 90, 90, 120}},
      {"MONOCLINIC", {0, 4, 5, 6, 90, 100, 90}},
      {"RHOMBOHEDRAL", {0, 4, 4, 4, 80, 80, 80}},
      {"TRIGONAL", {0, 4, 5, 6, 80, 100, 110}},
      {"hexagonal", {0, 4, 5, 6, 80, 100, 110}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    TestSession t;
    t.s.info_level.level = 3;
    write("x.jcpds", keyword_file(std::string("SYMMETRY: ") + c.symmetry +
                                  "\nA: 4\nB: 5\nC: 6\nALPHA: 80\nBETA: 100\nGAMMA: 110\n"
                                  "DIHKL: 2.0 100 1 1 1\n"));
    read_named(t, "x.jcpds");
    EXPECT_EQ(t.s.jcpds_entry_store.entry_cell[1], c.cell) << c.symmetry;
    EXPECT_EQ(t.s.jcpds_entry_store.entry_cell_as_read[1], c.cell) << c.symmetry;
  }
}

TEST(JcpdsReader, SixtyStoredFortyUsedTheRestIgnored) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  std::string body = "COMMENT: many\n";
  for (int i = 1; i <= 65; ++i) {
    body += "DIHKL: " + std::to_string(5.0 - 0.01 * i) + " 10 " + std::to_string(i) + " 0 0\n";
    if (i == 61) body += "SYMMETRY: CUBIC\nCOMMENT: late\n";
  }
  write("x.jcpds", keyword_file("A: 9\n" + body));
  read_named(t, "x.jcpds");
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_line_count[1], 40);
  EXPECT_EQ(line(t, 1, 60).h, 60);
  EXPECT_EQ(line(t, 1, 59).h, 59);
  EXPECT_EQ(js.entry_name[1], "many");
  EXPECT_EQ(js.entry_symmetry[1], "");
  EXPECT_EQ(js.entry_cell[1][2], 0.0f);  // no symmetry rule from the ignored SYMMETRY line
}

TEST(JcpdsReader, NoReflectionsTakesTheSlotWithoutFixUp) {
  ScratchDir dir;
  TestSession t;
  write("x.jcpds", keyword_file("COMMENT: empty\nSYMMETRY: CUBIC\nA: 4.2\n"));
  t.s.jcpds_entry_store.entry_line_count[1] = 7;  // left by an earlier entry in slot 1
  read_named(t, "x.jcpds");
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_count, 1);
  EXPECT_EQ(js.entry_line_count[1], 0);  // the earlier entry's reflections are gone
  EXPECT_EQ(js.entry_volume[1], 0.0f);
  EXPECT_EQ(js.entry_cell[1][2], 0.0f);
  EXPECT_EQ(js.jcpds_hkl_enabled, 1);
  EXPECT_EQ(t.transcript(), "");  // no fix-up, no echo
}

TEST(JcpdsReader, SixthKeywordFileReplacesSlotFive) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  for (int i = 1; i <= 6; ++i) {
    write("x.jcpds", keyword_file("COMMENT: entry " + std::to_string(i) + "\n"));
    read_named(t, "x.jcpds");
  }
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_count, 5);
  EXPECT_EQ(js.active_entry, 5);
  EXPECT_EQ(js.entry_name[4], "entry 4");
  EXPECT_EQ(js.entry_name[5], "entry 6");
  EXPECT_EQ(t.transcript(), " JCPDS entry 5 (entry 5) is replaced by x.jcpds.\n");
  clear_jcpds_entries(t.s, false);
  EXPECT_EQ(js.entry_count, 0);
  EXPECT_EQ(js.active_entry, 0);
  EXPECT_EQ(js.entry_name[5], "entry 6");  // the data stay; the next read takes slot 1
  read_named(t, "x.jcpds");
  EXPECT_EQ(js.entry_count, 1);
}

// The calibration rows of a file are named after that file's own COMMENT, wherever it stands
// in the file; a file without one names them by h, k, l alone, never by an earlier file's.
TEST(JcpdsReader, EachFileNamesItsLinesAfterItsOwnComment) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  write("a.jcpds", keyword_file("COMMENT: Platinum metal\nDIHKL: 2.2 100 1 1 1\n"));
  write("b.jcpds", keyword_file("DIHKL: 2.0 100 1 1 1\nDIHKL: 1.7 50 2 0 0\nCOMMENT: Gold\n"));
  write("c.jcpds", keyword_file("A: 4.21\nDIHKL: 2.1 100 2 0 0\n"));
  const struct {
    const char* file;
    const char* row3;
    const char* label;
  } cases[] = {
      {"a.jcpds", "Platinum m   1  1  1", "Platinum m"},
      {"b.jcpds", "Gold         1  1  1", "Gold"},
      {"c.jcpds", "             2  0  0", ""},
  };
  for (const auto& c : cases) {
    read_named(t, c.file);
    EXPECT_EQ(t.s.calibration_line_table.line_name[3], c.row3) << c.file;
    EXPECT_EQ(t.s.jcpds_entry_store.comment_label, c.label) << c.file;
  }
  EXPECT_EQ(t.s.calibration_line_table.line_name[4], "");  // b's second row is taken back
}

TEST(JcpdsReader, InvalidCharactersAreBlankedAndReported) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  write("x.jcpds", keyword_file("K0:\t166.6\nCOMMENT: caf\xc3\xa9 \n"));
  read_named(t, "x.jcpds");
  EXPECT_EQ(t.s.jcpds_entry_store.entry_eos[1][kEosK0], 166.6f);
  EXPECT_EQ(t.s.jcpds_entry_store.entry_name[1], "caf");
  EXPECT_EQ(t.transcript(),
            " Invalid character(ASCII code   9) detected in line   2 and removed.\n"
            " Invalid character(ASCII code 195) detected in line   3 and removed.\n"
            " Invalid character(ASCII code 169) detected in line   3 and removed.\n");
}

TEST(JcpdsReader, EmptyNumberIsZeroEmptyReflectionStillCounts) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  t.s.jcpds_entry_store.entry_lines[1][2] = {3, 2, 1, 1.5f, 42.0f};
  write("x.jcpds", keyword_file("K0: 55\nK0:\nDIHKL: 2.0 100 1 1 1\nDIHKL:\nDIHKL: 1.2, 30\n"));
  read_named(t, "x.jcpds");
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_eos[1][kEosK0], 0.0f);
  EXPECT_EQ(js.entry_line_count[1], 3);
  // An empty or short value gives only the values it has, the others 0: nothing of what the
  // slot held before.
  EXPECT_EQ(line(t, 1, 2).d, 0.0f);
  EXPECT_EQ(line(t, 1, 2).h, 0);
  EXPECT_EQ(line(t, 1, 3).d, 1.2f);
  EXPECT_EQ(line(t, 1, 3).intensity, 30.0f);
  EXPECT_EQ(line(t, 1, 3).h, 0);
}

// A file that stops at a value that does not read takes no entry: the entry read before it
// stays active with its reflections and calibration rows, and the user is told.
TEST(JcpdsReader, BadNumberTakesNoEntry) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  write("gold.jcpds", keyword_file("COMMENT: Gold\nSYMMETRY: CUBIC\nA: 4.0786\n"
                                   "DIHKL: 2.355 100 1 1 1\nDIHKL: 2.039 52 2 0 0\n"));
  write("x.jcpds", keyword_file("COMMENT: bad\nDIHKL: 2.0 100 1 1 1\nALPHAT: abc\nA: 4\n"));
  read_named(t, "gold.jcpds");
  const JcpdsEntryStore gold = t.s.jcpds_entry_store;
  const CalibrationLineTable rows = t.s.calibration_line_table;
  read_named(t, "x.jcpds");
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(t.transcript(),
            " Error reading jcpds file. j=  13 ALPHAT  \n"
            " x.jcpds takes no JCPDS entry; the entries are as they were.\n");
  EXPECT_EQ(js.entry_count, 1);
  EXPECT_EQ(js.active_entry, 1);
  EXPECT_EQ(js.entry_name[1], "Gold");
  EXPECT_EQ(js.entry_file[1], "gold.jcpds");
  EXPECT_EQ(js.entry_line_count[1], 2);
  for (std::size_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(js.entry_lines[1][i].d, gold.entry_lines[1][i].d) << i;
    EXPECT_EQ(js.entry_lines[1][i].h, gold.entry_lines[1][i].h) << i;
  }
  EXPECT_EQ(js.entry_cell[1], gold.entry_cell[1]);
  EXPECT_EQ(js.entry_name[2], "");
  EXPECT_EQ(js.jcpds_file_name, "x.jcpds");
  EXPECT_EQ(t.s.calibration_line_table.line_name, rows.line_name);
  EXPECT_EQ(t.s.calibration_line_table.line_value, rows.line_value);
}

TEST(JcpdsReader, MissingAndEmptyFiles) {
  ScratchDir dir;
  TestSession t;
  read_named(t, "none.jcpds");
  write("empty.jcpds", "");
  read_named(t, "empty.jcpds");
  EXPECT_EQ(t.transcript(),
            " Error opening jcpds file.\n"
            " Error reading jcpds file: the file is empty.\n");
  EXPECT_EQ(t.s.jcpds_entry_store.entry_count, 0);
}

TEST(JcpdsReader, LineFormatReplacesTheActiveEntry) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  write("a.jcpds", keyword_file("COMMENT: first\nK0: 1\n"));
  write("b.jcpds", keyword_file("COMMENT: second\nK0: 2\nALPHAT: 3.0E-5\nVOLUME: 70\n"));
  read_named(t, "a.jcpds");
  read_named(t, "b.jcpds");
  write("old.jcpds",
        "Old style copper reference file, longer than thirty characters\n"
        "1, 3.615, 137.0, 5.48\n"
        "this line is skipped\n"
        "2.087 100 1 1 1\n"
        "1.808, 46, 2, 0, 0\n"
        "\n"
        "1.278 20 2 2\n0\n");
  read_named(t, "old.jcpds");
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_count, 2);
  EXPECT_EQ(js.active_entry, 2);
  EXPECT_EQ(js.entry_name[2], "Old style copper reference fil");
  EXPECT_EQ(js.entry_eos[2][kEosK0], 137.0f);
  EXPECT_EQ(js.entry_eos[2][kEosK0P], 5.48f);
  EXPECT_EQ(js.entry_eos[2][kEosAlphaT], 0.0f);  // nothing of the entry it replaces
  EXPECT_EQ(js.entry_volume[2], 0.0f);           // no cell: nothing calculated
  EXPECT_EQ(js.entry_cell[2], CellValues{});        // the cell edge of the file is not kept
  ASSERT_EQ(js.entry_line_count[2], 3);
  EXPECT_EQ(line(t, 2, 2).d, 1.808f);
  EXPECT_EQ(line(t, 2, 2).intensity, 46.0f);
  EXPECT_EQ(line(t, 2, 3).l, 0);  // the record went on into the next line
  EXPECT_EQ(t.s.calibration_line_table.line_value[5][1], 1.278f);
  EXPECT_EQ(js.entry_name[1], "first");
}

TEST(JcpdsReader, LineFormatWithoutAnActiveEntryTakesSlotOne) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  write("old.jcpds", "Copper\n1 3.615 137 5.48\nskip\n2.087 100 1 1 1\n");
  read_named(t, "old.jcpds");
  EXPECT_EQ(t.s.jcpds_entry_store.entry_count, 1);
  EXPECT_EQ(t.s.jcpds_entry_store.active_entry, 1);
  EXPECT_EQ(t.s.jcpds_entry_store.entry_line_count[1], 1);
}

TEST(JcpdsReader, LineFormatBadLinesAndShortFiles) {
  struct Case {
    const char* text;
    const char* transcript;
    int lines;
    int active;  // a line that does not read takes no slot
  } cases[] = {
      // The third reflection line does not read: line 6 of the file.
      {"Cu\n1 3.6 137 5.5\nskip\n2.0 100 1 1 1\n1.8 50 2 0 0\n1.2 x 2 2 0\n1.1 9 3 1 1\n",
       " Error reading JCDPS file at line    6\n"
       " old.jcpds takes no JCPDS entry; the entries are as they were.\n", 0, 0},
      {"Cu\n1 3.6 k 5.5\n", " Error reading JCDPS file at line    2\n"
       " old.jcpds takes no JCPDS entry; the entries are as they were.\n", 0, 0},
      // A file that ends on line 2 or 3 is read without reflections.
      {"Cu\n1 3.6 137 5.5\n", "", 0, 1},
      {"Cu\n1 3.6 137 5.5\nskip\n", "", 0, 1},
      // An intensity with a decimal point is not an integer in this format.
      {"Cu\n1 3.6 137 5.5\nskip\n2.0 100. 1 1 1\n", " Error reading JCDPS file at line    4\n"
       " old.jcpds takes no JCPDS entry; the entries are as they were.\n", 0, 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    TestSession t;
    t.s.info_level.level = 3;
    write("old.jcpds", c.text);
    read_named(t, "old.jcpds");
    EXPECT_EQ(t.transcript(), c.transcript) << c.text;
    EXPECT_EQ(t.s.jcpds_entry_store.entry_line_count[1], c.lines) << c.text;
    EXPECT_EQ(t.s.jcpds_entry_store.active_entry, c.active) << c.text;
  }
}

// A slot read again holds only what its new file gives: no name, reflections or h k l of the
// entry it held before, in either format.
TEST(JcpdsReader, ASlotReadAgainHoldsOnlyItsNewFile) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  JcpdsEntryStore& js = t.s.jcpds_entry_store;
  write("long.jcpds", keyword_file("COMMENT: Long entry\nA: 4\nSYMMETRY: CUBIC\nALPHAT: 3.0E-5\n"
                                   "DIHKL: 2.3 100 1 1 1\nDIHKL: 2.0 50 2 0 0\n"
                                   "DIHKL: 1.4 30 2 2 0\n"));
  for (int i = 1; i <= 5; ++i) read_named(t, "long.jcpds");
  ASSERT_EQ(js.active_entry, 5);

  // Slot 5 again, from a file without COMMENT and with one short DIHKL line.
  write("short.jcpds", keyword_file("A: 3\nSYMMETRY: CUBIC\nDIHKL: 1.5 80\n"));
  read_named(t, "short.jcpds");
  EXPECT_EQ(js.active_entry, 5);
  EXPECT_EQ(js.entry_name[5], "");
  ASSERT_EQ(js.entry_line_count[5], 1);
  EXPECT_EQ(line(t, 5, 1).d, 1.5f);
  EXPECT_EQ(line(t, 5, 1).h, 0);
  EXPECT_EQ(line(t, 5, 1).k, 0);
  EXPECT_EQ(line(t, 5, 1).l, 0);
  EXPECT_EQ(line(t, 5, 2).d, 0.0f);  // the stored lines past the count are empty too
  EXPECT_EQ(line(t, 5, 3).h, 0);
  EXPECT_EQ(js.entry_eos[5][kEosAlphaT], 0.0f);

  // A line-format file replacing the active entry (slot 4).
  js.active_entry = 4;
  write("old.jcpds", "Cu\n1 3.6 137 5.5\nskip\n2.087 100 1 1 1\n");
  read_named(t, "old.jcpds");
  EXPECT_EQ(js.entry_name[4], "Cu");
  EXPECT_EQ(js.entry_line_count[4], 1);
  EXPECT_EQ(line(t, 4, 2).d, 0.0f);
  EXPECT_EQ(js.entry_cell_as_read[4], CellValues{});
  EXPECT_EQ(js.entry_eos[4][kEosAlphaT], 0.0f);
  EXPECT_EQ(js.entry_volume[4], 0.0f);
  EXPECT_EQ(js.entry_name[3], "Long entry");
}

// A shorter second file leaves no line of the first in the calibration rows: the rows the first
// filled are emptied, except a value changed since, which is not the reader's.
TEST(JcpdsReader, ShorterFileTakesBackTheCalibrationRowsOfTheFirst) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  t.s.detector_counts.ndet = 2;
  auto& cl = t.s.calibration_line_table;
  write("long.jcpds", keyword_file("COMMENT: Long\nDIHKL: 2.3 100 1 1 1\nDIHKL: 2.0 50 2 0 0\n"
                                   "DIHKL: 1.4 30 2 2 0\nDIHKL: 1.2 20 3 1 1\n"));
  write("short.jcpds", keyword_file("COMMENT: Short\nDIHKL: 3.1 100 1 0 0\nDIHKL: 2.9 50 1 1 0\n"));
  write("old.jcpds", "Short\n1 3.6 137 5.5\nskip\n3.1 100 1 0 0\n2.9 50 1 1 0\n");
  cl.line_value[7][1] = 3.3f;  // a row no file fills
  cl.line_name[7] = "typed";
  for (const char* second : {"short.jcpds", "old.jcpds"}) {
    SCOPED_TRACE(second);
    read_named(t, "long.jcpds");
    ASSERT_EQ(cl.line_value[6][1], 1.2f);
    cl.line_value[6][1] = 1.25f;  // typed in the set-up
    read_named(t, second);
    for (std::size_t det : {1u, 2u}) {
      EXPECT_EQ(cl.line_value[3][det], 3.1f) << det;
      EXPECT_EQ(cl.line_value[4][det], 2.9f) << det;
      EXPECT_EQ(cl.line_value[5][det], 0.0f) << det;
    }
    EXPECT_EQ(cl.line_name[5], "");
    EXPECT_EQ(cl.line_value[6][1], 1.25f);
    EXPECT_EQ(cl.line_value[6][2], 0.0f);
    EXPECT_EQ(cl.line_name[6], "Long         3  1  1");  // it still names the value kept
    EXPECT_EQ(cl.line_value[7][1], 3.3f);
    EXPECT_EQ(cl.line_name[7], "typed");
    EXPECT_EQ(cl.line_value[1][1], 14.413f);  // the Co57 rows are never the reader's
  }
}

// A file that is no reference file at all (random bytes under a *.jcpds name) is read as a
// line-format file: nothing of it reaches the text window except printable characters, and the
// active entry stays as it was.
TEST(JcpdsReader, RandomBytesLeaveTheActiveEntryAndTheWindowClean) {
  ScratchDir dir;
  TestSession t;
  write("gold.jcpds", keyword_file("COMMENT: Gold\nA: 4.0786\nSYMMETRY: CUBIC\n"
                                   "DIHKL: 2.355 100 1 1 1\n"));
  std::string bytes;
  unsigned state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>((state >> 16) & 0xFF);
  }
  bytes[3] = '\0';
  bytes[5] = '\x1b';
  write("noise.jcpds", bytes);
  load_jcpds_directory(t.s);
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_count, 1);
  EXPECT_EQ(js.entry_name[1], "Gold");
  EXPECT_EQ(js.entry_line_count[1], 1);
  const std::string shown = t.transcript();
  for (const char c : shown) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << static_cast<int>(c);
    EXPECT_NE(c, '\x7f');
  }
  EXPECT_NE(shown.find(" Error reading JCDPS file at line"), std::string::npos) << shown;

  // A control character in the name line of a line-format file that reads is blanked with its
  // message, as in a keyword value.
  TestSession u;
  u.s.info_level.level = 3;
  write("old.jcpds", std::string("Cu") + '\0' + " metal\x1b\n1 3.6 137 5.5\nskip\n2.087 100 1 1 1\n");
  read_named(u, "old.jcpds");
  EXPECT_EQ(u.s.jcpds_entry_store.entry_name[1], "Cu  metal");
  EXPECT_EQ(u.transcript(),
            " Invalid character(ASCII code   0) detected in line   1 and removed.\n"
            " Invalid character(ASCII code  27) detected in line   1 and removed.\n");
}

TEST(JcpdsReader, ReadSetsTheMenuItems) {
  ScratchDir dir;
  TestSession t;
  setup_menus(t.s);
  const MenuItem* plot_lines = t.fe.menus().item(kMenuJcpds, 3);
  ASSERT_NE(plot_lines, nullptr);
  EXPECT_TRUE(plot_lines->grayed);
  t.s.jcpds_entry_store.jcpds_persistent = 1;
  write("x.jcpds", keyword_file("COMMENT: x\n"));
  read_named(t, "x.jcpds");
  for (int item = 3; item <= 6; ++item) {
    EXPECT_TRUE(t.fe.menus().item(kMenuJcpds, item)->choosable()) << item;
  }
  EXPECT_EQ(MenuModel::flags_of(*t.fe.menus().item(kMenuJcpds, 2)), MENU_ENABLED_CHECKED);
}

TEST(JcpdsReader, ChooserCancelReadsNothing) {
  TestSession t("choose cancel\n");
  read_jcpds_file(t.s, 0);
  EXPECT_EQ(t.s.jcpds_entry_store.entry_count, 0);
  EXPECT_EQ(t.transcript(), "[choose] Open | cancel\n No file name specified\n");
}

TEST(JcpdsStartupLoad, ReadsEveryFileInListingOrderAndCountsFailures) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  write("b.jcpds", keyword_file("COMMENT: bee\n"));
  write("A.JCPDS", keyword_file("COMMENT: ay\n"));
  write("c.jcpds", keyword_file("K0: x\n"));
  write("d.txt", keyword_file("COMMENT: not a reference file\n"));
  load_jcpds_directory(t.s);
  EXPECT_EQ(t.transcript(),
            " Using: A.JCPDS\n"
            " Using: b.jcpds\n"
            " Using: c.jcpds\n"
            " Error reading jcpds file. j=   3 K0      \n"
            " " + (dir.path() / "c.jcpds").string() +
                " takes no JCPDS entry; the entries are as they were.\n"
            "\n"
            "  3  .jcpds file(s) found.\n");
  EXPECT_EQ(t.s.jcpds_entry_store.entry_count, 2);
  EXPECT_EQ(t.s.jcpds_entry_store.active_entry, 2);
  EXPECT_EQ(t.s.jcpds_entry_store.entry_name[1], "ay");
  // Kept absolute, so that it names the same file whatever the current folder becomes.
  EXPECT_EQ(t.s.jcpds_entry_store.jcpds_file_name, (dir.path() / "c.jcpds").string());
}

// At start-up every reference file keeps its own entry, in either format: the older format
// does not replace the entry read before it. Past five files, the entry replaced is named.
TEST(JcpdsStartupLoad, EveryFileKeepsItsOwnEntryOrTheReplacedOneIsNamed) {
  ScratchDir dir;
  write("au.jcpds", keyword_file("COMMENT: Gold\nSYMMETRY: CUBIC\nA: 4.0786\nK0: 166.6\n"
                                 "DIHKL: 2.355 100 1 1 1\n"));
  write("fe.jcpds", "Iron bcc\n1 2.8665 166.0 5.3\nskip\n2.0269 100 1 1 0\n1.4332 20 2 0 0\n");
  write("mgo.jcpds", "MgO periclase\n1 4.2112 160.2 4.0\nskip\n2.1056 100 2 0 0\n");
  {
    TestSession t;
    t.s.info_level.level = 3;
    load_jcpds_directory(t.s);
    const JcpdsEntryStore& js = t.s.jcpds_entry_store;
    EXPECT_EQ(js.entry_count, 3);
    EXPECT_EQ(js.active_entry, 3);
    EXPECT_EQ(js.entry_name[1], "Gold");
    EXPECT_EQ(js.entry_eos[1][kEosK0], 166.6f);
    EXPECT_EQ(js.entry_line_count[1], 1);
    EXPECT_EQ(js.entry_name[2], "Iron bcc");
    EXPECT_EQ(js.entry_line_count[2], 2);
    EXPECT_EQ(js.entry_name[3], "MgO periclase");
    EXPECT_EQ(js.entry_file[3], (dir.path() / "mgo.jcpds").string());
    EXPECT_EQ(t.transcript().find("replaced"), std::string::npos) << t.transcript();
  }
  write("ne.jcpds", keyword_file("COMMENT: Neon\n"));
  write("pt.jcpds", "Platinum\n1 3.9231 277 5.08\n");
  write("re.jcpds", keyword_file("COMMENT: Rhenium\n"));
  TestSession t;
  t.s.info_level.level = 3;
  load_jcpds_directory(t.s);
  const JcpdsEntryStore& js = t.s.jcpds_entry_store;
  EXPECT_EQ(js.entry_count, 5);
  EXPECT_EQ(js.entry_name[1], "Gold");
  EXPECT_EQ(js.entry_name[4], "Neon");
  EXPECT_EQ(js.entry_name[5], "Rhenium");
  EXPECT_NE(t.transcript().find(" JCPDS entry 5 (Platinum) is replaced by " +
                                (dir.path() / "re.jcpds").string() + ".\n"),
            std::string::npos)
      << t.transcript();
}

// A line-format file read from the menu replaces the active entry, and says which.
TEST(JcpdsReader, LineFormatNamesTheEntryItReplaces) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 3;
  write("au.jcpds", keyword_file("COMMENT: Gold\n"));
  write("fe.jcpds", "Iron bcc\n1 2.8665 166.0 5.3\n");
  read_named(t, "au.jcpds");
  read_named(t, "fe.jcpds");
  EXPECT_EQ(t.s.jcpds_entry_store.entry_count, 1);
  EXPECT_EQ(t.s.jcpds_entry_store.entry_name[1], "Iron bcc");
  EXPECT_EQ(t.transcript(), " JCPDS entry 1 (Gold) is replaced by fe.jcpds.\n");
}

TEST(JcpdsDisplay, ListsEntriesAndTheirReflections) {
  ScratchDir dir;
  TestSession t;
  t.s.info_level.level = 4;
  write("a.jcpds", keyword_file("COMMENT: one\nSYMMETRY: CUBIC\nA: 4\nDIHKL: 2.0 100 1 1 1\n"
                                "DIHKL: 0.7 20 4 2 2\n"));
  write("b.jcpds", keyword_file("COMMENT: two\n"));
  read_named(t, "a.jcpds");
  read_named(t, "b.jcpds");
  t.s.jcpds_entry_store.active_entry = 1;
  t.s.jcpds_entry_store.plot_active_only = 1;
  t.s.jcpds_entry_store.verbose_listing = 1;
  display_jcpds_entries(t.s, false);
  // Angle-dispersive data: the line whose two-theta does not exist (1.540598 / 1.4 > 1) is
  // left out, the others carry their two-theta, 2 asin(1.540598 / 4) = 45.3060 degrees.
  t.s.detector_calibration.two_theta_code = 101.0f;
  display_jcpds_entries(t.s, false);
  const std::vector<std::string> got = lines_of(t.transcript());
  ASSERT_EQ(got.size(), 9u + 8u) << t.transcript();
  EXPECT_EQ(got[0], "");
  EXPECT_EQ(got[1], " " + std::string("one") + std::string(57, ' '));
  EXPECT_EQ(got[7], "   1    1    1    1    2.000    100.0");
  EXPECT_EQ(got[8], "   2    4    2    2    0.700     20.0");
  EXPECT_EQ(got[16], "   1    1    1    1    2.000    100.0  45.3060");
}

TEST(DirectToReciprocalCell, AgainstTheClosedForm) {
  // A triclinic cell: V = abc sqrt(1 - cos^2 al - cos^2 be - cos^2 ga + 2 cos al cos be cos ga)
  // and a* = bc sin al / V (computed here in double).
  const CellValues cell{0, 5.0f, 6.0f, 7.0f, 80.0f, 95.0f, 105.0f};
  CellValues recip{};
  CellTrig trig;
  float volume = 0.0f;
  direct_to_reciprocal_cell(cell, recip, trig, volume, 0.017453292f);
  const double d2r = M_PI / 180.0;
  const double ca = std::cos(80 * d2r), cb = std::cos(95 * d2r), cg = std::cos(105 * d2r);
  const double v = 5.0 * 6 * 7 * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  EXPECT_NEAR(volume, v, v * 1e-5);
  EXPECT_NEAR(recip[1], 6.0 * 7.0 * std::sin(80 * d2r) / v, 1e-6);
  EXPECT_NEAR(recip[3], 5.0 * 6.0 * std::sin(105 * d2r) / v, 1e-6);
  // cos al* = (cos be cos ga - cos al) / (sin be sin ga)
  const double cas = (cb * cg - ca) / (std::sin(95 * d2r) * std::sin(105 * d2r));
  EXPECT_NEAR(trig.cos_recip[1], cas, 1e-5);
  EXPECT_NEAR(recip[4], std::acos(cas) / d2r, 1e-3);

  // A flat cell has no reciprocal.
  direct_to_reciprocal_cell(CellValues{0, 1, 1, 1, 0, 0, 0}, recip, trig, volume, 0.017453292f);
  EXPECT_EQ(volume, 0.0f);
  EXPECT_EQ(recip, CellValues{});
}

}  // namespace
}  // namespace varesko
