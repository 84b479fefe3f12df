#include "platform/plot_text.h"

#include <gtest/gtest.h>

namespace varesko {
namespace {

struct FilterCase {
  const char* input;
  const char* expected;
};

TEST(PlotTextFilter, TableOfCases) {
  const FilterCase cases[] = {
      {"Channel Number", "Channel Number"},
      {"", ""},
      // giza's markup characters are escaped
      {"P3.3-GPa_T1950C", "P3.3-GPa\\_T1950C"},
      {"1-3cos**2(chi) x^2", "1-3cos**2(chi) x\\^2"},
      {"{hkl}", "\\{hkl\\}"},
      // PGPLOT escapes pass unchanged
      {"d (\\A)", "d (\\A)"},
      {"x\\u2\\d y", "x\\u2\\d y"},
      {"\\gl = 0.4", "\\gl = 0.4"},
      {"T (\\(0718)C)", "T (\\(0718)C)"},
      {"\\fiitalic\\fn", "\\fiitalic\\fn"},
      {"a\\\\b", "a\\\\b"},
      {"already \\_ escaped", "already \\_ escaped"},
      // a lone backslash at the end shows as a backslash
      {"ends in \\", "ends in \\\\"},
      // UTF-8 and Latin-1 alike
      {"d (\xC3\x85)", "d (\\A)"},
      {"d (\xC5)", "d (\\A)"},
      {"\xE2\x84\xAB", "\\A"},
      {"\xCE\xBB = 0.4", "\\gl = 0.4"},
      {"\xCE\xA9\xCF\x89\xCF\x82", "\\gW\\gw\\gs"},
      {"2\xCE\xB8", "2\\gh"},
      {"25 \xC2\xB0"
       "C",
       "25 \\(0718)C"},
      {"25 \xB0"
       "C",
       "25 \\(0718)C"},
      {"1\xC2\xB5m", "1\\gmm"},
      {"\xC2\xB1"
       "1",
       "\\(2233)1"},
      {"3\xC3\x97"
       "4",
       "3\\x4"},
      // anything else becomes one "?" per character
      {"M\xC3\xBCller", "M?ller"},
      {"M\xFCller", "M?ller"},
      {"\xE2\x82\xAC 5", "? 5"},
      {"\xF0\x9F\x98\x80!", "?!"},
      {"bad \xC3 end", "bad ? end"},
      {"\x80\x81", "??"},
      // control characters are dropped; a backslash before one shows as a backslash
      {"tab\there\r\n", "tabhere"},
      {"a\\\tb", "a\\\\b"},
      {"del\x7F", "del"},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(filter_plot_text(c.input), c.expected) << "input: " << c.input;
  }
}

// A text drawn as it stands passes the filter with every backslash a backslash: no PGPLOT escape
// is taken from it, and giza's markup characters are escaped as ever.
TEST(PlotTextFilter, LiteralTextKeepsItsBackslashes) {
  const FilterCase cases[] = {
      {"C:\\data\\fe\\run_001.chi", "C:\\\\data\\\\fe\\\\run\\_001.chi"},
      {"x\\u2\\d", "x\\\\u2\\\\d"},
      {"ends in \\", "ends in \\\\"},
      {"\\\\", "\\\\\\\\"},
      {"plain", "plain"},
  };
  for (const FilterCase& c : cases)
    EXPECT_EQ(filter_plot_text(plot_literal(c.input)), c.expected) << "input: " << c.input;
}

TEST(PlotTextFilter, KeepsEmbeddedNulOut) {
  const std::string with_nul("ab\0cd", 5);
  EXPECT_EQ(filter_plot_text(with_nul), "abcd");
}

TEST(PlotTextFilter, OutputIsPrintableAscii) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (char c : filter_plot_text(all)) {
    EXPECT_GE(c, 32);
    EXPECT_LT(c, 127);
  }
}

// Lines of the text windows: printable characters stay (UTF-8 as it is, a stray byte as its
// Latin-1 character), tabs become blanks and every other control character a "?".
TEST(WindowTextFilter, OnlyPrintableCharactersReachTheWindow) {
  const struct {
    std::string input;
    const char* expected;
  } cases[] = {
      {"Using: gold.jcpds", "Using: gold.jcpds"},
      {std::string("Au\0Cu", 5), "Au?Cu"},
      {"esc\x1b[2J", "esc?[2J"},
      {"a\tb\rc\x7f", "a b?c?"},
      {"caf\xC3\xA9 \xE2\x84\xAB", "caf\xC3\xA9 \xE2\x84\xAB"},
      {"caf\xE9", "caf\xC3\xA9"},           // Latin-1
      {"c1 \x85 \xC2\x85", "c1 ? ?"},       // C1 controls, stray and as UTF-8
      {"cut \xE2\x84", "cut \xC3\xA2?"},  // a sequence cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter_window_text(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace varesko
