#include "core/command_classes.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/session.h"
#include "platform/menu_model.h"

namespace varesko {

namespace {

// What a refusal says of a part, by bit: what the refused command would do to it, and what the
// waiting command does with it while it waits.
struct PartText {
  std::string_view part;
  std::string_view would = "would change";
  std::string_view which = "works on";
};
constexpr std::array<PartText, kWorkParts> kPartTexts = {{
    {"the pattern and its calibration"},
    {"the working peak file"},
    {"the main plotting window"},
    {"the fit set-up"},
    {"the fit under way"},
    {"the templates"},
    {"the JCPDS entries"},
    {"the E-calibration lines"},
    {"the chi set-up"},
    {"the waveforms"},
    {"the temporary text window"},
    {"the template or listing file being written"},
    {"the file being read"},
    {"the pattern", "would write out", "has narrowed to the window of its fit"},
    {"the pattern", "would write out", "has given the waveform's window and titles"},
    {"the pattern's titles", "would write", "has replaced with the waveform's"},
}};

PartText first_part(unsigned parts) {
  for (int bit = 0; bit < kWorkParts; ++bit)
    if ((parts & (1u << bit)) != 0) return kPartTexts[static_cast<std::size_t>(bit)];
  return {"its records"};
}

// Takes its place on the stack of running commands and leaves it however the command ends;
// the front end is told what that changes.
class Running {
 public:
  Running(Session& s, std::string_view name, unsigned holds) : s_(s) {
    s_.running_commands.stack.push_back({std::string(name), holds, {}});
    depth_ = s_.running_commands.stack.size();
    show_refusals(s_);
  }
  ~Running() {
    auto& stack = s_.running_commands.stack;
    if (stack.size() >= depth_) stack.resize(depth_ - 1);
    try {
      show_refusals(s_);
    } catch (...) {
      // Only the front end's menus are left behind; the next change tells it again.
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Session& s_;
  std::size_t depth_ = 0;
};

unsigned held_now(const Session& s) {
  unsigned held = 0;
  for (const RunningCommand& c : s.running_commands.stack) held |= c.holds;
  return held;
}

// The values kept for after the waits whose parts no running command holds any more, in the
// order they were kept; those whose data were replaced are dropped, said.
void apply_kept(Session& s) {
  drop_outdated_kept(s);
  auto& kept = s.running_commands.kept;
  const unsigned held = held_now(s);
  for (std::size_t k = 0; k < kept.size();) {
    if ((kept[k].parts & held) != 0) {
      ++k;
      continue;
    }
    const std::function<void()> apply = std::move(kept[k].apply);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
    if (apply) apply();
  }
}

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

std::string refusal_line(const Session& s, std::string_view name, unsigned takes) {
  const RunningCommand* waiting = command_in_the_way(s, takes);
  if (waiting == nullptr) return {};
  const PartText part = first_part(waiting->holds & takes);
  std::string line = "Not run: " + std::string(name) + " " + std::string(part.would) + " " +
                     std::string(part.part) + ", which " + waiting->name + " " +
                     std::string(part.which) + " while it waits. Finish ";
  // The innermost wait is the one to end first; then each one around it, out to the waiting
  // command.
  const auto& stack = s.running_commands.stack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    line += it == stack.rbegin() ? it->name + " first" : "; then " + it->name;
    if (!it->ends_by.empty()) line += ": " + it->ends_by;
    if (&*it == waiting) break;
  }
  return line + ".";
}

bool run_menu_command(Session& s, std::string_view name, CommandClass c,
                      const std::function<void()>& command) {
  const std::string refused = refusal_line(s, name, c.takes);
  if (!refused.empty()) {
    say(s, refused);
    return false;
  }
  try {
    Running running(s, name, c.holds);
    command();
  } catch (...) {
    apply_kept(s);
    throw;
  }
  apply_kept(s);
  return true;
}

void register_menu_item(Session& s, int menu, int item, std::string name, CommandClass c) {
  auto& items = s.running_commands.items;
  for (ClassedItem& known : items) {
    if (known.menu == menu && known.item == item) {
      known = {menu, item, std::move(name), c.takes};
      return;
    }
  }
  items.push_back({menu, item, std::move(name), c.takes});
}

void show_refusals(Session& s) {
  RunningCommands& rc = s.running_commands;
  std::vector<MenuRefusal> refused;
  if (!rc.stack.empty()) {
    for (const ClassedItem& item : rc.items) {
      std::string line = refusal_line(s, item.name, item.takes);
      if (!line.empty()) refused.push_back({item.menu, item.item, std::move(line)});
    }
  }
  if (refused == rc.refused) return;
  rc.refused = std::move(refused);
  s.frontend.set_menu_refusals(rc.refused);
}

void drop_outdated_kept(Session& s) {
  auto& kept = s.running_commands.kept;
  for (std::size_t k = 0; k < kept.size();) {
    const std::string dropped = kept[k].outdated ? kept[k].outdated() : std::string();
    if (dropped.empty()) {
      ++k;
      continue;
    }
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
    say(s, dropped);
  }
}

bool apply_after_waits(Session& s, unsigned parts, SetUpValue value, std::function<void()> apply,
                       std::function<std::string()> outdated) {
  const RunningCommand* holder = command_in_the_way(s, parts);
  if (holder == nullptr) {
    apply();
    return true;
  }
  // A value kept for data replaced since is no value kept now.
  drop_outdated_kept(s);
  auto& kept = s.running_commands.kept;
  // The value given last for a setting is the one that takes effect.
  std::erase_if(kept, [&](const RunningCommands::Kept& k) { return k.setting == value.setting; });
  const PartText part = first_part(holder->holds & parts);
  std::string line = value.what + " takes effect once " + holder->name + " has ended its wait";
  if (!holder->ends_by.empty()) line += " (" + holder->ends_by + ")";
  line += ", as it " + std::string(part.which) + " " + std::string(part.part) +
          " while it waits.";
  say(s, line);
  kept.push_back({parts, value.setting, value.value, value.what,
                  [&s, what = value.what, apply = std::move(apply)] {
                    say(s, what + " takes effect now.");
                    apply();
                  },
                  std::move(outdated)});
  return false;
}

std::optional<float> kept_value(const Session& s, std::string_view setting) {
  for (const RunningCommands::Kept& k : s.running_commands.kept) {
    if (k.setting != setting) continue;
    if (k.outdated && !k.outdated().empty()) return std::nullopt;
    return k.value;
  }
  return std::nullopt;
}

AlsoHolding::AlsoHolding(Session& s, unsigned parts) : s_(s) {
  auto& stack = s_.running_commands.stack;
  if (stack.empty()) return;
  index_ = stack.size() - 1;
  before_ = stack[index_].holds;
  stack[index_].holds |= parts;
  active_ = true;
  show_refusals(s_);
}

AlsoHolding::~AlsoHolding() {
  auto& stack = s_.running_commands.stack;
  if (!active_ || index_ >= stack.size()) return;
  stack[index_].holds = before_;
  try {
    show_refusals(s_);
  } catch (...) {
  }
}

WaitingFor::WaitingFor(Session& s, std::string ends_by) : s_(s) {
  auto& stack = s_.running_commands.stack;
  if (stack.empty()) return;
  index_ = stack.size() - 1;
  before_ = std::exchange(stack[index_].ends_by, std::move(ends_by));
  active_ = true;
  show_refusals(s_);
}

WaitingFor::~WaitingFor() {
  auto& stack = s_.running_commands.stack;
  if (!active_ || index_ >= stack.size()) return;
  stack[index_].ends_by = std::move(before_);
  try {
    show_refusals(s_);
  } catch (...) {
  }
}

}  // namespace varesko
