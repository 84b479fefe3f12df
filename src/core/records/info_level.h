#pragma once
// The message level, and the wavelength of the GSAS exports kept beside it.

namespace varesko {

struct InfoLevel {
  // 1 "All", 2 "Many", 3 "Few", 4 "None". Most progress lines are written below 3; values of
  // internal variables, shell commands and their results only at 1.
  int level = 1;
  float xlambda = 0.0f;  // Angstrom, wavelength of the GSAS exports (-1 asks for an EDS file)
};

}  // namespace varesko
