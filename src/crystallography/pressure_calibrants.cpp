// Pressure calibrants (a lattice model of NaCl, KCl and CsCl, and a Birch-Murnaghan equation
// with coefficients from "bmvost.dat"), the Debye function, and the temperature, volume and
// pressure value dialogs. Units: lengths Angstrom, volumes cubic Angstrom per cell,
// temperatures kelvin unless said, pressures kbar.

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/session.h"
#include "core/value_dialogs.h"
#include "crystallography/pressure_calibrants.h"
#include "crystallography/text_fields.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/units.h"

namespace varesko {

namespace {

struct Calibrant {
  float v0;      // cell volume at zero strain
  float z;       // formula units per cell
  float k;       // nearest-neighbour distance over cell edge
  float s;       // second-neighbour over nearest-neighbour distance
  float n1, n2;  // numbers of first and second neighbours
  float madelung;
  float rho;     // repulsion range
  float e, f;    // split of 2 rho into the two second-neighbour ranges
  float beta1, beta_e, beta_f;
  float c6, c8;
  float theta0;  // Debye temperature at V0, K
  float gamma0;  // Grueneisen parameter at V0
  float q;       // volume exponent of the Grueneisen parameter
};

constexpr std::array<Calibrant, 4> kCalibrants = {{
    {},
    {179.40613f, 4.0f, 0.5f, 1.4142135f, 6.0f, 12.0f, 1.7475650f, 0.31212935f, 1.2f, 1.62f,
     2.1068E-9f, 1.3336044E-8f, 1.1376721E-9f, 1.4f, 1.8f, 279.0f, 1.59f, 0.93f},
    {249.2382f, 4.0f, 0.5f, 1.4142135f, 6.0f, 12.0f, 1.7475650f, 0.32089335f, 1.15f, 1.64f,
     4.3506E-9f, 7.570044E-9f, 3.04542E-9f, 4.38f, 5.6f, 236.0f, 1.48f, 1.04f},
    {69.88604f, 1.0f, 0.8660254f, 1.1547005f, 8.0f, 6.0f, 1.7626750f, 0.3455067f, 1.85f, 1.72f,
     5.6102E-9f, 5.441894E-9f, 5.7785057E-9f, 25.1f, 26.0f, 151.0f, 1.99f, 1.18f},
}};

constexpr int kDebyePoints = 10;
constexpr float kDebyeSmall = 1.0E-5f;
constexpr float kDebyeLarge = 20.0f;
constexpr float kPiFourthOverFive = 19.481821f;

constexpr int kTempDialog = 111;
constexpr int kTempField = 1087;      // degrees Celsius
constexpr int kVolumeDialog = 136;
constexpr int kVolumeField = 1285;    // cubic Angstrom
constexpr int kPressureDialog = 112;
constexpr int kPressureField = 1088;  // kbar
constexpr int kPeakDialog = 110;
constexpr int kPeakList = 1086;       // several selections
constexpr std::size_t kFieldWidth = 256;

// The text a value dialog shows its value with.
std::string value_text(float value) { return field_text(value, 9, 3); }

// Reads one value dialog's field into value and ends it with 100; beeps when it does not read.
// An untouched field keeps the value with every digit.
void value_ok(Session& s, Dialog& dialog, int field, float& value) {
  if (edited(dialog, field, value_text(value)) &&
      cryst::read_edit_number(dialog, field, kFieldWidth, value) != iostat::ok) {
    beep_bad_field(s);
    return;
  }
  dialog.end(DIALOG_OK);
}

}  // namespace

float debye_integrand(float x) { return x * x * x / (std::exp(x) - 1.0f); }

void gauss_legendre(QuadratureTable& q, float lower, float upper, int n, float* nodes,
                    float* weights) {
  if (n < 1 || n > kDebyePoints) return;
  constexpr double kPi = 3.141592654;
  const double m = 0.5 * (static_cast<double>(upper) + lower);
  const double h = 0.5 * (static_cast<double>(upper) - lower);
  const int half = (n + 1) / 2;
  for (int i = 1; i <= half; ++i) {
    double z = std::cos(kPi * (i - 0.25) / (n + 0.5));
    double pp = 0.0;
    for (int iter = 0; iter < 100; ++iter) {
      double p1 = 1.0, p2 = 0.0;
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
      }
      pp = n * (z * p1 - p2) / (z * z - 1.0);
      const double z1 = z;
      z = z1 - p1 / pp;
      if (std::fabs(z - z1) <= 3.0E-14) break;
    }
    const double w = 2.0 * h / ((1.0 - z * z) * pp * pp);
    nodes[i - 1] = static_cast<float>(m - h * z);
    nodes[n - i] = static_cast<float>(m + h * z);
    weights[i - 1] = static_cast<float>(w);
    weights[n - i] = static_cast<float>(w);
  }
  q.count = n;
}

float debye_function(QuadratureTable& q, float x, int& status) {
  status = 0;
  if (x < 0.0f) {
    status = 1;
    return 0.0f;
  }
  if (x <= kDebyeSmall) return 1.0f;
  if (x >= kDebyeLarge) return kPiFourthOverFive / (x * x * x);
  gauss_legendre(q, 0.0f, x, kDebyePoints, q.nodes, q.weights);
  float sum = 0.0f;
  for (int i = 0; i < kDebyePoints; ++i) sum += q.weights[i] * debye_integrand(q.nodes[i]);
  return 3.0f / (x * x * x) * sum;
}

float birch_murnaghan_pressure(Session& s, int kind, float temperature, float volume,
                               int& status) {
  const int unit = s.data_file_state.calib_unit;
  if (s.units.open(unit, "bmvost.dat", {.status = OpenStatus::old}) != iostat::ok) {
    say_logged(s, "Error opening Birch/Managhan datafile.");
    status = kCalibrantNoFile;
    return 0.0f;
  }
  std::array<double, 8> c{};
  for (int entry = 1; entry <= kind - 3; ++entry) {
    std::string title;
    int st = s.units.read(unit, title);
    if (st == iostat::ok) st = s.units.read_free(unit, c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    if (st != iostat::ok) {
      say_logged(s, st < 0 ? "E-O-F while reading Birch/Managhan datafile."
                           : "Error reading Birch/Managhan datafile.");
      s.units.close(unit);
      status = kCalibrantFileShort;
      return 0.0f;
    }
  }
  s.units.close(unit);
  const double t = static_cast<double>(temperature) + 273.0;
  const double x = (c[3] + c[4] * t + 0.5 * c[5] * t * t) / volume;
  const double p = 15.0 * (c[1] + c[2] * t) * (std::pow(x, 7.0 / 3.0) - std::pow(x, 5.0 / 3.0)) *
                   (1.0 - 0.75 * (c[6] - 4.0 + c[7] * temperature) * (std::pow(x, 2.0 / 3.0) - 1.0));
  status = kCalibrantOk;
  return static_cast<float>(p);
}

float calibrant_pressure(Session& s, QuadratureTable& q, int kind, float& temperature,
                         float volume_strain, float volume, int& status) {
  if (kind < 1) {
    status = kCalibrantBadKind;
    return 0.0f;
  }
  if (kind >= 4) return birch_murnaghan_pressure(s, kind, temperature, volume, status);

  const Calibrant& c = kCalibrants[static_cast<std::size_t>(kind)];
  const float v = (1.0f + volume_strain) * c.v0;
  const float ratio = v / c.v0;
  if (ratio < 0.5f) {
    status = kCalibrantCompressed;
  } else if (ratio > 1.5f) {
    status = kCalibrantExpanded;
  } else {
    status = kind == 2 ? kCalibrantKclInRange : kCalibrantOk;
  }
  temperature = temperature + 273.15f;
  const float t = temperature;

  const float r = c.k * std::cbrt(v);
  const float r2 = c.s * r;
  const float rho_e = 2.0f * c.rho * c.e / (c.e + c.f);
  const float rho_f = 2.0f * c.rho * c.f / (c.e + c.f);
  const float gamma = c.gamma0 * std::pow(ratio, c.q);
  const float theta = c.theta0 * std::exp((c.gamma0 - gamma) / c.q);
  const float x = theta / t;
  int debye_status = 0;
  const float d = debye_function(q, x, debye_status);
  if (debye_status != 0) {
    status = kCalibrantNegativeTheta;
    return 0.0f;
  }
  const float f = -1.0E12f * c.k * c.k * c.k * c.z / (3.0f * r * r);
  const float lattice =
      6.0E-7f * c.c6 / std::pow(r, 7.0f) + 8.0E-7f * c.c8 / std::pow(r, 9.0f) -
      500.0f * c.n2 * c.s *
          (c.beta_e * std::exp(-r2 / rho_e) / rho_e + c.beta_f * std::exp(-r2 / rho_f) / rho_f) +
      2.3071138E-8f * c.madelung / (r * r) - 1000.0f * c.n1 * c.beta1 * std::exp(-r / c.rho) / c.rho;
  const float thermal = c.z * 1.0E-8f * gamma * (18.707422f * theta + 49.88646f * t * d) /
                        (6.022045E-7f * v);
  return f * lattice + thermal;
}

// ---- the value dialogs

void on_temperature_ok(Session& s, Dialog& dialog, int) {
  value_ok(s, dialog, kTempField, s.detector_calibration.temperature);
}
void on_volume_ok(Session& s, Dialog& dialog, int) {
  value_ok(s, dialog, kVolumeField, s.jcpds_entry_store.eos_volume);
}
void getpressure_ok(Session& s, Dialog& dialog, int) {
  value_ok(s, dialog, kPressureField, s.detector_calibration.pressure_kb);
}
void getpressure_cancel(Dialog& dialog, int) { dialog.end(DIALOG_CANCEL); }

namespace {

int run_value_dialog(Session& s, int resource, const char* name, int field, float value,
                     void (*ok)(Session&, Dialog&, int), DialogCallback cancel) {
  auto dialog = open_dialog(s, resource, name);
  if (!dialog) return 0;
  dialog->on(1, [&s, ok](Dialog& d, int c) { ok(s, d, c); });
  dialog->on(2, std::move(cancel));
  dialog->set_text(field, value_text(value));
  return dialog->run_modal();
}

}  // namespace

int get_temperature(Session& s) {
  return run_value_dialog(s, kTempDialog, "IDD_gettemp", kTempField,
                          s.detector_calibration.temperature, on_temperature_ok, dialog_cancel);
}

int get_volume(Session& s) {
  return run_value_dialog(s, kVolumeDialog, "IDD_getvol", kVolumeField,
                          s.jcpds_entry_store.eos_volume, on_volume_ok, dialog_cancel);
}

int get_pressure(Session& s) {
  return run_value_dialog(s, kPressureDialog, "IDD_getpressure", kPressureField,
                          s.detector_calibration.pressure_kb, getpressure_ok, getpressure_cancel);
}

// ---- the choice of peaks

void on_select_peaks_ok(Session& s, Dialog& dialog, const std::vector<std::string>& rows,
                        PressurePeakList& pressure_peak_list) {
  const std::vector<int> selected = dialog.list_selection(kPeakList);
  if (selected.size() > kMaxSelectedPeaks) {
    beep_bad_field(s);
    say(s, "Error: select at most 18 peaks.");
    return;
  }
  PressurePeakList chosen{};
  std::size_t n = 0;
  for (const int row : selected) {
    const auto r = static_cast<std::size_t>(row);
    int peak = 0;
    if (r < 1 || r > rows.size() || read_free(rows[r - 1], peak) != iostat::ok) {
      beep_bad_field(s);
      say(s, "Error: a selected row holds no peak number.");
      return;
    }
    chosen[++n] = peak;
  }
  pressure_peak_list = chosen;
  dialog.end(DIALOG_OK);
}

int select_pressure_peaks(Session& s, const std::vector<std::string>& rows,
                          PressurePeakList& pressure_peak_list) {
  auto dialog = open_dialog(s, kPeakDialog, "IDD_selectpeaks");
  if (!dialog) return 0;
  dialog->on(1, [&s, &rows, &pressure_peak_list](Dialog& d, int) {
    on_select_peaks_ok(s, d, rows, pressure_peak_list);
  });
  dialog->on(2, dialog_cancel);
  dialog->set_list_items(kPeakList, rows);
  return dialog->run_modal();
}

}  // namespace varesko
