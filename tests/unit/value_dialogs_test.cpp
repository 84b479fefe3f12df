/*
 * Tests for the value dialogs: how a number is written into an edit field, how typed text is read
 * back, how a missing dialog template is reported, and that OK leaves every untouched field at
 * full precision. The last test feeds scripted dialog input through a test session, runs a menu
 * command on its session, and then checks the stored values and the transcript.
 */
#include "core/value_dialogs.h"

#include <gtest/gtest.h>

#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "platform/script/script_dialog.h"

namespace varesko {
namespace {

// Builds a dialog straight from its resource template, with no session behind it. Returns null if
// the resource number is unknown or its template fails to parse, so callers must check the result.
std::unique_ptr<TemplateDialog> make_script_dialog(int resource) {
  const DialogResource* r = find_dialog_resource(resource);
  if (!r) return nullptr;
  auto layout = parse_dialog_template(dialog_template(*r));
  if (!layout) return nullptr;
  return std::make_unique<TemplateDialog>(resource, r->name, *layout, nullptr);
}

// Each text is left-adjusted with no padding. A number too wide for the field fills the whole
// width with asterisks: 123456.0 at width 5 gives five asterisks.
TEST(ValueDialogs, FieldTextIsLeftAdjusted) {
  EXPECT_EQ(field_text(0.0, 9, 0), "0.");
  EXPECT_EQ(field_text(1.540598, 9, 6), "1.540598");
  EXPECT_EQ(field_text(12.5, 8, 4), "12.5000");
  EXPECT_EQ(field_text(5, 4), "5");
  EXPECT_EQ(field_text(123456.0, 5, 1), "*****");
}

// A failed read returns false and leaves the variable at its prior 7.0. Per the cases, "0,5" reads
// as 0, surrounding blanks are ignored, and a d exponent is accepted, so "1.5d1" gives 15.
TEST(ValueDialogs, FieldsReadInFreeFormat) {
  struct Case {
    const char* typed;
    bool reads;
    float value;
  };
  const Case cases[] = {
      {"0.5E0", true, 0.5f}, {"0,5", true, 0.0f}, {" 2.5 ", true, 2.5f},
      {"abc", false, 7.0f},  {"", false, 7.0f},   {"1.5d1", true, 15.0f},
  };
  for (const auto& c : cases) {
    // A fresh dialog for each case, so text set in one case cannot carry into the next.
    auto dialog = make_script_dialog(140);
    ASSERT_TRUE(dialog);
    dialog->set_text(1337, c.typed);
    float v = 7.0f;
    EXPECT_EQ(read_field(*dialog, 1337, v), c.reads) << c.typed;
    EXPECT_FLOAT_EQ(v, c.value) << c.typed;
  }
}

}  // namespace
}  // namespace varesko

#include "unit/support/test_session.h"

namespace varesko {
namespace {

TEST(ValueDialogs, MissingTemplateIsReported) {
  test_support::TestSession t;
  // An unknown resource yields null, and the given name appears in the transcript's error line.
  EXPECT_EQ(open_dialog(t.s, 9999, "IDD_nothing"), nullptr);
  EXPECT_EQ(t.transcript(), " Error: dialog IDD_nothing not found\n");
}

}  // namespace
}  // namespace varesko

#include "core/menu_commands.h"
#include "crystallography/pressure_calibrants.h"
#include "display/inverse_d_plot.h"

namespace varesko {
namespace {

// One reference entry in slot 1, active, with a cubic cell of more digits than an edit shows.
void one_entry(Session& s) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  // Slots are 1-based, so slot 0 of each per-entry array stays unused.
  js.entry_count = 1;
  js.active_entry = 1;
  // Element 0 of the cell is left at 0, and the cell values follow from index 1. Making the
  // as-read copy equal starts the entry unmodified.
  js.entry_cell[1] = {0, 4.0786123f, 4.0786123f, 4.0786123f, 90, 90, 90};
  js.entry_cell_as_read[1] = js.entry_cell[1];
  js.entry_line_count[1] = 1;
  js.entry_lines[1][1] = {1, 1, 1, 2.355f, 100.0f};
  // Consistent with the cubic cell: 4.0786123 cubed is about 67.85.
  js.entry_volume[1] = 67.85f;
}

// OK stores a field only when its text was changed: every edit shows its number rounded to its
// format, and OK without an edit once stored the rounded number. A changed field beside it is
// still read.
TEST(ValueDialogs, UntouchedFieldsKeepEveryDigit) {
  using Field = float& (*)(Session&);
  // The shown and kept fields differ only when a dialog displays one value but stores its edits in
  // another.
  struct Case {
    const char* what;
    void (*command)(Session&);
    Field shown;      // set to `value` before the dialog
    Field kept;       // holds `value` after OK
    float value;      // more digits than the edit shows
    int changed = 0;  // a field typed into, 0 for none
    Field typed_into = nullptr;
    float typed = 0.0f;
  };
  const Case cases[] = {
      {"wavelength", [](Session& s) { set_wavelengths(s, false); },
       [](Session& s) -> float& { return s.detector_calibration.wave1; },
       [](Session& s) -> float& { return s.detector_calibration.wave1; }, 1.5405981f, 1142,
       [](Session& s) -> float& { return s.detector_calibration.wave2; }, 0.7093f},
      {"Y-scale factor", [](Session& s) { set_y_scale_factor(s, false); },
       [](Session& s) -> float& { return s.plot_settings.yscale_factor; },
       [](Session& s) -> float& { return s.plot_settings.yscale_factor; }, 2500.75f},
      {"1/d scale", [](Session& s) { set_1d_scales(s, false); },
       [](Session& s) -> float& { return s.inverse_d_scales.invd_yscale; },
       [](Session& s) -> float& { return s.inverse_d_scales.invd_yscale; }, 1.2345678f,
       inverse_d_scale_control(2),
       [](Session& s) -> float& { return s.inverse_d_scales.invd_offsets[2]; }, 0.25f},
      {"JCPDS set-up", [](Session& s) { jcpds_setup(s, false); },
       [](Session& s) -> float& { return s.jcpds_entry_store.gauss_fraction; },
       [](Session& s) -> float& { return s.jcpds_entry_store.gauss_fraction; }, 0.1234567f,
       1313, [](Session& s) -> float& { return s.jcpds_entry_store.profile_fwhm; }, 25.5f},
      {"new cell", [](Session& s) { one_entry(s); new_cell(s, false); },
       [](Session& s) -> float& { return s.jcpds_entry_store.entry_cell[1][1]; },
       [](Session& s) -> float& { return s.jcpds_entry_store.entry_cell[1][1]; }, 4.0786123f,
       1062, [](Session& s) -> float& { return s.jcpds_entry_store.entry_cell[1][3]; }, 5.5f},
      {"cell increment", [](Session& s) { set_cell_increments(s, false); },
       [](Session& s) -> float& { return s.jcpds_entry_store.cell_increment[1]; },
       [](Session& s) -> float& { return s.jcpds_entry_store.cell_increment[1]; }, 0.012345f,
       1025, [](Session& s) -> float& { return s.jcpds_entry_store.cell_increment[2]; }, 0.02f},
      {"refinement two-theta zero", [](Session& s) { cell_refinement_setup(s, false); },
       [](Session& s) -> float& { return s.refine_settings.tth0; },
       [](Session& s) -> float& { return s.refine_settings.tth0; }, 0.0123456f, 1152,
       [](Session& s) -> float& { return s.refine_settings.sde; }, 0.5f},
      {"refinement cell (shown direct, stored as typed)",
       [](Session& s) {
         // Set here rather than through `shown`, because the dialog displays the direct cell while
         // OK stores into the entered cell.
         s.refine_settings.direct_cell = {0, 4.0786123f, 4.0786123f, 4.0786123f, 90, 90, 90};
         cell_refinement_setup(s, false);
       },
       [](Session& s) -> float& { return s.refine_settings.direct_cell[1]; },
       [](Session& s) -> float& { return s.refine_settings.entered_cell[1]; }, 4.0786123f},
      {"equation-of-state temperature (shown in kelvin)",
       [](Session& s) { one_entry(s); bm_setup(s, false); },
       [](Session& s) -> float& { return s.detector_calibration.temperature; },
       [](Session& s) -> float& { return s.detector_calibration.temperature; }, 25.123f, 1294,
       [](Session& s) -> float& { return s.jcpds_entry_store.entry_eos[1][kEosK0]; }, 166.65f},
      {"temperature value dialog", [](Session& s) { get_temperature(s); },
       [](Session& s) -> float& { return s.detector_calibration.temperature; },
       [](Session& s) -> float& { return s.detector_calibration.temperature; }, 25.12345f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script;
    // std::to_string writes six decimals, so 0.7093f is typed as "0.709300". A case with no
    // changed field scripts only the OK press.
    if (c.changed != 0)
      script = "dialog set " + std::to_string(c.changed) + " \"" + std::to_string(c.typed) + "\"\n";
    test_support::TestSession t(script + "dialog ok\n");
    // Set before the command, so the dialog opens showing this many-digit value.
    c.shown(t.s) = c.value;
    c.command(t.s);
    EXPECT_NE(t.transcript().find("| 100\n"), std::string::npos) << t.transcript();
    // Exact comparison: any rounding of the untouched field to its display format makes this fail.
    EXPECT_EQ(c.kept(t.s), c.value);
    // Checked only for cases that type into a second field, confirming that the changed field is
    // still read.
    if (c.typed_into) EXPECT_EQ(c.typed_into(t.s), c.typed);
  }
}

}  // namespace
}  // namespace varesko
