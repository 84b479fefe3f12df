#pragma once
// The menu bar: the File menu's items and the program's eleven menus, their start states and
// routines, the About text, and the start-up loads that follow the build.
//
// Menus and items are numbered from 1 in the order in which they stand, separators counted;
// the numbers below are the ones commands use to change an item's state or text.

#include <string>

namespace varesko {

struct Session;

// Menu numbers after setup_menus.
enum MenuNumber : int {
  kMenuFile = 1,
  kMenuFit2dChi = 2,
  kMenuJcpds = 3,
  kMenuFluorescence = 4,
  kMenuKolva = 5,
  kMenuCellRefine = 6,
  kMenuECalibration = 7,
  kMenuBirchMurgnahan = 8,
  kMenuUltrasonics = 9,
  kMenuUtilitiesI = 10,
  kMenuUtilitiesII = 11,
  kMenuExportImport = 12,
};

// Items of Utilities I whose state or text commands change.
inline constexpr int kItemFileTypeAps = 1;
inline constexpr int kItemFileTypeNsls = 2;
inline constexpr int kItemLogFile = 9;
inline constexpr int kItemReadAdd = 11;
inline constexpr int kItemReadSwap = 12;
// Radio groups of Utilities II: printer type 1..3, screen size 1..4 (640x480, 800x600,
// 1200x768, 1280x1024), message level 1..4.
inline constexpr int kItemPrinterFirst = 2;
inline constexpr int kItemScreenSizeFirst = 6;
inline constexpr int kItemInfoLevelFirst = 11;

// The Fluorescence item of element slot 1..10 (items 6..11 and 13..16), 0 for another slot.
int element_slot_item(int slot);
// The text of a slot's item: the two-character symbol of its element and a blank, or two
// blanks while the slot holds no element.
std::string element_slot_text(const Session& s, int slot);

// Checks item first + chosen - 1 of a radio group of `count` items and unchecks the others
// (which also enables them).
void check_radio_item(Session& s, int menu, int first, int count, int chosen);

// The About text: product, version line and support line, one a line.
std::string about_text();

// Sets the About text, builds the menu bar, clears the current pattern and runs the start-up
// loads (saved scan name, EDF calibration, JCPDS files, templates) in that order. Returns when
// the loads are done, before the first command is taken.
void setup_menus(Session& s);

}  // namespace varesko
