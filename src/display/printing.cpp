#include "display/printing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/menu_bar.h"
#include "core/messages.h"
#include "core/output_names.h"
#include "display/plot_frame.h"
#include "platform/fortran_io.h"
#include "platform/plot.h"
#include "platform/system.h"

namespace varesko {

namespace {

std::string trimmed(std::string_view text) {
  const std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const std::size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

void select_printer_type(Session& s, int type) {
  s.printer_settings.printer_type = type;
  check_radio_item(s, kMenuUtilitiesII, kItemPrinterFirst, 3, type);
}

// The annotation lines under the printed frame, as the interactive plot placed them on screen
// but closer together (a thirtieth of the frame height apart), each with its key's marker in
// the main colour. False when a line does not read back (a field that overflowed holds
// asterisks): "error reading dbuff", and the remaining lines are not drawn.
bool draw_annotations(Session& s, const AnnotationLines& lines, int count, int length) {
  const int n = std::clamp(count, 0, static_cast<int>(kMaxAnnotationLines));
  if (n == 0) return true;
  const std::size_t width = static_cast<std::size_t>(length > 0 ? length : kAnnotationLineLength);
  Plot& plot = s.plot;
  const float ymax = s.current_pattern.ymax;
  plot.pgsch(0.8f);
  float t = 0.95f * ymax;  // counts
  for (int k = 1; k <= n; ++k) {
    // Fraction of the frame height; the same places when the plot has no height.
    const float coord = ymax != 0.0f ? t / ymax : 0.95f - static_cast<float>(k - 1) / 30.0f;
    t = t - ymax / 30.0f;
    std::string line = lines[static_cast<std::size_t>(k)];
    line.resize(width, ' ');
    write_text_logged(s, Rec().X(1).A(line));

    std::string key;
    float x = 0.0f, y = 0.0f, energy = 0.0f, d = 0.0f, spare1 = 0.0f, spare2 = 0.0f;
    const int st = Fields(line)
                       .X(2)
                       .A(1, key)
                       .X(2)
                       .F(8, 3, x)
                       .X(2)
                       .F(12, 0, y)
                       .X(2)
                       .F(10, 3, energy)
                       .F(9, 4, d)
                       .F(7, 3, spare1)
                       .F(8, 5, spare2)
                       .status();
    if (st != iostat::ok) {
      write_text_logged(s, " error reading dbuff");
      return false;
    }
    plot.pgmtxt("LV", -2.0f, coord, 0.0f, line);
    plot.pgpt(1, &x, &y, static_cast<unsigned char>(key[0]));
  }
  return true;
}

}  // namespace

void select_printer_cps(Session& s, bool) { select_printer_type(s, 1); }
void select_printer_ps(Session& s, bool) { select_printer_type(s, 2); }
void select_printer_hp(Session& s, bool) { select_printer_type(s, 3); }

int begin_print(Session& s, bool show_device) {
  if (s.file_paths.output_directory_mode == 2) {
    write_text_logged(s, kPrintFileError);
    return 0;
  }
  // The whole device string: a print file's name is never cut to a field width.
  const std::string spec = trimmed(s.data_file_state.plot_file_spec);
  // A print file of another data file that meets this one's name is not replaced.
  const std::size_t type = spec.rfind('/');
  if (type != std::string::npos &&
      !output_free_for(s, trimmed(spec.substr(0, type)),
                       {.owner = output_owner(s), .data_folder = own_data_folder(s), .logged = true})) {
    return 0;
  }
  const int device = spec.empty() ? 0 : s.plot.pgopen(spec);
  if (show_device && level_below(s, 2)) write_text(s, free_line("istatps,tempname2", device, spec));
  if (device <= 0) {
    write_text_logged(s, kPrintFileError);
    return 0;
  }
  s.current_pattern.print_device = device;
  s.plot_settings.printing_flag = 1;
  s.plot.pgslct(device);
  return device;
}

bool end_print(Session& s, int device, int cmdline_below) {
  const PlotDevice* dev = s.plot.device(device);
  const std::string file = dev != nullptr ? dev->file_name() : std::string();
  s.plot.pgslct(device);
  const bool closed = s.plot.pgclos();
  s.plot_settings.printing_flag = 0;
  // A file that could not be written is not handed to the printer (an older file of the same
  // name would be printed instead).
  if (dev == nullptr || file.empty() || !closed) {
    write_text_logged(s, kPrintFileError);
    return false;
  }
  output_written(s, file, output_owner(s));
  return hand_to_printer(s, file, cmdline_below);
}

bool hand_to_printer(Session& s, const std::string& file, int cmdline_below) {
  const PrinterSettings& printer = s.printer_settings;
  if (printer.printer_name_length == 0 || printer.printer_name.empty()) {
    if (level_below(s, 3)) {
      write_text_logged(s, kNoPrinterWarning);
    } else {
      write_log(s, kNoPrinterWarning);
    }
    return false;
  }
  const std::vector<std::string> argv{"lp", "-d", printer.printer_name, file};
  if (level_below(s, cmdline_below)) {
    say(s, "cmdline: " + argv[0] + " " + argv[1] + " " + argv[2] + " " + argv[3]);
  }
  const RunResult r = s.sys.run(argv, true);
  if (!r.started()) {
    say_logged(s, "Error: can not print. lp did not start: " + r.error);
    return false;
  }
  if (r.status != 0) {
    std::string text = "Error: can not print. lp ended with status " + std::to_string(r.status);
    if (!r.error.empty()) text += " (" + r.error + ")";
    say_logged(s, text + ".");
    return false;
  }
  return true;
}

void print_plot(Session& s, const AnnotationLines& lines, int count, int length) {
  CurrentPattern& cp = s.current_pattern;
  if (const int device = begin_print(s); device > 0) {
    draw_plot_frame(s, cp.y_values);
    if (draw_annotations(s, lines, count, length)) {
      end_print(s, device, 3);
    } else {
      // The file stays as far as it was drawn; nothing is sent to the printer.
      s.plot.pgslct(device);
      s.plot.pgclos();
      s.plot_settings.printing_flag = 0;
    }
  }
  if (cp.main_device > 0) s.plot.pgslct(cp.main_device);
}

}  // namespace varesko
