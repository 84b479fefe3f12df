#pragma once
// Small text helpers of the reference-pattern and cell-refinement routines: blank-padded
// fields, trimming, edit-field numbers read from their first characters, and the names of the
// files written beside an input file.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/fortran_io.h"
#include "platform/frontend.h"

namespace varesko::cryst {

// The text cut or blank-padded to exactly `width` characters (a fixed-length field as the
// files and fixed-layout lines carry it).
inline std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Without leading and trailing blanks.
inline std::string trimmed(std::string_view text) {
  const std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const std::size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

// Without trailing blanks.
inline std::string rtrimmed(std::string_view text) {
  const std::size_t e = text.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

// Reads one number in free format from the first `width` characters of an edit field:
// iostat::ok, iostat::end when those characters are empty or blank, iostat::bad_value when
// they do not read as a number (the value is then unchanged).
template <class T>
int read_edit_number(const Dialog& dialog, int control, std::size_t width, T& value) {
  const std::string text = dialog.text(control).substr(0, width);
  T v = value;
  const int st = read_free(text, v);
  if (st == iostat::ok) value = v;
  return st < 0 ? iostat::end : st;
}

// The part of a file name that names a companion file: the name up to and including the "."
// that begins its extension (the last "." of its last path component). A name whose last
// component has no "." gives its directory part (up to and including the last "/"), or
// nothing when it has none. Dotted directories and dotted stems are kept whole.
inline std::string name_before_extension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < start) return std::string(name.substr(0, start));
  return std::string(name.substr(0, dot + 1));
}

// The extension of a file name: the text after the last "." of its last path component
// ("" when there is none).
inline std::string extension_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(name.substr(dot + 1));
}

}  // namespace varesko::cryst
