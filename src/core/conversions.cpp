#include "core/conversions.h"

#include <cmath>

#include "core/messages.h"
#include "platform/fortran_io.h"

namespace varesko {

float energy_of_channel(const Coefficients& c, float ch) {
  const float ch2 = ch * ch;
  const float ch3 = ch2 * ch;
  const double e = c[0] + c[1] * static_cast<double>(ch) + c[2] * static_cast<double>(ch2) +
                   c[3] * static_cast<double>(ch3);
  return static_cast<float>(e);
}

float d_spacing_of_energy(float energy_kev, float two_theta_deg) {
  const float sine = std::sin(two_theta_deg * kTwoThetaToThetaRad);
  return kHalfHc / (sine * energy_kev);
}

float energy_of_d_spacing(float d_angstrom, float two_theta_deg) {
  const float sine = std::sin(two_theta_deg * kTwoThetaToThetaRad);
  return kHalfHc / (sine * d_angstrom);
}

namespace {

// The calibration value of channel ch as energy_to_channel reads it (see the header).
struct CalibrationValue {
  const Coefficients& c;
  float code;           // two_theta_code
  bool energy = false;  // the value is the energy whatever the code (channel_of_energy)

  // The polynomial's variable: the channel, or 1000/ch in the reciprocal form.
  float variable(float ch) const { return code < 0.0f ? 1000.0f / ch : ch; }

  float operator()(float ch) const {
    if (energy) return energy_of_channel(c, variable(ch));
    if (code > 0.0f) return energy_of_channel(c, ch);
    const float half_angle = std::fabs(code) / 2.0f;
    const double sine = std::sin(static_cast<double>(half_angle) * static_cast<double>(kDegreeToRad));
    const double d = static_cast<double>(kHalfHc) / (energy_of_channel(c, variable(ch)) * sine);
    return static_cast<float>(d);
  }

  // In the d form, an energy that is 0 or changes sign between the two channels puts a pole
  // of the d-spacing between them: its values jump through infinity there, so a change of
  // sign of value - target is no crossing of the target.
  bool pole_between(float a, float b) const {
    if (energy || code > 0.0f) return false;
    const float ea = energy_of_channel(c, variable(a));
    const float eb = energy_of_channel(c, variable(b));
    return !((ea > 0.0f && eb > 0.0f) || (ea < 0.0f && eb < 0.0f));
  }
};

// The bisection of energy_to_channel and channel_of_energy between channel 10 and high_end.
float bisect(Session& s, const CalibrationValue& value, float target, float high_end,
             float& xacc) {
  if (xacc <= 0.0f || xacc > 1.0f) xacc = kDefaultXacc;
  if (xacc < 1.0e-7f) write_text(s, free_line("*** XACC =", xacc));

  const float low_end = 10.0f;
  const float f_lo = value(low_end) - target;
  const float f_hi = value(high_end) - target;
  // Not bracketed: outside the values at the two ends, or exactly on one of them. A NaN fails
  // the test as well, and so does a change of sign through a pole: at a two-theta code of
  // exactly 0 every d-spacing is infinite, and an energy crossing 0 keV between the ends
  // would otherwise give the channel of the pole.
  if (!(f_lo * f_hi < 0.0f) || !std::isfinite(f_lo) || !std::isfinite(f_hi) ||
      value.pole_between(low_end, high_end))
    return 0.0f;

  float x = 0.0f;
  float dx = 0.0f;
  if (f_lo < 0.0f) {
    x = low_end;
    dx = high_end - low_end;
  } else {
    x = high_end;
    dx = low_end - high_end;
  }
  float xm = x;
  float f = 0.0f;
  for (int halving = 1; halving <= 40; ++halving) {
    dx = dx / 2.0f;
    xm = x + dx;
    f = value(xm) - target;
    if (f <= 0.0f) x = xm;
    if (std::fabs(dx) < xacc || f == 0.0f) return x;
  }
  if (s.info_level.level == 1) {
    write_text(s, Rec()
                      .X(1)
                      .A("Too many bisections")
                      .F(std::fabs(dx), 13, 9)
                      .F(xacc, 13, 9)
                      .F(f, 13, 9)
                      .F(x, 10, 4)
                      .F(xm, 10, 4));
  }
  return x;
}

}  // namespace

float energy_to_channel(Session& s, float target, float& xacc) {
  const CalibrationValue value{s.detector_calibration.eparam,
                               s.detector_calibration.two_theta_code};
  return bisect(s, value, target, s.current_pattern.pltend, xacc);
}

float energy_to_channel(Session& s, float target) {
  float xacc = kDefaultXacc;
  return energy_to_channel(s, target, xacc);
}

float channel_of_energy(Session& s, const Coefficients& c, float target, float high_end,
                        float& xacc) {
  const CalibrationValue value{c, s.detector_calibration.two_theta_code, true};
  return bisect(s, value, target, high_end, xacc);
}

float channel_of_energy(Session& s, const Coefficients& c, float target, float high_end) {
  float xacc = kDefaultXacc;
  return channel_of_energy(s, c, target, high_end, xacc);
}

float channel_of_detector_energy(Session& s, int d, float target) {
  const auto a = static_cast<std::size_t>(d >= 1 && d <= static_cast<int>(kMaxDetectors) ? d : 1);
  const DetectorCalibration& cal = s.detector_calibration;
  const CalibrationValue value{cal.ecal[a], cal.tth_detector[a], true};
  float xacc = kDefaultXacc;
  return bisect(s, value, target, s.current_pattern.pltend, xacc);
}

float channel_to_two_theta(Session& s, float ch, float wavelength) {
  DetectorCalibration& cal = s.detector_calibration;
  float t = cal.tthedf;
  if (t <= 0.0f) {
    t = cal.two_theta_code;
    cal.tthedf = t;
    if (t <= 0.0f) return ch;
  }
  const Coefficients& c = cal.eparam;
  if (c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0 && c[3] == 0.0) return ch;
  const float energy = energy_of_channel(c, ch);
  const float sine = std::sin(t * kTwoThetaToThetaRadAlt);
  const float d = kHalfHc / (sine * energy);
  if (!is_d_spacing(d)) return -1.0f;  // an energy of 0 or below: no d-spacing to diffract
  const float q = wavelength / (2.0f * d);
  if (std::fabs(q) > 1.0f) return -1.0f;
  return 2.0f * std::asin(q) / kRadToDegreeDivisor;
}

PolyFitResult polyfit_deg1(std::span<const double> x, std::span<const double> y) {
  return fit_polynomial(x, y, 1);
}

}  // namespace varesko
