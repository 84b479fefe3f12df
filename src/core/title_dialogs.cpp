#include "core/title_dialogs.h"

#include <memory>
#include <string>
#include <string_view>

#include "core/value_dialogs.h"

namespace varesko {

namespace {

bool is_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string trimmed_right(std::string text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string left_adjusted(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : trimmed_right(text.substr(begin));
}

// The first `width` characters of an edit field's text, without trailing blanks. A multi-byte
// character that the width would split is left out whole.
std::string title_of(std::string text, std::size_t width) {
  if (text.size() > width) {
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.erase(cut);
  }
  return trimmed_right(std::move(text));
}

// Edits read at most this many characters of a field.
constexpr std::size_t kFieldRead = 256;

int run_title_dialog(Session& s, int resource, std::string_view name, int edit,
                     const std::string& current,
                     void (*ok)(Session&, Dialog&, int)) {
  std::unique_ptr<Dialog> d = open_dialog(s, resource, name);
  if (!d) return 0;
  d->on(1, [&s, ok](Dialog& dialog, int control) { ok(s, dialog, control); });
  d->on(2, dialog_cancel);
  d->set_text(edit, left_adjusted(current));
  return d->run_modal();
}

}  // namespace

int get_default_title_1(Session& s) {
  return run_title_dialog(s, IDD_GET_DEFT1, "IDD_get_deft1", IDC_DEFT1_EDIT,
                          s.plot_titles.default_title_1, on_deft1_ok);
}

int get_title_2(Session& s) {
  return run_title_dialog(s, IDD_GET_T2, "IDD_get_t2", IDC_T2_EDIT, s.plot_titles.titles[2],
                          on_t2_ok);
}

void on_deft1_ok(Session& s, Dialog& dialog, int) {
  std::string text = dialog.text(IDC_DEFT1_EDIT).substr(0, kFieldRead);
  s.plot_titles.default_title_1 = title_of(std::move(text), PlotTitles::kTitleLength);
  if (is_blank(s.plot_titles.default_title_1)) {
    beep_bad_field(s);
    return;
  }
  dialog.end(DIALOG_OK);
}

void on_t2_ok(Session& s, Dialog& dialog, int) {
  std::string text = dialog.text(IDC_T2_EDIT).substr(0, kFieldRead);
  s.plot_titles.titles[2] = title_of(std::move(text), PlotTitles::kTitleLength);
  dialog.end(DIALOG_OK);
}

void complete_titles(Session& s) {
  PlotTitles& t = s.plot_titles;
  if (is_blank(t.titles[1])) {
    // Cancel asks again; only a title, a dialog that cannot be shown or a closed front end
    // end the asking.
    while (is_blank(t.default_title_1)) {
      if (get_default_title_1(s) != DIALOG_CANCEL) break;
    }
    t.titles[1] = t.default_title_1;
  }
  if (is_blank(t.titles[2])) get_title_2(s);
}

}  // namespace varesko
