// A test program for the scripted front end alone: the same command line as varesko's script
// mode, with a menu "Test" whose commands use every kind of wait. The product carries no such
// commands.
//
//   Test / Drive   a line, a typed line, a Yes/No box, dialog 140, a plotting window and a key
//   Test / Note    writes one line (for commands run inside a wait)
//   Test / Read    reads a typed line and says how the read went (busy inside another read)
//   Test / User    a typed answer in a temporary text window
//   Test / Open    a file chooser; names the chosen file and the folder it made current
//   Test / Fail    throws (the front end ends the command with an error box)
//   Test / Off     grayed
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/frontend.h"
#include "platform/script/script_frontend.h"

namespace {

using namespace varesko;

std::string number(double v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("?");
}

std::string status_name(WaitStatus s) {
  switch (s) {
    case WaitStatus::ok: return "ok";
    case WaitStatus::busy: return "busy";
    case WaitStatus::closed: return "closed";
  }
  return "?";
}

// A page that only counts: page() begins a new page, draw() puts something on it.
class CountingPage : public PageSource {
 public:
  void page() {
    ++page_;
    ++version_;
  }
  void draw() { ++version_; }
  std::uint64_t version() const override { return version_; }
  RenderedPage render(int width, int height) const override {
    RenderedPage r;
    r.width = width;
    r.height = height;
    r.rgb.assign(static_cast<std::size_t>(width) * height * 3, 255);
    return r;
  }
  bool render_png(const std::string&, int, int) const override { return false; }
  std::string device_spec() const override { return "Driver Graphics/W9"; }
  int page_number() const override { return page_; }

 private:
  std::uint64_t version_ = 0;
  int page_ = 0;
};

void drive(Frontend& fe) {
  fe.write_line(0, "Drive: start");

  std::string line;
  WaitStatus st = fe.read_line(0, line);
  fe.write_line(0, "typed (" + status_name(st) + "): " + line);

  BoxAnswer answer = fe.message_box("Driver", "Go on?\nAll of it?", BoxButtons::yes_no,
                                    BoxAnswer::yes);
  fe.write_line(0, answer == BoxAnswer::yes ? "box: Yes" : "box: No");

  auto dialog = fe.create_dialog(140);
  if (!dialog) {
    fe.write_line(0, "Error: dialog IDD_getysclfac not found");
    return;
  }
  float factor = 0;
  dialog->set_text(1337, "0.");
  dialog->on(1, [&](Dialog& d, int) {
    std::string text = d.text(1337);
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), factor);
    if (text.empty() || ec != std::errc()) {
      fe.beep(3000, 200);
      return;
    }
    d.end(100);
  });
  dialog->on(2, [](Dialog& d, int) { d.end(200); });
  int result = dialog->run_modal();
  fe.write_line(0, "dialog: " + std::to_string(result) + " factor " + number(factor));

  CountingPage page;
  auto window = fe.open_plot_window("Driver Graphics", 640, 480, page);
  page.page();
  window->page_changed();
  page.draw();
  window->page_changed();
  CursorAnswer key = window->wait_cursor(0, 0);
  fe.write_line(0, "key (" + status_name(key.status) + "): " + std::to_string(key.key) +
                       (key.extended ? " extended" : "") + " at " + number(key.x) + " " +
                       number(key.y));
  fe.write_line(0, "Drive: end");
}

}  // namespace

int main(int argc, char** argv) {
  FrontendOptions options = take_frontend_options(argc, argv);
  if (options.error.empty() && options.script.empty()) options.error = "--script FILE is needed";
  if (!options.error.empty()) {
    std::fprintf(stderr, "frontend_driver: %s\n", options.error.c_str());
    return 2;
  }
  std::string error;
  auto fe = open_script_frontend(options, error);
  if (!fe) {
    std::fprintf(stderr, "frontend_driver: %s\n", error.c_str());
    return 2;
  }
  ScriptFrontend& f = *fe;
  f.set_about_text("Frontend driver\rfor tests");
  f.insert_menu(2, 0, MENU_ENABLED, "Test", nullptr);
  f.append_menu(2, MENU_ENABLED, "Drive", [&](bool) { drive(f); });
  f.append_menu(2, MENU_ENABLED, "Note", [&](bool) { f.write_line(0, "note"); });
  f.append_menu(2, MENU_ENABLED, "Read", [&](bool) {
    std::string line;
    WaitStatus st = f.read_line(0, line);
    f.write_line(0, "read (" + status_name(st) + "): " + line);
  });
  f.append_menu(2, MENU_ENABLED, "User", [&](bool) {
    int w = f.open_text_window("user");
    f.write_line(w, "Enter channel numbers to display");
    std::string line;
    f.read_line(w, line);
    f.close_text_window(w);
    f.write_line(0, "user typed: " + line);
  });
  f.append_menu(2, MENU_ENABLED, "Open", [&](bool) {
    namespace fs = std::filesystem;
    const fs::path before = fs::current_path();
    auto chosen = f.choose_file("Open data", {{"All files", "*"}}, "");
    if (!chosen) {
      f.write_line(0, "nothing chosen");
      return;
    }
    f.write_line(0, "chosen file: " + fs::path(*chosen).parent_path().filename().string() + "/" +
                        fs::path(*chosen).filename().string());
    f.write_line(0, fs::current_path() == before ? "current folder: unchanged"
                                                 : "current folder: " +
                                                       fs::current_path().filename().string());
  });
  f.append_menu(2, MENU_SEPARATOR, "", nullptr);
  f.append_menu(2, MENU_ENABLED, "Fail", [](bool) { throw std::runtime_error("driver failure"); });
  f.append_menu(2, MENU_GRAYED, "Off", [&](bool) { f.write_line(0, "off ran"); });
  return f.run();
}
