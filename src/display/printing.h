#pragma once
// Printing of the interactive plot into a print file (PostScript or HP LaserJet), handed to the
// printer named at start-up.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"
#include "core/session.h"

namespace varesko {

// Annotation lines of the interactive plot: line 1..20, each of kAnnotationLineLength characters.
inline constexpr std::size_t kMaxAnnotationLines = 20;
inline constexpr int kAnnotationLineLength = 80;
using AnnotationLines = OneBased<std::string, kMaxAnnotationLines>;

// Prints the current pattern with its frame, the overlays that are on and the first `count`
// annotation lines (each `length` characters); the main plotting window is selected again on
// return.
void print_plot(Session& s, const AnnotationLines& lines, int count, int length);

}  // namespace varesko
