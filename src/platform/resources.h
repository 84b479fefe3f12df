#pragma once
// The dialog templates compiled into the program: resources/dialogs.list names every template
// (number, name, caption, file) and each template is a Qt Designer .ui file whose controls carry
// their control number in the dynamic property "ctrlId".

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varesko {

struct EmbeddedFile {
  std::string_view name;   // file name within resources/, e.g. "getysclfac.ui"
  std::string_view bytes;  // its contents
};

// Generated at build time from resources/.
std::string_view embedded_dialog_list();
std::span<const EmbeddedFile> embedded_files();

struct DialogResource {
  int number = 0;
  std::string name;     // e.g. "IDD_getysclfac"
  std::string caption;  // e.g. "Input Y-scale factor"
  std::string file;     // e.g. "getysclfac.ui"; empty for a template that is not built
};

// Parses a resource list: one template a line, "number name "caption" file", "#" comments.
std::vector<DialogResource> parse_dialog_list(std::string_view text);

// The compiled-in list, parsed once.
const std::vector<DialogResource>& dialog_resources();
const DialogResource* find_dialog_resource(int number);
// The .ui text of a resource; empty when the template has no file.
std::string_view dialog_template(const DialogResource& resource);

}  // namespace varesko
