#pragma once
// The console units.

namespace varesko {

struct IoUnits {
  int in_unit = 5;            // keyboard unit of the text window
  int text_unit = 6;          // output unit of the text window; every message goes here
  int dialogue_out_unit = 0;  // output unit of the current typed dialogue (15 for a temp window)
  int dialogue_in_unit = 0;   // input unit of the current dialogue or import (8 during imports)
};

}  // namespace varesko
