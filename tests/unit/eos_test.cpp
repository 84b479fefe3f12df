// The Birch-Murnaghan equation of state of the active entry and its dialog, and the pressure
// calibrants (lattice model, coefficient file, Debye function) with their value dialogs.
// Reference values were computed independently with python3 (mpmath at 30 digits for the
// zero, double precision elsewhere), as each comment says.

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menu_commands.h"
#include "crystallography/equation_of_state.h"
#include "crystallography/pressure_calibrants.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

using test_support::ScratchDir;
using test_support::TestSession;

// The active entry: gold with the given parameters, V0 67.85 cubic Angstrom, cell 4.0786.
void gold(Session& s, float k0, float k0p) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  js.entry_count = 1;
  js.active_entry = 1;
  js.entry_name[1] = "  Gold  ";
  js.entry_eos[1] = {0, 0, k0, k0p, 0, 0, 0};
  js.entry_volume[1] = 67.85f;
  js.entry_cell[1] = {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90};
  js.entry_cell_as_read[1] = js.entry_cell[1];
  js.entry_line_count[1] = 1;
  js.entry_lines[1][1] = {1, 1, 1, 2.355f, 100.0f};
  s.detector_calibration.temperature = 25.0f;  // 298 K: no thermal term
}

TEST(BirchMurnaghan, PressureOfACompression) {
  TestSession t;
  gold(t.s, 160.0f, 4.0f);
  // K0P = 4: 1.5 K0 (x^(7/3) - x^(5/3)) = 18.45515502 GPa at x = 1.1.
  EXPECT_NEAR(bm_pressure(t.s.jcpds_entry_store, 1, 1.1f, 25.0f), 18.455155, 2e-4);
  EXPECT_NEAR(bm_pressure(t.s.jcpds_entry_store, 1, 1.0f, 25.0f), 0.0, 1e-6);

  // 1000 K with ALPHAT 3e-5, DK0DT -0.02: KT = 160 - 0.02 x 702 = 145.96 and the thermal term
  // 3e-5 x 145.96 x 702 = 3.0739176; in all 19.90963277 GPa.
  auto& eos = t.s.jcpds_entry_store.entry_eos[1];
  eos[kEosAlphaT] = 3.0e-5f;
  eos[kEosDK0DT] = -0.02f;
  float thermal = 0.0f;
  EXPECT_NEAR(bm_pressure(t.s.jcpds_entry_store, 1, 1.1f, 727.0f, &thermal), 19.9096328, 3e-4);
  EXPECT_NEAR(thermal, 3.0739176, 1e-5);
  // The thermal expansion grows with the absolute temperature.
  eos[kEosDAlphaDT] = 1.0e-8f;
  bm_pressure(t.s.jcpds_entry_store, 1, 1.1f, 727.0f, &thermal);
  EXPECT_NEAR(thermal, (3.0e-5 + 1.0e-8 * 1000.0) * 145.96 * 702.0, 1e-4);
}

TEST(BirchMurnaghan, CompressionOfAPressureRescalesTheCell) {
  TestSession t(
      "dialog set 1294 \"166.65\"\ndialog set 1295 \"5.5\"\ndialog set 1306 \"10\"\n"
      "dialog check 1300 on\ndialog check 1302 on\ndialog ok\n");
  gold(t.s, 166.6f, 5.5f);
  t.s.info_level.level = 3;
  bm_setup(t.s, false);
  // V0/V at 10 GPa for K0 166.65, K0' 5.5: 1.0533869614592731 (mpmath findroot, 30 digits).
  const float x = t.s.detector_calibration.v0_over_v;
  EXPECT_NEAR(x, 1.0533869614592731, 3e-5);
  EXPECT_FLOAT_EQ(t.s.jcpds_entry_store.eos_volume, 67.85f / x);
  EXPECT_NEAR(t.s.jcpds_entry_store.entry_cell[1][1], 4.0786 / std::cbrt(1.0533869614592731), 1e-4);
  EXPECT_EQ(t.s.jcpds_entry_store.entry_cell[1][4], 90.0f);
  // The d-spacings follow the new cell.
  EXPECT_NEAR(t.s.jcpds_entry_store.entry_lines[1][1].d,
              t.s.jcpds_entry_store.entry_cell[1][1] / std::sqrt(3.0f), 1e-5);
  // With both boxes the pressure comes back from the V0/V found.
  EXPECT_NEAR(t.s.detector_calibration.eos_pressure, 10.0f, 1e-3f);
  EXPECT_EQ(t.s.jcpds_entry_store.eos_switches, (OneBased<int, 4>{0, 1, 1, 0, 0}));
  EXPECT_EQ(t.transcript(), "[dialog] 137 BirchMurgnahan | 100\n");
}

TEST(BirchMurnaghan, FieldsShownAtOpening) {
  TestSession t("dialog cancel\n");
  gold(t.s, 166.65f, 5.5f);
  t.s.jcpds_entry_store.eos_volume = 64.0f;
  bm_setup(t.s, false);
  // Cancel stores nothing, but the opening has computed V0/V from the volumes.
  EXPECT_FLOAT_EQ(t.s.detector_calibration.v0_over_v, 67.85f / 64.0f);
}

TEST(BirchMurnaghan, OkReadsFieldsInOrderAndBeepsOnTheFirstBadOne) {
  struct Case {
    const char* script;
    float k0, k0p, v0, temperature;
    bool beeps;
  } cases[] = {
      // Temperature typed in kelvin, kept in degrees Celsius.
      {"dialog set 1305 \"1000\"\ndialog ok\n", 166.65f, 5.5f, 67.85f, 727.0f, false},
      // An empty K0P: K0 is stored already, nothing after it changes.
      {"dialog set 1294 \"170\"\ndialog set 1295 \"\"\ndialog set 1305 \"500\"\ndialog ok\n"
       "dialog cancel\n",
       170.0f, 5.5f, 67.85f, 25.0f, true},
      // Only the first 12 characters are read.
      {"dialog set 1294 \"123.45678901234\"\ndialog ok\n", 123.456789012f, 5.5f, 67.85f, 25.0f,
       false},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    gold(t.s, 166.65f, 5.5f);
    bm_setup(t.s, false);
    const JcpdsEntryStore& js = t.s.jcpds_entry_store;
    EXPECT_FLOAT_EQ(js.entry_eos[1][kEosK0], c.k0) << c.script;
    EXPECT_FLOAT_EQ(js.entry_eos[1][kEosK0P], c.k0p) << c.script;
    EXPECT_FLOAT_EQ(js.entry_volume[1], c.v0) << c.script;
    EXPECT_FLOAT_EQ(t.s.detector_calibration.temperature, c.temperature) << c.script;
    EXPECT_EQ(t.transcript().find("[beep] 3000 200") != std::string::npos, c.beeps) << c.script;
  }
}

TEST(BirchMurnaghan, AVolumeTooWideForItsFieldIsKeptUntilRetyped) {
  // V0 of 1000 or more shows nine asterisks: untouched, the field keeps its value; typed into
  // and not a number, it beeps until it holds one.
  struct Case {
    const char* script;
    const char* transcript;
    float v0;
  };
  const Case cases[] = {
      {"dialog ok\n", "[dialog] 137 BirchMurgnahan | 100\n", 1234.5678f},
      {"dialog set 1297 \"*********1\"\ndialog ok\ndialog set 1297 \"1200\"\ndialog ok\n",
       "[beep] 3000 200\n[dialog] 137 BirchMurgnahan | 100\n", 1200.0f},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    gold(t.s, 166.65f, 5.5f);
    t.s.jcpds_entry_store.entry_volume[1] = 1234.5678f;
    bm_setup(t.s, false);
    EXPECT_EQ(t.transcript(), c.transcript) << c.script;
    EXPECT_EQ(t.s.jcpds_entry_store.entry_volume[1], c.v0) << c.script;
  }
}

// At start V0/V and the Volume are 0: no pressure belongs to them, and "Calculate Pressure"
// asks for one; at V0/V = 1 the pressure is the thermal term alone.
TEST(BirchMurnaghan, PressureNeedsAVolumeRatioAboveZero) {
  TestSession t("dialog set 1305 \"1000\"\ndialog check 1302 on\ndialog ok\n"
                "dialog set 1299 \"1\"\ndialog ok\n");
  gold(t.s, 160.0f, 4.0f);
  t.s.jcpds_entry_store.entry_eos[1][kEosAlphaT] = 3.0e-5f;
  t.s.jcpds_entry_store.entry_eos[1][kEosDK0DT] = -0.02f;
  bm_setup(t.s, false);
  EXPECT_NEAR(t.s.detector_calibration.eos_pressure, 3.0739176, 1e-5);
  EXPECT_EQ(t.transcript(),
            " Error: V0/V is 0 or below: type V0/V or the Volume to compute a pressure.\n"
            "[beep] 3000 200\n"
            " pressure,mod_pressure =    3.07391787       3.07391787    \n"
            "[dialog] 137 BirchMurgnahan | 100\n");
}

// Values that have no pressure are refused with a message and the beep, and are not stored:
// no NaN pressure comes of them.
TEST(BirchMurnaghan, ValuesWithoutAPressureAreRefused) {
  struct Case {
    const char* field;
    const char* value;
    const char* message;
  } cases[] = {
      {"1299", "-0.5", " Error: V0/V must be above 0: no pressure belongs to it.\n"},
      {"1299", "0", " Error: V0/V must be above 0: no pressure belongs to it.\n"},
      {"1298", "-60", " Error: the Volume must be above 0: no pressure belongs to it.\n"},
      {"1297", "0", " Error: V0 must be above 0: no pressure belongs to it.\n"},
      {"1305", "-5", " Error: the temperature must be above 0 K.\n"},
  };
  for (const Case& c : cases) {
    TestSession t(std::string("dialog set ") + c.field + " \"" + c.value +
                  "\"\ndialog check 1302 on\ndialog ok\ndialog cancel\n");
    gold(t.s, 166.65f, 5.5f);
    t.s.detector_calibration.v0_over_v = 1.05f;
    t.s.detector_calibration.eos_pressure = 7.0f;
    bm_setup(t.s, false);
    EXPECT_EQ(t.transcript(),
              std::string(c.message) + "[beep] 3000 200\n[dialog] 137 BirchMurgnahan | 200\n")
        << c.field << " " << c.value;
    EXPECT_EQ(t.s.detector_calibration.v0_over_v, 1.05f) << c.field;
    EXPECT_EQ(t.s.detector_calibration.eos_pressure, 7.0f) << c.field;
    EXPECT_EQ(t.s.jcpds_entry_store.entry_volume[1], 67.85f) << c.field;
    EXPECT_EQ(t.s.detector_calibration.temperature, 25.0f) << c.field;
  }
  // An entry without a cell volume (an old-style file) has no V0: a Volume typed alone gives
  // no V0/V, and the V0/V of before gives no pressure for it.
  {
    TestSession t("dialog set 1298 \"20\"\ndialog check 1302 on\ndialog ok\ndialog cancel\n");
    gold(t.s, 166.65f, 5.5f);
    t.s.jcpds_entry_store.entry_volume[1] = 0.0f;
    t.s.detector_calibration.v0_over_v = 1.05f;
    t.s.detector_calibration.eos_pressure = 7.0f;
    bm_setup(t.s, false);
    EXPECT_EQ(t.transcript(),
              " Error: V0 of the entry is 0 (it has no cell): type V0, or V0/V, to relate the "
              "Volume to a pressure.\n[beep] 3000 200\n[dialog] 137 BirchMurgnahan | 200\n");
    EXPECT_EQ(t.s.detector_calibration.v0_over_v, 1.05f);
    EXPECT_EQ(t.s.detector_calibration.eos_pressure, 7.0f);
  }
  // An entry without K0 relates no volume to a pressure.
  TestSession t("dialog check 1302 on\ndialog ok\ndialog cancel\n");
  gold(t.s, 0.0f, 5.5f);
  t.s.detector_calibration.v0_over_v = 1.05f;
  bm_setup(t.s, false);
  EXPECT_EQ(t.s.detector_calibration.eos_pressure, 0.0f);
  EXPECT_NE(t.transcript().find(" Error: K0 of the entry must be above 0"), std::string::npos)
      << t.transcript();
}

// Values above 0 that the equation cannot take (the powers of V0/V overflow) are refused as
// well: the pressure and V0/V held stay numbers.
TEST(BirchMurnaghan, ValuesBeyondTheEquationAreRefused) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"dialog set 1299 \"1e30\"\n",
       " Error: the equation of state gives no pressure for V0/V = 0.10000E+31 at 0.29800E+03 K;"
       " the pressure is kept.\n"},
      {"dialog set 1298 \"1e-30\"\n",
       " Error: the equation of state gives no pressure for V0/V = 0.67850E+32 at 0.29800E+03 K;"
       " the pressure is kept.\n"},
      {"dialog set 1297 \"1e30\"\ndialog set 1298 \"1e-30\"\n",
       " Error: V0 and the Volume are too far apart to form V0/V: no pressure belongs to them.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TestSession t(std::string(c.script) + "dialog check 1302 on\ndialog ok\ndialog cancel\n");
    gold(t.s, 166.65f, 5.5f);
    t.s.detector_calibration.v0_over_v = 1.05f;
    t.s.detector_calibration.eos_pressure = 7.0f;
    bm_setup(t.s, false);
    EXPECT_EQ(t.transcript(),
              std::string(c.message) + "[beep] 3000 200\n[dialog] 137 BirchMurgnahan | 200\n");
    EXPECT_EQ(t.s.detector_calibration.eos_pressure, 7.0f);
    EXPECT_TRUE(std::isfinite(t.s.detector_calibration.v0_over_v));
    EXPECT_TRUE(std::isfinite(t.s.jcpds_entry_store.eos_volume));
  }
}

// A Volume typed alone gives V0/V = V0 / Volume before the pressure of the same OK:
// 67.85 / 60.5 = 1.1214876 and 26.18604 GPa (python3, K0 166.65, K0' 5.5, 298 K). A V0/V
// typed alone sets the Volume, so that the next opening shows the V0/V typed.
TEST(BirchMurnaghan, AVolumeOrARatioTypedAloneSetsTheOther) {
  TestSession t("dialog set 1298 \"60.5\"\ndialog check 1302 on\ndialog ok\n"
                "dialog set 1299 \"1.05\"\ndialog ok\n"
                "dialog cancel\n");
  gold(t.s, 166.65f, 5.5f);
  bm_setup(t.s, false);
  EXPECT_FLOAT_EQ(t.s.detector_calibration.v0_over_v, 67.85f / 60.5f);
  EXPECT_NEAR(t.s.detector_calibration.eos_pressure, 26.18604, 2e-3);
  bm_setup(t.s, false);
  EXPECT_FLOAT_EQ(t.s.jcpds_entry_store.eos_volume, 67.85f / 1.05f);
  bm_setup(t.s, false);
  EXPECT_NEAR(t.s.detector_calibration.v0_over_v, 1.05f, 1e-6f);
}

TEST(BirchMurnaghan, NoCompressionForAnImpossiblePressureKeepsTheCell) {
  TestSession t("dialog set 1306 \"-1000\"\ndialog check 1300 on\ndialog ok\n");
  gold(t.s, 166.65f, 5.5f);
  t.s.detector_calibration.v0_over_v = 1.02f;
  bm_setup(t.s, false);
  EXPECT_FLOAT_EQ(t.s.detector_calibration.v0_over_v, 1.02f);
  EXPECT_EQ(t.s.jcpds_entry_store.entry_cell[1][1], 4.0786f);
  EXPECT_NE(t.transcript().find(" Error: no V0/V found for the pressure "), std::string::npos)
      << t.transcript();
}

TEST(BirchMurnaghan, NoActiveEntry) {
  TestSession t;
  bm_setup(t.s, false);
  EXPECT_EQ(t.transcript(), " Error: no JCPDS entry is active.\n");
}

// ---- pressure calibrants

TEST(PressureCalibrants, LatticeModel) {
  // python3 evaluation of the model in double precision (Debye integral by mpmath.quad).
  struct Case {
    int kind;
    float strain;
    double pressure;
    int status;
  } cases[] = {
      {1, 0.0f, 0.0089952, 0},   {1, -0.1f, 32.3454594, 0}, {2, 0.0f, 4.9120379, 1},
      {2, -0.1f, 31.6590377, 1}, {3, 0.0f, 0.0138664, 0},
  };
  TestSession t;
  for (const Case& c : cases) {
    QuadratureTable q;
    float temperature = 25.0f;
    int status = -1;
    const float p = calibrant_pressure(t.s, q, c.kind, temperature, c.strain, 0.0f, status);
    EXPECT_NEAR(p, c.pressure, 2e-3) << c.kind << " " << c.strain;
    EXPECT_EQ(status, c.status) << c.kind;
    EXPECT_FLOAT_EQ(temperature, 298.15f);
    EXPECT_EQ(q.count, 10);
  }
  QuadratureTable q;
  float temperature = 25.0f;
  int status = -1;
  calibrant_pressure(t.s, q, 3, temperature, -0.6f, 0.0f, status);
  EXPECT_EQ(status, kCalibrantCompressed);
  temperature = 25.0f;
  calibrant_pressure(t.s, q, 1, temperature, 0.6f, 0.0f, status);
  EXPECT_EQ(status, kCalibrantExpanded);
  temperature = 25.0f;
  EXPECT_EQ(calibrant_pressure(t.s, q, 0, temperature, 0.0f, 0.0f, status), 0.0f);
  EXPECT_EQ(status, kCalibrantBadKind);
  EXPECT_FLOAT_EQ(temperature, 25.0f);
  // Below absolute zero theta/T is negative.
  temperature = -300.0f;
  calibrant_pressure(t.s, q, 1, temperature, 0.0f, 0.0f, status);
  EXPECT_EQ(status, kCalibrantNegativeTheta);
}

TEST(PressureCalibrants, DebyeFunctionAndItsQuadrature) {
  QuadratureTable q;
  int status = -1;
  EXPECT_EQ(debye_function(q, 1.0e-6f, status), 1.0f);
  EXPECT_EQ(status, 0);
  EXPECT_FLOAT_EQ(debye_function(q, 25.0f, status), 19.481821f / (25.0f * 25.0f * 25.0f));
  // D(1) = 0.67441556 (python: 3 * quad(t^3/(e^t - 1), 0, 1)).
  EXPECT_NEAR(debye_function(q, 1.0f, status), 0.6744155641, 1e-6);
  EXPECT_NEAR(debye_function(q, 19.9f, status), 0.0024721161, 1e-7);
  debye_function(q, -1.0f, status);
  EXPECT_EQ(status, 1);

  // The ten-point Gauss-Legendre rule on [-1, 1].
  float nodes[10], weights[10];
  gauss_legendre(q, -1.0f, 1.0f, 10, nodes, weights);
  EXPECT_EQ(q.count, 10);
  EXPECT_NEAR(nodes[9], 0.9739065285, 1e-7);
  EXPECT_NEAR(nodes[5], 0.1488743390, 1e-7);
  EXPECT_NEAR(nodes[0], -0.9739065285, 1e-7);
  EXPECT_NEAR(weights[9], 0.0666713443, 1e-7);
  EXPECT_NEAR(weights[5], 0.2955242247, 1e-7);
}

TEST(PressureCalibrants, CoefficientFile) {
  ScratchDir dir;
  TestSession t;
  QuadratureTable q;
  float temperature = 25.0f;
  int status = -1;
  calibrant_pressure(t.s, q, 4, temperature, 0.0f, 60.0f, status);
  EXPECT_EQ(status, kCalibrantNoFile);

  std::ofstream("bmvost.dat") << "gold\n166.65 0 67.85 0 0 5.5 0\nsecond\n100, 0, 50,\n0 0 4 0\n";
  // x = 1.0533869614592731: 15 x 166.65 (x^(7/3) - x^(5/3)) (1 - 0.75 x 1.5 (x^(2/3) - 1))
  // = 92.36463421 kbar (python).
  const float p = calibrant_pressure(t.s, q, 4, temperature, 0.0f,
                                     static_cast<float>(67.85 / 1.0533869614592731), status);
  EXPECT_EQ(status, kCalibrantOk);
  EXPECT_NEAR(p, 92.3646342, 1e-3);
  EXPECT_FLOAT_EQ(temperature, 25.0f);  // not changed for the file's kinds
  EXPECT_NEAR(birch_murnaghan_pressure(t.s, 5, 25.0f, 50.0f, status), 0.0, 1e-9);
  EXPECT_EQ(status, kCalibrantOk);
  birch_murnaghan_pressure(t.s, 6, 25.0f, 50.0f, status);
  EXPECT_EQ(status, kCalibrantFileShort);
  std::ofstream("bmvost.dat") << "gold\n166.65 zero\n";
  birch_murnaghan_pressure(t.s, 4, 25.0f, 50.0f, status);
  EXPECT_EQ(status, kCalibrantFileShort);
  EXPECT_EQ(t.transcript(),
            " Error opening Birch/Managhan datafile.\n"
            " E-O-F while reading Birch/Managhan datafile.\n"
            " Error reading Birch/Managhan datafile.\n");
}

TEST(PressureCalibrants, ValueDialogs) {
  TestSession t(
      "dialog set 1087 \"x\"\ndialog ok\ndialog set 1087 \"450.5\"\ndialog ok\n"
      "dialog set 1285 \"71.25\"\ndialog ok\n"
      "dialog cancel\n");
  t.s.detector_calibration.pressure_kb = 12.0f;
  EXPECT_EQ(get_temperature(t.s), 100);
  EXPECT_EQ(get_volume(t.s), 100);
  EXPECT_EQ(get_pressure(t.s), 200);
  EXPECT_FLOAT_EQ(t.s.detector_calibration.temperature, 450.5f);
  EXPECT_FLOAT_EQ(t.s.jcpds_entry_store.eos_volume, 71.25f);
  EXPECT_FLOAT_EQ(t.s.detector_calibration.pressure_kb, 12.0f);
  EXPECT_EQ(t.transcript(),
            "[beep] 3000 200\n"
            "[dialog] 111 IDD_gettemp | 100\n"
            "[dialog] 136 IDD_getvol | 100\n"
            "[dialog] 112 IDD_getpressure | 200\n");
}

// Dialog 110: the numbers of the selected rows in the order of the rows, zeros past them; too
// many rows or a row without a number stores nothing and keeps the dialog open.
TEST(PressureCalibrants, SelectPeaksForPressure) {
  std::vector<std::string> rows;
  for (int i = 1; i <= 20; ++i) rows.push_back(std::to_string(10 + i) + "  d =" + std::to_string(i));
  rows.push_back("no number");
  std::string all;
  for (int i = 1; i <= 19; ++i) all += "dialog select 1086 " + std::to_string(i) + "\n";
  struct Case {
    std::string script;
    int result;
    std::vector<int> chosen;  // elements 1.. of the list, the rest 0
    bool refused;
  } cases[] = {
      {"dialog select 1086 4\ndialog select 1086 2\ndialog ok\n", 100, {12, 14}, false},
      {"dialog ok\n", 100, {}, false},
      {all + "dialog ok\ndialog cancel\n", 200, {7, 7}, true},
      {"dialog select 1086 1\ndialog select 1086 21\ndialog ok\ndialog cancel\n", 200, {7, 7},
       true},
      {"dialog select 1086 1\ndialog cancel\n", 200, {7, 7}, false},
  };
  for (const Case& c : cases) {
    TestSession t(c.script);
    PressurePeakList list{};
    list[1] = list[2] = 7;
    EXPECT_EQ(select_pressure_peaks(t.s, rows, list), c.result) << c.script;
    PressurePeakList want{};
    for (std::size_t i = 0; i < c.chosen.size(); ++i) want[i + 1] = c.chosen[i];
    EXPECT_EQ(list, want) << c.script;
    const std::string shown = t.transcript();
    EXPECT_EQ(shown.find("[beep] 3000 200") != std::string::npos, c.refused) << shown;
    EXPECT_NE(shown.find("[dialog] 110 IDD_selectpeaks | " + std::to_string(c.result)),
              std::string::npos)
        << shown;
  }
}

}  // namespace
}  // namespace varesko
