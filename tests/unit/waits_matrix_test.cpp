// Every menu item chosen inside every wait of the program: the whole program over the scripted
// front end, one waiting command, one menu item chosen while it waits. The chosen command, when
// it runs, is answered as an eager user would answer it: a file of the right kind from another
// folder (another data file of the series, a chi file, a JCPDS file, another EDF file ...), OK
// in its dialogs with the values shown, Yes to its questions, Enter to its prompts, n and then
// Q at its plots. The waiting command must end with the numbers and files it ends with when
// nothing is chosen inside its wait; every item is either refused, greyed or run, and the
// program ends normally. An item is refused exactly when the front end was told to show it
// refused in that wait, and the refusal says how the wait ends.

#include <fnmatch.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_bar.h"
#include "core/session.h"
#include "core/startup.h"
#include "display/peak_files.h"
#include "platform/dialog_template.h"
#include "platform/menu_model.h"
#include "platform/plot.h"
#include "platform/resources.h"
#include "platform/script/script_dialog.h"
#include "platform/script/script_frontend.h"
#include "platform/system.h"
#include "platform/units.h"
#include "tools/exports.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

fs::path examples() {
  return fs::path(VARESKO_TEST_DATA).parent_path().parent_path() / "examples";
}
fs::path real(const char* name) { return fs::path(VARESKO_REAL_FIXTURES) / name; }

// A menu item by its numbers and text, and the refusal the front end was told for it.
struct ItemRef {
  int menu = 0, item = 0;
  std::string title, text;
  std::string refusal;
};

// The scripted front end, except that a command chosen inside the waiting one (a second
// running menu command) is answered here, as an eager user would answer it. The waits of the
// waiting command go to the script. A wait already pending is busy for the chosen command as
// it is for the script's.
class EagerFrontend final : public Frontend {
 public:
  EagerFrontend(ScriptFrontend& script, fs::path more) : fe_(script), more_(std::move(more)) {}
  void attach(const Session& s) { s_ = &s; }

  // At the n-th wait of the waiting command (typed lines and keys, counted from 0), the menu
  // items that can be chosen there.
  void list_items_at(int n) { list_at_ = n; }
  const std::vector<ItemRef>& choosable() const { return choosable_; }
  const std::vector<ItemRef>& greyed() const { return greyed_; }

  // ---- Frontend
  void set_about_text(std::string_view t) override { fe_.set_about_text(t); }
  bool insert_menu(int m, int i, int f, std::string_view t, MenuCommand c) override {
    return fe_.insert_menu(m, i, f, t, std::move(c));
  }
  bool append_menu(int m, int f, std::string_view t, MenuCommand c) override {
    return fe_.append_menu(m, f, t, std::move(c));
  }
  bool delete_menu(int m, int i) override { return fe_.delete_menu(m, i); }
  bool modify_menu_flags(int m, int i, int f) override { return fe_.modify_menu_flags(m, i, f); }
  bool modify_menu_string(int m, int i, std::string_view t) override {
    return fe_.modify_menu_string(m, i, t);
  }
  void set_menu_refusals(const std::vector<MenuRefusal>& r) override { fe_.set_menu_refusals(r); }
  void configure_text_window(const TextWindowConfig& c) override { fe_.configure_text_window(c); }
  void write_line(int w, std::string_view l) override { fe_.write_line(w, l); }
  void clear_text_window(int w) override { fe_.clear_text_window(w); }
  int open_text_window(std::string_view t) override { return fe_.open_text_window(t); }
  void close_text_window(int w) override { fe_.close_text_window(w); }
  void beep(int hz, int ms) override { fe_.beep(hz, ms); }
  int run() override { return fe_.run(); }

  WaitStatus read_line(int window, std::string& line) override {
    if (inside()) {
      if (reads_pending_.count(window) != 0) return WaitStatus::busy;
      if (++eager_answers_ > kMostAnswers) return WaitStatus::closed;
      line.clear();
      fe_.write_line(window, "[eager] Enter");
      return WaitStatus::ok;
    }
    note_wait();
    reads_pending_.insert(window);
    const WaitStatus st = fe_.read_line(window, line);
    reads_pending_.erase(window);
    return st;
  }

  BoxAnswer message_box(std::string_view title, std::string_view text, BoxButtons buttons,
                        BoxAnswer default_button) override {
    if (!inside()) return fe_.message_box(title, text, buttons, default_button);
    const bool eager = ++eager_answers_ <= kMostAnswers;
    BoxAnswer a = BoxAnswer::ok;
    switch (buttons) {
      case BoxButtons::ok: a = BoxAnswer::ok; break;
      case BoxButtons::ok_cancel: a = eager ? BoxAnswer::ok : BoxAnswer::cancel; break;
      case BoxButtons::yes_no: a = eager ? BoxAnswer::yes : BoxAnswer::no; break;
      case BoxButtons::yes_no_cancel: a = eager ? BoxAnswer::yes : BoxAnswer::cancel; break;
    }
    fe_.write_line(0, "[eager box] " + std::string(text));
    return a;
  }

  std::optional<std::string> choose_file(std::string_view title,
                                         const std::vector<FileFilter>& filters,
                                         std::string_view start) override {
    if (!inside()) return fe_.choose_file(title, filters, start);
    if (++eager_answers_ > kMostAnswers) return std::nullopt;
    for (const char* name : kOtherFiles) {
      for (const FileFilter& f : filters) {
        std::istringstream patterns(f.patterns);
        for (std::string p; std::getline(patterns, p, ';');) {
          if (fnmatch(p.c_str(), name, FNM_CASEFOLD) == 0) {
            fe_.write_line(0, std::string("[eager choose] ") + name);
            return (more_ / name).string();
          }
        }
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> choose_save_file(std::string_view title,
                                              const std::vector<FileFilter>& filters,
                                              std::string_view start) override {
    if (!inside()) return fe_.choose_save_file(title, filters, start);
    if (++eager_answers_ > kMostAnswers || start.empty()) return std::nullopt;
    fe_.write_line(0, "[eager save] " + std::string(start));
    return std::string(start);
  }

  std::unique_ptr<Dialog> create_dialog(int resource) override {
    if (!inside()) return fe_.create_dialog(resource);
    const DialogResource* r = find_dialog_resource(resource);
    if (r == nullptr) return nullptr;
    auto layout = parse_dialog_template(dialog_template(*r), nullptr);
    if (!layout) return nullptr;
    return std::make_unique<TemplateDialog>(resource, r->name, std::move(*layout),
                                            [](TemplateDialog& d) {
                                              // OK with the values shown; Cancel where there
                                              // is no OK.
                                              if (!d.ended()) d.user_press(1);
                                              if (!d.ended()) d.user_press(2);
                                              if (!d.ended()) d.end(2);
                                              return d.result();
                                            });
  }

  std::unique_ptr<PlotWindow> open_plot_window(std::string_view title, int width, int height,
                                               PageSource& source) override {
    return std::make_unique<Window>(*this, fe_.open_plot_window(title, width, height, source));
  }

 private:
  static constexpr int kMostAnswers = 40;  // then the eager user gives up
  static constexpr const char* kOtherFiles[] = {
      "sample.002",   "CeO2_Nov15_2013_003_0001.chi", "au.jcpds",    "gold.template1",
      "other.edf",    "pattern.xy",                   "wave_001.dat", "ChiVsD.dat",
  };

  class Window final : public PlotWindow {
   public:
    Window(EagerFrontend& owner, std::unique_ptr<PlotWindow> w)
        : owner_(owner), w_(std::move(w)) {}
    void page_changed() override { w_->page_changed(); }
    void page_finished() override { w_->page_finished(); }
    CursorAnswer wait_cursor(double x, double y) override {
      if (!owner_.inside()) {
        owner_.note_wait();
        return w_->wait_cursor(x, y);
      }
      CursorAnswer a;
      if (w_->cursor_pending()) {
        a.status = WaitStatus::busy;
        return a;
      }
      if (++owner_.eager_answers_ > kMostAnswers) return a;  // closed
      a.status = WaitStatus::ok;
      a.x = x;
      a.y = y;
      a.key = owner_.eager_keys_++ == 0 ? 'n' : 'Q';
      owner_.fe_.write_line(0, std::string("[eager key] ") + static_cast<char>(a.key));
      return a;
    }
    bool cursor_pending() const override { return w_->cursor_pending(); }
    void cancel_cursor() override { w_->cancel_cursor(); }
    void activate() override { w_->activate(); }

   private:
    EagerFrontend& owner_;
    std::unique_ptr<PlotWindow> w_;
  };

  bool inside() const { return s_ != nullptr && s_->running_commands.stack.size() >= 2; }

  void note_wait() {
    if (waits_++ != list_at_) return;
    const MenuModel& model = fe_.menus();
    for (int m = 1; m <= model.menu_count(); ++m) {
      const Menu* menu = model.menu(m);
      if (menu == nullptr || menu->runtime) continue;
      for (int i = 1; i <= static_cast<int>(menu->items.size()); ++i) {
        const MenuItem* item = model.item(m, i);
        if (item == nullptr || item->separator || item->disabled || !item->command ||
            item->builtin != BuiltinAction::none)
          continue;
        (item->grayed ? greyed_ : choosable_)
            .push_back({m, i, menu->title, item->text, item->refusal});
      }
    }
  }

  ScriptFrontend& fe_;
  fs::path more_;
  const Session* s_ = nullptr;
  std::set<int> reads_pending_;
  int waits_ = 0;
  int list_at_ = -1;
  int eager_answers_ = 0;
  int eager_keys_ = 0;
  std::vector<ItemRef> choosable_, greyed_;
};

// A waiting command: how it is reached and finished, and what it ends with.
struct Wait {
  std::string name;
  std::string before;  // the script up to the wait
  std::string after;   // the script that finishes the waiting command
  std::vector<std::pair<std::string, std::string>> files;  // more files in the working folder
  void (*setup)(Session&) = nullptr;                       // after the start-up
  // What the waiting command ends with: its outputs and the numbers it was asked for.
  std::string (*outcome)(Session&, const std::string& transcript) = nullptr;
  // Settings read at their next use that the waiting command uses after the wait, as it would
  // had they been set before it started: their effect is the user's choice.
  std::vector<std::string> next_use = {};
};

// The whole program in a scratch folder with the examples' synthetic gold series, the EDF file
// of the examples, and the eager user's other files in the folder "more".
struct Program {
  Program(const Wait& w, const std::string& script, int list_at)
      : fe(script, test_support::quiet_script_options()), eager(fe, dir.path() / "more"),
        sys({"varesko"}), units(eager), plot(eager), s(eager, plot, units, sys) {
    sys.isolate_env();
    sys.set_sleeper([](int) {});
    eager.attach(s);
    eager.list_items_at(list_at);
    for (const char* name : {"sample.001", "sample_001.hdr", "default.edf"})
      fs::copy_file(examples() / name, dir.path() / name);
    const fs::path more = dir.path() / "more";
    fs::create_directories(more);
    for (const char* name : {"sample.002", "sample.003", "sample_002.hdr", "sample_003.hdr"})
      fs::copy_file(examples() / name, more / name);
    fs::copy_file(real("CeO2_Nov15_2013_003_0001.chi"), more / "CeO2_Nov15_2013_003_0001.chi");
    fs::copy_file(real("au.jcpds"), more / "au.jcpds");
    // Another calibration: every offset 0.01 keV higher than the examples' file.
    std::string edf = read_file(examples() / "default.edf");
    for (std::size_t at = edf.find("0.50000000000000003E-01"); at != std::string::npos;
         at = edf.find("0.50000000000000003E-01", at + 1))
      edf.replace(at, 23, "0.59999999999999998E-01");
    write_file(more / "other.edf", edf);
    write_file(more / "gold.template1",
               "gold, detector 1\n 111\n  1\n  14.90000  15.50000\n     1\n"
               "     15.21000  5000.00000  1\n");
    std::string xy, wave = "Htime : 1.0E-5\nHpoints : 200\nFreq : 30\n";
    for (int i = 1; i <= 200; ++i) {
      xy += std::to_string(10.0 + 0.1 * i) + " " + std::to_string(100 + i % 7) + "\n";
      wave += std::to_string(i * 0.05) + " " + std::to_string(100.0 * std::sin(i * 0.05)) + "\n";
    }
    write_file(more / "pattern.xy", xy);
    write_file(more / "wave_001.dat", wave);
    write_file(more / "wave_002.dat", wave);
    for (const auto& [name, text] : w.files) {
      fs::create_directories((dir.path() / name).parent_path());
      write_file(dir.path() / name, text);
    }
    EXPECT_EQ(main_program(s), 0);
    s.data_file_state.file_type = 1;  // APS names
    if (w.setup != nullptr) w.setup(s);
  }

  ScratchDir dir;
  ScriptFrontend fe;
  EagerFrontend eager;
  System sys;
  Units units;
  Plot plot;
  Session s;
};

int waits_in(const std::string& script) {
  int n = 0;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("key ", 0) == 0 || line.rfind("type ", 0) == 0) ++n;
  return n;
}

std::string lines_with(const std::string& text, const std::string& what) {
  std::string out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.find(what) != std::string::npos) out += l + "\n";
  return out;
}

// The pattern, its calibration and detector, and the working peak file's records (without the
// header lines, which carry the time).
std::string pattern_and_peaks(Session& s) {
  std::ostringstream o;
  const CurrentPattern& cp = s.current_pattern;
  o << "pattern " << fs::path(cp.data_file_name).lexically_relative(fs::current_path()).string()
    << " " << cp.npts << "\n";
  double sum = 0;
  for (int i = 1; i <= std::min(cp.npts, static_cast<int>(kMaxPoints)); ++i)
    sum += cp.y_values[static_cast<std::size_t>(i)] * (1 + i % 13);
  o << "counts " << sum << "\n";
  o << "detector " << s.data_file_state.jdetect << " two-theta "
    << s.detector_calibration.two_theta_code << " E " << s.detector_calibration.eparam[0] << " "
    << s.detector_calibration.eparam[1] << "\n";
  if (!s.file_paths.temp_pks_path.empty()) {
    s.units.flush(kPeakFileUnit);
    std::istringstream in(read_file(s.file_paths.temp_pks_path));
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] == ' ' && l.find(',') != std::string::npos) o << l << "\n";
  }
  return o.str();
}

std::string plot_outcome(Session& s, const std::string&) { return pattern_and_peaks(s); }

void question_every_pass(Session& s) { s.peak_fit_setup.cycles = 0; }

const std::string kReadAndPlot =
    "menu \"File\" \"Read File / Plot data\"\nchoose \"sample.001\"\n";
const std::string kFitWindow = "key 1450 0 .\nkey 1800 0 .\nkey 0 0 /\n";
const std::string kFitPeak = "key 14.905 0 a\nkey 15.505 0 b\nkey 15.21 5000 a\n";
const std::string kEndFit = "type \"N\"\nanswer No\nkey 0 0 X\n";

std::vector<Wait> all_waits() {
  std::vector<Wait> w;
  // The plot waiting for keys: the gold 111 and 200 picks.
  w.push_back({"PlotKeys", kReadAndPlot, "key 1521 5061 1\nkey 1756 2600 2\nkey 0 0 Q\n", {},
               nullptr, plot_outcome});
  // A fit started at the plot: its range picker, and its question after a pass.
  w.push_back({"FitRangePicker", kReadAndPlot + kFitWindow, kFitPeak + kEndFit, {},
               question_every_pass, plot_outcome});
  w.push_back({"FitCycleQuestion", kReadAndPlot + kFitWindow + kFitPeak, kEndFit, {},
               question_every_pass, plot_outcome});
  // "Display data": its channels and its Enter, in the temporary window.
  const std::string read = "menu \"File\" \"Read datafile / do not save current pks file\"\n"
                           "choose \"sample.001\"\n";
  auto listed = [](Session& s, const std::string& t) {
    return lines_with(t, "[user]   15") + pattern_and_peaks(s);
  };
  w.push_back({"DisplayDataChannels", read + "menu \"Utilities I\" \"Display data\"\n",
               "type \" 1520 1522\"\ntype \"\"\n", {}, nullptr, listed});
  w.push_back({"DisplayDataEnter",
               read + "menu \"Utilities I\" \"Display data\"\ntype \" 1520 1522\"\n",
               "type \"\"\n", {}, nullptr, listed});
  // The GSAS export's wavelength.
  w.push_back({"GsasWavelength", read + "menu \"Export/Import\" \"Export to GSAS\"\n",
               "type \"0.5\"\n", {}, nullptr, [](Session& s, const std::string&) {
                 return read_file(gsas_export_name(s)) + pattern_and_peaks(s);
               }});
  // "Add element" waiting for its symbol.
  w.push_back({"AddElement", "menu \"Fluorescence\" \"Add element\"\n", "type \"Au\"\n", {},
               nullptr, [](Session& s, const std::string& t) {
                 std::string o = lines_with(t, "Element");
                 for (std::size_t k = 1; k <= kElementSlots; ++k)
                   o += std::to_string(s.fluorescence_table.elem_slot_numbers[k]) + " ";
                 return o;
               }});
  // "Plot data" and "Save pks / Replot data" over a pattern read before.
  w.push_back({"PlotDataKeys", read + "menu \"File\" \"Plot data\"\n",
               "key 1521 5061 1\nkey 0 0 Q\n", {}, nullptr, plot_outcome});
  w.push_back({"ReplotKeys", read + "menu \"File\" \"Save pks / Replot data\"\n",
               "key 1521 5061 1\nkey 0 0 Q\n", {}, nullptr, [](Session& s, const std::string&) {
                 return pattern_and_peaks(s) + read_file("sample_001.pk1");
               }});
  // The 1/d plot of all detectors.
  w.push_back({"InverseDPlotKeys", read + "menu \"File\" \"Plot 1/d (all detectors)\"\n",
               "key 0.3 100 Q\n", {}, nullptr, [](Session& s, const std::string&) {
                 const InverseDScales& v = s.inverse_d_scales;
                 std::ostringstream o;
                 o << v.invd_xmin << " " << v.invd_xmax << " " << v.invd_ymax << "\n";
                 return o.str() + pattern_and_peaks(s);
               }});
  // A chi pattern at the plot: a pick at two-theta 5.
  w.push_back({"PlotChiKeys",
               "menu \"Fit2D/Chi\" \"Read File\"\nchoose \"ceo2.chi\"\n"
               "menu \"Fit2D/Chi\" \"Plot chi\"\n",
               "key 5 100 1\nkey 0 0 Q\n",
               {{"ceo2.chi", read_file(real("CeO2_Nov15_2013_003_0001.chi"))}}, nullptr,
               plot_outcome});
  // The GSAS export of a series: its wavelength.
  w.push_back({"GsasSeriesWavelength",
               "menu \"Export/Import\" \"Export to GSAS - multiple files\"\n",
               "type \"0.5\"\nchoose \"sample.001\"\nchoose \"sample.002\"\n",
               {{"sample.002", read_file(examples() / "sample.002")},
                {"sample_002.hdr", read_file(examples() / "sample_002.hdr")}},
               nullptr, [](Session& s, const std::string&) {
                 std::string o;
                 std::vector<fs::path> names;
                 for (const auto& e : fs::directory_iterator(fs::current_path()))
                   if (e.path().extension().string().rfind(".gsas", 0) == 0) names.push_back(e.path());
                 std::sort(names.begin(), names.end());
                 for (const auto& n : names) o += n.filename().string() + "\n" + read_file(n);
                 return o + pattern_and_peaks(s);
               },
               {"Set filetype to NSLS", "Set Read flag to add data"}});
  // A read's question whether the EDF file's calibration is to be used (the EDF values are out
  // of use after "Clear flags / set defaults"; the examples' offset made 0.06 keV).
  std::string edf = read_file(examples() / "default.edf");
  edf.replace(edf.find("0.50000000000000003E-01"), 23, "0.59999999999999998E-01");
  w.push_back({"EdfQuestion",
               "menu \"Utilities I\" \"Clear flags / set defaults\"\n" + read, "type \"1\"\n",
               {{"default.edf", edf}}, nullptr, plot_outcome});
  // The cell refinement's question after a cycle (a cubic gold list, a = 4.0786).
  w.push_back({"RefinementQuestion",
               "menu \"Cell Refine\" \"Refine\"\nchoose \"gold.pk1\"\ntype \"2\"\n",
               "type \"1\"\ntype \"0\"\n",
               {{"gold.pk1",
                 "synthetic\nsecond title\nthird title\nfourth\n"
                 " 1, 1, 1, 1, 2.35478, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n"
                 " 2, 2, 0, 0, 2.03930, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n"
                 " 3, 2, 2, 0, 1.44200, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n"}},
               [](Session& s) {
                 RefineSettings& r = s.refine_settings;
                 r.cell_type = 7;
                 r.refine_switches[1] = 1;
                 r.recip_cell = {0, 0.245f, 0.245f, 0.245f, 90, 90, 90};
                 s.frontend.modify_menu_flags(kMenuCellRefine, 2, MENU_ENABLED);
               },
               // The refinement's own results: a set-up changed inside its wait applies to the
               // next refinement, and the shared cell then stays the user's.
               [](Session&, const std::string&) { return read_file("gold.lst1"); }});
  // The waveform overlay waiting for keys.
  std::string wave = "Htime : 1.0E-5\nHpoints : 500\nFreq : 30\n";
  for (int i = 1; i <= 500; ++i)
    wave += std::to_string(i * 0.02) + " " + std::to_string(100.0 * std::sin(i * 0.02)) + "\n";
  w.push_back({"PlotSegmentsKeys",
               "menu \"Ultrasonics\" \"Import Ultrasonics raw data\"\nchoose \"wave_001.dat\"\n"
               "menu \"Ultrasonics\" \"Read\"\n"
               "menu \"Ultrasonics\" \"Plot waveform\"\nkey 0 0 Q\n"
               "menu \"Ultrasonics\" \"Select Segment 1\"\nkey 1.0 0 a\nkey 2.0 0 a\n"
               "menu \"Ultrasonics\" \"Select Segment 2\"\nkey 5.0 0 a\n"
               "menu \"Ultrasonics\" \"Plot Segments\"\n",
               "key 0 0 >\nkey 0 0 Q\n", {{"wave_001.dat", wave}}, nullptr,
               [](Session&, const std::string& t) { return lines_with(t, "Total shift"); }});
  return w;
}

void PrintTo(const Wait& w, std::ostream* os) { *os << w.name; }

class WaitsMatrix : public ::testing::TestWithParam<Wait> {};

TEST_P(WaitsMatrix, EveryMenuItemInsideTheWait) {
  // The commands chosen inside the waits read the real chi and JCPDS files.
  if (!fs::exists(real("au.jcpds")) || !fs::exists(real("CeO2_Nov15_2013_003_0001.chi")))
    GTEST_SKIP() << "no real fixtures";
  const Wait& w = GetParam();
  const int at = waits_in(w.before);
  std::string expected;
  std::vector<ItemRef> items;
  {
    Program p(w, w.before + w.after, at);
    ASSERT_EQ(p.fe.run(), 0) << p.fe.transcript();
    ASSERT_TRUE(p.s.running_commands.stack.empty());
    expected = w.outcome(p.s, p.fe.transcript());
    items = p.eager.choosable();
    ASSERT_FALSE(items.empty());
  }
  int refused = 0, ran = 0;
  for (const ItemRef& item : items) {
    SCOPED_TRACE(w.name + ": " + item.title + " \"" + item.text + "\"");
    Program p(w,
              w.before + "menu " + std::to_string(item.menu) + " " + std::to_string(item.item) +
                  "\n" + w.after,
              -1);
    const int status = p.fe.run();
    const std::string t = p.fe.transcript();
    const bool next_use =
        std::find(w.next_use.begin(), w.next_use.end(), item.text) != w.next_use.end();
    if (next_use && status != 0) continue;  // the series named as another file type asks on
    EXPECT_EQ(status, 0) << t;
    if (status != 0) continue;
    EXPECT_EQ(t.find("The command ended with an error"), std::string::npos) << t;
    EXPECT_TRUE(p.s.running_commands.stack.empty());
    if (!next_use) EXPECT_EQ(w.outcome(p.s, t), expected) << t;
    // An item is refused exactly when it was shown refused in the wait, with that line.
    const bool was_refused = t.find(" Not run: ") != std::string::npos;
    EXPECT_EQ(was_refused, !item.refusal.empty()) << t;
    if (was_refused) EXPECT_NE(t.find(" " + item.refusal + "\n"), std::string::npos) << t;
    // Every refusal says how the wait ends.
    if (was_refused) EXPECT_NE(item.refusal.find(" first: "), std::string::npos) << item.refusal;
    for (const Menu& m : p.fe.menus().menus())
      for (const MenuItem& i : m.items) EXPECT_EQ(i.refusal, "") << i.text;
    (was_refused ? refused : ran) += 1;
  }
  std::cout << w.name << ": " << items.size() << " items, " << refused << " refused, " << ran
            << " ran\n";
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitsMatrix, ::testing::ValuesIn(all_waits()),
                         [](const ::testing::TestParamInfo<Wait>& i) { return i.param.name; });

}  // namespace
}  // namespace varesko
