#pragma once
// Byte-for-byte reference texts of computed results: compared line by line so that a failure
// shows where the two part, or recorded anew with VARESKO_RECORD_REFERENCES=1.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "unit/support/test_session.h"

namespace varesko::test_support {

inline bool recording_references() {
  const char* v = std::getenv("VARESKO_RECORD_REFERENCES");
  return v != nullptr && std::string_view(v) == "1";
}

// Compares `text` with the reference dir/name.txt, or records it.
inline void check_reference(const std::filesystem::path& dir, const std::string& name,
                            const std::string& text) {
  const std::filesystem::path path = dir / (name + ".txt");
  if (recording_references()) {
    std::filesystem::create_directories(dir);
    write_file(path, text);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << "no reference " << path;
  const std::string want = read_file(path);
  if (want == text) return;
  std::istringstream a(want), b(text);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) break;
    if (!more_a || !more_b || la != lb) {
      ADD_FAILURE() << name << ": first difference at line " << line << "\n  reference: "
                    << (more_a ? la : "(end)") << "\n  now:       " << (more_b ? lb : "(end)");
      return;
    }
  }
  ADD_FAILURE() << name << ": the texts differ in their line ends";
}

// A float exactly, as a hexadecimal floating-point literal.
inline std::string hex(float v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%a", static_cast<double>(v));
  return buf;
}

}  // namespace varesko::test_support
