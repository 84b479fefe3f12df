#pragma once
// A clock on the change of day, for the stamps that must read the clock once.

#include <functional>

#include "platform/system.h"

namespace varesko::test_support {

// 1999-12-31 23:59:59.999 at its first reading, 2000-01-01 00:00:00.000 at every later one;
// reads counts the readings.
inline std::function<LocalTime()> clock_at_midnight(int& reads) {
  return [&reads] {
    return reads++ == 0 ? LocalTime{1999, 12, 31, 23, 59, 59, 999}
                        : LocalTime{2000, 1, 1, 0, 0, 0, 0};
  };
}

}  // namespace varesko::test_support
