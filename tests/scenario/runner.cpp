// Runs one scenario case: a folder with its input files, `session`, `expected.transcript`,
// optionally `expected/` (files the run must write, byte for byte), `args` (one argument a
// line), `env` (NAME=value lines; -NAME unsets), `status` (the exit status, 0 when absent) and
// `program` (the program to run, varesko when absent).
//
//   scenario_runner CASE_DIR NAME=PATH...    (the programs a case may name)
//
// The case runs in a fresh temporary folder holding a copy of its input files and `session`:
//   PROGRAM --script session --transcript <tmp>/transcript.txt [args]
// An expected transcript line ending in {...} matches any line that starts with the text
// before it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool line_matches(const std::string& expected, const std::string& got) {
  static const std::string wildcard = "{...}";
  if (expected.size() >= wildcard.size() &&
      expected.compare(expected.size() - wildcard.size(), wildcard.size(), wildcard) == 0) {
    std::string prefix = expected.substr(0, expected.size() - wildcard.size());
    return got.compare(0, prefix.size(), prefix) == 0;
  }
  return expected == got;
}

bool is_case_control(const std::string& name) {
  return name == "session" || name == "expected.transcript" || name == "expected" ||
         name == "args" || name == "env" || name == "status" || name == "program";
}

// The exit status of the program, or -1 when it could not run or was killed.
int run_program(const std::string& program, const std::vector<std::string>& args,
                const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& env,
                const std::vector<std::string>& unset) {
  std::cout.flush();
  std::cerr.flush();
  pid_t pid = fork();
  if (pid < 0) {
    std::cerr << "fork failed: " << std::strerror(errno) << "\n";
    return -1;
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    for (const auto& k : unset) unsetenv(k.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::cerr << "the program ended on signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
            << "\n";
  return -1;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  std::size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: scenario_runner CASE_DIR NAME=PATH...\n";
    return 2;
  }
  const fs::path case_dir = fs::absolute(argv[1]);
  std::map<std::string, std::string> programs;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto eq = a.find('=');
    if (eq != std::string::npos) programs[a.substr(0, eq)] = a.substr(eq + 1);
  }

  std::string text;
  std::string program_name = "varesko";
  if (read_file(case_dir / "program", text)) program_name = trim(text);
  if (!programs.count(program_name)) {
    std::cerr << case_dir << ": unknown program " << program_name << "\n";
    return 1;
  }
  const std::string program = programs[program_name];

  std::string expected_text;
  if (!read_file(case_dir / "expected.transcript", expected_text)) {
    std::cerr << case_dir << ": expected.transcript is missing\n";
    return 1;
  }
  if (!fs::exists(case_dir / "session")) {
    std::cerr << case_dir << ": session is missing\n";
    return 1;
  }
  int expected_status = 0;
  if (read_file(case_dir / "status", text)) expected_status = std::atoi(trim(text).c_str());

  std::vector<std::string> args = {"--script", "session", "--transcript", ""};
  if (read_file(case_dir / "args", text))
    for (const auto& l : lines_of(text))
      if (!l.empty()) args.push_back(l);
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset;
  if (read_file(case_dir / "env", text)) {
    for (const auto& raw : lines_of(text)) {
      std::string l = trim(raw);
      if (l.empty() || l[0] == '#') continue;
      if (l[0] == '-') {
        unset.push_back(l.substr(1));
        continue;
      }
      auto eq = l.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::cerr << case_dir << ": env line without NAME=value: " << l << "\n";
        return 1;
      }
      env.emplace_back(l.substr(0, eq), l.substr(eq + 1));
    }
  }

  // A fresh folder with the case's inputs and its session.
  std::string pattern = (fs::temp_directory_path() / "varesko-scenario-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::cerr << "cannot make a temporary folder: " << std::strerror(errno) << "\n";
    return 1;
  }
  const fs::path dir = pattern;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(case_dir)) {
    std::string name = entry.path().filename().string();
    if (is_case_control(name)) continue;
    fs::copy(entry.path(), dir / name, fs::copy_options::recursive, ec);
    if (ec) {
      std::cerr << "cannot copy " << entry.path() << ": " << ec.message() << "\n";
      return 1;
    }
  }
  fs::copy_file(case_dir / "session", dir / "session", ec);
  if (ec) {
    std::cerr << "cannot copy the session: " << ec.message() << "\n";
    return 1;
  }
  const fs::path transcript_path = dir / "transcript.txt";
  args[3] = transcript_path.string();

  int status = run_program(program, args, dir, env, unset);

  bool ok = true;
  std::string got_text;
  read_file(transcript_path, got_text);
  std::vector<std::string> expected = lines_of(expected_text);
  std::vector<std::string> got = lines_of(got_text);
  std::size_t n = std::max(expected.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    bool have_e = i < expected.size();
    bool have_g = i < got.size();
    if (have_e && have_g && line_matches(expected[i], got[i])) continue;
    std::cerr << "transcript line " << i + 1 << " differs\n"
              << "  expected: " << (have_e ? expected[i] : "(end of transcript)") << "\n"
              << "  got:      " << (have_g ? got[i] : "(end of transcript)") << "\n";
    ok = false;
    break;
  }
  if (!ok) std::cerr << "---- the whole transcript ----\n" << got_text << "---- end ----\n";

  if (status != expected_status) {
    std::cerr << "exit status " << status << ", expected " << expected_status << "\n";
    ok = false;
  }

  const fs::path expected_files = case_dir / "expected";
  if (fs::is_directory(expected_files)) {
    for (const auto& entry : fs::recursive_directory_iterator(expected_files)) {
      if (!entry.is_regular_file()) continue;
      fs::path rel = fs::relative(entry.path(), expected_files);
      std::string want, have;
      read_file(entry.path(), want);
      if (!read_file(dir / rel, have)) {
        std::cerr << "file " << rel.string() << " was not written\n";
        ok = false;
      } else if (want != have) {
        std::size_t at = 0;
        while (at < want.size() && at < have.size() && want[at] == have[at]) ++at;
        std::cerr << "file " << rel.string() << " differs from byte " << at << " (expected "
                  << want.size() << " bytes, got " << have.size() << ")\n";
        ok = false;
      }
    }
  }

  if (ok) {
    fs::remove_all(dir, ec);
    return 0;
  }
  std::cerr << "the run's folder is kept: " << dir.string() << "\n";
  return 1;
}
