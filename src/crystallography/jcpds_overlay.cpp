// The reference-line overlay: one vertical line per reflection of each loaded entry over the
// current plot, a marker and a legend, and optionally the simulated profiles with the match
// index of the active entry against every detector.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/current_detector.h"
#include "core/menu_bar.h"
#include "core/messages.h"
#include "core/session.h"
#include "crystallography/jcpds.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/plot_text.h"

namespace varesko {

namespace {

constexpr float kFwhmOverSigma = 2.35482f;      // FWHM of a Gaussian over its sigma
constexpr float kOneOverTwoPi = 0.15915507f;
constexpr float kRadToDegree = 0.017453292f;    // divisor: radians to degrees
constexpr std::size_t kMaxProfilePoints = 64;   // points of one simulated profile
constexpr int kFirstEntryColourSlot = 3;        // entry k drawn is colour slot 3 + k
constexpr float kEnergyDataLimit = 100.0f;      // two_theta_code below: energy-dispersive data

// Energy (keV) at which a d-spacing (Angstrom) diffracts at the two-theta (degrees).
float line_energy(float d, float two_theta) {
  return kHalfHc / (std::sin(std::fabs(two_theta) * kTwoThetaToThetaRad) * d);
}

}  // namespace

LineProfile jcpds_line_profile(const JcpdsEntryStore& js, float c, float p0, bool energy_data) {
  LineProfile out;
  const int n = std::min(js.profile_points, static_cast<int>(kMaxProfilePoints));
  if (n < 1) return out;
  const float w = js.profile_fwhm;
  const float sigma = w / kFwhmOverSigma;
  const float eta = js.gauss_fraction;
  const auto fn = static_cast<float>(n);
  std::vector<float> g(static_cast<std::size_t>(n)), l(static_cast<std::size_t>(n));
  out.x.resize(static_cast<std::size_t>(n));
  out.y.resize(static_cast<std::size_t>(n));
  float lmax = 0.0f;
  for (int k = 1; k <= n; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const auto fk = static_cast<float>(k);
    const float p = energy_data ? c - fn / 2.0f + fk : c - 1.75f * w + fk * (3.5f * w / fn);
    const float dx = p - c;
    out.x[i] = p;
    g[i] = p0 * std::exp(-(dx * dx) / (2.0f * sigma * sigma));
    l[i] = kOneOverTwoPi * w / ((w / 2.0f) * (w / 2.0f) + dx * dx);
    lmax = std::max(lmax, l[i]);
  }
  const float lscale = lmax > 0.0f ? p0 / lmax : 0.0f;
  for (std::size_t i = 0; i < out.x.size(); ++i) {
    out.y[i] = eta * g[i] + (1.0f - eta) * (l[i] * lscale);
  }
  return out;
}

MatchIndex jcpds_match_index(Session& s) {
  MatchIndex match{};
  JcpdsEntryStore& js = s.jcpds_entry_store;
  const DetectorCalibration& cal = s.detector_calibration;
  const int a = js.active_entry;
  if (a < 1 || a > js.entry_count || a > static_cast<int>(kMaxJcpdsEntries)) return match;
  // The match compares channels of energy-dispersive spectra; for other data it has no meaning.
  if (!(cal.two_theta_code < kEnergyDataLimit)) return match;

  const auto as = static_cast<std::size_t>(a);
  const int lines = std::clamp(js.entry_line_count[as], 0, static_cast<int>(kMaxJcpdsUsedLines));
  const int ndet = std::clamp(s.detector_counts.ndet, 0, static_cast<int>(kMaxDetectors));
  const int points = std::clamp(s.current_pattern.npts, 0, static_cast<int>(kMaxChannels));
  for (int t = 1; t <= ndet; ++t) {
    const auto ts = static_cast<std::size_t>(t);
    // A detector without a two-theta has no channels for the lines' energies (the lookup
    // would read them as d-spacings): its value stays 0, as for lines with no channel.
    if (!(cal.tth_detector[ts] > 0.0f)) continue;
    std::fill_n(js.simulated_pattern.begin() + 1, points, 0.0f);
    for (int i = 1; i <= lines; ++i) {
      const JcpdsReflection& r = js.entry_lines[as][static_cast<std::size_t>(i)];
      // The line's channel on detector t's own calibration; the current detector stays.
      const float c = channel_of_detector_energy(s, t, line_energy(r.d, cal.tth_detector[ts]));
      if (c == 0.0f) continue;
      const float p0 = r.intensity / 100.0f * s.detector_counts.detector_max[ts];
      const LineProfile prof = jcpds_line_profile(js, c, p0, true);
      for (std::size_t k = 0; k < prof.x.size(); ++k) {
        const float jf = prof.x[k] + 1.5f;
        if (!(jf >= 1.0f && jf < static_cast<float>(kMaxChannels) + 1.0f)) continue;
        js.simulated_pattern[static_cast<std::size_t>(jf)] = prof.y[k];
      }
    }
    float sc = 0.0f, ss = 0.0f, cc = 0.0f;
    for (int j = 1; j <= points; ++j) {
      const float sj = js.simulated_pattern[static_cast<std::size_t>(j)];
      const float cj = s.detector_counts.counts[ts][static_cast<std::size_t>(j)];
      sc += sj * cj;
      ss += sj * sj;
      cc += cj * cj;
    }
    const float denom = std::sqrt(ss) * std::sqrt(cc);
    match[ts] = denom > 0.0f ? sc / denom : 0.0f;
  }
  return match;
}

void pljcpds(Session& s, bool) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  CurrentPattern& cp = s.current_pattern;
  const PlotSettings& ps = s.plot_settings;
  const InverseDScales& inv = s.inverse_d_scales;
  Plot& plot = s.plot;

  if (!(cp.overlay_x_scale > 0.0f)) cp.overlay_x_scale = 1.0f;
  js.jcpds_lines_shown = 1;
  js.jcpds_hkl_enabled = 1;
  s.plot_titles.cell_key_mode = 2;

  float y = 0.65f;
  int k = 0;
  const int count = std::clamp(js.entry_count, 0, static_cast<int>(kMaxJcpdsEntries));
  for (int e = 1; e <= count; ++e) {
    if (js.plot_active_only == 1 && e != js.active_entry) continue;
    const auto es = static_cast<std::size_t>(e);
    // Energy-dispersive data place the lines' energies on the channels, which takes a
    // two-theta: without one the lookup would read them as d-spacings, so no line is drawn
    // rather than one at a wrong channel. The 1/d plot places them at 1/d and needs none.
    const float code = s.detector_calibration.two_theta_code;
    const bool energy_data = code < kEnergyDataLimit;
    if (energy_data && inv.invd_active != 1 &&
        !check_two_theta(s, code, s.data_file_state.jdetect, "pljcpds"))
      break;
    ++k;
    plot.pgsci(ps.colour_table[static_cast<std::size_t>(kFirstEntryColourSlot + k)]);
    plot.pgsch(1.25f);
    y -= 0.1f;
    plot.pgmtxt("RV", -1.0f, y, 1.0f, "____ " + plot_literal(js.entry_name[es].substr(0, 10)));

    const int lines = std::clamp(js.entry_line_count[es], 0, static_cast<int>(kMaxJcpdsUsedLines));
    for (int i = 1; i <= lines; ++i) {
      const JcpdsReflection& r = js.entry_lines[es][static_cast<std::size_t>(i)];
      float x = 0.0f;
      if (energy_data) {
        x = energy_to_channel(s, line_energy(r.d, code));
        // No channel of the spectrum: not drawn at channel 0 (the 1/d plot needs none).
        if (x == 0.0f && inv.invd_active != 1) continue;
      } else {
        const float sn = s.detector_calibration.wave1 / (2.0f * r.d);
        if (!(sn >= -1.0f && sn <= 1.0f)) {
          if (level_below(s, 3)) say(s, "Angle out of range in pljcpds");
          continue;
        }
        x = 2.0f * std::asin(sn) / kRadToDegree;
      }
      if (inv.invd_active == 1) {
        x = 1.0f / r.d;
        if (!(x >= inv.invd_xmin && x <= inv.invd_xmax)) continue;
      } else if (!(x >= cp.pltbeg && x <= cp.pltend)) {
        continue;
      }

      const float u = r.intensity / 100.0f;
      float height = 0.0f;
      float p0 = 0.0f;
      if (energy_data) {
        if (s.data_file_state.jdetect == 0) name_active_detector(s, 1);
        const int jd = std::clamp(s.data_file_state.jdetect, 1, static_cast<int>(kMaxDetectors));
        height = std::max(u, 0.1f) * cp.ymax;
        p0 = u * s.detector_counts.detector_max[static_cast<std::size_t>(jd)];
      } else {
        height = u * ps.overlay_ref_intensity;
        p0 = height;
      }

      const float xs = x * cp.overlay_x_scale;
      const float mx[1] = {xs};
      const float my[1] = {height};
      const auto marker = static_cast<unsigned char>(
          js.jcpds_line_keys[static_cast<std::size_t>(i - 1)]);
      plot.pgpt(1, mx, my, marker);
      const float lx[2] = {xs, xs};
      const float ly[2] = {0.9f * height, 0.0f};
      plot.pgline(2, lx, ly);

      if (js.display_profiles == 1) {
        const LineProfile prof = jcpds_line_profile(js, xs, p0, energy_data);
        if (!prof.x.empty()) {
          plot.pgline(static_cast<int>(prof.x.size()), prof.x.data(), prof.y.data());
        }
      }
    }

    if (js.display_profiles == 1) {
      const MatchIndex match = jcpds_match_index(s);
      if (level_below(s, 3)) {
        write_text(s, free_line("Match Index:", match[1], match[2], match[3], match[4], match[5],
                                match[6], match[7], match[8], match[9], match[10], match[11],
                                match[12]));
      }
    }
  }
  plot.pgsci(ps.colour_table[1]);
  plot.pgsch(1.0f);
}

void read_and_plot_jcpds(Session& s, bool) {
  read_jcpds_file(s, 0);
  pljcpds(s, false);
}

void pljcpds_persistent(Session& s, bool) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  js.jcpds_persistent = (js.jcpds_persistent + 1) % 2;
  if (js.jcpds_persistent == 0) {
    js.jcpds_lines_shown = 0;
    s.frontend.modify_menu_flags(kMenuJcpds, 2, MENU_ENABLED_UNCHECKED);
    return;
  }
  pljcpds(s, false);
  s.frontend.modify_menu_flags(kMenuJcpds, 2, MENU_ENABLED_CHECKED);
}

}  // namespace varesko
