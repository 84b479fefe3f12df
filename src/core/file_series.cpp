#include "core/file_series.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>

#include "core/messages.h"
#include "platform/fortran_io.h"
#include "platform/units.h"

namespace varesko {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Position (0-based) of the "." that begins the extension of the last path component, or
// name.size() when that component has none.
std::size_t extension_dot(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < start) return name.size();
  return dot;
}

// The digits that end at the extension's "." (or at the end of a name without one), within
// the last path component: name[first, last); first == last when there are none.
struct DigitsBeforeExtension {
  std::size_t component;  // where the last path component begins
  std::size_t first;
  std::size_t last;
};
DigitsBeforeExtension digits_before_extension(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  DigitsBeforeExtension d{slash == std::string::npos ? 0 : slash + 1, 0, extension_dot(name)};
  d.first = d.last;
  while (d.first > d.component && is_digit(name[d.first - 1])) --d.first;
  return d;
}

// Steps the run of digits name[first, last) with decimal carry (or borrow) through all of
// them; the name is unchanged when the carry would leave the run.
SeriesStep step_digits(std::string& name, std::size_t first, std::size_t last, bool forward) {
  const char from = forward ? '9' : '0';
  const char to = forward ? '0' : '9';
  std::size_t k = last;
  while (k > first && name[k - 1] == from) --k;
  if (k == first) return forward ? SeriesStep::no_next : SeriesStep::no_previous;
  name[k - 1] = static_cast<char>(name[k - 1] + (forward ? 1 : -1));
  for (std::size_t j = k; j < last; ++j) name[j] = to;
  return SeriesStep::stepped;
}

// A letter steps to the next (previous) letter of its case, without carry.
SeriesStep step_letter(std::string& name, std::size_t at, bool forward) {
  const char c = name[at];
  const char first = is_lower(c) ? 'a' : 'A';
  const char last = is_lower(c) ? 'z' : 'Z';
  if (forward && c == last) return SeriesStep::no_next;
  if (!forward && c == first) return SeriesStep::no_previous;
  name[at] = static_cast<char>(c + (forward ? 1 : -1));
  return SeriesStep::stepped;
}

}  // namespace

SeriesField series_field(const Session& s) {
  if (s.data_file_state.series_mode == 2 && s.data_file_state.file_type == 1)
    return SeriesField::extension;
  return SeriesField::before_extension;
}

namespace {

// Where the number of `name` stands at `field`: its digits name[first, last) (first == last
// when there are none), or the letter that stands in their place.
struct NumberPlace {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t letter = std::string::npos;
};

NumberPlace number_place(const std::string& name, SeriesField field) {
  NumberPlace p;
  if (field == SeriesField::extension) {
    const std::size_t dot = extension_dot(name);
    if (dot >= name.size()) return p;
    p.first = dot + 1;
    p.last = p.first;
    while (p.last < name.size() && is_digit(name[p.last])) ++p.last;
    if (p.last < name.size()) {
      // Not an all-digit extension: the number's place is the extension's first three
      // characters; step what ends at the third.
      const std::size_t place = dot + 3;
      p.last = p.first;
      if (place < name.size() && is_digit(name[place])) {
        p.last = place + 1;
        p.first = p.last;
        while (p.first > dot + 1 && is_digit(name[p.first - 1])) --p.first;
      } else if (place < name.size()) {
        p.letter = place;
      }
    }
  } else {
    const DigitsBeforeExtension digits = digits_before_extension(name);
    p.first = digits.first;
    p.last = digits.last;
    if (p.first == p.last && p.last > digits.component && field == SeriesField::before_extension)
      p.letter = p.last - 1;
  }
  return p;
}

}  // namespace

SeriesStep step_series_name(std::string& name, SeriesField field, bool forward) {
  const NumberPlace place = number_place(name, field);
  const std::size_t first = place.first;
  const std::size_t last = place.last;
  const std::size_t letter = place.letter;
  if (first < last) {
    const SeriesStep result = step_digits(name, first, last, forward);
    if (result != SeriesStep::no_next || field != SeriesField::growing_number) return result;
    // Past all nines: one more digit.
    for (std::size_t j = first; j < last; ++j) name[j] = '0';
    name.insert(first, 1, '1');
    return SeriesStep::stepped;
  }
  if (letter != std::string::npos && (is_lower(name[letter]) || is_upper(name[letter])))
    return step_letter(name, letter, forward);
  return SeriesStep::no_number;
}

namespace {

SeriesStep step_and_report(Session& s, std::string& name, SeriesField field, bool forward) {
  const SeriesStep result = step_series_name(name, field, forward);
  // The file not read is said at every message level.
  if (result == SeriesStep::stepped) return result;
  const char* text = result == SeriesStep::no_next       ? "*** No next file in the series of "
                     : result == SeriesStep::no_previous ? "*** No previous file in the series of "
                                                         : "*** No file number to step in ";
  write_text_logged(s, Rec().X(1).A(text).A(name));
  return result;
}

}  // namespace

SeriesStep step_file_name(Session& s, std::string& name) {
  return step_file_name(s, name, series_field(s));
}

SeriesStep step_file_name_back(Session& s, std::string& name) {
  return step_and_report(s, name, series_field(s), false);
}

namespace {

// A number of free width that stepped back from a width it grew to (x_10 to x_09) names the
// member of a series without leading zeros (x_9) when only that file is there.
void take_unpadded_member(const std::string& before, std::string& name) {
  const DigitsBeforeExtension digits = digits_before_extension(name);
  if (digits.last - digits.first < 2 || name[digits.first] != '0' || before[digits.first] == '0')
    return;
  std::string unpadded = name;
  unpadded.erase(digits.first, 1);
  if (!Units::exists(name) && Units::exists(unpadded)) name = std::move(unpadded);
}

}  // namespace

SeriesStep step_file_name(Session& s, std::string& name, SeriesField field) {
  const bool forward = s.data_file_state.step_dir == 1;
  const std::string before = name;
  const SeriesStep result = step_and_report(s, name, field, forward);
  if (result == SeriesStep::stepped && field == SeriesField::growing_number && !forward)
    take_unpadded_member(before, name);
  return result;
}

}  // namespace varesko

namespace varesko {

bool series_distance(std::string_view from, std::string_view to, long& distance,
                     SeriesField field) {
  const std::string a(from);
  const std::string b(to);
  const NumberPlace da = number_place(a, field);
  const NumberPlace db = number_place(b, field);
  if (da.first == da.last || db.first == db.last) return false;
  if (a.compare(0, da.first, b, 0, db.first) != 0 ||
      a.compare(da.last, std::string::npos, b, db.last, std::string::npos) != 0) {
    return false;
  }
  // A number of a fixed width keeps it when it steps: no step reaches a width of its own.
  if (field != SeriesField::growing_number && da.last - da.first != db.last - db.first)
    return false;
  // Numbers of more digits than a long holds are no numbers of a series.
  constexpr std::size_t kMostDigits = 18;
  auto value = [](const std::string& name, const NumberPlace& d, long& v) {
    std::size_t first = d.first;
    while (first + 1 < d.last && name[first] == '0') ++first;
    if (d.last - first > kMostDigits) return false;
    v = 0;
    for (std::size_t i = first; i < d.last; ++i) v = v * 10 + (name[i] - '0');
    return true;
  };
  long va = 0;
  long vb = 0;
  if (!value(a, da, va) || !value(b, db, vb)) return false;
  distance = vb - va;
  return true;
}

std::optional<int> sequence_length(Session& s, std::string_view first, std::string_view last) {
  const SeriesField field =
      s.data_file_state.file_type == 1 ? SeriesField::extension : SeriesField::before_extension;
  for (const std::string_view name : {first, last}) {
    long none = 0;
    if (!series_distance(name, name, none, field)) {
      say_logged(s, "No series number in " + std::string(name) + ".");
      return std::nullopt;
    }
  }
  long distance = 0;
  if (!series_distance(first, last, distance, field)) {
    say_logged(s, "Not one series: " + std::string(first) + " and " + std::string(last) +
                      " differ in more than their number.");
    return std::nullopt;
  }
  return static_cast<int>(std::clamp<long>(distance + 1, INT_MIN, INT_MAX));
}

SeriesSearch search_series(Session& s, const std::string& from, SeriesField field, int limit,
                           const std::function<Member(const std::string&)>& member) {
  const bool forward = s.data_file_state.step_dir == 1;
  SeriesSearch r;
  std::string name = from;
  for (int tried = 0; tried < limit; ++tried) {
    const std::string before = name;
    r.end = step_series_name(name, field, forward);
    if (r.end != SeriesStep::stepped) return r;
    if (field == SeriesField::growing_number && !forward) take_unpadded_member(before, name);
    const Member m = member(name);
    if (m == Member::readable) {
      r.found = true;
      r.name = name;
      return r;
    }
    r.passed.push_back({name, m});
  }
  r.end = SeriesStep::stepped;
  return r;
}

SeriesSearch search_series(Session& s, const std::string& from, SeriesField field, int limit,
                           const std::function<bool(const std::string&)>& readable) {
  return search_series(s, from, field, limit, [&readable](const std::string& name) {
    return readable(name) ? Member::readable : Member::no_file;
  });
}

void say_passed_over(Session& s, const std::vector<PassedOver>& passed) {
  for (std::size_t first = 0; first < passed.size();) {
    std::size_t last = first;
    while (last + 1 < passed.size() && passed[last + 1].why == passed[first].why) ++last;
    std::string text = passed[first].why == Member::no_data
                           ? "*** Passed over (no data in the file): "
                           : "*** Passed over (no file to read): ";
    text += passed[first].name;
    if (last > first) text += " to " + passed[last].name;
    write_text_logged(s, Rec().X(1).A(text));
    first = last + 1;
  }
}

void say_series_search(Session& s, const std::string& from, const SeriesSearch& r, int limit) {
  if (r.found) {
    say_passed_over(s, r.passed);
    return;
  }
  const bool forward = s.data_file_state.step_dir == 1;
  std::string text = r.end == SeriesStep::no_number ? "*** No file number to step in "
                     : forward                      ? "*** No next file in the series of "
                                                    : "*** No previous file in the series of ";
  text += from;
  if (r.end == SeriesStep::stepped) {
    text += ": none of the " + std::to_string(limit) + (forward ? " next" : " previous") +
            " numbers is a file to read.";
  }
  write_text_logged(s, Rec().X(1).A(text));
}

bool say_series_of_other_file_type(Session& s, const std::string& from,
                                   const std::function<bool(const std::string&)>& readable) {
  // The place the other file type steps at; an APS type before any read steps where NSLS does.
  const SeriesField now = series_field(s);
  const bool aps = now == SeriesField::extension;
  if (!aps && s.data_file_state.file_type != 2) return false;
  const SeriesField other = aps ? SeriesField::before_extension : SeriesField::extension;
  const SeriesSearch there = search_series(s, from, other, kSeriesSearchLimit, readable);
  if (!there.found) return false;
  const std::string line =
      aps ? "*** Under the file type APS the name carries no series number: APS names are "
            "numbered by their extension (run.001). As an NSLS name (run0001.med) it is "
            "numbered just before its extension, and " +
                there.name + " is there: Utilities I \"Set filetype to NSLS\" sets that type."
          : "*** Under the file type NSLS the name carries no series number: NSLS names are "
            "numbered just before their extension (run0001.med). As an APS name (run.001) it "
            "is numbered by its extension, and " +
                there.name + " is there: Utilities I \"Set filetype to APS\" sets that type.";
  write_text_logged(s, Rec().X(1).A(line));
  return true;
}

}  // namespace varesko
