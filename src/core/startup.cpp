#include "core/startup.h"

#include <optional>
#include <string>

#include "core/menu_bar.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "core/session.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"

#ifndef VARESKO_VERSION
#define VARESKO_VERSION "0.0.0"
#endif
#ifndef VARESKO_BUILD_DATE
#define VARESKO_BUILD_DATE __DATE__
#endif

namespace varesko {

std::string_view program_version() { return VARESKO_VERSION; }
std::string_view program_build_date() { return VARESKO_BUILD_DATE; }

namespace {

// Longest values taken from the environment and shown in the banner (characters).
constexpr std::size_t kSizeValueLength = 4;      // rows and columns
constexpr std::size_t kDeviceSuffixLength = 30;  // pgplot_dev
constexpr std::size_t kUserNameLength = 20;
constexpr std::size_t kHostNameLength = 80;
constexpr std::size_t kProgramPathLength = 80;
constexpr std::size_t kArgumentLength = 59;
constexpr std::size_t kArgumentsLength = 80;
constexpr std::size_t kAltPathShown = 60;
constexpr std::size_t kDirectoryShown = 80;

constexpr int kDefaultRows = 500;
constexpr int kDefaultColsWhenZero = 100;

// Unit of scanname.dat (shared with the template and listing files, never open at the same
// time as this read).
constexpr int kScanNameUnit = 20;
constexpr std::size_t kScanNameLength = 30;

// Reads the first 4 characters of a value as an integer in free format; a value that does
// not read leaves the number as it was.
void read_size_value(std::string_view value, int& number) {
  int v = number;
  if (read_free(value.substr(0, kSizeValueLength), v) == iostat::ok) number = v;
}

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string trimmed_right(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

}  // namespace

TextWindowSize requested_text_window_size(const System& sys) {
  TextWindowSize size;
  if (auto v = sys.getenv("kavren_rows")) read_size_value(*v, size.rows);
  if (auto v = sys.getenv("kavren_cols")) read_size_value(*v, size.cols);
  // The command line comes after the environment, so an argument overrides a variable.
  for (int i = 1; i < sys.arg_count(); ++i) {
    const std::string arg = sys.arg(i).value_or("");
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view key = std::string_view(arg).substr(0, eq);
    const std::string_view value = std::string_view(arg).substr(eq + 1);
    if (key == "cols") read_size_value(value, size.cols);
    if (key == "rows") read_size_value(value, size.rows);
  }
  if (size.rows <= 0) size.rows = kDefaultRows;
  if (size.cols <= 0) size.cols = kDefaultColsWhenZero;
  return size;
}

std::string output_directory_from(std::string_view value) {
  std::string path(value);
  if (!path.empty() && path.back() == '\\') path.back() = '/';
  if (path.empty() || path.back() != '/') path += '/';
  // A relative folder is the one it names at start-up, wherever the current directory goes.
  if (path.front() != '/') path = absolute_name(path) + "/";
  return path;
}

int open_main_plot_window(Session& s, const std::string& device_spec) {
  const int id = s.plot.pgopen(device_spec);
  if (id <= 0) return 0;
  s.plot.pgask(false);
  s.plot.pgpage();
  s.plot.pgscr(1, 0.0f, 0.0f, 0.0f);
  s.plot.pgscr(0, 1.0f, 1.0f, 1.0f);
  s.plot.pgeras();
  return id;
}

void scan_name_file(Session& s) {
  if (s.units.open(kScanNameUnit, "scanname.dat", {.status = OpenStatus::old}) != iostat::ok)
    return;
  std::string name;
  if (s.units.read_fields(kScanNameUnit).X(1).A(static_cast<int>(kScanNameLength), name).status() ==
      iostat::ok) {
    set_name_line(s, name, NameKind::file, {});
  }
  s.units.close(kScanNameUnit);
}

namespace {

void write_banner(Session& s) {
  write_text(s, Rec()
                    .X(2)
                    .A("*** Varesko for Windows:  Version ")
                    .A(program_version())
                    .X(2)
                    .A(program_build_date())
                    .A(" ***")
                    .slash());

  std::string user = trimmed_right(s.sys.user_name().substr(0, kUserNameLength));
  std::string host = trimmed_right(s.sys.host_name().substr(0, kHostNameLength));
  say(s, "Varesko started by: " + user + "  on node " + host);
  say(s, "Program location: " + s.sys.arg(0).value_or("").substr(0, kProgramPathLength));

  if (s.sys.arg_count() > 1) {
    std::string joined;
    for (int i = 1; i < s.sys.arg_count(); ++i)
      joined += " " + s.sys.arg(i).value_or("").substr(0, kArgumentLength);
    if (joined.size() > kArgumentsLength) joined.resize(kArgumentsLength);
    write_text(s, Rec().X(1).A("Command line arguments: ").A(joined).slash());
  }

  // The printer destination of print files.
  auto& printer = s.printer_settings;
  if (auto hd = s.sys.getenv("kavren_hd")) {
    printer.printer_name = trimmed_right(hd->substr(0, PrinterSettings::kPrinterNameLength));
    printer.printer_name_length = static_cast<int>(printer.printer_name.size());
    say(s, "Printer output will be sent to: " +
               padded(printer.printer_name, PrinterSettings::kPrinterNameLength));
  } else {
    printer.printer_name.clear();
    printer.printer_name_length = 0;
    say(s, "A printer has not been defined by an environment variable.");
  }

  // The alternate output directory. The value is kept whole: file names are built from it.
  auto& paths = s.file_paths;
  if (auto fp = s.sys.getenv("file_path")) {
    paths.alt_path_set = static_cast<int>(fp->size());
    paths.output_directory_mode = 1;
    paths.alt_path = output_directory_from(*fp);
    say(s, "The alternate Path for output files is: " + padded(paths.alt_path, kAltPathShown));
  } else {
    say(s, "An alternate Path for output files has not been set.");
  }

  if (auto cwd = s.sys.current_directory()) {
    s.chi_settings.working_directory = *cwd;
    write_text(s, free_line("Current directory is ", cwd->substr(0, kDirectoryShown)));
  }
}

}  // namespace

int main_program(Session& s) {
  // Values that depend on the environment start unset; the banner step fills them.
  s.file_paths.alt_path_set = 0;
  s.file_paths.output_directory_mode = 0;
  s.file_paths.alt_path.clear();

  const TextWindowSize size = requested_text_window_size(s.sys);

  TextWindowConfig config;
  config.rows = size.rows;
  config.cols = size.cols;
  config.title = "Varesko Text Window";
  config.text_rgb = 0x000000;
  config.background_rgb = 0xFFFFBF;  // red 255, green 255, blue 191
  config.wrap = true;
  s.frontend.configure_text_window(config);
  s.frontend.clear_text_window(0);

  std::string spec(kMainWindowTitle);
  if (auto dev = s.sys.getenv("pgplot_dev"))
    spec += dev->substr(0, kDeviceSuffixLength);
  else
    spec += "/W9";
  const int id = open_main_plot_window(s, spec);
  if (id <= 0) {
    std::string text = "The main plotting window cannot be opened on the device \"" + spec + "\".";
    if (!s.plot.warnings().empty()) text += "\n" + s.plot.warnings().back();
    text += "\nVaresko stops.";
    s.frontend.message_box("Varesko / Plotting", text, BoxButtons::ok, BoxAnswer::ok);
    return 1;
  }
  s.current_pattern.main_device = id;

  write_banner(s);
  write_text(s, Rec()
                    .X(1)
                    .A("The Yellow Text Window has ")
                    .I(size.rows, 4)
                    .A(" rows by ")
                    .I(size.cols, 3)
                    .A(" columns."));

  setup_menus(s);
  // Picks not yet saved are asked about before the program ends at the user's request.
  s.frontend.set_close_query([&s] { return peaks_saved_before_exit(s); });
  return 0;
}

}  // namespace varesko
