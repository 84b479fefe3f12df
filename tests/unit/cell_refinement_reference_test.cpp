// Cell refinements whose every output is compared, byte for byte, with references recorded
// from the refinement: the lines of the temporary window, the main text window and the log,
// the listing file, and the refined values bit for bit. Each case runs a cell type with its
// refine switches over synthetic reflections (with noise, a two-theta zero and a specimen
// displacement), at a message level, with the automatic exit or typed answers.
//
// The references live in tests/data/cell_reference/. After a change that alters the results
// on purpose, VARESKO_RECORD_REFERENCES=1 writes them anew instead of comparing.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"
#include "crystallography/cell_refinement.h"
#include "platform/units.h"
#include "unit/support/reference_text.h"
#include "unit/support/test_session.h"

namespace varesko {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::TestSession;
using test_support::write_file;

const fs::path kReferences = fs::path(VARESKO_TEST_DATA) / "cell_reference";
constexpr double kD2R = M_PI / 180.0;
constexpr int kLogUnit = 19;

using test_support::hex;

void check_reference(const std::string& name, const std::string& text) {
  test_support::check_reference(kReferences, name, text);
}

using Hkl = std::array<int, 3>;

struct Case {
  const char* name;
  CellSix cell;          // the true direct cell
  std::vector<Hkl> hkls;
  double tth0 = 0.0;     // degrees of two-theta added to every reflection
  double sde = 0.0;      // displacement / radius
  double noise = 0.0;    // relative wobble of d
  int type = 7;
  std::vector<int> switches{};
  CellSix start{};       // the typed cell of the set-up
  int cycles = 3;
  int auto_exit = 1;
  int level = 2;
  float delta_q = 0.0f;
  std::string answers{}; // the session script of the typed answers
};

// The reflections of a cell at 1.54185 Angstrom as a peak file, in double precision from the
// reciprocal metric; the two-theta zero and displacement move each two-theta, the noise
// multiplies d by 1 + noise * (+1, -1, +0.5, -0.5, ...).
std::string reflections(const Case& c) {
  const double a = c.cell[1], b = c.cell[2], cc = c.cell[3];
  const double ca = std::cos(c.cell[4] * kD2R), cb = std::cos(c.cell[5] * kD2R),
               cg = std::cos(c.cell[6] * kD2R);
  const double sa = std::sin(c.cell[4] * kD2R), sb = std::sin(c.cell[5] * kD2R),
               sg = std::sin(c.cell[6] * kD2R);
  const double v = a * b * cc * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  std::string text =
      "%synthetic reflections            Detector  1\n%second title\n%third title\n"
      "%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWHM,  "
      "E(KeV),    GoF\n";
  int n = 0;
  for (const Hkl& hkl : c.hkls) {
    const double h = hkl[0], k = hkl[1], l = hkl[2];
    const double q = (h * h * b * b * cc * cc * sa * sa + k * k * a * a * cc * cc * sb * sb +
                      l * l * a * a * b * b * sg * sg + 2 * h * k * a * b * cc * cc * (ca * cb - cg) +
                      2 * k * l * a * a * b * cc * (cb * cg - ca) +
                      2 * h * l * a * b * b * cc * (cg * ca - cb)) /
                     (v * v);
    const double lambda = 1.54185;
    const double theta0 = std::asin(lambda * std::sqrt(q) / 2);
    const double tth = 2 * theta0 + c.tth0 * kD2R + 2 * c.sde * std::cos(theta0);
    const double wobble = (n % 2 == 0 ? 1.0 : -1.0) / (1 + (n / 2) % 2);
    const double d = lambda / (2 * std::sin(tth / 2)) * (1 + c.noise * wobble);
    char line[200];
    std::snprintf(line, sizeof line, " %d, %d, %d, %d, %.7f, 0, 0, 0, 100, 1, 1, 1, 1, 1, 1, 1, 1\n",
                  ++n, hkl[0], hkl[1], hkl[2], d);
    text += line;
  }
  return text;
}

// Runs a case in a scratch folder: the set-up's cell, the refinement, and every output.
std::string run(const Case& c) {
  ScratchDir dir;
  write_file("cell.pk1", reflections(c));
  TestSession t(c.answers);
  t.s.info_level.level = c.level;
  t.s.detector_calibration.temperature = 25.0f;
  t.s.detector_calibration.oil_pressure = 408.0f;
  EXPECT_EQ(t.s.units.open(kLogUnit, "Varesko.log", {.status = OpenStatus::unknown}), iostat::ok);
  t.s.data_file_state.log_on = 1;
  t.s.data_file_state.log_unit = kLogUnit;
  RefineSettings& r = t.s.refine_settings;
  r.cell_type = c.type;
  for (int j : c.switches) r.refine_switches[static_cast<std::size_t>(j)] = 1;
  r.recip_cell = c.start;
  r.delta_q_reject = c.delta_q;
  const CellSix before = r.direct_cell;
  EXPECT_TRUE(apply_cell_setup(t.s, before, before));
  r.refine_cycles = c.cycles;
  r.auto_exit = c.auto_exit;
  int flag = 1;
  refine_cell(t.s, flag, "cell.pk1");
  t.s.units.close(kLogUnit);

  std::string out = "== transcript\n" + t.transcript() + "== log\n" + read_file("Varesko.log") +
                    "== listing\n" + read_file("cell.lst1") + "== values\n";
  for (std::size_t i = 1; i <= 6; ++i) out += " " + hex(r.recip_cell[i]);
  out += "\n";
  for (std::size_t i = 1; i <= 6; ++i) out += " " + hex(r.direct_cell[i]);
  out += "\n " + hex(r.theta_zero) + " " + hex(r.displacement_ratio) + " " + hex(r.tth0) + " " +
         hex(r.sde) + " " + hex(t.s.jcpds_entry_store.eos_volume) + "\n";
  return out;
}

std::vector<Hkl> cubic_hkls() {
  return {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2}, {4, 0, 0}, {3, 3, 1}, {4, 2, 0}};
}

std::vector<Hkl> hexagonal_hkls() {
  return {{1, 0, 0}, {0, 0, 2}, {1, 0, 1}, {1, 0, 2}, {1, 1, 0}, {1, 0, 3},
          {2, 0, 0}, {1, 1, 2}, {2, 0, 1}, {0, 0, 4}, {2, 0, 2}, {1, 0, 4}};
}

std::vector<Hkl> general_hkls(bool all_signs) {
  std::vector<Hkl> out;
  for (int h = all_signs ? -2 : 0; h <= 2; ++h)
    for (int k = all_signs ? -2 : 0; k <= 2; ++k)
      for (int l = 0; l <= 2; ++l)
        if ((h || k || l) && (l > 0 || k > 0 || (k == 0 && h > 0))) out.push_back({h, k, l});
  return out;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  {
    Case c{.name = "cubic_level1", .cell = {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90},
           .hkls = cubic_hkls()};
    c.noise = 2e-4;
    c.switches = {1};
    c.start = {0, 4.12f, 0, 0, 0, 0, 0};
    c.level = 1;
    out.push_back(c);
  }
  {
    Case c{.name = "hexagonal_tth0", .cell = {0, 3.2f, 3.2f, 5.2f, 90, 90, 120},
           .hkls = hexagonal_hkls()};
    c.tth0 = 0.03;
    c.noise = 5e-5;
    c.type = 4;
    c.switches = {1, 3, 7};
    c.start = {0, 3.24f, 0, 5.15f, 0, 0, 0};
    c.cycles = 6;
    out.push_back(c);
  }
  {
    Case c{.name = "triclinic_level1", .cell = {0, 5.0f, 6.0f, 7.0f, 80, 95, 105},
           .hkls = general_hkls(true)};
    c.noise = 1e-4;
    c.type = 1;
    c.switches = {1, 2, 3, 4, 5, 6};
    c.start = {0, 5.03f, 5.97f, 7.04f, 80.5f, 94.6f, 105.3f};
    c.cycles = 5;
    c.level = 1;
    out.push_back(c);
  }
  {
    Case c{.name = "orthorhombic_sde", .cell = {0, 4.1f, 5.3f, 6.2f, 90, 90, 90},
           .hkls = general_hkls(false)};
    c.sde = 4e-4;
    c.tth0 = -0.02;
    c.noise = 3e-5;
    c.type = 3;
    c.switches = {1, 2, 3, 7, 8};
    c.start = {0, 4.08f, 5.32f, 6.18f, 0, 0, 0};
    c.cycles = 4;
    out.push_back(c);
  }
  {
    Case c{.name = "monoclinic_reject", .cell = {0, 5.5f, 6.1f, 7.3f, 90, 102, 90},
           .hkls = general_hkls(true)};
    c.noise = 1e-4;
    c.type = 2;
    c.switches = {1, 2, 3, 5};
    c.start = {0, 5.52f, 6.08f, 7.31f, 0, 101.5f, 0};
    c.delta_q = 0.002f;
    out.push_back(c);
  }
  {
    Case c{.name = "rhombohedral", .cell = {0, 5.1f, 5.1f, 5.1f, 62, 62, 62},
           .hkls = general_hkls(true)};
    c.noise = 1e-4;
    c.type = 5;
    c.switches = {1, 4};
    c.start = {0, 5.12f, 0, 0, 61.7f, 61.7f, 61.7f};
    out.push_back(c);
  }
  {
    Case c{.name = "tetragonal_level3", .cell = {0, 3.9f, 3.9f, 6.4f, 90, 90, 90},
           .hkls = general_hkls(false)};
    c.noise = 1e-4;
    c.type = 6;
    c.switches = {1, 3};
    c.start = {0, 3.92f, 0, 6.37f, 0, 0, 0};
    c.level = 3;
    out.push_back(c);
  }
  {
    // Typed answers: 1 another cycle, 2 with the listing, 2 once more, then 0.
    Case c{.name = "cubic_prompt", .cell = {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90},
           .hkls = cubic_hkls()};
    c.noise = 1e-4;
    c.switches = {1, 7};
    c.start = {0, 4.05f, 0, 0, 0, 0, 0};
    c.cycles = 0;
    c.auto_exit = 0;
    c.answers = "type \"1\"\ntype \"2\"\ntype \"2\"\ntype \"0\"\n";
    out.push_back(c);
  }
  {
    // "b" refined on a cubic cell: the normal matrix is singular.
    Case c{.name = "cubic_singular", .cell = {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90},
           .hkls = cubic_hkls()};
    c.switches = {1, 2};
    c.start = {0, 4.1f, 0, 0, 0, 0, 0};
    out.push_back(c);
  }
  {
    // A Delta Q limit that leaves too few reflections.
    Case c{.name = "cubic_all_rejected", .cell = {0, 4.0786f, 4.0786f, 4.0786f, 90, 90, 90},
           .hkls = cubic_hkls()};
    c.switches = {1};
    c.start = {0, 4.3f, 0, 0, 0, 0, 0};
    c.delta_q = 1e-4f;
    out.push_back(c);
  }
  return out;
}

TEST(CellRefinementReference, EveryOutputAsRecorded) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    check_reference(c.name, run(c));
  }
}

}  // namespace
}  // namespace varesko
