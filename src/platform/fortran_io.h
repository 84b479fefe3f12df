#pragma once
// Record formats of the Fortran-style run time, as pure functions on strings and bytes.
//
// Output: a record is built item by item and comes out digit for digit as a Fortran run time
// (gfortran) writes it:
//
//     std::string r = Rec().X(1).A("Data points:").I(npts, 6).F(x, 12, 4).E(v, 15, 8).str();
//
// Items: I(v, w), F(v, w, d), E(v, w, d), A(s), A(s, w), X(n), slash(). A value too wide for
// its field fills the field with asterisks. Numbers are rounded from their exact binary value
// to nearest (ties to even); a float passed in formats the float's own value. A negative value
// that rounds to zero keeps its sign ("-0.00").
//
// free_line(...) writes a list-directed ("free-format") record: a leading blank, then the
// items in the run time's own layout.
//
// Input: Fields reads fixed columns, read_free reads list-directed values (blanks and commas
// separate them). Every reader gives an I/O status: 0 ok, negative end, positive error
// (see iostat).
//
// Unformatted sequential records: each record framed by its byte count, a 32-bit
// little-endian integer, before and after the data. Pack and Unpack lay values out inside one
// record.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace varesko {

// I/O status of every read, write and file operation: 0 success, negative end, positive error.
namespace iostat {
inline constexpr int ok = 0;
inline constexpr int end = -1;          // end of file, of the typed input, or of a record's values
inline constexpr int busy = -2;         // another typed-line read is pending on that window
inline constexpr int bad_value = 1;     // a field or value that does not convert
inline constexpr int not_open = 2;      // the unit is not open
inline constexpr int no_file = 3;       // status old: the file does not exist
inline constexpr int file_exists = 4;   // status new: the file exists already
inline constexpr int open_failed = 5;   // the file cannot be opened or created
inline constexpr int write_failed = 6;  // a write, flush, or the final rename failed
inline constexpr int read_failed = 7;   // the system reported a read error
inline constexpr int bad_record = 8;    // a corrupt unformatted record, or a text line too long
inline constexpr int wrong_form = 9;    // text operation on an unformatted unit, or the reverse
inline constexpr int bad_unit = 10;     // negative unit number, or units 5 and 6 opened on a file
inline constexpr int folder_in_use = 11;  // a working file in a folder another session works in
inline constexpr int folder_not_held = 12;  // a working file in a folder no session can hold
inline constexpr int not_own_file = 13;   // a working file that is a link, or has other names
}  // namespace iostat

// ---------------------------------------------------------------------------------------------
// Output.

// One output record, item by item. "/" (slash) ends a line, so a record may hold several lines.
class Rec {
 public:
  Rec& I(long long v, int w);         // Iw: integer right-aligned in w characters
  Rec& F(double v, int w, int d);     // Fw.d: d decimals, the point always written
  Rec& E(double v, int w, int d);     // Ew.d: [-]0.dddE+xx right-aligned in w characters
  Rec& A(std::string_view s);         // A: the text as it stands
  Rec& A(std::string_view s, int w);  // Aw: leftmost w characters, or right-aligned in w
  Rec& X(int n = 1);                  // nX: n blanks
  Rec& slash();                       // "/": ends the current line

  // The record: its one line, or its lines joined with "\n".
  std::string str() const;
  // The lines of the record (one more than the number of slashes).
  std::vector<std::string> lines() const;

 private:
  std::string done_;  // lines ended by slash(), each followed by "\n"
  std::string line_;  // the current line
};

// Appends one Fw.d field to a text, exactly as Rec::F writes it (for long texts built
// without a record per line).
void append_f(std::string& out, double v, int w, int d);

// Appends v to r in a field of `width` columns with `decimals` decimals, or fewer where the
// number would otherwise leave no blank before it (with blank_before; without, it may fill the
// field), and wider than the field, a blank and the number (without blank_before: the number
// alone), where it does not fit even without decimals. A finite number is never written as
// asterisks nor run into the field before it.
void put_fixed(Rec& r, double v, int width, int decimals, bool blank_before = true);

// One Fw.d field with as many decimals, up to `most`, as fit in w characters; Fw.0 (asterisks
// included) when not even that fits.
std::string fixed_field(double v, int w, int most);

// One list-directed output item: an integer, a single or double precision real, or a text.
// Integers take 12 columns (a blank and 11), reals a blank and 16 (float) or 25 (double)
// columns; texts stand as they are, with a blank before a text that follows a number.
namespace detail {
void free_item(std::string& out, bool& first, bool& after_text, int v);
void free_item(std::string& out, bool& first, bool& after_text, float v);
void free_item(std::string& out, bool& first, bool& after_text, double v);
void free_item(std::string& out, bool& first, bool& after_text, std::string_view v);

template <class T>
constexpr bool free_ok =
    std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
    std::is_convertible_v<const T&, std::string_view>;
}  // namespace detail

// A list-directed record: free_line("Peak shift is: ", 0.1f) gives
// " Peak shift is:   0.100000001    ".
// Other integer types must be cast to int (a bool is refused on purpose).
template <class... T>
std::string free_line(const T&... items) {
  static_assert((detail::free_ok<T> && ...), "free_line takes int, float, double and texts");
  std::string out;
  bool first = true;
  bool after_text = false;
  if constexpr (sizeof...(T) > 0) {
    (detail::free_item(out, first, after_text, items), ...);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Input.

// Reads fixed columns from one record, item by item from column 1:
//
//     int st = Fields(line).I(5, first).I(5, last).status();
//
// Blanks inside a numeric field are ignored and an empty field reads 0; a number without a
// point in an Fw.d field takes d implied decimals (also when it has an exponent); exponents
// are written with E, D or a sign alone ("1.5+2"). A field past the end of the record reads
// as blanks. After an error the later items are skipped and their variables keep their
// values. Ew.d reads as Fw.d.
class Fields {
 public:
  explicit Fields(std::string record, int status = iostat::ok);

  Fields& I(int w, int& v);
  Fields& F(int w, int d, float& v);
  Fields& F(int w, int d, double& v);
  Fields& E(int w, int d, float& v) { return F(w, d, v); }
  Fields& E(int w, int d, double& v) { return F(w, d, v); }
  Fields& A(int w, std::string& s);  // exactly w characters, blank-padded past the end
  Fields& X(int n);
  // From here on every numeric field must hold one number: a blank field, or blanks between
  // its characters ("10 20"), gives bad_value instead of 0 or the digits run together.
  Fields& strict() {
    strict_ = true;
    return *this;
  }

  int status() const { return status_; }
  const std::string& record() const { return record_; }

 private:
  std::string_view take(int w);
  template <class T>
  Fields& real(int w, int d, T& v);

  bool number_field(int w, std::string& text);

  std::string record_;
  std::size_t col_ = 0;  // next column, counted from 0
  int status_;
  bool strict_ = false;
};

// A variable that a list-directed read fills.
using FreeTarget = std::variant<int*, float*, double*, std::string*>;

// Reads list-directed values into a list of variables, record after record. Values are
// separated by blanks or a comma (with blanks around it): "0,5" is 0 then 5, and two commas
// in a row leave a variable unchanged (a null value). "/" ends the list and leaves the
// remaining variables unchanged. Reals take any form of number ("5", ".5", "0.5E0", "1d3");
// an integer rejects "1.5". Texts may be quoted with ' or " (a doubled quote stands for one);
// otherwise a text ends at a blank, comma or "/". Infinities and NaN do not read.
class FreeReader {
 public:
  explicit FreeReader(std::span<const FreeTarget> targets) : targets_(targets) {}

  // Reads from one record into the variables not yet filled. Returns ok when the list is
  // complete, end when the record ran out first (feed the next record), bad_value when a
  // value does not convert (the variables before it keep their new values).
  int feed(std::string_view record);
  bool complete() const { return next_ >= targets_.size(); }
  // Where the list ended in the record that completed it: the position after its last value
  // (or after the "/" that ended it); what follows there is not read.
  std::size_t end_of_list() const { return end_of_list_; }

 private:
  std::span<const FreeTarget> targets_;
  std::size_t next_ = 0;
  std::size_t end_of_list_ = 0;
  bool after_value_ = false;  // a value was read and its separator not yet seen
};

// Reads list-directed values from one record: ok, end (too few values: the rest unchanged),
// or bad_value.
template <class... T>
int read_free(std::string_view record, T&... vars) {
  static_assert(sizeof...(T) > 0, "read_free needs at least one variable");
  const FreeTarget targets[] = {FreeTarget(&vars)...};
  return FreeReader(targets).feed(record);
}

// ---------------------------------------------------------------------------------------------
// Unformatted sequential records.

// The bytes of one framed record: length, data, length (lengths 32-bit little-endian).
std::vector<std::uint8_t> frame_record(std::span<const std::uint8_t> data);

// Reads the framed record that starts at pos in bytes: ok (data filled, pos moved past the
// record), end when pos is at the end of bytes, bad_record when the record is truncated, its
// length runs past the end, or its two lengths differ (pos and data then unchanged).
int unframe_record(std::span<const std::uint8_t> bytes, std::size_t& pos,
                   std::vector<std::uint8_t>& data);

// Lays values out in the data of one record, in the machine-independent little-endian form.
class Pack {
 public:
  Pack& put(std::int32_t v);
  Pack& put(float v);
  Pack& put(double v);
  Pack& put(std::span<const std::int32_t> v);
  Pack& put(std::span<const float> v);
  Pack& put(std::span<const double> v);
  Pack& text(std::string_view s, std::size_t width);  // cut or blank-padded to width bytes

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Takes values from the data of one record in order. A value that would run past the end is
// not taken: its variable keeps its value and ok() becomes false.
class Unpack {
 public:
  explicit Unpack(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Unpack& get(std::int32_t& v);
  Unpack& get(float& v);
  Unpack& get(double& v);
  Unpack& get(std::span<std::int32_t> v);
  Unpack& get(std::span<float> v);
  Unpack& get(std::span<double> v);
  Unpack& text(std::size_t width, std::string& s);

  bool ok() const { return ok_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  bool need(std::size_t n);

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace varesko
