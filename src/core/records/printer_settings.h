#pragma once
// The printer destination and the kind of print file.

#include <cstddef>
#include <string>

#include "core/records/capacities.h"

namespace varesko {

struct PrinterSettings {
  int printer_name_length = 0;  // length of kavren_hd as read; 0: no printer is defined
  static constexpr std::size_t kPrinterNameLength = 30;
  std::string printer_name;  // from kavren_hd, cut to 30 characters (set at start-up)
  // Print-file extension, "/" and plotting device type of printer type 1..3, in a field of
  // 7 characters (".ps/ps " and ".hp/hj " are blank-padded there).
  static constexpr std::size_t kPlotFileSuffixLength = 7;
  OneBased<std::string, 3> plot_file_suffixes{"", ".ps/cps", ".ps/ps", ".hp/hj"};
  int printer_type = 1;  // 1 colour PostScript (CPS), 2 monochrome PostScript (PS), 3 HP (HJ)
};

}  // namespace varesko
