#pragma once
// The one filter every string passes before it reaches giza, and the filter of the lines of the
// text windows.
//
// giza reads "_", "^", "{" and "}" as subscript, superscript and grouping, and it stops drawing
// the rest of a page at the first byte above 127. The filter keeps the text as the program
// wrote it on the page:
//   - "_ ^ { }" are escaped as "\_ \^ \{ \}";
//   - PGPLOT escapes ("\u", "\d", "\b", "\g?", "\f?", "\(nnnn)", "\A", "\\", ...) pass unchanged;
//     a backslash at the end of the string, or before a byte that is not printable ASCII, is
//     shown as a backslash ("\\");
//   - a character above 127, read as UTF-8 where the bytes form a valid UTF-8 sequence and as
//     Latin-1 otherwise, becomes a PGPLOT escape where one exists (Angstrom sign and A-ring
//     "\A", Greek letters "\g?", micro sign "\gm", degree sign "\(0718)", plus-minus
//     "\(2233)", multiplication sign "\x") and "?" otherwise (one "?" per character);
//   - control characters (below 32, and 127) are dropped.

#include <string>
#include <string_view>

namespace varesko {

std::string filter_plot_text(std::string_view text);

// A text to be drawn as it stands (a title or a name read from a file or typed by the user, such
// as a Windows path "C:\data\run.chi"): every backslash doubled, so that the filter passes no
// PGPLOT escape from it and each backslash is drawn as one.
std::string plot_literal(std::string_view text);

// The filter of every line shown in a text window: printable ASCII and UTF-8 characters stay,
// a byte that is no UTF-8 is read as Latin-1 (and written as UTF-8), a tab becomes a blank and
// every other control character (NUL, escapes, line ends, DEL, C1 controls) a "?".
std::string filter_window_text(std::string_view text);

}  // namespace varesko
