#pragma once
// Pressure calibrants: the pressure of a calibrant from its volume and temperature, by a
// lattice model of three alkali halides (kinds 1 NaCl, 2 KCl, 3 CsCl) or by a Birch-Murnaghan
// equation whose coefficients are read from "bmvost.dat" (kinds 4 and up), and the Debye
// function of the lattice model's thermal pressure. Also three small value dialogs
// (temperature, volume, pressure) and the choice of peaks for a pressure calculation. No menu
// item or key reaches any of these.

#include <string>
#include <vector>

#include "core/records/capacities.h"

namespace varesko {

struct Session;
class Dialog;

// Status of calibrant_pressure.
enum CalibrantStatus : int {
  kCalibrantOk = 0,
  kCalibrantKclInRange = 1,    // kind 2 with V/V0 inside 0.5 .. 1.5
  kCalibrantBadKind = 2,       // kind below 1: nothing computed
  kCalibrantCompressed = 3,    // V/V0 < 0.5 (computed all the same)
  kCalibrantExpanded = 4,      // V/V0 > 1.5 (computed all the same)
  kCalibrantNegativeTheta = 5, // theta/T below 0: nothing computed
  kCalibrantNoFile = 6,        // bmvost.dat cannot be opened
  kCalibrantFileShort = 7,     // bmvost.dat ends or does not read before the entry
};

// The nodes and weights of the 10-point Gauss-Legendre rule the Debye function uses.
struct QuadratureTable {
  float nodes[10] = {};
  float weights[10] = {};
  int count = 0;
};

// Pressure (kbar) of calibrant `kind`. Kinds 1..3: volume_strain is (V - V0)/V0 and the
// temperature (degrees Celsius on entry) is replaced by the same temperature in kelvin.
// Kinds 4 and up: volume is V (cubic Angstrom) and the coefficients come from entry kind - 3
// of "bmvost.dat". status receives a CalibrantStatus; the result is 0 when nothing was
// computed.
float calibrant_pressure(Session& s, QuadratureTable& q, int kind, float& temperature,
                         float volume_strain, float volume, int& status);

// Pressure (kbar) by the coefficient file's Birch-Murnaghan equation (kind 4 and up;
// temperature in degrees Celsius, not changed).
float birch_murnaghan_pressure(Session& s, int kind, float temperature, float volume,
                               int& status);

// D(x) = 3/x^3 * integral from 0 to x of t^3/(e^t - 1) dt; status 1 (D not set) when x < 0.
float debye_function(QuadratureTable& q, float x, int& status);
float debye_integrand(float x);

// The n nodes and weights (n at most 10) of the Gauss-Legendre rule on [lower, upper], in
// ascending order; n becomes the table's count.
void gauss_legendre(QuadratureTable& q, float lower, float upper, int n, float* nodes,
                    float* weights);

// The value dialogs 111 "Enter Temperature", 136 "Enter Volume" and 112 "Enter Pressure
// (Kb)": each shows its value (temperature in degrees Celsius, eos_volume in cubic Angstrom,
// pressure_kb in kbar) and gives the dialog's result (100 OK, 200 Cancel, 0 when the template
// is missing).
int get_temperature(Session& s);
int get_volume(Session& s);
int get_pressure(Session& s);
void on_temperature_ok(Session& s, Dialog& dialog, int control);
void on_volume_ok(Session& s, Dialog& dialog, int control);
void getpressure_ok(Session& s, Dialog& dialog, int control);
void getpressure_cancel(Dialog& dialog, int control);

// The peaks chosen for a pressure calculation: the numbers of the selected rows of dialog 110
// in the order of the rows, 0 past the last.
inline constexpr std::size_t kPressurePeaks = 20;
inline constexpr std::size_t kMaxSelectedPeaks = 18;
using PressurePeakList = OneBased<int, kPressurePeaks>;

// Dialog 110 "Select Peaks for Pressure Calculation": the rows (each beginning with its peak
// number) in a list of several selections. Gives the dialog's result (100 OK, 200 Cancel, 0
// when the template is missing); pressure_peak_list changes only on OK.
int select_pressure_peaks(Session& s, const std::vector<std::string>& rows,
                          PressurePeakList& pressure_peak_list);
// Its OK: the number of each selected row into pressure_peak_list and the dialog ends with
// 100; more than 18 rows selected, or a selected row without a number, beeps with a message,
// stores nothing and keeps the dialog open.
void on_select_peaks_ok(Session& s, Dialog& dialog, const std::vector<std::string>& rows,
                        PressurePeakList& pressure_peak_list);

}  // namespace varesko
