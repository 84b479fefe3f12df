#include "fitting/multi_detector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "core/conversions.h"
#include "core/current_detector.h"
#include "core/messages.h"
#include "core/session.h"
#include "display/plot_frame.h"
#include "fitting/fit_results.h"
#include "fitting/fit_window.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/plot.h"
#include "platform/plot_text.h"

namespace varesko {

namespace {

// A predicted range ends at least this far (fitter x units, 5 channels) below the last point
// of the pattern, so that a point lies at or above its end: channel 2042 on 2048 channels,
// further up on the 4000- and 4096-channel patterns.
constexpr float kPredictedEndMargin = 0.05f;
constexpr int kMinStrainPoints = 6;
constexpr float kChiPerDetector = 22.5f;  // degrees of azimuth between two detectors
constexpr int kStrainSymbol = 5;
constexpr int kReferenceSymbol = 4;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

int detector_count(const Session& s) {
  return std::clamp(s.detector_counts.ndet, 0, static_cast<int>(kMaxDetectors));
}

bool selected(const Session& s, int det) {
  return s.peak_fit_setup.detector_selection[at(det)] == 1;
}

// The detectors that enter the average and the strain line.
bool counted(const Session& s, const FitSessionValues& v, int det) {
  return v.include[at(det)] == 1 && selected(s, det);
}

void skip_detector_lines(Session& s, float avg, float lo, float hi) {
  if (!level_below(s, 3)) return;
  write_text(s, free_line("*** Peak position out of range during auto fit"));
  write_text(s, free_line("*** pos,x1,x2", avg, lo, hi, s.data_file_state.jdetect));
}

// Predicts the range of the current range's peaks on the detector now current, from the
// d-spacing of each peak's last fit written as a measured peak (its pick's until one is): a
// fit refused never places another detector's range. False when it cannot be fitted there.
bool predict_range(Session& s, FitSessionValues& v) {
  PeakFitOptions& opt = s.peak_fit_options;
  const PlotSettings& ps = s.plot_settings;
  const float code = s.detector_calibration.two_theta_code;
  // Without a two-theta the channel search reads its target as a d-spacing: neither an energy
  // nor a d-spacing can be placed on the detector's channels.
  if (!check_two_theta(s, code, s.data_file_state.jdetect, "multi-detector fit",
                       "the peaks are not fitted on it")) {
    return false;
  }
  const int peaks = std::clamp(opt.npeaks, 0, static_cast<int>(kMaxFitPeaks));
  const bool energies = ps.keep_energy == 1 || ps.energy_line == 1;
  bool placed = true;
  float sum = 0.0f;
  for (int k = 1; k <= peaks; ++k) {
    const float d = v.peak_d[at(k)];
    const float energy = energies ? d : 6.19927f / (std::sin(code * 0.008726646f) * d);
    float xacc = kDefaultXacc;
    const float channel = energy_to_channel(s, energy, xacc);
    if (channel == 0.0f) placed = false;  // the line lies outside the pattern
    opt.pick_pos[at(k)] = channel * 0.01f;
    sum += opt.pick_pos[at(k)];
  }
  const float avg = peaks > 0 ? sum / static_cast<float>(peaks) : 0.0f;
  if (s.info_level.level == 1) write_text(s, free_line("==> pos(1)", opt.pick_pos[1]));
  const float half = static_cast<float>(v.first_range_points) * 0.005f;
  const float lo = avg - half;
  const float hi = avg + half;
  const FitWindow& w = s.fit_window;
  const int last = std::min(w.window_count, static_cast<int>(kMaxPoints));
  const float last_x = last >= 1 ? w.window_x[at(last)] : 0.0f;
  if (hi > last_x - kPredictedEndMargin || !placed || peaks == 0) {
    skip_detector_lines(s, avg, lo, hi);
    return false;
  }
  int ipnt1 = 0, ipnt2 = 0;
  for (int p = 1; p <= w.window_count; ++p) {
    if (ipnt1 == 0 && w.window_x[at(p)] >= lo) ipnt1 = p;
    if (ipnt2 == 0 && w.window_x[at(p)] >= hi) ipnt2 = p;
  }
  // A range the pattern does not reach, or more points than one fit takes.
  if (ipnt1 == 0 || ipnt2 < ipnt1 || ipnt2 - ipnt1 + 1 > static_cast<int>(kMaxFitPoints)) {
    skip_detector_lines(s, avg, lo, hi);
    return false;
  }
  v.ipnt1 = ipnt1;
  v.ipnt2 = ipnt2;
  s.fit_workspace.nfit = ipnt2 - ipnt1 + 1;
  return true;
}

void draw_strain_window(Session& s, const FitSessionValues& v, const StrainEstimate& e) {
  Plot& plot = s.plot;
  PlotSettings& ps = s.plot_settings;
  EnergyCalibrationSetup& ecs = s.energy_calibration_setup;
  const int id = plot.pgopen("Varesko Strain Estimate - Graphics Window/W9");
  if (id <= 0) {
    say(s, "The strain graphics window cannot be opened: too many plotting windows are open.");
    return;
  }
  ecs.extra_graphics_id = id;
  plot.pgask(false);
  plot.pgeras();
  plot.pgscr(1, 0.0f, 0.0f, 0.0f);
  plot.pgscr(0, 1.0f, 1.0f, 1.0f);
  plot.pgeras();

  // A peak picked as an energy, or a calibration line, has no reflection: l shows 999.
  const bool no_reflection =
      ps.keep_energy == 1 || s.co57_tweak_setup.fit_peaks_switch == 1;
  std::string name = s.data_file_state.name_line;
  name.erase(name.find_last_not_of(' ') + 1);
  ps.label_buf = ("Estimate of Strain" + Rec()
                                             .X(2)
                                             .I(v.last_h, 4)
                                             .I(v.last_k, 4)
                                             .I(no_reflection ? 999 : v.last_l, 4)
                                             .X(3)
                                             .A(name)
                                             .str())
                     .substr(0, PlotSettings::kLabelBufLength);

  float dmin = 1000.0f, dmax = 0.0f;
  std::vector<float> px, py;
  for (std::size_t i = 0; i < e.x.size(); ++i) {
    px.push_back(static_cast<float>(e.x[i]));
    py.push_back(static_cast<float>(e.y[i]));
    dmin = std::min(dmin, py.back());
    dmax = std::max(dmax, py.back());
  }
  readable_limits(dmin, dmax);  // every detector at one d
  plot.pgenv(-2.0f, 1.0f, dmin, dmax, 0, 1);
  plot.pglab("1-3cos**2(chi)", "D-space", plot_literal(ps.label_buf));
  const int n = static_cast<int>(px.size());
  plot.pgline(n, px.data(), py.data());
  plot.pgpt(n, px.data(), py.data(), kStrainSymbol);

  const auto three_points = [](double b0, double slope, float (&lx)[3], float (&ly)[3]) {
    lx[0] = -2.0f;
    lx[1] = 0.0f;
    lx[2] = 1.0f;
    ly[0] = static_cast<float>(b0 - 2.0 * slope);
    ly[1] = static_cast<float>(b0);
    ly[2] = static_cast<float>(b0 + slope);
  };
  float lx[3], ly[3];
  plot.pgsci(ps.colour_table[3]);
  three_points(e.intercept, e.slope, lx, ly);
  plot.pgline(3, lx, ly);
  plot.pgpt(3, lx, ly, kStrainSymbol);
  plot.pgmtxt("T", -2.0f, 0.05f, 0.0f,
              Rec().A("____").A("Best Fit Line    Slope = ").F(e.slope, 7, 4).str());

  const float reference = s.peak_fit_setup.ref_strain_slope;
  plot.pgsci(ps.colour_table[2]);
  three_points(e.intercept, reference, lx, ly);
  plot.pgline(3, lx, ly);
  plot.pgpt(3, lx, ly, kReferenceSymbol);
  plot.pgsch(1.0f);
  plot.pgmtxt("T", -1.0f, 0.05f, 0.0f,
              Rec().A("____").A("Reference Line  Slope = ").F(reference, 7, 4).str());

  plot.pgsci(ps.colour_table[1]);
  plot.pgmtxt("T", 1.0f, 0.5f, 0.5f,
              "** Enter (cr) in Varesko Text Window to close this graphics window. **");

  s.frontend.message_box("Do not forget to close strain graphics window.",
                         "Enter return in Varesko Text Window to close Strain graphics window.",
                         BoxButtons::ok, BoxAnswer::ok);
  // A command run inside an earlier wait may have selected another device: close the
  // strain window itself.
  plot.pgslct(id);
  if (plot.device(id) != nullptr) plot.pgclos();
  ecs.extra_graphics_id = 0;
  if (s.current_pattern.main_device > 0) plot.pgslct(s.current_pattern.main_device);
}

// The table, the average and the strain estimate of one reflection over the detectors.
void tabulate_strain(Session& s, const FitSessionValues& v) {
  const int ndet = detector_count(s);
  if (s.info_level.level == 1) {
    write_text(s, free_line("       Detector        d-space          GoF          FWHM"));
  }
  int selected_count = 0;
  for (int det = 1; det <= ndet; ++det) {
    if (!selected(s, det)) continue;
    ++selected_count;
    if (s.info_level.level == 1) {
      write_text(s, free_line(det, v.include[at(det)] == 1 ? "Yes" : " No", v.det_d[at(det)],
                              v.det_gof[at(det)], v.det_fwhm[at(det)]));
    }
  }

  int n = 0;
  float sum = 0.0f;
  for (int det = 1; det <= ndet; ++det) {
    if (!counted(s, v, det)) continue;
    ++n;
    sum += v.det_d[at(det)];
  }
  if (n > 0 && level_below(s, 3)) {
    const float mean = sum / static_cast<float>(n);
    float squares = 0.0f;
    for (int det = 1; det <= ndet; ++det) {
      if (counted(s, v, det)) squares += (v.det_d[at(det)] - mean) * (v.det_d[at(det)] - mean);
    }
    // One detector has no spread.
    const float sd = n > 1 ? std::sqrt(squares / static_cast<float>(n - 1)) : 0.0f;
    write_text(s, free_line("Average and Std Dev:", mean, sd, sd / mean));
  }

  if (s.info_level.level == 1) {
    write_text(s, free_line("chi inc,points ", s.peak_fit_setup.chi_inc,
                            s.peak_fit_setup.chi_points));
  }
  // A strain that cannot be computed is no group: the peak file gets no summary row for it.
  const StrainEstimate e = estimate_strain(s, v);
  if (!e.enough) {
    write_text(s, Rec().X(1).A("**> Too few dat points for strain calculation. ").I(e.points, 2));
    return;
  }
  PksHklGroups& groups = s.pks_hkl_groups;
  if (groups.hkl_group_count >= static_cast<int>(kMaxHklGroups)) {
    say(s, "Strain groups full (12): save the peak file before the next strain estimate.");
    return;
  }
  const int g = ++groups.hkl_group_count;
  if (level_below(s, 3)) {
    write_text(s, free_line("Best phi,R**2,point ", e.phi, e.r_squared, e.trial));
    write_text(s, free_line("Average d-spacing =", e.mean_d));
    write_text(s, Rec()
                      .X(1)
                      .A("Intercept,Slope,Slope/Int,R**2:")
                      .F(e.intercept, 8, 5)
                      .E(e.slope, 12, 5)
                      .E(e.slope / e.intercept, 12, 5)
                      .F(e.r_squared, 7, 3)
                      .F(e.phi, 7, 3));
  }
  const auto gi = at(g);
  groups.group_h[gi] = v.last_h;
  groups.group_k[gi] = v.last_k;
  groups.group_l[gi] = v.last_l;
  groups.group_intercept[gi] = static_cast<float>(e.intercept);
  groups.group_slope[gi] = static_cast<float>(e.slope);
  groups.group_mean_d_fit[gi] = static_cast<float>(e.mean_y_fit);
  groups.group_r_squared[gi] = static_cast<float>(e.r_squared);
  groups.group_detectors[gi] = static_cast<float>(selected_count);
  groups.group_used[gi] = static_cast<float>(e.points);
  groups.group_chi[gi] = e.phi;
  groups.group_mean_d[gi] = static_cast<float>(e.mean_d);
  // The line the row is of, for the save that meets a later row of it.
  groups.group_line_detector[gi] = v.loop_line ? v.loop_line->detector : 0;
  groups.group_line_position[gi] = v.loop_line ? v.loop_line->channel : 0.0f;
  groups.group_line_fwhm[gi] = v.loop_line ? v.loop_line->fwhm : 0.0f;
  groups.group_line_pattern[gi] = v.loop_line ? v.loop_line->pattern : std::string();

  if (s.peak_fit_setup.plot_strain == 1) draw_strain_window(s, v, e);
}

// Every detector visited: the starting detector current again, the strain estimate, and the
// whole pattern of the starting detector offered for the next range.
void finish_loop(Session& s, FitSessionValues& v) {
  v.detector_loop.reset();
  if (s.peak_fit_setup.strain_table == 1) tabulate_strain(s, v);
  const int start = s.detector_counts.cur_det;
  if (start >= 1 && start <= detector_count(s)) show_whole_pattern(s);
  v.start = 1;
  v.span = s.current_pattern.npts;
  // The next range starts a new loop.
  v.det_counter = 0;
  v.include.fill(0);
  v.det_d.fill(0.0f);
  v.det_gof.fill(0.0f);
  v.det_fwhm.fill(0.0f);
  v.loop_line.reset();
}

}  // namespace

void show_whole_pattern(Session& s) {
  CurrentPattern& cp = s.current_pattern;
  const int npts = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  if (npts >= 1) {
    s.plot_settings.zoom_x_min = cp.x_values[1];
    s.plot_settings.zoom_x_max = cp.x_values[at(npts)];
    // The whole pattern is shown: the channel search of the predictions spans it.
    cp.pltbeg = cp.x_values[1];
    cp.pltend = cp.x_values[at(npts)];
  }
  cp.ipl1 = 1;
  cp.ipl2 = npts;
  load_fit_window(s);
}

StrainEstimate estimate_strain(const Session& s, const FitSessionValues& v) {
  const PeakFitSetup& setup = s.peak_fit_setup;
  const int ndet = detector_count(s);
  StrainEstimate best;
  const float phi0 = setup.chi_points > 1
                         ? -setup.chi_inc * static_cast<float>((setup.chi_points + 1) / 2)
                         : 0.0f;
  bool found = false;
  for (int m = 1; m <= std::max(setup.chi_points, 1); ++m) {
    const float phi = phi0 + static_cast<float>(m) * setup.chi_inc;
    std::vector<double> x, y;
    for (int det = 1; det <= ndet; ++det) {
      if (!counted(s, v, det)) continue;
      const float chi = kChiPerDetector * static_cast<float>(det - 1) + phi;  // degrees
      const double c = std::cos(static_cast<double>(chi) * 0.017453292);
      x.push_back(1.0 - 3.0 * c * c);
      y.push_back(v.det_d[at(det)]);
    }
    best.points = static_cast<int>(x.size());
    if (best.points < kMinStrainPoints) {
      best.enough = false;
      return best;
    }
    const PolyFitResult fit = polyfit_deg1(x, y);
    if (!fit.ok()) continue;
    best.mean_y_fit = fit.mean_y();
    // The first line is kept whatever its R^2; a later one only when it fits better.
    if (!found || fit.r_squared_percent() > best.r_squared) {
      found = true;
      best.r_squared = fit.r_squared_percent();
      best.intercept = fit.coef[0];
      best.slope = fit.coef[1];
      best.phi = phi;
      best.trial = m;
      best.x = x;
      best.y = y;
      double sum = 0.0;
      for (double d : y) sum += d;
      best.mean_d = sum / static_cast<double>(y.size());
    }
  }
  best.enough = found;
  return best;
}

DetectorStep next_detector(Session& s, FitSessionValues& v) {
  // A pattern without detectors (XY, chi or waveform data) has no detector to carry the range
  // to: the loop ends with the range fitted on it, and no detector is made current.
  if (s.current_pattern.detector_data != 1) return DetectorStep::next_range;
  const int ndet = detector_count(s);
  int jd = s.data_file_state.jdetect;  // the detector the loop has reached
  // The fit now in the workspace is the one of the detector the loop has reached first; a
  // detector passed over after it (not selected, or its range not placed) has none.
  bool fitted = true;
  for (;;) {
    ++v.det_counter;
    if (jd >= 1 && jd <= static_cast<int>(kMaxDetectors)) {
      // Only a peak 1 written as a measured peak gives the detector a d; a detector without
      // one (its fit refused by the tests, failed or skipped) never enters the strain line.
      v.det_d[at(jd)] = v.peak_good[1] ? v.peak_d[1] : 0.0f;
      if (!v.peak_good[1]) v.include[at(jd)] = 0;
      v.det_gof[at(jd)] = fitted ? s.fit_workspace.gof : 0.0f;
      v.det_fwhm[at(jd)] = fitted ? s.fit_workspace.x[4] : 0.0f;
    }
    fitted = false;
    v.peak_good.fill(false);
    if (v.det_counter == 1) {
      v.first_range_points = v.ipnt2 - v.ipnt1 + 1;
      // The detector of the start is current again after the loop, however the session ends.
      v.detector_loop = std::make_shared<KeepCurrentDetector>(s);
    }
    if (v.det_counter >= ndet) {
      finish_loop(s, v);
      return DetectorStep::next_range;
    }
    jd = jd + 1;
    if (jd > ndet || jd < 1) jd = 1;
    if (!selected(s, jd)) continue;
    show_detector(s, jd);
    show_whole_pattern(s);
    if (predict_range(s, v)) {
      v.picked_here = false;
      return DetectorStep::fit_range;
    }
  }
}

}  // namespace varesko
