// The set-up dialogs of the energy calibration through the scripted front end: dialog 133
// "Energy Calibration Setup" and dialog 132 "Tweak Energy Calibration". A front end that wraps
// the scripted one records what each dialog shows when it opens and holds when it ends.

#include "calibration/calibration_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calibration/line_fits.h"
#include "core/menu_commands.h"
#include "core/session.h"
#include "platform/dialog_template.h"
#include "platform/plot.h"
#include "platform/resources.h"
#include "platform/script/script_frontend.h"
#include "platform/system.h"
#include "platform/units.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

// The values of a dialog's controls at one moment.
struct Shown {
  // Edit and label texts keyed by control id. take records both kinds here, so a label such as the
  // detector label is read the same way as an edit.
  std::map<int, std::string> text;
  // Check-box states keyed by control id, true when ticked.
  std::map<int, bool> checked;
  // Scroll-bar positions keyed by control id, as integers in each bar's own scale; for example,
  // two-theta 6.5 reads 6500.
  std::map<int, int> position;
};

// Looks up the dialog's template by its resource number and asks the live dialog for each listed
// control's value according to its kind. The snapshot therefore covers exactly the controls the
// template lists; push buttons and other kinds are not recorded. If the resource is not found or
// the template does not parse, the snapshot is empty, and the tests' at() calls then throw, so the
// failure still surfaces.
Shown take(const Dialog& d) {
  Shown s;
  const DialogResource* r = find_dialog_resource(d.resource());
  if (!r) return s;
  const auto layout = parse_dialog_template(dialog_template(*r));
  if (!layout) return s;
  for (const TemplateControl& c : layout->controls) {
    // Controls without a positive id cannot be addressed through the dialog, so they are skipped.
    if (c.id <= 0) continue;
    if (c.kind == ControlKind::edit || c.kind == ControlKind::label) s.text[c.id] = d.text(c.id);
    if (c.kind == ControlKind::check_box) s.checked[c.id] = d.checked(c.id);
    if (c.kind == ControlKind::scroll_bar) s.position[c.id] = d.scroll_position(c.id);
  }
  return s;
}

// Forwards every call unchanged to the dialog it owns and adds only two snapshots around the modal
// run. It holds references to the two Shown objects of the SpyFrontend that created it, so it must
// not outlive that front end. Each later dialog overwrites the same two snapshots.
class SpyDialog : public Dialog {
 public:
  SpyDialog(std::unique_ptr<Dialog> inner, Shown& opened, Shown& ended)
      : inner_(std::move(inner)), opened_(opened), ended_(ended) {}
  int resource() const override { return inner_->resource(); }
  std::string name() const override { return inner_->name(); }
  bool set_text(int c, std::string_view t) override { return inner_->set_text(c, t); }
  std::string text(int c) const override { return inner_->text(c); }
  bool set_checked(int c, bool on) override { return inner_->set_checked(c, on); }
  bool checked(int c) const override { return inner_->checked(c); }
  bool set_enabled(int c, bool on) override { return inner_->set_enabled(c, on); }
  bool set_scroll_range(int c, int lo, int hi, int page) override {
    return inner_->set_scroll_range(c, lo, hi, page);
  }
  bool set_scroll_position(int c, int p) override { return inner_->set_scroll_position(c, p); }
  int scroll_position(int c) const override { return inner_->scroll_position(c); }
  bool set_list_items(int c, const std::vector<std::string>& rows) override {
    return inner_->set_list_items(c, rows);
  }
  bool set_list_selected(int c, int row, bool on) override {
    return inner_->set_list_selected(c, row, on);
  }
  std::vector<int> list_selection(int c) const override { return inner_->list_selection(c); }
  void on(int c, DialogCallback cb) override { inner_->on(c, std::move(cb)); }
  // The opening snapshot is taken after the set-up code has filled the controls and before the
  // script acts on them. The closing one is taken after the run returns, while the inner dialog
  // still holds its values, so it shows the scripted edits on OK and on cancel alike.
  int run_modal() override {
    opened_ = take(*inner_);
    const int r = inner_->run_modal();
    ended_ = take(*inner_);
    return r;
  }
  void set_return(int v) override { inner_->set_return(v); }
  void end(int v) override { inner_->end(v); }

 private:
  // Owned by the spy and destroyed with it.
  std::unique_ptr<Dialog> inner_;
  Shown& opened_;
  Shown& ended_;
};

class SpyFrontend : public Frontend {
 public:
  explicit SpyFrontend(ScriptFrontend& fe) : fe_(fe) {}
  // Written by each SpyDialog this front end creates; after a test they hold the last dialog run.
  Shown opened, ended;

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
  void configure_text_window(const TextWindowConfig& c) override { fe_.configure_text_window(c); }
  void write_line(int w, std::string_view l) override { fe_.write_line(w, l); }
  WaitStatus read_line(int w, std::string& l) override { return fe_.read_line(w, l); }
  void clear_text_window(int w) override { fe_.clear_text_window(w); }
  int open_text_window(std::string_view t) override { return fe_.open_text_window(t); }
  void close_text_window(int w) override { fe_.close_text_window(w); }
  BoxAnswer message_box(std::string_view t, std::string_view x, BoxButtons b,
                        BoxAnswer d) override {
    return fe_.message_box(t, x, b, d);
  }
  std::optional<std::string> choose_file(std::string_view t, const std::vector<FileFilter>& f,
                                         std::string_view s) override {
    return fe_.choose_file(t, f, s);
  }
  std::optional<std::string> choose_save_file(std::string_view t, const std::vector<FileFilter>& f,
                                              std::string_view s) override {
    return fe_.choose_save_file(t, f, s);
  }
  // A null dialog is returned as is, so the caller sees the same failure as without the spy. Any
  // other dialog is wrapped so that its run fills opened and ended.
  std::unique_ptr<Dialog> create_dialog(int resource) override {
    std::unique_ptr<Dialog> d = fe_.create_dialog(resource);
    if (!d) return d;
    return std::make_unique<SpyDialog>(std::move(d), opened, ended);
  }
  void beep(int hz, int ms) override { fe_.beep(hz, ms); }
  std::unique_ptr<PlotWindow> open_plot_window(std::string_view t, int w, int h,
                                               PageSource& src) override {
    return fe_.open_plot_window(t, w, h, src);
  }
  int run() override { return fe_.run(); }

 private:
  // Not owned: the ScriptFrontend lives in the DialogSession beside this spy.
  ScriptFrontend& fe_;
};

// Gives each test a session whose front end is the spy over a scripted front end, so one script
// drives the dialog and the test reads the snapshots and the transcript. Members are built in
// declaration order: fe before spy, and spy before units, plot and session, which take it by
// reference. s binds only after the session exists. Destruction runs in reverse, so the session
// goes before the front ends it refers to.
struct DialogSession {
  explicit DialogSession(std::string_view script)
      : fe(script, test_support::quiet_script_options()),
        spy(fe),
        sys({"varesko"}),
        units(spy),
        plot(spy),
        session(std::make_unique<Session>(spy, plot, units, sys)),
        s(*session) {
    // Runs in the constructor body, after every member, including the Session, has been built.
    sys.isolate_env();
  }
  // Holds the script and the transcript that the tests compare against.
  ScriptFrontend fe;
  SpyFrontend spy;
  System sys;
  Units units;
  Plot plot;
  std::unique_ptr<Session> session;
  Session& s;
};

namespace q = quick_ecalib;

// Checks that each template holds every control id the set-up code addresses, with the kind that
// take and the tests expect, and checks the title. Dialog 133 needs four edits and a check box for
// each of 12 table rows, the coefficient edits and four scroll bars. Dialog 132 needs three edits
// and a box for each of 3 lines, plus ten detector boxes. Both need push buttons 1 and 2.
TEST(CalibrationDialogTemplates, EveryControlIsThere) {
  struct Want {
    int resource;
    std::vector<int> ids;
    ControlKind kind;
  };
  std::vector<Want> wants;
  std::vector<int> edits133 = {q::kDescription,  q::kDetectorLabel, q::kOrderEdit,
                               q::kTwoThetaEdit, q::kIncrementEdit, q::kPointsEdit};
  std::vector<int> checks133 = {q::kHotKey, q::kOptimise, q::kPlotGof, q::kFitAll, q::kApplyToAll};
  // The row id tables are used from index 1 to 12; index 0 is not checked here.
  for (int r = 1; r <= 12; ++r) {
    for (int id : {q::kRowName[r], q::kRowValue[r], q::kRowChannel[r], q::kRowWidth[r]})
      edits133.push_back(id);
    checks133.push_back(q::kRowUse[r]);
  }
  // Unlike the row tables, every entry of kCoefficient is taken, so each entry must be a real
  // edit.
  for (int id : q::kCoefficient) edits133.push_back(id);
  wants.push_back({133, edits133, ControlKind::edit});
  wants.push_back({133, checks133, ControlKind::check_box});
  wants.push_back({133,
                   {q::kOrderScroll, q::kTwoThetaScroll, q::kIncrementScroll, q::kPointsScroll},
                   ControlKind::scroll_bar});
  namespace et = etweak_setup;
  std::vector<int> edits132,
      checks132 = {et::kFitPeaks, et::kOmitFromPk, et::kUseMaxPoint, et::kTweak, et::kMode2};
  for (int i = 1; i <= 3; ++i) {
    for (int id : {et::kExpected[i], et::kObserved[i], et::kWidth[i]}) edits132.push_back(id);
    checks132.push_back(et::kUse[i]);
  }
  for (int d = 1; d <= 10; ++d) checks132.push_back(et::kDetector[d]);
  wants.push_back({132, edits132, ControlKind::edit});
  wants.push_back({132, checks132, ControlKind::check_box});
  for (int resource : {132, 133}) wants.push_back({resource, {1, 2}, ControlKind::push_button});

  // Each group parses its template again. The assertions stop the test at the first missing
  // resource or unparsable template, with the parser's error text in the message.
  for (const Want& w : wants) {
    const DialogResource* r = find_dialog_resource(w.resource);
    ASSERT_NE(r, nullptr);
    std::string error;
    const auto layout = parse_dialog_template(dialog_template(*r), &error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->title,
              w.resource == 132 ? "Tweak Energy Calibration" : "Energy Calibration Setup");
    for (int id : w.ids) {
      const TemplateControl* c = layout->find(id);
      // Checked before c is dereferenced; the message names the resource and the missing id.
      ASSERT_NE(c, nullptr) << w.resource << " " << id;
      EXPECT_EQ(c->kind, w.kind) << w.resource << " " << id;
    }
  }
}

// A fresh session has detector 1 current. Cancel ends the dialog at once, so only the opening
// snapshot holds the start values: five named lines in rows 1 to 5, empty rows 6 to 12, every
// channel 0 and width 40, every coefficient zero, and nothing ticked.
TEST(EcalibSetupDialog, StartValuesOfDetector1) {
  DialogSession t("dialog cancel\n");
  ecalib_setup_menu(t.s, false);
  const Shown& o = t.spy.opened;
  // Index 0 is a placeholder so that row r reads names[r] directly.
  const char* names[6] = {"", "Co57 14", "Co57 122", "Co57 136", "Pb Ka1", "Pa Ka2"};
  const char* values[6] = {"", "14.4130", "122.0614", "136.4743", "74.9560", "72.7940"};
  for (int r = 1; r <= 12; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(o.text.at(q::kRowName[r]), r <= 5 ? names[r] : "");
    EXPECT_EQ(o.text.at(q::kRowValue[r]), r <= 5 ? values[r] : "0.0000");
    EXPECT_EQ(o.text.at(q::kRowChannel[r]), "0.0000");
    EXPECT_EQ(o.text.at(q::kRowWidth[r]), "40.0000");
    EXPECT_FALSE(o.checked.at(q::kRowUse[r]));
  }
  for (int c : q::kCoefficient) EXPECT_EQ(o.text.at(c), "0.000000E+00");
  EXPECT_EQ(o.text.at(q::kDescription), "Detector 1");
  EXPECT_EQ(o.text.at(q::kDetectorLabel), "Det 1");
  EXPECT_EQ(o.text.at(q::kTwoThetaEdit), "6.500000");
  EXPECT_EQ(o.text.at(q::kIncrementEdit), "0.001000");
  EXPECT_EQ(o.text.at(q::kOrderEdit), "1");
  EXPECT_EQ(o.text.at(q::kPointsEdit), "1001");
  // Each bar holds its edit's value scaled to an integer: two-theta 6.5 times 1000 gives 6500, and
  // increment 0.001 times 10000 gives 10. Order and points are held unscaled.
  EXPECT_EQ(o.position.at(q::kTwoThetaScroll), 6500);
  EXPECT_EQ(o.position.at(q::kIncrementScroll), 10);
  EXPECT_EQ(o.position.at(q::kOrderScroll), 1);
  EXPECT_EQ(o.position.at(q::kPointsScroll), 1001);
  for (int c : {q::kHotKey, q::kOptimise, q::kPlotGof, q::kFitAll, q::kApplyToAll})
    EXPECT_FALSE(o.checked.at(c));
  // The transcript entry ends in 200 after cancel here, and in 100 after OK in the tests below.
  EXPECT_EQ(t.fe.transcript(), "[dialog] 133 Quick_Ecalib | 200\n");
}

// Each case gets a fresh session because one script is consumed by one dialog run. Detectors 10
// and 12 show the labels listed, not two digits.
TEST(EcalibSetupDialog, DetectorLabel) {
  const std::pair<int, const char*> cases[] = {{9, "Det 9"}, {10, "Det :"}, {12, "Det <"}};
  for (const auto& [det, label] : cases) {
    DialogSession t("dialog cancel\n");
    t.s.data_file_state.jdetect = det;
    ecalib_setup_menu(t.s, false);
    EXPECT_EQ(t.spy.opened.text.at(q::kDetectorLabel), label);
  }
}

// With detector 2 current, everything typed lands in column 2 of the per-detector table arrays
// (indexed row, then detector), and other columns keep their values. The script also sets order 2
// and increment 0.0005, which the closing snapshot shows on the bars as 2 and as 0.0005 times
// 10000 = 5.
TEST(EcalibSetupDialog, OkStoresTheCurrentDetectorsColumn) {
  DialogSession t(
      "dialog set 1273 \"  Det 2 after the Co57 fit\"\n"
      "dialog set 1279 \"Co57 122 keV line\"\n"
      "dialog set 1189 \"abc\"\n"        // unreadable: row 2's value stays
      "dialog set 1190 \"2441.5, 7\"\n"  // the first value counts
      "dialog set 1340 \"55\"\n"
      "dialog set 1210 \"-1.5E-08\"\n"
      "dialog check 1211 off\n"
      "dialog check 1212 on\n"
      "dialog check 1272 on\n"
      "dialog set 1223 \"2\"\n"
      "dialog set 1221 \"0.0005\"\n"
      "dialog ok\n");
  t.s.data_file_state.jdetect = 2;
  t.s.calibration_line_table.line_use[1][2] = 1;  // shown ticked, unticked in the dialog
  ecalib_setup_menu(t.s, false);
  const CalibrationLineTable& tab = t.s.calibration_line_table;
  const EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  EXPECT_EQ(e.fitted_description[2], "  Det 2 after the Co57 fit");
  EXPECT_EQ(tab.line_name[2], "Co57 122 keV line");
  // Row 2's value stays at its start value, 122.0614, because the text typed for it could not be
  // read.
  EXPECT_EQ(tab.line_value[2][2], 122.0614f);
  EXPECT_EQ(tab.line_channel[2][2], 2441.5f);
  EXPECT_EQ(tab.line_width[3][2], 55.0f);
  EXPECT_EQ(tab.line_width[3][1], 40.0f);  // other detectors keep theirs
  // cfit is indexed detector first, then coefficient, which is the reverse of the line table.
  EXPECT_EQ(e.cfit[2][2], -1.5e-8);
  EXPECT_EQ(tab.line_use[1][2], 0);
  EXPECT_EQ(tab.line_use[2][2], 1);
  EXPECT_EQ(e.optimise_tth, 1);
  EXPECT_EQ(e.fit_order, 2);
  EXPECT_EQ(e.tth_increment, 0.0005f);
  EXPECT_EQ(t.spy.ended.position.at(q::kOrderScroll), 2);
  EXPECT_EQ(t.spy.ended.position.at(q::kIncrementScroll), 5);
  EXPECT_EQ(t.fe.transcript(), "[dialog] 133 Quick_Ecalib | 100\n");
}

// Each case runs OK on detector 1. It first sets the fitted two-theta and the two-theta code. It
// then checks the set-up's two-theta edit value, the fitted two-theta, the code, the detector's
// own two-theta, the point count and the text left in the two-theta edit.
TEST(EcalibSetupDialog, TwoThetaPointsAndScrollBars) {
  struct Case {
    const char* what;
    const char* script;
    // The fitted two-theta of detector 1 and the two-theta code before the dialog opens.
    float fitted_before, code_before;
    // Expected afterwards: the set-up's two-theta edit value, the fitted two-theta of detector 1
    // and the two-theta code.
    float tth_edit, fitted_after, code_after;
    // Stored point count. For example, a typed 1000 gives 1001, 20000 gives 10001, 0 gives 1, and
    // -4 leaves 1001.
    int points;
    const char* shown_tth;  // the two-theta edit when the dialog ended
  };
  // Moving the two-theta bar to 6123 gives 6123 / 1000 = 6.123 in every two-theta field and
  // rewrites the edit as "6.123000". A bar position of 30000 ends as 25 degrees. A typed value
  // leaves the edit's text as typed, for example "1e30".
  const Case cases[] = {
      // Unchanged: the fitted two-theta becomes the set-up's with every digit, not as the edit
      // shows it with 6 decimals, and nothing else changes. The untouched edit once made it the
      // current two-theta too: data without a two-theta then had d-spacings at the start value
      // 6.5, and two-theta (chi) data (code 101) were read as energies.
      {"no change", "dialog ok\n", 6.2345678f, 7.0f, 6.2345678f, 6.2345678f, 7.0f, 1001,
       "6.234568"},
      {"no change, data without a two-theta", "dialog ok\n", 6.5f, 0.0f, 6.5f, 6.5f, 0.0f, 1001,
       "6.500000"},
      {"no change, two-theta data", "dialog ok\n", 6.5f, 101.0f, 6.5f, 6.5f, 101.0f, 1001,
       "6.500000"},
      {"no change, no fitted two-theta", "dialog ok\n", 0.0f, 0.0f, 6.5f, 0.0f, 0.0f, 1001,
       "0.000000"},
      {"typed on two-theta data", "dialog set 1225 \"7\"\ndialog ok\n", 6.5f, 101.0f, 7.0f, 7.0f,
       101.0f, 1001, "7"},
      {"zero", "dialog set 1225 \"0\"\ndialog ok\n", 6.0f, 7.0f, 6.5f, 6.5f, 6.5f, 1001, "0"},
      {"below zero", "dialog set 1225 \"-1\"\ndialog ok\n", 6.0f, 7.2f, 7.2f, 6.0f, 7.2f, 1001,
       "-1"},
      {"below zero, two-theta data", "dialog set 1225 \"-1\"\ndialog ok\n", 6.0f, 101.0f, -1.0f,
       6.0f, 101.0f, 1001, "-1"},
      {"no angle", "dialog set 1225 \"1e30\"\ndialog ok\n", 6.0f, 7.0f, 6.5f, 6.0f, 7.0f, 1001,
       "1e30"},
      {"scroll bar moved", "dialog set 1226 \"6123\"\ndialog ok\n", 6.0f, 7.0f, 6.123f, 6.123f,
       6.123f, 1001, "6.123000"},
      {"scroll bar beyond its range", "dialog set 1226 \"30000\"\ndialog ok\n", 6.0f, 7.0f, 25.0f,
       25.0f, 25.0f, 1001, "25.000000"},
      {"points 1000", "dialog set 1270 \"1000\"\ndialog ok\n", 6.5f, 6.5f, 6.5f, 6.5f, 6.5f, 1001,
       "6.500000"},
      {"points 20000", "dialog set 1270 \"20000\"\ndialog ok\n", 6.5f, 6.5f, 6.5f, 6.5f, 6.5f,
       10001, "6.500000"},
      {"points 0", "dialog set 1270 \"0\"\ndialog ok\n", 6.5f, 6.5f, 6.5f, 6.5f, 6.5f, 1,
       "6.500000"},
      // A count below 1 is no scan: the old count stays (with a message, see below).
      {"points -4", "dialog set 1270 \"-4\"\ndialog ok\n", 6.5f, 6.5f, 6.5f, 6.5f, 6.5f, 1001,
       "6.500000"},
      // The largest count, 10001, shows whole in the edit and is stored.
      {"points scroll bar at its end", "dialog set 1271 \"10001\"\ndialog ok\n", 6.5f, 6.5f, 6.5f,
       6.5f, 6.5f, 10001, "6.500000"},
  };
  // Each case gets its own session, since one script is consumed by one run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogSession t(c.script);
    t.s.energy_calibration_setup.fitted_two_theta[1] = c.fitted_before;
    t.s.detector_calibration.two_theta_code = c.code_before;
    ecalib_setup_menu(t.s, false);
    const EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
    EXPECT_EQ(e.tth_edit, c.tth_edit);
    EXPECT_EQ(e.fitted_two_theta[1], c.fitted_after);
    // In the zero case the fitted two-theta goes from 6.0 to 6.5, so the detector's own two-theta
    // below must read 6.5. In the cases where the fitted value is unchanged, it must stay 0.
    EXPECT_EQ(t.s.detector_calibration.two_theta_code, c.code_after);
    // A typed angle is the detector's own too; an untouched or refused one changes nothing.
    EXPECT_EQ(t.s.detector_calibration.tth_detector[1],
              c.fitted_after != c.fitted_before ? c.fitted_after : 0.0f);
    EXPECT_EQ(e.tth_points, c.points);
    EXPECT_EQ(t.spy.ended.text.at(q::kTwoThetaEdit), c.shown_tth);
  }
}

// Detector 1 opens with full-precision coefficients and a row-6 entry that the edits can show only
// rounded. The script types only the first coefficient and row 2's value. The typed fields are
// stored, and every other field must compare equal, bit for bit, with what it held before.
TEST(EcalibSetupDialog, OkStoresOnlyTheFieldsTheUserChanged) {
  // The edits show numbers rounded (coefficients to six digits, table values to 4 decimals)
  // and texts shifted left; OK without an edit once stored what they showed: c1 0.049933624515
  // became 0.0499336, 0.1 keV at channel 4000.
  DialogSession t(
      "dialog set 1189 \"122.5\"\n"  // typed: stored
      "dialog set 1208 \"0.5\"\n"
      "dialog ok\n");
  EnergyCalibrationSetup& e = t.s.energy_calibration_setup;
  CalibrationLineTable& tab = t.s.calibration_line_table;
  e.cfit[1] = {-0.0733272402, 0.049933624515, 1.23456789e-8, 0.0};
  e.fitted_description[1] = "   Det 1, fitted";
  tab.line_name[6] = "  Au 111";
  tab.line_value[6][1] = 2.35497f;  // a d-spacing
  tab.line_channel[6][1] = 1093.48456f;
  tab.line_width[6][1] = 40.12345f;
  // Copied before the run, so the later checks compare against the values the dialog opened with.
  const Coefficients c = e.cfit[1];
  ecalib_setup_menu(t.s, false);
  // The edit shows 0.049933624515 as "0.499336E-01", with six digits, so storing that text back
  // would change c[1].
  EXPECT_EQ(t.spy.opened.text.at(q::kCoefficient[1]), "0.499336E-01");
  EXPECT_EQ(e.cfit[1][0], 0.5);
  EXPECT_EQ(e.cfit[1][1], c[1]);
  EXPECT_EQ(e.cfit[1][2], c[2]);
  EXPECT_EQ(tab.line_value[2][1], 122.5f);
  EXPECT_EQ(tab.line_value[6][1], 2.35497f);
  EXPECT_EQ(tab.line_channel[6][1], 1093.48456f);
  EXPECT_EQ(tab.line_width[6][1], 40.12345f);
  EXPECT_EQ(e.fitted_description[1], "   Det 1, fitted");
  EXPECT_EQ(tab.line_name[6], "  Au 111");
}

// Each refused value leaves the stored one as it was and writes one error line ahead of the
// dialog's entry in the transcript. A valid order of 3 with one point is stored with no message.
// fit_order is preset to 2 so that a kept order differs from the start value 1.
TEST(EcalibSetupDialog, OrderAndPointsOutOfRangeAreRefused) {
  struct Case {
    const char* script;
    int order, points;
    const char* message;
  };
  const Case cases[] = {
      {"dialog set 1223 \"7\"\ndialog ok\n", 2, 1001,
       " Error: Order of Fit 7 is not 1, 2 or 3; the order is kept.\n"},
      {"dialog set 1223 \"0\"\ndialog ok\n", 2, 1001,
       " Error: Order of Fit 0 is not 1, 2 or 3; the order is kept.\n"},
      {"dialog set 1270 \"-5\"\ndialog ok\n", 2, 1001,
       " Error: TTh points -5 is below 1; the point count is kept.\n"},
      {"dialog set 1223 \"3\"\ndialog set 1270 \"1\"\ndialog ok\n", 3, 1, ""},
      // Angles no detector can have: refused whole, as a damaged save file is.
      {"dialog set 1225 \"120\"\ndialog ok\n", 2, 1001,
       " Error: Two Theta 120.000000 is not an angle of 0 to 99 degrees; the two-theta is "
       "kept.\n"},
      {"dialog set 1221 \"-1e30\"\ndialog ok\n", 2, 1001,
       " Error: TTh-inc -1.00000002E+30 is not a step of at most 99 degrees; the increment is "
       "kept.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    DialogSession t(c.script);
    t.s.energy_calibration_setup.fit_order = 2;
    ecalib_setup_menu(t.s, false);
    EXPECT_EQ(t.s.energy_calibration_setup.fit_order, c.order);
    EXPECT_EQ(t.s.energy_calibration_setup.tth_points, c.points);
    // These hold in every case: setting order or points never moves the two-theta or the
    // increment, and the refused angle and step leave them at their start values.
    EXPECT_EQ(t.s.energy_calibration_setup.fitted_two_theta[1], 6.5f);
    EXPECT_EQ(t.s.energy_calibration_setup.tth_increment, 0.001f);
    EXPECT_EQ(t.fe.transcript(), std::string(c.message) + "[dialog] 133 Quick_Ecalib | 100\n");
  }
}

// Typed values move the matching bars while the dialog is open, as the closing snapshot shows.
// Cancel then stores none of them.
TEST(EcalibSetupDialog, TypedValuesMoveTheScrollBars) {
  DialogSession t(
      "dialog set 1225 \"6.12345\"\n"
      "dialog set 1221 \"abc\"\n"
      "dialog set 1270 \"2001\"\n"
      "dialog cancel\n");
  ecalib_setup_menu(t.s, false);
  EXPECT_EQ(t.spy.ended.position.at(q::kTwoThetaScroll), 6123);  // x 1000, truncated
  EXPECT_EQ(t.spy.ended.position.at(q::kIncrementScroll), 10);   // unreadable: unchanged
  EXPECT_EQ(t.spy.ended.position.at(q::kPointsScroll), 2001);
  // Cancel stores nothing.
  EXPECT_EQ(t.s.energy_calibration_setup.tth_edit, 6.5f);
  EXPECT_EQ(t.s.energy_calibration_setup.tth_points, 1001);
}

// With detector 3 current, the script types a width of 25 and ticks two boxes. After OK, row 1's
// width of 25 and its use flag must read the same in all 12 detectors, while another detector's
// values and channels stay as they were.
TEST(EcalibSetupDialog, ApplyChangesToAllDetectors) {
  DialogSession t(
      "dialog set 1338 \"25\"\ndialog check 1211 on\ndialog check 1359 on\ndialog ok\n");
  t.s.data_file_state.jdetect = 3;
  CalibrationLineTable& tab = t.s.calibration_line_table;
  // Row 15 lies beyond the 12 rows the dialog shows. The loop expects it to read 70 for every
  // detector afterwards.
  tab.line_width[15][3] = 70.0f;  // a row without controls
  tab.line_value[1][5] = 99.0f;
  tab.line_channel[1][5] = 123.0f;
  ecalib_setup_menu(t.s, false);
  // Detector columns are 1-based, from 1 to 12.
  for (std::size_t d = 1; d <= 12; ++d) {
    EXPECT_EQ(tab.line_width[1][d], 25.0f) << d;
    EXPECT_EQ(tab.line_use[1][d], 1) << d;
    EXPECT_EQ(tab.line_width[15][d], 70.0f) << d;
  }
  EXPECT_EQ(tab.line_width[2][11], 40.0f);  // row 2 of detector 3 has width 40
  EXPECT_EQ(tab.line_value[1][5], 99.0f);   // values and channels stay
  EXPECT_EQ(tab.line_channel[1][5], 123.0f);
}

// ---- dialog 132

namespace et = etweak_setup;

// Gives a 4096-point pattern on which energy is 0.05 times the channel, with channel p-1 at index
// p and the plotted range reaching the last channel. The Co57 energies 14.413, 122.0614 and
// 136.4743 then fall at channels 288.26, 2441.228 and 2729.486. The two-theta code is 6.5, unlike
// the 0 and 101 used in ExpectedChannelsNeedNoTwoTheta.
void linear_pattern(Session& s) {
  s.detector_calibration.eparam = {0.0, 0.05, 0.0, 0.0};
  s.detector_calibration.two_theta_code = 6.5f;
  s.current_pattern.npts = 4096;
  s.current_pattern.pltend = 4095.0f;
  for (std::size_t p = 1; p <= 4096; ++p) s.current_pattern.x_values[p] = static_cast<float>(p - 1);
}

// Cancel follows the opening at once, so the snapshot gives the start state. The expected channels
// computed when the dialog opened stay stored even though nothing is accepted.
TEST(TweakSetupDialog, StartValues) {
  DialogSession t("dialog cancel\n");
  linear_pattern(t.s);
  tweak_setup(t.s, false);
  const Shown& o = t.spy.opened;
  // Expected on E = 0.05 ch: 288.26, 2441.228, 2729.486 with two decimals.
  EXPECT_EQ(o.text.at(et::kExpected[1]), "288.26");
  EXPECT_EQ(o.text.at(et::kExpected[2]), "2441.23");
  EXPECT_EQ(o.text.at(et::kExpected[3]), "2729.49");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(o.text.at(et::kObserved[i]), "0.00");
  EXPECT_EQ(o.text.at(et::kWidth[1]), "50.00");
  EXPECT_EQ(o.text.at(et::kWidth[2]), "60.00");
  EXPECT_EQ(o.text.at(et::kWidth[3]), "60.00");
  EXPECT_TRUE(o.checked.at(et::kUse[1]));
  EXPECT_TRUE(o.checked.at(et::kUse[2]));
  EXPECT_FALSE(o.checked.at(et::kUse[3]));
  EXPECT_TRUE(o.checked.at(et::kTweak));
  EXPECT_FALSE(o.checked.at(et::kFitPeaks));
  EXPECT_FALSE(o.checked.at(et::kMode2));
  for (int d = 1; d <= 10; ++d) EXPECT_TRUE(o.checked.at(et::kDetector[d]));
  // Cancel keeps the expected channels computed at the opening.
  EXPECT_NEAR(t.s.co57_tweak_setup.co57_channel[2], 2441.228f, 1e-3);
  EXPECT_EQ(t.fe.transcript(), "[dialog] 132 ETweaksetup | 200\n");
}

// Observed channel i is stored in co57_channel[i + 3]: the 290.123 set at index 4 shows in the
// first observed edit, and the typed 2445.5 lands at index 5. Only the typed field changes; the
// untouched channel and width keep their extra digits.
TEST(TweakSetupDialog, UntouchedChannelsKeepTheirDigits) {
  // The edits show two decimals: OK without an edit once rounded an observed channel of
  // 290.123 to 290.12.
  DialogSession t("dialog set 1166 \"2445.5\"\ndialog ok\n");
  linear_pattern(t.s);
  Co57TweakSetup& co = t.s.co57_tweak_setup;
  co.co57_channel[4] = 290.123f;
  co.co57_width[1] = 50.005f;
  tweak_setup(t.s, false);
  EXPECT_EQ(t.spy.opened.text.at(et::kObserved[1]), "290.12");
  EXPECT_EQ(co.co57_channel[4], 290.123f);
  EXPECT_EQ(co.co57_width[1], 50.005f);
  EXPECT_EQ(co.co57_channel[5], 2445.5f);
}

// observed_detector moves to the current detector only when a channel is typed; an untouched OK
// leaves it unchanged.
TEST(TweakSetupDialog, TypedObservedChannelsAreTheCurrentDetectors) {
  // Channels observed on detector 1, the dialog opened on detector 2: a channel typed there is
  // detector 2's; an untouched OK leaves them detector 1's.
  struct Case {
    const char* script;
    int observer;
  };
  const Case cases[] = {{"dialog ok\n", 1}, {"dialog set 1166 \"2440\"\ndialog ok\n", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    DialogSession t(c.script);
    linear_pattern(t.s);
    t.s.data_file_state.jdetect = 2;
    Co57TweakSetup& co = t.s.co57_tweak_setup;
    co.co57_channel[4] = 290.0f;
    co.co57_channel[5] = 2445.0f;
    co.observed_detector = 1;
    tweak_setup(t.s, false);
    EXPECT_EQ(co.observed_detector, c.observer);
  }
}

TEST(TweakSetupDialog, ExpectedChannelsNeedNoTwoTheta) {
  // The Co57 lines are energies: without a two-theta (a Co57 spectrum seldom has one), and
  // zoomed on the first 2000 channels, the expected channels are those of the whole pattern.
  // They once read 0 with an error. Two-theta data have no channels for them: 0, said.
  struct Case {
    const char* what;
    float code;
    const char* line2;
    const char* message;
  };
  const Case cases[] = {
      {"no two-theta, zoomed", 0.0f, "2441.23", ""},
      {"two-theta data", 101.0f, "0.00",
       " Error in Tweak Setup: the data are two-theta or time data, not an energy spectrum: read "
       "a spectrum to fit calibration lines.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogSession t("dialog ok\n");
    linear_pattern(t.s);
    t.s.current_pattern.pltend = 1999.0f;
    t.s.detector_calibration.two_theta_code = c.code;
    t.s.data_file_state.jdetect = 1;
    tweak_setup(t.s, false);
    EXPECT_EQ(t.spy.opened.text.at(et::kExpected[2]), c.line2);
    EXPECT_EQ(t.fe.transcript(), std::string(c.message) + "[dialog] 132 ETweaksetup | 100\n");
  }
}

TEST(TweakSetupDialog, OkStoresWhatReads) {
  DialogSession t(
      "dialog set 1165 \"abc\"\n"
      "dialog set 1166 \"2445.5\"\n"
      "dialog set 1177 \"70\"\n"
      "dialog set 1160 \"1\"\n"  // the expected channels are never read back
      "dialog check 1172 on\n"
      "dialog check 1253 off\n"
      "dialog check 1334 off\n"
      "dialog check 1178 on\n"
      "dialog check 1362 on\n"
      "dialog check 1179 off\n"
      "dialog check 1360 on\n"
      "dialog check 1361 on\n"
      "dialog ok\n");
  linear_pattern(t.s);
  Co57TweakSetup& co = t.s.co57_tweak_setup;
  co.co57_channel[4] = 290.0f;
  tweak_setup(t.s, false);
  EXPECT_EQ(co.co57_channel[4], 290.0f);
  EXPECT_EQ(co.co57_channel[5], 2445.5f);
  // The value is 14.413 / 0.05 = 288.26, compared within 1e-3 because it is a computed float.
  EXPECT_NEAR(co.co57_channel[1], 288.26f, 1e-3);
  EXPECT_EQ(co.co57_width[3], 70.0f);
  EXPECT_EQ(co.co57_use[3], 1);
  EXPECT_EQ(co.tweak_detectors[1], 0);
  EXPECT_EQ(co.tweak_detectors[2], 1);
  EXPECT_EQ(co.tweak_detectors[10], 0);
  EXPECT_EQ(co.fit_peaks_switch, 1);
  EXPECT_EQ(co.tweak_mode, 2);
  EXPECT_EQ(co.tweak_switch, 0);
  EXPECT_EQ(co.use_max_point, 1);
  EXPECT_EQ(co.omit_from_pk, 1);
  EXPECT_EQ(t.fe.transcript(), "[dialog] 132 ETweaksetup | 100\n");
}

}  // namespace
}  // namespace varesko
