// Display routines whose builders have not landed yet: each does nothing.

#include "display/printing.h"

namespace varesko {

void print_plot(Session&, const AnnotationLines&, int, int) {}

}  // namespace varesko
