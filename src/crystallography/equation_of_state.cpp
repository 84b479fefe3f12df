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

// The edit fields in the order OK reads them, with the format each shows its value in.
struct BmField {
  int control;
  int width;
  int decimals;
};
constexpr std::array<BmField, 11> kBmFields = {{
    {kK0Field, 9, 5},
    {kK0PField, 10, 7},
    {kAlphaTField, 10, 7},
    {kDK0DTField, 10, 7},
    {kDK0PDTField, 10, 7},
    {kDAlphaDTField, 12, 9},
    {kV0Field, 9, 5},
    {kVolumeField, 9, 5},
    {kRatioField, 10, 7},
    {kTempField, 9, 2},
    {kPressureField, 9, 5},
}};
using BmTargets = std::array<float*, kBmFields.size()>;

// The place of a field in kBmFields.
constexpr std::size_t field_index(int control) {
  std::size_t i = 0;
  while (i < kBmFields.size() && kBmFields[i].control != control) ++i;
  return i;
}

// The values of the fields of kBmFields for the entry in slot sl; the temperature field's is
// `kelvin`.
BmTargets bm_targets(Session& s, std::size_t sl, float& kelvin) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  DetectorCalibration& cal = s.detector_calibration;
  auto& eos = js.entry_eos[sl];
  return {&eos[kEosK0],       &eos[kEosK0P],       &eos[kEosAlphaT],   &eos[kEosDK0DT],
          &eos[kEosDK0PDT],   &eos[kEosDAlphaDT],  &js.entry_volume[sl], &js.eos_volume,
          &cal.v0_over_v,     &kelvin,             &cal.eos_pressure};
}

std::string bm_text(const BmField& f, float value) {
  return field_text(value, f.width, f.decimals);
}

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
  dialog.set_text(kNameField, cryst::trimmed(js.entry_name[sl]));
  float kelvin = s.detector_calibration.temperature + kCelsiusToKelvin;
  const BmTargets targets = bm_targets(s, sl, kelvin);
  for (std::size_t i = 0; i < kBmFields.size(); ++i) {
    dialog.set_text(kBmFields[i].control, bm_text(kBmFields[i], *targets[i]));
  }
  for (std::size_t i = 1; i < kSwitchBoxes.size(); ++i) {
    dialog.set_checked(kSwitchBoxes[i], js.eos_switches[i] == 1);
  }
}

namespace {

// A value typed into the dialog that has no pressure (a volume, a ratio of volumes or a
// temperature of 0 or below): the message of the refusal, empty when the value is good.
std::string refused(int control, float value) {
  if (value > 0.0f) return {};
  switch (control) {
    case kV0Field: return "Error: V0 must be above 0: no pressure belongs to it.";
    case kVolumeField: return "Error: the Volume must be above 0: no pressure belongs to it.";
    case kRatioField: return "Error: V0/V must be above 0: no pressure belongs to it.";
    case kTempField: return "Error: the temperature must be above 0 K.";
    default: return {};
  }
}

constexpr const char* kNoRatio =
    "Error: V0 and the Volume are too far apart to form V0/V: no pressure belongs to them.";

// Refuses the OK: the message, the beep, and the dialog stays open.
void refuse(Session& s, const std::string& message) {
  say(s, message);
  beep_bad_field(s);
}

}  // namespace

void bm_setup_ok(Session& s, Dialog& dialog, int) {
  int slot = 0;
  if (!active_slot(s, slot)) {
    dialog.end(DIALOG_CANCEL);
    return;
  }
  JcpdsEntryStore& js = s.jcpds_entry_store;
  DetectorCalibration& cal = s.detector_calibration;
  const auto sl = static_cast<std::size_t>(slot);
  // An untouched field keeps its value with every digit (the temperature in degrees Celsius,
  // not through the kelvin it shows rounded).
  float kelvin = cal.temperature + kCelsiusToKelvin;
  const BmTargets targets = bm_targets(s, sl, kelvin);
  std::array<bool, kBmFields.size()> typed{};
  for (std::size_t i = 0; i < kBmFields.size(); ++i) {
    const BmField& f = kBmFields[i];
    if (!edited(dialog, f.control, bm_text(f, *targets[i]))) continue;
    float value = *targets[i];
    if (cryst::read_edit_number(dialog, f.control, kFieldWidth, value) != iostat::ok) {
      beep_bad_field(s);
      return;
    }
    if (const std::string why = refused(f.control, value); !why.empty()) return refuse(s, why);
    *targets[i] = value;
    typed[i] = true;
    if (f.control == kTempField) cal.temperature = kelvin - kCelsiusToKelvin;
  }
  for (std::size_t i = 1; i < kSwitchBoxes.size(); ++i) {
    js.eos_switches[i] = dialog.checked(kSwitchBoxes[i]) ? 1 : 0;
  }
  // V0/V and the Volume say the same: the one typed alone sets the other, before any
  // pressure is computed (and the next opening, which takes V0/V from the volumes, shows it).
  constexpr std::size_t kV0 = field_index(kV0Field), kVolume = field_index(kVolumeField),
                        kRatio = field_index(kRatioField);
  if (!typed[kRatio] && (typed[kVolume] || typed[kV0]) && js.eos_volume > 0.0f) {
    // An entry without a cell volume (an old-style file) has no V0 to set V0/V with; the V0/V
    // of before would give the pressure of another volume.
    if (!(js.entry_volume[sl] > 0.0f)) {
      return refuse(s, "Error: V0 of the entry is 0 (it has no cell): type V0, or V0/V, to "
                       "relate the Volume to a pressure.");
    }
    const float ratio = js.entry_volume[sl] / js.eos_volume;
    if (!std::isfinite(ratio)) return refuse(s, kNoRatio);
    cal.v0_over_v = ratio;
  } else if (typed[kRatio] && !typed[kVolume]) {
    const float volume = js.entry_volume[sl] / cal.v0_over_v;
    if (!std::isfinite(volume)) return refuse(s, kNoRatio);
    js.eos_volume = volume;
  }
  if ((js.eos_switches[1] == 1 || js.eos_switches[2] == 1) && !(js.entry_eos[sl][kEosK0] > 0.0f)) {
    return refuse(s, "Error: K0 of the entry must be above 0 to relate volume and pressure.");
  }

  if (js.eos_switches[1] == 1) {
    const ZeroResult zero = find_zero_from(
        [&s](double x) { return static_cast<double>(bm_eos_residual(s, static_cast<float>(x))); },
        1.0, ZeroTolerances{.errabs = 1.0e-5, .errrel = 1.0e-5, .eps = 1.0e-5, .eta = 0.01,
                            .itmax = 100});
    const auto x = static_cast<float>(zero.x);
    if (zero.ok() && x > 0.0f && std::isfinite(x) && std::isfinite(js.entry_volume[sl] / x)) {
      cal.v0_over_v = x;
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
    if (!(cal.v0_over_v > 0.0f)) {
      return refuse(s, "Error: V0/V is 0 or below: type V0/V or the Volume to compute a "
                       "pressure.");
    }
    float thermal = 0.0f;
    const float pressure = bm_pressure(js, slot, cal.v0_over_v, cal.temperature, &thermal);
    // Values far outside any compression (V0/V of 1e30, a temperature of 1e30 K) overflow the
    // equation: no pressure belongs to them.
    if (!std::isfinite(pressure)) {
      return refuse(s, Rec()
                           .A("Error: the equation of state gives no pressure for V0/V =")
                           .E(cal.v0_over_v, 12, 5)
                           .A(" at")
                           .E(cal.temperature + kCelsiusToKelvin, 12, 5)
                           .A(" K; the pressure is kept.")
                           .str());
    }
    cal.eos_pressure = pressure;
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
    // Volumes too far apart to form a ratio leave the V0/V held.
    const float ratio = js.entry_volume[static_cast<std::size_t>(slot)] / js.eos_volume;
    if (std::isfinite(ratio)) s.detector_calibration.v0_over_v = ratio;
  }
  fill_bm_dialog(s, *dialog);
  dialog->run_modal();
}

}  // namespace varesko
