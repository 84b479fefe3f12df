#include "platform/resources.h"

#include <charconv>

namespace varesko {

namespace {
std::string_view next_field(std::string_view& line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return {};
  if (line.front() == '"') {
    line.remove_prefix(1);
    auto end = line.find('"');
    std::string_view f = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    return f;
  }
  auto end = line.find_first_of(" \t");
  std::string_view f = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return f;
}
}  // namespace

std::vector<DialogResource> parse_dialog_list(std::string_view text) {
  std::vector<DialogResource> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto hash = line.find('#');
    if (hash != std::string_view::npos && line.find('"') > hash) line = line.substr(0, hash);
    std::string_view num = next_field(line);
    if (num.empty()) continue;
    DialogResource r;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), r.number);
    if (ec != std::errc() || p != num.data() + num.size()) continue;
    r.name = std::string(next_field(line));
    r.caption = std::string(next_field(line));
    r.file = std::string(next_field(line));
    out.push_back(std::move(r));
  }
  return out;
}

const std::vector<DialogResource>& dialog_resources() {
  static const std::vector<DialogResource> list = parse_dialog_list(embedded_dialog_list());
  return list;
}

const DialogResource* find_dialog_resource(int number) {
  for (const auto& r : dialog_resources())
    if (r.number == number) return &r;
  return nullptr;
}

std::string_view dialog_template(const DialogResource& resource) {
  if (resource.file.empty()) return {};
  for (const auto& f : embedded_files())
    if (f.name == resource.file) return f.bytes;
  return {};
}

}  // namespace varesko
