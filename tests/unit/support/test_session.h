#pragma once
// A fresh Session over the scripted front end, for tests of routines and commands:
//
//   TestSession t("type \"12 20\"\n");   // the session script that answers the waits
//   display_data(t.s, false);
//   EXPECT_EQ(t.transcript(), "...");
//
// The System sees an empty environment (set variables with t.sys.set_env) and the arguments
// given; files are made relative to the current directory, so tests that write files run in a
// ScratchDir.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"
#include "platform/plot.h"
#include "platform/script/script_frontend.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko::test_support {

inline ScriptOptions quiet_script_options() {
  ScriptOptions o;
  o.errors_to_stderr = false;
  return o;
}

struct TestSession {
  explicit TestSession(std::string_view script = "",
                       std::vector<std::string> args = {"varesko"})
      : fe(script, quiet_script_options()), sys(std::move(args)), units(fe), plot(fe),
        session(std::make_unique<Session>(fe, plot, units, sys)), s(*session) {
    sys.isolate_env();
    sys.set_sleeper([](int) {});
  }

  std::string transcript() const { return fe.transcript(); }

  ScriptFrontend fe;
  System sys;
  Units units;
  Plot plot;
  std::unique_ptr<Session> session;
  Session& s;
};

// The whole of a file as bytes ("" when it cannot be read), and a file written with these bytes.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The two title lines of a peak file's header (its lines 2 and 3, "%" and the title padded to
// 80 characters); fewer where the file has fewer lines.
inline std::vector<std::string> peak_file_titles(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> titles;
  std::string line;
  for (int n = 1; n <= 3 && std::getline(in, line); ++n)
    if (n > 1) titles.push_back(line);
  return titles;
}

// A temporary directory made the current directory for the life of the object.
class ScratchDir {
 public:
  ScratchDir() : old_(std::filesystem::current_path()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "varesko-test-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

}  // namespace varesko::test_support
