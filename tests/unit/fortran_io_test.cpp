#include "platform/fortran_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Expected texts of the output tables were produced by gfortran from the same values.

namespace varesko {
namespace {

struct OutCase {
  double v;  // a float value is given as double(...f): the float's own value
  int w, d;
  const char* want;
};

TEST(RecOutput, FixedPoint) {
  const OutCase cases[] = {
      {double(3.14159265f), 10, 5, "   3.14159"},
      {1234.0, 5, 0, "1234."},                  // d = 0 still writes the point
      {0.5, 4, 3, ".500"},                      // fits only without the leading zero
      {0.5, 5, 3, "0.500"},
      {0.5, 3, 2, ".50"},
      {0.125, 4, 2, "0.12"},                    // exact ties round to even
      {0.375, 4, 2, "0.38"},
      {2.5, 3, 0, " 2."},
      {3.5, 3, 0, " 4."},
      {0.4, 2, 0, "0."},                        // with d = 0 the zero is not optional
      {0.4, 1, 0, "*"},
      {-0.0, 5, 2, "-0.00"},                    // negative zero keeps its sign
      {double(-0.001f), 5, 2, "-0.00"},         // so does a value rounding to zero
      {double(-0.04f), 3, 1, "-.0"},
      {double(-0.04f), 2, 1, "**"},
      {-0.4, 2, 0, "**"},
      {0.0, 4, 3, ".000"},
      {-0.0, 4, 3, "****"},
      {double(123456.7f), 10, 5, "**********"}, // too wide: asterisks
      {double(-99.95f), 6, 1, " -99.9"},        // the float is -99.9499969...
      {double(-999.95f), 6, 1, "******"},
      {double(1.0e-5f), 12, 4, "      0.0000"},
      {double(9.9996f), 6, 3, "10.000"},
      {double(9.9996f), 5, 3, "*****"},
      {0.1, 30, 20, "        0.10000000000000000555"},
      {double(std::numeric_limits<float>::max()), 40, 3,
       "****************************************"},
      {double(0.075f), 9, 5, "  0.07500"},
      {double(6.5f), 10, 6, "  6.500000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rec().F(c.v, c.w, c.d).str(), c.want) << c.v << " F" << c.w << "." << c.d;
  }
}

TEST(RecOutput, FixedPointOfManyValuesHasTheDigitsOfTheExactValue) {
  // Floats (whose digits come from one exact product) and doubles (which mostly take the
  // general path), against the C library's rounding of the exact binary value, ties to even.
  std::uint64_t state = 88172645463325252ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<double> values = {0.0, 0.005, 0.0125, 1.0e-31, 1.0e-29, 999999999.0, 1.0e9};
  for (int k = 0; k < 200000; ++k) {
    const auto bits = static_cast<std::uint32_t>(next());
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    // Mostly values of the size the program writes, some of any size.
    if (k % 4 != 0) f = static_cast<float>(static_cast<double>(bits) / 4294967296.0 * 2.0e4 - 1.0e4);
    if (std::isfinite(f)) values.push_back(f);
    values.push_back(static_cast<double>(next() >> 11) / 9007199254740992.0 * 1000.0);
    values.push_back((static_cast<double>(next() % 2000000) + 0.5) / 1000.0);  // ties at d = 3
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = i % 2 == 0 ? values[i] : -values[i];
    const int d = static_cast<int>(i % 5);
    char want[600];
    std::snprintf(want, sizeof want, "%*.*f", 400, d, v);
    std::string field = want;
    if (d == 0) field += ".";
    field = field.substr(field.size() - 60);
    std::string appended;
    append_f(appended, v, 60, d);
    ASSERT_EQ(Rec().F(v, 60, d).str(), field) << std::hexfloat << v << " d " << d;
    ASSERT_EQ(appended, field);
    // The same digits in narrow fields: without the leading zero when only that fits, else
    // asterisks.
    std::string text = field.substr(field.find_first_not_of(' '));
    for (const int w : {8, 5}) {
      std::string want_w = text;
      const std::size_t zero = want_w[0] == '-' ? 1 : 0;
      if (static_cast<int>(want_w.size()) > w && d > 0 && want_w.compare(zero, 2, "0.") == 0)
        want_w.erase(zero, 1);
      want_w = static_cast<int>(want_w.size()) > w
                   ? std::string(static_cast<std::size_t>(w), '*')
                   : std::string(static_cast<std::size_t>(w) - want_w.size(), ' ') + want_w;
      ASSERT_EQ(Rec().F(v, w, d).str(), want_w) << std::hexfloat << v << " F" << w << "." << d;
    }
  }
}

TEST(RecOutput, Exponent) {
  const OutCase cases[] = {
      {double(3.14159265f), 15, 8, " 0.31415927E+01"},
      {-3.14159265, 15, 8, "-0.31415927E+01"},
      {0.0, 12, 5, " 0.00000E+00"},
      {-0.0, 12, 5, "-0.00000E+00"},
      {double(1.0e-30f), 12, 5, " 0.10000E-29"},
      {double(1.0e38f), 12, 5, " 0.10000E+39"},
      {double(0.999999999f), 12, 5, " 0.10000E+01"},
      {double(9.999996f), 12, 5, " 0.10000E+02"},  // rounding carries into the exponent
      {0.125, 12, 5, " 0.12500E+00"},
      {0.25, 10, 1, "   0.2E+00"},                 // tie to even
      {double(0.35f), 10, 1, "   0.3E+00"},
      {1.0e100, 13, 5, "  0.10000+101"},           // three-digit exponents drop the E
      {1.0e-100, 13, 5, "  0.10000E-99"},
      {1.0e-300, 13, 5, "  0.10000-299"},
      {1.5e-310, 12, 4, "  0.1500-309"},
      {double(1.0e-44f), 12, 4, "  0.9809E-44"},
      {1.0, 9, 5, "*********"},
      {1.0, 10, 5, ".10000E+01"},                  // leading zero dropped to fit
      {-1.0, 11, 5, "-.10000E+01"},
      {1.0, 11, 5, "0.10000E+01"},
      {1.0e150, 8, 3, ".100+151"},
      {-0.0, 6, 1, "******"},
      {1.1, 24, 17, " 0.11000000000000001E+01"},
      {double(0.1f), 24, 17, " 0.10000000149011612E+00"},  // a float shows its own value
      {1.0, 8, 0, "********"},                               // E with no digits: refused
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rec().E(c.v, c.w, c.d).str(), c.want) << c.v << " E" << c.w << "." << c.d;
  }
}

TEST(RecOutput, NonFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Rec().F(inf, 10, 2).str(), "  Infinity");
  EXPECT_EQ(Rec().F(-inf, 10, 2).str(), " -Infinity");
  EXPECT_EQ(Rec().E(-inf, 6, 2).str(), "  -Inf");
  EXPECT_EQ(Rec().F(std::nan(""), 6, 2).str(), "   NaN");
  EXPECT_EQ(Rec().F(inf, 2, 0).str(), "**");
}

TEST(RecOutput, IntegersTextsBlanksAndLines) {
  struct ICase {
    long long v;
    int w;
    const char* want;
  };
  const ICase ints[] = {{12345, 4, "****"}, {-123, 4, "-123"}, {-1234, 4, "****"},
                        {0, 1, "0"},        {7, 6, "     7"}, {-2147483648LL, 11, "-2147483648"}};
  for (const auto& c : ints) EXPECT_EQ(Rec().I(c.v, c.w).str(), c.want) << c.v;

  EXPECT_EQ(Rec().A("abcdef", 3).str(), "abc");    // leftmost w characters
  EXPECT_EQ(Rec().A("abc", 8).str(), "     abc");  // right-aligned
  EXPECT_EQ(Rec().A("abc", 0).str(), "");

  const Rec r = Rec().X(1).A("Data points:").I(2048, 6).I(1, 6).slash().F(1.5, 5, 1).X(2).I(7, 3);
  EXPECT_EQ(r.lines(), (std::vector<std::string>{" Data points:  2048     1", "  1.5    7"}));
  EXPECT_EQ(r.str(), " Data points:  2048     1\n  1.5    7");
  EXPECT_EQ(Rec().slash().lines(), (std::vector<std::string>{"", ""}));
}

TEST(FreeLine, MatchesTheRunTimeLayout) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {free_line("abc", 5, 0.5f), " abc           5  0.500000000    "},
      {free_line("Peak shift is: ", 0.1f), " Peak shift is:   0.100000001    "},
      {free_line(5), "           5"},
      {free_line(-5, 123456789), "          -5   123456789"},
      {free_line(0.0f, -0.0f, 1.0f, -1.0f),
       "   0.00000000      -0.00000000       1.00000000      -1.00000000    "},
      {free_line(1.0e10f, 1.0e-10f, 123456.7f, 0.01f),
       "   1.00000000E+10   1.00000001E-10   123456.703       9.99999978E-03"},
      {free_line(1234567.0f, 12345678.0f, 1.0e9f),
       "   1234567.00       12345678.0       1.00000000E+09"},
      {free_line(99999999.0f, 0.099999999f), "   100000000.      0.100000001    "},
      {free_line(1.0, 0.1, 1.0e-5, 1.0e20, -2.5),
       "   1.0000000000000000       0.10000000000000001        1.0000000000000001E-005"
       "   1.0000000000000000E+020  -2.5000000000000000     "},
      {free_line(1.0e15, 1.0e16, 0.0999), "   1000000000000000.0        10000000000000000."
                                          "        9.9900000000000003E-002"},
      {free_line("a", "b", 1, 2, "c"), " ab           1           2 c"},
      {free_line("Closing unit ", 31, 4), " Closing unit           31           4"},
      {free_line("x", 0.1f, "y"), " x  0.100000001     y"},
      {free_line(3.4028235e38f, 1.17549435e-38f), "   3.40282347E+38   1.17549435E-38"},
      {free_line("text"), " text"},
      {free_line(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// ---------------------------------------------------------------------------------------------
// Fixed columns

TEST(FieldsInput, RealFields) {
  struct Case {
    const char* rec;
    int w, d;
    int status;
    float want;
  };
  const Case cases[] = {
      {"  1 2     ", 10, 5, 0, 0.00012f},   // blanks inside are ignored, 2 implied decimals
      {"12345     ", 10, 5, 0, 0.12345f},   // no point: d implied decimals
      {"1e3       ", 10, 5, 0, 0.01f},      // also with an exponent
      {"1.5+2     ", 10, 5, 0, 150.0f},     // exponent with its sign alone
      {"1.5-2     ", 10, 5, 0, 0.015f},
      {"1d2       ", 10, 5, 0, 0.001f},
      {"-.5D+1    ", 10, 5, 0, -5.0f},
      {"1 . 5     ", 10, 5, 0, 1.5f},
      {"12.       ", 10, 5, 0, 12.0f},
      {"          ", 10, 5, 0, 0.0f},       // an empty field reads 0
      {"  -       ", 10, 5, 0, 0.0f},
      {"1234      ", 10, 0, 0, 1234.0f},
      {"1e-50     ", 10, 0, 0, 0.0f},       // underflow reads 0
      {"  1.5E    ", 10, 5, 1, -7.0f},      // exponent without digits
      {"1.5e+     ", 10, 5, 1, -7.0f},
      {"  E5      ", 10, 5, 1, -7.0f},
      {"1.2.3     ", 10, 5, 1, -7.0f},
      {"abc       ", 10, 5, 1, -7.0f},
      {"1,5       ", 10, 5, 1, -7.0f},
      {"9e39      ", 10, 0, 1, -7.0f},      // too large for a float
      {"nan       ", 10, 0, 1, -7.0f},
      {"inf       ", 10, 0, 1, -7.0f},
  };
  for (const auto& c : cases) {
    float x = -7.0f;
    EXPECT_EQ(Fields(c.rec).F(c.w, c.d, x).status(), c.status) << c.rec;
    EXPECT_EQ(x, c.want) << c.rec;
  }
  float neg = 1.0f;
  Fields("    -0").F(6, 0, neg);
  EXPECT_TRUE(std::signbit(neg));
  double d = 0;
  EXPECT_EQ(Fields("3.14159265358979").E(16, 8, d).status(), 0);
  EXPECT_EQ(d, 3.14159265358979);
}

TEST(FieldsInput, IntegerFields) {
  struct Case {
    const char* rec;
    int status;
    int want;
  };
  const Case cases[] = {
      {" - 5 ", 0, -5}, {"     ", 0, 0},   {"+0012", 0, 12},  {"1.5  ", 1, -7},
      {"1e2  ", 1, -7}, {"  -  ", 1, -7},  {"x    ", 1, -7},
  };
  for (const auto& c : cases) {
    int v = -7;
    EXPECT_EQ(Fields(c.rec).I(5, v).status(), c.status) << c.rec;
    EXPECT_EQ(v, c.want) << c.rec;
  }
  int big = -7;
  EXPECT_EQ(Fields("2147483648").I(10, big).status(), iostat::bad_value);
  EXPECT_EQ(Fields("-2147483648").I(11, big).status(), 0);
  EXPECT_EQ(big, std::numeric_limits<int>::min());
}

// Strict fields hold one number each: blanks may only stand around it.
TEST(FieldsInput, StrictFieldsHoldOneNumber) {
  struct Case {
    const char* rec;
    int status;
    float x, y;
  };
  const Case cases[] = {
      {"  10.5      -3", 0, 10.5f, -3.0f},
      {"10 20", 1, -7.0f, -7.0f},           // not 1020: two numbers in one field
      {"  1 . 5       1", 1, -7.0f, -7.0f},
      {"      12.5", 1, 12.5f, -7.0f},      // the second field past the end: blank
      {"          77", 1, -7.0f, -7.0f},    // the first field blank
  };
  for (const auto& c : cases) {
    float x = -7.0f, y = -7.0f;
    EXPECT_EQ(Fields(c.rec).strict().F(10, 0, x).F(4, 0, y).status(), c.status) << c.rec;
    EXPECT_EQ(x, c.x) << c.rec;
    EXPECT_EQ(y, c.y) << c.rec;
  }
  int i = -7;
  EXPECT_EQ(Fields("1 2").strict().I(5, i).status(), iostat::bad_value);
  EXPECT_EQ(Fields("   12").strict().I(5, i).status(), 0);
  EXPECT_EQ(i, 12);
  // Only the numeric fields after strict() are checked.
  EXPECT_EQ(Fields("1 2  3").I(3, i).strict().I(3, i).status(), 0);
  EXPECT_EQ(i, 3);
}

TEST(FieldsInput, ColumnsTextsAndShortRecords) {
  // Two channels in columns 1-5 and 6-10; the second is past the end of the record.
  int first = -1, last = -1;
  EXPECT_EQ(Fields("   12").I(5, first).I(5, last).status(), 0);
  EXPECT_EQ(first, 12);
  EXPECT_EQ(last, 0);

  // One skipped character, then 30 characters of a name (blank-padded past the end).
  std::string name;
  EXPECT_EQ(Fields(" Fe-scan").X(1).A(30, name).status(), 0);
  EXPECT_EQ(name, "Fe-scan" + std::string(23, ' '));

  // Columns 25 to 33 of a header line.
  float tth = 0;
  EXPECT_EQ(Fields("Two theta (degrees)    :  6.5000  ").X(24).F(9, 0, tth).status(), 0);
  EXPECT_EQ(tth, 6.5f);

  // After an error the later items are skipped and keep their values.
  int a = -1, b = -1;
  EXPECT_EQ(Fields("  1.5    7").I(5, a).I(5, b).status(), iostat::bad_value);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);

  // A reader made from a failed read reports that read's status and reads nothing.
  int c = -1;
  EXPECT_EQ(Fields("   12", iostat::end).I(5, c).status(), iostat::end);
  EXPECT_EQ(c, -1);
}

// ---------------------------------------------------------------------------------------------
// List-directed input

TEST(FreeInput, RealThenInteger) {
  struct Case {
    const char* rec;
    int status;
    float x;
    int i;
  };
  const Case cases[] = {
      {"0.5E0 7", 0, 0.5f, 7},
      {"0,5", 0, 0.0f, 5},             // the comma ends the first number
      {"  12  ,  13  ", 0, 12.0f, 13},  // blanks around a comma make one separator
      {"1d2,3", 0, 100.0f, 3},
      {"1.5+2 7", 0, 150.0f, 7},
      {".5 -3", 0, 0.5f, -3},
      {"1e-50 2", 0, 0.0f, 2},
      {",4", 0, -7.0f, 4},             // a null value leaves the variable unchanged
      {"1,,2", 0, 1.0f, -7},
      {"5/", 0, 5.0f, -7},             // "/" ends the list
      {"1.5", -1, 1.5f, -7},           // too few values: end, the rest unchanged
      {"  ", -1, -7.0f, -7},
      {"7,", -1, 7.0f, -7},
      {"abc", 1, -7.0f, -7},
      {"5 abc", 1, 5.0f, -7},
      {"5 1.5", 1, 5.0f, -7},          // an integer rejects 1.5
      {"5. 7.", 1, 5.0f, -7},
      {"1e50 7", 1, -7.0f, -7},        // too large for a float
      {"inf 3", 1, -7.0f, -7},
      {"3*2", 1, -7.0f, -7},           // no repeat counts
      {"1.5e 1", 1, -7.0f, -7},
      {"+ 1", 1, -7.0f, -7},
      {". 1", 1, -7.0f, -7},
      {"5;6", 1, -7.0f, -7},
      {"\t2\t3", 0, 2.0f, 3},          // tabs separate like blanks
  };
  for (const auto& c : cases) {
    float x = -7.0f;
    int i = -7;
    EXPECT_EQ(read_free(c.rec, x, i), c.status) << c.rec;
    EXPECT_EQ(x, c.x) << c.rec;
    EXPECT_EQ(i, c.i) << c.rec;
  }
}

TEST(FreeInput, IntegersDoublesAndTexts) {
  int i = 0;
  EXPECT_EQ(read_free("2147483647", i), 0);
  EXPECT_EQ(i, 2147483647);
  EXPECT_EQ(read_free("2147483648", i), iostat::bad_value);
  EXPECT_EQ(read_free("0x10", i), iostat::bad_value);

  double d = 0;
  EXPECT_EQ(read_free("0.1", d), 0);
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(read_free("1.0000000000000002", d), 0);
  EXPECT_EQ(d, 1.0000000000000002);

  std::string s1, s2, s3;
  EXPECT_EQ(read_free("'it''s here', \"two, three\" plain/", s1, s2, s3), 0);
  EXPECT_EQ(s1, "it's here");
  EXPECT_EQ(s2, "two, three");
  EXPECT_EQ(s3, "plain");
  EXPECT_EQ(read_free("'open", s1), iostat::bad_value);
  EXPECT_EQ(read_free("'5'", i), iostat::bad_value);  // a quoted text is not a number
}

TEST(FreeInput, ValuesContinueOnTheNextRecord) {
  int a = 0, b = 0, c = 0;
  const FreeTarget t[] = {&a, &b, &c};
  FreeReader r(t);
  EXPECT_EQ(r.feed("1,"), iostat::end);  // the comma before the line end is no null value
  EXPECT_EQ(r.feed(""), iostat::end);
  EXPECT_EQ(r.feed(" 2"), iostat::end);
  EXPECT_EQ(r.feed(",3 4"), iostat::ok);  // the line end and the comma make one separator
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
}

// ---------------------------------------------------------------------------------------------
// Unformatted records

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

TEST(Unformatted, FrameRoundTrip) {
  const std::vector<std::uint8_t> a = bytes_of({1, 2, 3});
  std::vector<std::uint8_t> file = frame_record(a);
  EXPECT_EQ(file, bytes_of({3, 0, 0, 0, 1, 2, 3, 3, 0, 0, 0}));
  const auto empty = frame_record({});
  file.insert(file.end(), empty.begin(), empty.end());

  std::size_t pos = 0;
  std::vector<std::uint8_t> got;
  EXPECT_EQ(unframe_record(file, pos, got), 0);
  EXPECT_EQ(got, a);
  EXPECT_EQ(unframe_record(file, pos, got), 0);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(unframe_record(file, pos, got), iostat::end);
}

TEST(Unformatted, CorruptFramesAreErrorsThatMoveNothing) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  const Case cases[] = {
      {"trailer differs", bytes_of({2, 0, 0, 0, 9, 9, 3, 0, 0, 0})},
      {"length past the end", bytes_of({200, 0, 0, 0, 9, 9, 200, 0, 0, 0})},
      {"huge length", bytes_of({255, 255, 255, 255, 9, 9, 9, 9})},
      {"truncated header", bytes_of({4, 0, 0})},
      {"truncated trailer", bytes_of({1, 0, 0, 0, 7, 1, 0})},
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    std::vector<std::uint8_t> got = {42};
    EXPECT_EQ(unframe_record(c.file, pos, got), iostat::bad_record) << c.what;
    EXPECT_EQ(pos, 0u) << c.what;
    EXPECT_EQ(got, bytes_of({42})) << c.what;
  }
}

TEST(Unformatted, PackAndUnpack) {
  const float f[2] = {1.5f, -2.0f};
  const double dd[1] = {0.1};
  const std::int32_t n[1] = {-3};
  Pack p;
  p.text("Ge", 4).put(std::span<const float>(f)).put(std::span<const double>(dd));
  p.put(std::span<const std::int32_t>(n)).put(std::int32_t{7});
  ASSERT_EQ(p.bytes().size(), 4u + 8 + 8 + 4 + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(p.bytes().begin(), p.bytes().begin() + 8),
            bytes_of({'G', 'e', ' ', ' ', 0x00, 0x00, 0xC0, 0x3F}));  // 1.5f little-endian

  std::string t;
  float g[2] = {};
  double e = 0;
  std::int32_t m = 0, k = 0;
  Unpack u(p.bytes());
  u.text(4, t).get(std::span<float>(g)).get(e).get(m).get(k);
  EXPECT_TRUE(u.ok());
  EXPECT_EQ(t, "Ge  ");
  EXPECT_EQ(g[1], -2.0f);
  EXPECT_EQ(e, 0.1);
  EXPECT_EQ(m, -3);
  EXPECT_EQ(k, 7);

  // A record shorter than its fields: the field that does not fit keeps its value.
  double too_many[4] = {9, 9, 9, 9};
  Unpack v(p.bytes());
  v.text(4, t).get(std::span<double>(too_many));
  EXPECT_FALSE(v.ok());
  EXPECT_EQ(too_many[0], 9.0);
}

}  // namespace
}  // namespace varesko
