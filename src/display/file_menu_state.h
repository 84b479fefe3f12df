#pragma once
// Greying of File items 1 to 5 ("Plot data", "Plot 1/d (all detectors)", the separator, "Read
// File / Plot data", the separator) while a plot loop runs. The items are held, not just
// greyed: every loop takes a hold when it starts and gives it back when it ends, and an item is
// enabled again only when its last hold is given back. A loop started by a command chosen
// inside another loop's cursor wait therefore cannot enable what the outer loop greyed.

#include "core/session.h"

namespace varesko {

inline constexpr int kFileMenu = 1;

// Greys File items first..last (1..5) and counts one hold on each.
void hold_file_items(Session& s, int first, int last);
// Gives back one hold on each of File items first..last; an item without holds is enabled.
void release_file_items(Session& s, int first, int last);
// Enables a File item (1..5) unless a plot loop holds it.
void enable_file_item(Session& s, int item);

// Holds File items first..last for the life of the object (also when an exception ends the
// command that took them).
class FileItemsHeld {
 public:
  FileItemsHeld(Session& s, int first, int last) : s_(s), first_(first), last_(last) {
    hold_file_items(s_, first_, last_);
  }
  ~FileItemsHeld() { release(); }
  FileItemsHeld(const FileItemsHeld&) = delete;
  FileItemsHeld& operator=(const FileItemsHeld&) = delete;
  void release() {
    if (held_) release_file_items(s_, first_, last_);
    held_ = false;
  }

 private:
  Session& s_;
  int first_, last_;
  bool held_ = true;
};

}  // namespace varesko
