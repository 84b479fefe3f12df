// The Co57 tweak of offset and slope.

#include "calibration/co57_tweak.h"

#include <algorithm>
#include <string>
#include <vector>

#include "calibration/calibration_text.h"
#include "core/current_detector.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "fitting/peak_fit_session.h"
#include "platform/fortran_io.h"

namespace varesko {

namespace {

// keV at channel ch (counted from 0), all in double precision.
double energy_at(const Coefficients& c, double ch) {
  const double ch2 = ch * ch;
  const double ch3 = ch2 * ch;
  return c[0] + c[1] * ch + c[2] * ch2 + c[3] * ch3;
}

Rec table_header() {
  return Rec()
      .A("I", 3)
      .A("Ch. Exp", 12)
      .A("Ch Obs", 12)
      .A("Del Ch", 12)
      .A("Rel Delta", 12)
      .A("E-expect", 12)
      .A("E-obs", 12)
      .A("Delta-E", 12);
}

// What Etweak_auto hands back to its caller besides the current detector, whatever happens
// inside: the automatic-run flag and "Use multiple detectors".
class KeepRunFlags {
 public:
  explicit KeepRunFlags(Session& s)
      : s_(s), auto_mode_(s.auto_fit_setup.auto_mode), multi_det_(s.peak_fit_setup.multi_det) {}
  ~KeepRunFlags() {
    s_.auto_fit_setup.auto_mode = auto_mode_;
    s_.peak_fit_setup.multi_det = multi_det_;
  }
  KeepRunFlags(const KeepRunFlags&) = delete;
  KeepRunFlags& operator=(const KeepRunFlags&) = delete;

 private:
  Session& s_;
  int auto_mode_;
  int multi_det_;
};

}  // namespace

void co57_tweak_step(Session& s, int d) {
  if (!calibration::check_detector(s, d, "E-tweak")) return;
  Co57TweakSetup& co = s.co57_tweak_setup;
  DetectorCalibration& cal = s.detector_calibration;
  Coefficients& c = cal.eparam;

  // Channels observed on another detector measure its calibration, not d's.
  const int observer = co.observed_detector;
  if (observer != 0 && observer != d) {
    say_logged(s, "The Co57 channels observed are detector " + std::to_string(observer) +
                      "'s: detector " + std::to_string(d) +
                      " is not tweaked with them (fit its lines with Fit Co57 Peaks, or type "
                      "them in Tweak Setup); offset and slope unchanged.");
    return;
  }
  // The expected channels on d's calibration as it stands: those of another detector's, or of
  // the calibration before it changed, would measure a difference that is not there.
  if (s.current_pattern.npts >= 1 && calibration::energy_spectrum(s)) expect_co57_lines(s);

  // A used line measures the calibration only when it was observed (fitted or typed: a channel
  // above 0) and the calibration places it inside the pattern (an expected channel above 0).
  OneBased<bool, kCo57Lines> measured{};
  write_text_logged(s, table_header());
  OneBased<double, kCo57Lines> o{};
  OneBased<double, kCo57Lines> de{};
  for (std::size_t i = 1; i <= kCo57Lines; ++i) {
    const float e = co.co57_channel[i];
    o[i] = co.co57_channel[kCo57Lines + i];
    measured[i] = co.co57_use[i] == 1 && e > 0.0f && o[i] > 0.0;
    const double ed = e;
    co.co57_delta[i] = ed - o[i];
    co.co57_relative[i] = measured[i] ? (ed - o[i]) / ed : 0.0;
    const double e_obs = energy_at(c, o[i]);
    const double e_exp = energy_at(c, ed);
    de[i] = e_exp - e_obs;
    write_text_logged(s, Rec()
                             .X(1)
                             .I(static_cast<long long>(i), 2)
                             .F(e, 12, 5)
                             .F(o[i], 12, 5)
                             .F(co.co57_delta[i], 12, 5)
                             .F(co.co57_relative[i], 12, 5)
                             .F(e_exp, 12, 5)
                             .F(e_obs, 12, 5)
                             .F(de[i], 12, 5));
  }

  // Lines 1 and 2 carry the tweak; a used one that measures nothing is left out.
  const bool pair = co.co57_use[1] == 1 && co.co57_use[2] == 1;
  const bool line2_alone = co.co57_use[1] == 0 && co.co57_use[2] == 1;
  for (std::size_t i = 1; i <= 2; ++i) {
    if (co.co57_use[i] != 1 || measured[i]) continue;
    say_logged(s, "Co57 line " + std::to_string(i) + " left out of the tweak: " +
                      (o[i] > 0.0 ? "the calibration does not place it in the pattern."
                                  : "not observed (channel 0)."));
  }
  const bool enough = pair ? measured[1] && measured[2] : line2_alone ? measured[2] : true;
  if (!pair && !line2_alone && co.tweak_mode != 2)
    say_logged(s, "Co57 line 2 is not used, and the tweak needs it (alone or with line 1): "
                  "offset and slope unchanged (tick line 2 in Tweak Setup).");
  else if (!enough)
    say_logged(s, "Too few Co57 lines left for the tweak: offset and slope unchanged.");

  // Offset and slope corrections od, sd (mode 1), intercept b and slope sl (mode 2).
  double od = 0.0;
  double sd = 0.0;
  float b = 0.0f;
  float sl = 0.0f;
  bool have_line = false;  // lines 1 and 2 give an intercept and a slope
  bool tweaked = false;    // a correction was derived and is applied
  const float e1 = co.co57_energy[1];
  const float e2 = co.co57_energy[2];
  if (pair && enough) {
    if (o[2] == o[1]) {
      say_logged(s,
                 "Co57 lines 1 and 2 were observed at the same channel: offset and slope "
                 "unchanged.");
    } else {
      have_line = true;
      sl = static_cast<float>(static_cast<double>(e2 - e1) / (o[2] - o[1]));
      b = static_cast<float>(static_cast<double>(e2) - o[2] * static_cast<double>(sl));
      sd = (de[2] - de[1]) / (o[2] - o[1]);
      od = de[2] - o[2] * sd;
      tweaked = true;
    }
  } else if (line2_alone && enough) {
    // Line 2 alone: the slope correction that moves line 2's observed channel onto its energy
    // with the offset kept.
    sd = de[2] / o[2];
    tweaked = co.tweak_mode != 2;
  }

  if (s.info_level.level == 1) {
    write_text(s, free_line("New offset and slope deltas:", od, sd));
    write_text(s, free_line("jdetect=", d));
  }

  if (co.tweak_mode == 2) {
    // The calibration becomes the straight line through the two observed lines: a quadratic
    // or cubic term left in it would move both lines off their energies.
    if (have_line) {
      c = {b, sl, 0.0, 0.0};
      cal.ecal[static_cast<std::size_t>(d)] = c;
    } else if (!pair) {
      say_logged(s, "Mode 2 needs Co57 lines 1 and 2: offset and slope unchanged.");
    }
  } else {
    c[0] = c[0] + od;
    c[1] = c[1] + sd;
  }
  cal.ecal[static_cast<std::size_t>(d)][0] = c[0];
  cal.ecal[static_cast<std::size_t>(d)][1] = c[1];

  if (s.info_level.level == 1) {
    write_text(s, free_line("New E-params:", c[0], c[1], c[2], c[3]));
    write_text(s, free_line("Intercept, slope = ", b, sl));
  }
  // Only a calibration that was corrected counts as tweaked (the next read then restores the
  // EDF calibration); one left as it was keeps whatever an earlier tweak set.
  if (!tweaked) return;
  co.calibration_tweaked = 1;
  // The expected channels follow the corrected set: left where the old set expected the lines,
  // a second tweak would find the same deltas and apply the correction once more. Without a
  // pattern there is nowhere to place them, and they stay.
  if (s.current_pattern.npts >= 1 && calibration::energy_spectrum(s)) expect_co57_lines(s);
}

void tweak_e_params(Session& s, bool) { co57_tweak_step(s, s.data_file_state.jdetect); }

void fit_and_tweak(Session& s, bool) { fit_and_tweak_with(s, peak_fit_session); }

void fit_and_tweak_with(Session& s, const LineFitter& fit) {
  const int d = s.data_file_state.jdetect;
  // Refused for want of a two-theta: no tweak either, which would take the channels of an
  // earlier fit as this one's.
  if (s.co57_tweak_setup.fit_peaks_switch == 1 && !co57_fit_step(s, d, fit) &&
      calibration::detector_in_range(d))
    return;
  if (s.co57_tweak_setup.tweak_switch == 1) co57_tweak_step(s, d);
}

void Etweak_auto(Session& s, bool) { Etweak_auto_with(s, peak_fit_session); }

void Etweak_auto_with(Session& s, const LineFitter& fit) {
  const Co57TweakSetup& co = s.co57_tweak_setup;
  const bool fitting = co.fit_peaks_switch == 1;
  const bool tweaking = co.tweak_switch == 1;
  // Only detectors 1..10 have a tweak box.
  std::vector<int> ticked;
  const int top = std::min(s.detector_counts.ndet, static_cast<int>(kDialogDetectors));
  for (int i = 1; i <= top; ++i)
    if (co.tweak_detectors[static_cast<std::size_t>(i)] == 1) ticked.push_back(i);
  // The Co57 lines are energies and need no two-theta, but two-theta or time data have no
  // channels for them: nothing changes then.
  if ((fitting || tweaking) && !ticked.empty() && !calibration::check_energy_data(s, "Etweak_auto"))
    return;

  // The active detector comes back afterwards with its calibration (tweaked when it was among
  // the detectors handled) and the pattern as the caller had it (a detector sum that an
  // automatic run built stays).
  const KeepCurrentDetector keep(s, KeepCurrentDetector::Pattern::as_found);
  const KeepRunFlags flags(s);
  s.auto_fit_setup.auto_mode = 0;
  s.peak_fit_setup.multi_det = 0;
  for (const int i : ticked) {
    // Each detector is fitted and tweaked as the current one: its counts, its calibration, its
    // two-theta (the d-spacings of its records), with the expected channels on its calibration.
    show_detector(s, i);
    if (fitting)
      co57_fit_step(s, i, fit);
    else if (tweaking)
      use_detector_set(s, i);
    if (tweaking) co57_tweak_step(s, i);
  }
}

}  // namespace varesko
