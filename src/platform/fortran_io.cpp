#include "platform/fortran_io.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace varesko {

namespace {

// ---------------------------------------------------------------------------------------------
// Output helpers.

constexpr std::uint64_t kPowersOfTen[] = {1ULL,
                                          10ULL,
                                          100ULL,
                                          1000ULL,
                                          10000ULL,
                                          100000ULL,
                                          1000000ULL,
                                          10000000ULL,
                                          100000000ULL,
                                          1000000000ULL,
                                          10000000000ULL,
                                          100000000000ULL,
                                          1000000000000ULL,
                                          10000000000000ULL,
                                          100000000000000ULL,
                                          1000000000000000ULL,
                                          10000000000000000ULL,
                                          100000000000000000ULL,
                                          1000000000000000000ULL,
                                          10000000000000000000ULL};

// |v| * 10^d rounded to the nearest integer (ties to even), when that product is exact, as it
// is for every value that came from a float and d up to 3; false when the general path must
// round.
bool exact_scaled(double a, int d, std::uint64_t& scaled) {
  // Bits of 5^d: a significand with that many trailing zero bits times 10^d stays exact.
  static constexpr int kFiveBits[] = {0, 3, 5, 7, 10, 12, 14, 17, 19, 21};
  if (d < 0 || d > 9 || !(a < 1.0e9)) return false;
  scaled = 0;
  if (a >= 1.0e-30) {
    if (a < std::numeric_limits<double>::min()) return false;
    const std::uint64_t significand =
        (std::bit_cast<std::uint64_t>(a) & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    if (std::countr_zero(significand) < kFiveBits[d]) return false;
    // The product lies below 2^60; below 2^52 adding and taking away 2^52 rounds it to an
    // integer in the default rounding mode, as nearbyint does, without a call.
    const double product = a * static_cast<double>(kPowersOfTen[d]);
    constexpr double kTwo52 = 4503599627370496.0;
    const double whole = product < kTwo52 ? (product + kTwo52) - kTwo52 : std::nearbyint(product);
    scaled = static_cast<std::uint64_t>(whole);
  }
  return true;
}

// The count of decimal digits of a scaled value (1 for 0): from its bit width, log10(2) being
// about 1233 / 4096, corrected by one comparison.
int decimal_digits(std::uint64_t scaled) {
  if (scaled == 0) return 1;
  const int below = (std::bit_width(scaled) * 1233) >> 12;
  return below + (scaled >= kPowersOfTen[below] ? 1 : 0);
}

// The two digits of 0..99, for each in turn.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int n = 0; n < 100; ++n) {
    pairs[static_cast<std::size_t>(2 * n)] = static_cast<char>('0' + n / 10);
    pairs[static_cast<std::size_t>(2 * n + 1)] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// Writes the lowest `count` decimal digits of `n` backwards, ending before p, two at a time;
// returns the first character and leaves the digits above them in `n`.
template <class Unsigned>
[[gnu::always_inline]] inline char* digits_backwards(char* p, Unsigned& n, int count) {
  for (; count >= 2; count -= 2) {
    const auto pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    p -= 2;
    p[0] = kDigitPairs[pair];
    p[1] = kDigitPairs[pair + 1];
  }
  if (count == 1) {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return p;
}

// Writes a scaled value backwards, ending before `end`: `whole` integer digits, the point and
// d decimals. Returns the first character. Values of 32 bits (those of most fields) divide in
// 32 bits.
template <class Unsigned>
char* digits_and_point_backwards(char* end, Unsigned scaled, int d, int whole) {
  char* p = digits_backwards(end, scaled, d);
  *--p = '.';
  return digits_backwards(p, scaled, whole);
}

char* scaled_digits_backwards(char* end, std::uint64_t scaled, int d, int whole) {
  if (scaled <= std::numeric_limits<std::uint32_t>::max()) {
    return digits_and_point_backwards(end, static_cast<std::uint32_t>(scaled), d, whole);
  }
  return digits_and_point_backwards(end, scaled, d, whole);
}

// The digits of |v| with d decimals, rounded from the exact binary value (ties to even) by
// the general path. Appended to out; no sign.
void rounded_fixed_digits(std::string& out, double a, int d) {
  // A double below 2^1024 has at most 309 integer digits.
  std::array<char, 400> buf;
  if (d <= 64) {
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, d);
    out.append(buf.data(), r.ptr);
    return;
  }
  std::string big(static_cast<std::size_t>(d) + 400, '\0');
  auto r = std::to_chars(big.data(), big.data() + big.size(), a, std::chars_format::fixed, d);
  out.append(big.data(), r.ptr);
}

// The same digits, from exact_scaled where it gives them: the integer digits (a single 0 when
// there are none), and for d > 0 the point and the decimals.
void fixed_digits(std::string& out, double a, int d) {
  std::uint64_t scaled = 0;
  if (!exact_scaled(a, d, scaled)) {
    rounded_fixed_digits(out, a, d);
    return;
  }
  char text[32];
  char* const end = text + sizeof text;
  const char* const first =
      scaled_digits_backwards(end, scaled, d, std::max(decimal_digits(scaled) - d, 1));
  // d = 0: the digits without the point.
  out.append(first, static_cast<std::size_t>(end - first) - (d == 0 ? 1 : 0));
}

// |v| (non-zero, finite) rounded to n significant digits: the digits and the decimal exponent
// e of the first digit (|v| ~ 0.d1d2... x 10^(e+1), i.e. d1.d2... x 10^e).
void sci_digits(double a, int n, std::string& digits, int& e) {
  std::array<char, 128> buf;
  std::string big;
  char* first = buf.data();
  char* last = buf.data() + buf.size();
  if (n > 100) {
    big.assign(static_cast<std::size_t>(n) + 32, '\0');
    first = big.data();
    last = big.data() + big.size();
  }
  auto r = std::to_chars(first, last, a, std::chars_format::scientific, n - 1);
  // Form: d[.ddd]e[+-]xx
  digits.clear();
  const char* p = first;
  for (; p != r.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  e = 0;
  if (p != r.ptr) {
    ++p;  // 'e'
    bool neg = *p == '-';
    ++p;
    std::from_chars(p, r.ptr, e);
    if (neg) e = -e;
  }
}

void put_field(std::string& out, std::string_view text, int w) {
  if (w <= 0) return;
  if (static_cast<int>(text.size()) > w) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  out.append(static_cast<std::size_t>(w) - text.size(), ' ');
  out.append(text);
}

// Infinity and NaN, written as gfortran writes them.
void put_nonfinite(std::string& out, double v, int w) {
  if (std::isnan(v)) {
    put_field(out, "NaN", w);
    return;
  }
  const bool neg = std::signbit(v);
  if (neg) {
    put_field(out, w >= 9 ? "-Infinity" : "-Inf", w);
  } else {
    put_field(out, w >= 8 ? "Infinity" : "Inf", w);
  }
}

// Fw.d of a finite value; a result that fits only without its leading zero drops it.
void put_f(std::string& out, double v, int w, int d) {
  if (w <= 0) return;
  if (d < 0) d = 0;
  std::uint64_t scaled = 0;
  if (exact_scaled(std::fabs(v), d, scaled)) {
    // The common case, written straight into the field: the same text as below.
    const int digits = decimal_digits(scaled);
    const bool neg = std::signbit(v);
    // The integer part: at least its 0, unless only the field without it fits.
    int whole = std::max(digits - d, 1);
    if (digits <= d && whole + 1 + d + (neg ? 1 : 0) > w && d > 0) whole = 0;
    const int n = whole + 1 + d + (neg ? 1 : 0);
    const std::size_t at = out.size();
    if (n > w) {
      out.append(static_cast<std::size_t>(w), '*');
      return;
    }
    out.append(static_cast<std::size_t>(w), ' ');
    char* const p = scaled_digits_backwards(out.data() + at + w, scaled, d, whole);
    if (neg) p[-1] = '-';
    return;
  }
  std::string s;
  if (std::signbit(v)) s.push_back('-');
  const std::size_t body = s.size();
  rounded_fixed_digits(s, std::fabs(v), d);
  if (d == 0) s.push_back('.');
  if (static_cast<int>(s.size()) > w && d > 0 && s.size() > body + 1 && s[body] == '0' &&
      s[body + 1] == '.') {
    s.erase(body, 1);
  }
  put_field(out, s, w);
}

// Ew.d of a finite value: [-]0.ddddE+xx, or [-]0.dddd+xxx for exponents of three digits.
void put_e(std::string& out, double v, int w, int d) {
  if (w <= 0) return;
  if (d < 1) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  const double a = std::fabs(v);
  std::string digits;
  int expo = 0;
  if (a == 0) {
    digits.assign(static_cast<std::size_t>(d), '0');
  } else {
    int e = 0;
    sci_digits(a, d, digits, e);
    expo = e + 1;
  }
  std::string s;
  if (std::signbit(v)) s.push_back('-');
  const std::size_t body = s.size();
  s += "0.";
  s += digits;
  const int mag = expo < 0 ? -expo : expo;
  if (mag > 999) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  if (mag <= 99) s.push_back('E');
  s.push_back(expo < 0 ? '-' : '+');
  if (mag > 99) s.push_back(static_cast<char>('0' + mag / 100));
  s.push_back(static_cast<char>('0' + mag / 10 % 10));
  s.push_back(static_cast<char>('0' + mag % 10));
  if (static_cast<int>(s.size()) > w) s.erase(body, 1);  // drop the optional leading zero
  put_field(out, s, w);
}

// gfortran's list-directed real: G editing with d significant digits, scale factor 1 in the
// exponent form, right-aligned in w columns.
void put_free_real(std::string& out, double v, int w, int d, int e) {
  std::string s;
  if (std::isnan(v)) {
    s = "NaN";
  } else if (std::isinf(v)) {
    s = std::signbit(v) ? "-Infinity" : "Infinity";
  } else {
    if (std::signbit(v)) s.push_back('-');
    const double a = std::fabs(v);
    if (a == 0) {
      s += "0.";
      s.append(static_cast<std::size_t>(d - 1), '0');
      s.append(static_cast<std::size_t>(e + 2), ' ');
    } else {
      std::string digits;
      int x = 0;
      sci_digits(a, d, digits, x);
      if (x >= -1 && x <= d - 1) {
        // 0.1 <= |v| < 10^d after rounding: fixed form with d - (x + 1) decimals, then blanks
        // where the exponent would stand.
        const int decimals = d - (x + 1);
        fixed_digits(s, a, decimals);
        if (decimals == 0) s.push_back('.');
        s.append(static_cast<std::size_t>(e + 2), ' ');
      } else {
        s.push_back(digits[0]);
        s.push_back('.');
        s.append(digits, 1, std::string::npos);
        s.push_back('E');
        s.push_back(x < 0 ? '-' : '+');
        std::string ex = std::to_string(x < 0 ? -x : x);
        if (static_cast<int>(ex.size()) < e) ex.insert(0, static_cast<std::size_t>(e) - ex.size(), '0');
        s += ex;
      }
    }
  }
  put_field(out, s, std::max(w, static_cast<int>(s.size())));
}

// ---------------------------------------------------------------------------------------------
// Input helpers.

// Converts the text of a real number. `text` holds no blanks. With implied >= 0 the text is a
// fixed field: empty, or only a sign and/or a point, reads 0, and a number without a point
// takes `implied` decimals. With implied < 0 (list-directed) a digit is required.
template <class T>
int to_real(std::string_view text, int implied, T& out) {
  const bool fixed = implied >= 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool neg = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    neg = text[i] == '-';
    ++i;
  }
  std::string mant;  // the digits and the point as typed
  bool point = false;
  int digits = 0;
  int int_digits = 0;     // digits before the point
  int first_nonzero = -1;  // index of the first non-zero digit among the digits
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (c != '0' && first_nonzero < 0) first_nonzero = digits;
      mant.push_back(c);
      ++digits;
      if (!point) ++int_digits;
    } else if (c == '.' && !point) {
      mant.push_back('.');
      point = true;
    } else {
      break;
    }
  }
  // Exponent: E, e, D or d with an optional sign, or a sign alone; digits required.
  long exp10 = 0;
  bool has_exp = false;
  if (i < n) {
    const char c = text[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
      ++i;
    } else if (c != '+' && c != '-') {
      return iostat::bad_value;
    }
    has_exp = true;
    bool eneg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      eneg = text[i] == '-';
      ++i;
    }
    if (i >= n) return iostat::bad_value;
    for (; i < n; ++i) {
      const char c2 = text[i];
      if (c2 < '0' || c2 > '9') return iostat::bad_value;
      if (exp10 < 100000) exp10 = exp10 * 10 + (c2 - '0');
    }
    if (eneg) exp10 = -exp10;
  }
  if (digits == 0) {
    // A fixed field of only a sign and/or a point reads 0, as the run time does.
    if (fixed && !has_exp) {
      out = T(0);
      return iostat::ok;
    }
    return iostat::bad_value;
  }
  if (fixed && !point) exp10 -= implied;
  std::string norm;
  norm.reserve(mant.size() + 16);
  if (neg) norm.push_back('-');
  norm += mant;
  if (exp10 != 0) {
    norm.push_back('e');
    norm += std::to_string(exp10);
  }
  T v{};
  const auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range: a value below the smallest denormal reads as zero, one above the largest
    // value is an error. The power of ten of the first non-zero digit tells which.
    const long magnitude = exp10 + int_digits - 1 - first_nonzero;
    if (magnitude < 0) {
      out = neg ? T(-0.0) : T(0);
      return iostat::ok;
    }
    return iostat::bad_value;
  }
  if (r.ec != std::errc() || r.ptr != norm.data() + norm.size() || !std::isfinite(v)) {
    return iostat::bad_value;
  }
  out = v;
  return iostat::ok;
}

// Converts the text of an integer (no blanks): [sign]digits within the range of int.
int to_int(std::string_view text, bool empty_is_zero, int& out) {
  if (text.empty()) {
    if (!empty_is_zero) return iostat::bad_value;
    out = 0;
    return iostat::ok;
  }
  std::size_t i = 0;
  bool neg = false;
  if (text[0] == '+' || text[0] == '-') {
    neg = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return iostat::bad_value;
  long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return iostat::bad_value;
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return iostat::bad_value;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) {
    return iostat::bad_value;
  }
  out = static_cast<int>(v);
  return iostat::ok;
}

std::string without_blanks(std::string_view field) {
  std::string s;
  s.reserve(field.size());
  for (char c : field) {
    if (c != ' ') s.push_back(c);
  }
  return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// ---------------------------------------------------------------------------------------------
// Byte order.

void put_le(std::vector<std::uint8_t>& out, std::uint64_t bits, int n) {
  for (int k = 0; k < n; ++k) out.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
}

std::uint64_t get_le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int k = 0; k < n; ++k) v |= static_cast<std::uint64_t>(p[k]) << (8 * k);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rec

Rec& Rec::I(long long v, int w) {
  std::array<char, 24> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  put_field(line_, std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())), w);
  return *this;
}

void append_f(std::string& out, double v, int w, int d) {
  if (!std::isfinite(v)) {
    put_nonfinite(out, v, w);
  } else {
    put_f(out, v, w, d);
  }
}

namespace {

// The Fw.d field with the most decimals, up to `most`, that holds v without asterisks (and,
// with blank_before, with a blank before it); empty when not even Fw.0 does.
std::string most_decimals_that_fit(double v, int w, int most, bool blank_before) {
  std::string text;
  for (int d = std::max(most, 0); d >= 0; --d) {
    text.clear();
    append_f(text, v, w, d);
    if (text.find('*') == std::string::npos && (!blank_before || text.starts_with(' ')))
      return text;
  }
  return {};
}

}  // namespace

void put_fixed(Rec& r, double v, int width, int decimals, bool blank_before) {
  if (!std::isfinite(v)) {
    r.F(v, width, decimals);
    return;
  }
  std::string text = most_decimals_that_fit(v, width, decimals, blank_before);
  if (text.empty()) {
    // Too wide for the field even without decimals: the whole number, a blank before it.
    append_f(text, v, 40, 0);
    text.erase(0, text.find_first_not_of(' '));
    if (blank_before) text.insert(0, 1, ' ');
  }
  r.A(text);
}

std::string fixed_field(double v, int w, int most) {
  std::string text = most_decimals_that_fit(v, w, most, false);
  if (text.empty()) append_f(text, v, w, 0);  // asterisks
  return text;
}

Rec& Rec::F(double v, int w, int d) {
  append_f(line_, v, w, d);
  return *this;
}

Rec& Rec::E(double v, int w, int d) {
  if (!std::isfinite(v)) {
    put_nonfinite(line_, v, w);
  } else {
    put_e(line_, v, w, d);
  }
  return *this;
}

Rec& Rec::A(std::string_view s) {
  line_ += s;
  return *this;
}

Rec& Rec::A(std::string_view s, int w) {
  if (w <= 0) return *this;
  const auto uw = static_cast<std::size_t>(w);
  if (s.size() >= uw) {
    line_ += s.substr(0, uw);
  } else {
    line_.append(uw - s.size(), ' ');
    line_ += s;
  }
  return *this;
}

Rec& Rec::X(int n) {
  if (n > 0) line_.append(static_cast<std::size_t>(n), ' ');
  return *this;
}

Rec& Rec::slash() {
  done_ += line_;
  done_.push_back('\n');
  line_.clear();
  return *this;
}

std::string Rec::str() const { return done_ + line_; }

std::vector<std::string> Rec::lines() const {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p = done_.find('\n'); p != std::string::npos; p = done_.find('\n', start)) {
    out.emplace_back(done_, start, p - start);
    start = p + 1;
  }
  out.push_back(line_);
  return out;
}

// ---------------------------------------------------------------------------------------------
// free_line

namespace detail {

namespace {
void separate(std::string& out, bool& first) {
  out.push_back(' ');  // the record's leading blank, or the blank between two items
  first = false;
}
}  // namespace

void free_item(std::string& out, bool& first, bool& after_text, int v) {
  separate(out, first);
  Rec r;
  r.I(v, 11);
  out += r.str();
  after_text = false;
}

void free_item(std::string& out, bool& first, bool& after_text, float v) {
  separate(out, first);
  put_free_real(out, v, 16, 9, 2);
  after_text = false;
}

void free_item(std::string& out, bool& first, bool& after_text, double v) {
  separate(out, first);
  put_free_real(out, v, 25, 17, 3);
  after_text = false;
}

void free_item(std::string& out, bool& first, bool& after_text, std::string_view v) {
  if (first || !after_text) separate(out, first);
  out += v;
  after_text = true;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Fields

Fields::Fields(std::string record, int status) : record_(std::move(record)), status_(status) {}

std::string_view Fields::take(int w) {
  if (w <= 0) return {};
  const std::size_t start = std::min(col_, record_.size());
  const std::size_t len = std::min(static_cast<std::size_t>(w), record_.size() - start);
  col_ += static_cast<std::size_t>(w);
  return std::string_view(record_).substr(start, len);
}

// The next numeric field without its blanks. False, with bad_value, in strict mode when the
// field is blank or holds a blank between two other characters.
bool Fields::number_field(int w, std::string& text) {
  const std::string_view f = take(w);
  if (strict_) {
    const std::size_t b = f.find_first_not_of(' ');
    if (b == std::string_view::npos ||
        f.substr(b, f.find_last_not_of(' ') - b + 1).find(' ') != std::string_view::npos) {
      status_ = iostat::bad_value;
      return false;
    }
  }
  text = without_blanks(f);
  return true;
}

Fields& Fields::I(int w, int& v) {
  std::string f;
  if (status_ != iostat::ok || !number_field(w, f)) return *this;
  int x = 0;
  const int st = to_int(f, true, x);
  if (st != iostat::ok) {
    status_ = st;
  } else {
    v = x;
  }
  return *this;
}

template <class T>
Fields& Fields::real(int w, int d, T& v) {
  std::string f;
  if (status_ != iostat::ok || !number_field(w, f)) return *this;
  T x{};
  const int st = to_real(f, d < 0 ? 0 : d, x);
  if (st != iostat::ok) {
    status_ = st;
  } else {
    v = x;
  }
  return *this;
}

Fields& Fields::F(int w, int d, float& v) { return real(w, d, v); }
Fields& Fields::F(int w, int d, double& v) { return real(w, d, v); }

Fields& Fields::A(int w, std::string& s) {
  if (status_ != iostat::ok) return *this;
  std::string_view t = take(w);
  s.assign(t);
  if (w > 0) s.append(static_cast<std::size_t>(w) - t.size(), ' ');
  return *this;
}

Fields& Fields::X(int n) {
  if (status_ == iostat::ok && n > 0) col_ += static_cast<std::size_t>(n);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// FreeReader

int FreeReader::feed(std::string_view rec) {
  std::size_t i = 0;
  const std::size_t n = rec.size();
  while (next_ < targets_.size()) {
    while (i < n && is_blank(rec[i])) ++i;
    if (i >= n) return iostat::end;
    const char c = rec[i];
    if (c == '/') {
      next_ = targets_.size();
      end_of_list_ = i + 1;
      return iostat::ok;
    }
    if (c == ',') {
      ++i;
      if (after_value_) {
        after_value_ = false;  // the separator after a value
      } else {
        ++next_;  // a null value: the variable keeps its value
      }
      continue;
    }
    // A value: a quoted text, or everything up to a blank, comma or "/".
    const FreeTarget& t = targets_[next_];
    if (c == '\'' || c == '"') {
      auto* s = std::get_if<std::string*>(&t);
      if (s == nullptr) return iostat::bad_value;
      std::string text;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (rec[j] == c) {
          if (j + 1 < n && rec[j + 1] == c) {
            text.push_back(c);
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        text.push_back(rec[j]);
        ++j;
      }
      if (!closed) return iostat::bad_value;
      if (j < n && !is_blank(rec[j]) && rec[j] != ',' && rec[j] != '/') return iostat::bad_value;
      **s = std::move(text);
      i = j;
    } else {
      std::size_t j = i;
      while (j < n && !is_blank(rec[j]) && rec[j] != ',' && rec[j] != '/') ++j;
      const std::string_view token = rec.substr(i, j - i);
      i = j;
      int st = iostat::ok;
      if (auto* p = std::get_if<int*>(&t)) {
        int v = 0;
        st = to_int(token, false, v);
        if (st == iostat::ok) **p = v;
      } else if (auto* pf = std::get_if<float*>(&t)) {
        float v = 0;
        st = to_real(token, -1, v);
        if (st == iostat::ok) **pf = v;
      } else if (auto* pd = std::get_if<double*>(&t)) {
        double v = 0;
        st = to_real(token, -1, v);
        if (st == iostat::ok) **pd = v;
      } else if (auto* ps = std::get_if<std::string*>(&t)) {
        (*ps)->assign(token);
      }
      if (st != iostat::ok) return st;
    }
    ++next_;
    after_value_ = true;
  }
  end_of_list_ = i;
  return iostat::ok;
}

// ---------------------------------------------------------------------------------------------
// Unformatted records

std::vector<std::uint8_t> frame_record(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + 8);
  put_le(out, data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  put_le(out, data.size(), 4);
  return out;
}

int unframe_record(std::span<const std::uint8_t> bytes, std::size_t& pos,
                   std::vector<std::uint8_t>& data) {
  if (pos >= bytes.size()) return iostat::end;
  const std::size_t left = bytes.size() - pos;
  if (left < 8) return iostat::bad_record;
  const std::uint64_t len = get_le(bytes.data() + pos, 4);
  if (len > left - 8) return iostat::bad_record;
  const std::uint64_t tail = get_le(bytes.data() + pos + 4 + len, 4);
  if (tail != len) return iostat::bad_record;
  data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
              bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len));
  pos += 8 + len;
  return iostat::ok;
}

Pack& Pack::put(std::int32_t v) {
  put_le(bytes_, static_cast<std::uint32_t>(v), 4);
  return *this;
}
Pack& Pack::put(float v) {
  put_le(bytes_, std::bit_cast<std::uint32_t>(v), 4);
  return *this;
}
Pack& Pack::put(double v) {
  put_le(bytes_, std::bit_cast<std::uint64_t>(v), 8);
  return *this;
}
Pack& Pack::put(std::span<const std::int32_t> v) {
  for (auto x : v) put(x);
  return *this;
}
Pack& Pack::put(std::span<const float> v) {
  for (auto x : v) put(x);
  return *this;
}
Pack& Pack::put(std::span<const double> v) {
  for (auto x : v) put(x);
  return *this;
}
Pack& Pack::text(std::string_view s, std::size_t width) {
  const std::size_t n = std::min(s.size(), width);
  bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  bytes_.insert(bytes_.end(), width - n, static_cast<std::uint8_t>(' '));
  return *this;
}

bool Unpack::need(std::size_t n) {
  if (!ok_ || remaining() < n) {
    ok_ = false;
    return false;
  }
  return true;
}

Unpack& Unpack::get(std::int32_t& v) {
  if (need(4)) {
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(bytes_.data() + pos_, 4)));
    pos_ += 4;
  }
  return *this;
}
Unpack& Unpack::get(float& v) {
  if (need(4)) {
    v = std::bit_cast<float>(static_cast<std::uint32_t>(get_le(bytes_.data() + pos_, 4)));
    pos_ += 4;
  }
  return *this;
}
Unpack& Unpack::get(double& v) {
  if (need(8)) {
    v = std::bit_cast<double>(get_le(bytes_.data() + pos_, 8));
    pos_ += 8;
  }
  return *this;
}
Unpack& Unpack::get(std::span<std::int32_t> v) {
  if (need(4 * v.size())) {
    for (auto& x : v) get(x);
  }
  return *this;
}
Unpack& Unpack::get(std::span<float> v) {
  if (need(4 * v.size())) {
    for (auto& x : v) get(x);
  }
  return *this;
}
Unpack& Unpack::get(std::span<double> v) {
  if (need(8 * v.size())) {
    for (auto& x : v) get(x);
  }
  return *this;
}
Unpack& Unpack::text(std::size_t width, std::string& s) {
  if (need(width)) {
    s.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), width);
    pos_ += width;
  }
  return *this;
}

}  // namespace varesko
