#include "core/command_classes.h"

#include <array>
#include <string>

#include "core/messages.h"
#include "core/session.h"
#include "platform/menu_model.h"

namespace varesko {

namespace {

// The parts as a refusal names them, by bit.
constexpr std::array<std::string_view, kWorkParts> kPartNames = {
    "the pattern and its calibration",
    "the working peak file",
    "the main plotting window",
    "the fit set-up",
    "the fit under way",
    "the templates",
    "the JCPDS entries",
    "the E-calibration lines",
    "the chi set-up",
    "the waveforms",
    "the temporary text window",
    "the template or listing file being written",
    "the file being read",
};

std::string_view first_part(unsigned parts) {
  for (int bit = 0; bit < kWorkParts; ++bit)
    if ((parts & (1u << bit)) != 0) return kPartNames[static_cast<std::size_t>(bit)];
  return "its records";
}

// Takes its place on the stack of running commands and leaves it however the command ends.
class Running {
 public:
  Running(RunningCommands& running, std::string_view name, unsigned holds) : running_(running) {
    running_.stack.push_back({std::string(name), holds});
    depth_ = running_.stack.size();
  }
  ~Running() {
    if (running_.stack.size() >= depth_) running_.stack.resize(depth_ - 1);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  RunningCommands& running_;
  std::size_t depth_ = 0;
};

}  // namespace

std::string command_name(std::string_view menu_title, std::string_view item_text) {
  std::string name(trim_blanks(menu_title));
  if (!name.empty()) name += ' ';
  name += '"';
  name += trim_blanks(item_text);
  name += '"';
  return name;
}

const RunningCommand* command_in_the_way(const Session& s, unsigned takes) {
  const auto& stack = s.running_commands.stack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if ((it->holds & takes) != 0) return &*it;
  return nullptr;
}

bool run_menu_command(Session& s, std::string_view name, CommandClass c,
                      const std::function<void()>& command) {
  if (const RunningCommand* waiting = command_in_the_way(s, c.takes)) {
    say(s, "Not run: " + std::string(name) + " would change " +
               std::string(first_part(waiting->holds & c.takes)) + ", which " + waiting->name +
               " works on while it waits. Finish " + waiting->name + " first.");
    return false;
  }
  Running running(s.running_commands, name, c.holds);
  command();
  return true;
}

AlsoHolding::AlsoHolding(Session& s, unsigned parts) : s_(s) {
  auto& stack = s_.running_commands.stack;
  if (stack.empty()) return;
  index_ = stack.size() - 1;
  before_ = stack[index_].holds;
  stack[index_].holds |= parts;
  active_ = true;
}

AlsoHolding::~AlsoHolding() {
  auto& stack = s_.running_commands.stack;
  if (active_ && index_ < stack.size()) stack[index_].holds = before_;
}

}  // namespace varesko
