// "BM Setup/Run": the Birch-Murnaghan equation of state of the active reference entry. The
// dialog edits the entry's parameters, the volumes, the temperature and the pressure, and finds
// V0/V of a pressure (rescaling the entry's cell to it) or the pressure of V0/V.

#include <array>
#include <cmath>
#include <string>

#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/value_dialogs.h"
#include "crystallography/equation_of_state.h"
#include "crystallography/jcpds.h"
#include "crystallography/text_fields.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/numeric.h"

namespace varesko {

namespace {

constexpr int kBmDialog = 137;
constexpr int kNameField = 1393;
constexpr int kK0Field = 1294;        // GPa
constexpr int kK0PField = 1295;
constexpr int kAlphaTField = 1296;    // 1/K
constexpr int kDK0DTField = 1390;     // GPa/K
constexpr int kDK0PDTField = 1391;    // 1/K
constexpr int kDAlphaDTField = 1392;  // 1/K^2
constexpr int kV0Field = 1297;        // cubic Angstrom
constexpr int kVolumeField = 1298;    // cubic Angstrom
constexpr int kRatioField = 1299;     // V0/V
constexpr int kTempField = 1305;      // kelvin
constexpr int kPressureField = 1306;  // GPa
constexpr std::array<int, 5> kSwitchBoxes = {0, 1300, 1302, 1303, 1304};
constexpr std::size_t kFieldWidth = 12;  // characters of a field that are read

constexpr float kCelsiusToKelvin = 273.0f;
constexpr float kReferenceKelvin = 298.0f;

bool active_slot(const Session& s, int& slot) {
  const JcpdsEntryStore& js = s.jcpds_entry_store;
  slot = js.active_entry;
  return slot >= 1 && slot <= js.entry_count && slot <= static_cast<int>(kMaxJcpdsEntries);
}

}  // namespace

float bm_pressure(const JcpdsEntryStore& js, int slot, float x, float temperature_c,
                  float* thermal) {
  const auto& eos = js.entry_eos[static_cast<std::size_t>(slot)];
  const float t = temperature_c + kCelsiusToKelvin;
  const float dt = t - kReferenceKelvin;
  const float kt = eos[kEosK0] + eos[kEosDK0DT] * dt;
  const float kpt = eos[kEosK0P] + eos[kEosDK0PDT] * dt;
  const float alpha = eos[kEosAlphaT] + eos[kEosDAlphaDT] * t;
  const float thermal_p = alpha * kt * dt;
  if (thermal) *thermal = thermal_p;
  return 1.5f * kt * (std::pow(x, 2.3333333f) - std::pow(x, 1.6666666f)) *
             (1.0f + 0.75f * (kpt - 4.0f) * (std::pow(x, 0.6666667f) - 1.0f)) +
         thermal_p;
}

float bm_eos_residual(const Session& s, float x) {
  int slot = 0;
  if (!active_slot(s, slot)) return std::nanf("");
  return bm_pressure(s.jcpds_entry_store, slot, x, s.detector_calibration.temperature) -
         s.detector_calibration.eos_pressure;
}

void fill_bm_dialog(Session& s, Dialog& dialog) {
  int slot = 0;
  if (!active_slot(s, slot)) return;
  const JcpdsEntryStore& js = s.jcpds_entry_store;
  const auto sl = static_cast<std::size_t>(slot);
  const auto& eos = js.entry_eos[sl];
  const DetectorCalibration& cal = s.detector_calibration;
  dialog.set_text(kNameField, cryst::trimmed(js.entry_name[sl]));
  dialog.set_text(kK0Field, field_text(eos[kEosK0], 9, 5));
  dialog.set_text(kK0PField, field_text(eos[kEosK0P], 10, 7));
  dialog.set_text(kAlphaTField, field_text(eos[kEosAlphaT], 10, 7));
  dialog.set_text(kDK0DTField, field_text(eos[kEosDK0DT], 10, 7));
  dialog.set_text(kDK0PDTField, field_text(eos[kEosDK0PDT], 10, 7));
  dialog.set_text(kDAlphaDTField, field_text(eos[kEosDAlphaDT], 12, 9));
  dialog.set_text(kV0Field, field_text(js.entry_volume[sl], 9, 5));
  dialog.set_text(kVolumeField, field_text(js.eos_volume, 9, 5));
  dialog.set_text(kRatioField, field_text(cal.v0_over_v, 10, 7));
  dialog.set_text(kTempField, field_text(cal.temperature + kCelsiusToKelvin, 9, 2));
  dialog.set_text(kPressureField, field_text(cal.eos_pressure, 9, 5));
  for (std::size_t i = 1; i < kSwitchBoxes.size(); ++i) {
    dialog.set_checked(kSwitchBoxes[i], js.eos_switches[i] == 1);
  }
}

void bm_setup_ok(Session& s, Dialog& dialog, int) {
  int slot = 0;
  if (!active_slot(s, slot)) {
    dialog.end(DIALOG_CANCEL);
    return;
  }
  JcpdsEntryStore& js = s.jcpds_entry_store;
  DetectorCalibration& cal = s.detector_calibration;
  const auto sl = static_cast<std::size_t>(slot);
  auto& eos = js.entry_eos[sl];
  float kelvin = cal.temperature + kCelsiusToKelvin;
  const std::array<std::pair<int, float*>, 11> fields = {{
      {kK0Field, &eos[kEosK0]},
      {kK0PField, &eos[kEosK0P]},
      {kAlphaTField, &eos[kEosAlphaT]},
      {kDK0DTField, &eos[kEosDK0DT]},
      {kDK0PDTField, &eos[kEosDK0PDT]},
      {kDAlphaDTField, &eos[kEosDAlphaDT]},
      {kV0Field, &js.entry_volume[sl]},
      {kVolumeField, &js.eos_volume},
      {kRatioField, &cal.v0_over_v},
      {kTempField, &kelvin},
      {kPressureField, &cal.eos_pressure},
  }};
  for (const auto& [control, target] : fields) {
    if (cryst::read_edit_number(dialog, control, kFieldWidth, *target) != iostat::ok) {
      beep_bad_field(s);
      return;
    }
    if (control == kTempField) cal.temperature = kelvin - kCelsiusToKelvin;
  }
  for (std::size_t i = 1; i < kSwitchBoxes.size(); ++i) {
    js.eos_switches[i] = dialog.checked(kSwitchBoxes[i]) ? 1 : 0;
  }

  if (js.eos_switches[1] == 1) {
    const ZeroResult zero = find_zero_from(
        [&s](double x) { return static_cast<double>(bm_eos_residual(s, static_cast<float>(x))); },
        1.0, ZeroTolerances{.errabs = 1.0e-5, .errrel = 1.0e-5, .eps = 1.0e-5, .eta = 0.01,
                            .itmax = 100});
    if (zero.ok() && zero.x > 0.0) {
      cal.v0_over_v = static_cast<float>(zero.x);
      js.eos_volume = js.entry_volume[sl] / cal.v0_over_v;
      int n = 0;
      apply_cell_change(s, n);
    } else {
      write_text(s, Rec()
                        .X(1)
                        .A("Error: no V0/V found for the pressure ")
                        .F(cal.eos_pressure, 10, 4)
                        .A(" GPa (")
                        .A(numeric_status_text(zero.status))
                        .A("); V0/V, volume and cell kept."));
    }
  }
  if (js.eos_switches[2] == 1) {
    float thermal = 0.0f;
    cal.eos_pressure = bm_pressure(js, slot, cal.v0_over_v, cal.temperature, &thermal);
    if (s.info_level.level == 1) {
      write_text(s, free_line("pressure,mod_pressure = ", cal.eos_pressure, thermal));
    }
  }
  dialog.end(DIALOG_OK);
}

void bm_setup(Session& s, bool) {
  int slot = 0;
  if (!active_slot(s, slot)) {
    say(s, "Error: no JCPDS entry is active.");
    return;
  }
  std::unique_ptr<Dialog> dialog = s.frontend.create_dialog(kBmDialog);
  if (!dialog) {
    say(s, "Error: BirchMurgnahan dialog not found");
    return;
  }
  dialog->on(1, [&s](Dialog& d, int c) { bm_setup_ok(s, d, c); });
  dialog->on(2, dialog_cancel);
  JcpdsEntryStore& js = s.jcpds_entry_store;
  if (js.eos_volume > 0.0f) {
    s.detector_calibration.v0_over_v =
        js.entry_volume[static_cast<std::size_t>(slot)] / js.eos_volume;
  }
  fill_bm_dialog(s, *dialog);
  dialog->run_modal();
}

}  // namespace varesko
