#pragma once
// The third-order Birch-Murnaghan equation of state with thermal terms of the active reference
// entry, and its dialog 137 "Birch Murgnahan EoS Parameters" (menu command bm_setup, declared in
// core/menu_commands.h).

namespace varesko {

struct Session;
class Dialog;
struct JcpdsEntryStore;

// Pressure (GPa) at the compression x = V0/V of an entry (slot 1..5) at a temperature in
// degrees Celsius: the isothermal Birch-Murnaghan pressure with K0, K0P and their temperature
// derivatives taken at T, plus the thermal pressure alpha(T) KT (T - 298 K). Single precision.
// thermal (optional) receives the thermal term.
float bm_pressure(const JcpdsEntryStore& store, int slot, float x, float temperature_c,
                  float* thermal = nullptr);

// P(x) minus eos_pressure for the active entry at the current temperature: the function whose
// zero is the compression of a pressure.
float bm_eos_residual(const Session& s, float x);

// The dialog's fields from the records, and its OK callback.
void fill_bm_dialog(Session& s, Dialog& dialog);
void bm_setup_ok(Session& s, Dialog& dialog, int control);

}  // namespace varesko
