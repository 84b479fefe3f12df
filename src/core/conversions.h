#pragma once
// Conversions between channel, energy, d-spacing and two-theta on the energy calibration, and
// the straight-line least-squares helper.
//
// Units: channels are counted from 0 and may be fractional; energies in keV; d-spacings and
// wavelengths in Angstrom; angles in degrees. The calibration is E(ch) = c0 + c1 ch + c2 ch^2
// + c3 ch^3 with the coefficients of detector_calibration (indexed by power).
//
// Precision: every value the routines hand back is single precision, computed along the path
// given at each function; the constants below are used exactly as they stand, even where two
// of them look alike (they are not interchangeable: results differ in the last digits).

#include <cmath>
#include <span>

#include "core/records/detector_calibration.h"
#include "core/session.h"
#include "platform/numeric.h"

namespace varesko {

// keV * Angstrom, half of hc. Single precision; widened where the arithmetic is double.
inline constexpr float kHalfHc = 6.19927f;
// Degrees of two-theta to radians of theta (pi/360), for d-spacings and energies of lines.
inline constexpr float kTwoThetaToThetaRad = 0.008726646f;
// The factors of channel_to_two_theta: a little below pi/360 and pi/180.
inline constexpr float kTwoThetaToThetaRadAlt = 0.0087266117f;
inline constexpr float kRadToDegreeDivisor = 0.017453223f;
// pi/180 in single precision, applied in double precision by the d form of energy_to_channel.
inline constexpr float kDegreeToRad = 0.0174532924f;
// Two-theta codes above this mark two-theta or time data; up to it the code is the detector's
// angle of an energy spectrum (degrees).
inline constexpr float kMaxDetectorTwoTheta = 99.0f;
// The accuracy every caller of energy_to_channel uses, channels.
inline constexpr float kDefaultXacc = 1.0e-6f;

// Energy (keV) of channel ch on the calibration c: ch^2 and ch^3 formed in single precision,
// the products with the coefficients and their sum in double precision, the result rounded to
// single precision.
float energy_of_channel(const Coefficients& c, float ch);

// d-spacing (Angstrom) of a line of the given energy (keV) seen at two-theta (degrees), and the
// energy of a d-spacing: 6.19927 / (sin(two_theta * 0.008726646) * value), all single precision.
// No guard: a zero angle or value gives an infinite result, as the arithmetic does.
float d_spacing_of_energy(float energy_kev, float two_theta_deg);
// A value that can be written as a d-spacing: finite and above 0. An energy of 0 or below, a
// negative two-theta or an angle of 0 gives an infinite, negative or undefined one.
inline bool is_d_spacing(float d) { return std::isfinite(d) && d > 0.0f; }
float energy_of_d_spacing(float d_angstrom, float two_theta_deg);

// The fractional channel between 10 and current_pattern.pltend whose calibration value equals
// target, by bisection on the current calibration eparam (at most 40 halvings, single
// precision). The value of a channel is read through detector_calibration.two_theta_code:
//   above 0       the energy of the channel (target in keV);
//   0 or below    the d-spacing at two-theta |code| (target in Angstrom), through the d form
//                 6.19927 / (P(u) * sin(|code|/2)) in double precision rounded to single,
//                 with u = 1000/ch when the code is below 0 (reciprocal form), else u = ch.
// Returns 0 when the target is not strictly between the values at the two ends (a target
// exactly equal to the value at channel 10 or at pltend gives 0 as well), and in the d form
// when the value at an end is infinite (a code of exactly 0) or the energy is 0 or changes
// sign between the ends (a pole of the d-spacing lies there, not the target).
// xacc (channels, in and out): 0 or below, or above 1, is replaced by 1e-6 in the caller's
// variable; a value below 1e-7 writes "*** XACC =" and the value and is used as it stands.
// At message level 1, 40 halvings without convergence write the line "Too many bisections".
float energy_to_channel(Session& s, float target, float& xacc);
// The same with the accuracy 1e-6.
float energy_to_channel(Session& s, float target);

// The channel between 10 and high_end at which the calibration c gives the energy target
// (keV), by the bisection of energy_to_channel, whatever the two-theta: an energy needs none.
// The polynomial's variable is 1000/ch while the two-theta code is below 0 (reciprocal form),
// else ch. 0 and xacc as for energy_to_channel.
float channel_of_energy(Session& s, const Coefficients& c, float target, float high_end,
                        float& xacc);
float channel_of_energy(Session& s, const Coefficients& c, float target, float high_end);
// The same on detector d's own calibration (its ecal row, and the reciprocal form while its
// two-theta is below 0), between channel 10 and pltend, with the accuracy 1e-6. The current
// detector and its copies are not changed.
float channel_of_detector_energy(Session& s, int d, float target);

// The two-theta (degrees) at which the d-spacing of channel ch diffracts at the wavelength
// (Angstrom). The detector's two-theta is tthedf, or two_theta_code when tthedf is 0 or below
// (that value is then stored into tthedf). Returns ch itself when there is no two-theta
// (still 0 or below) or no calibration (all four coefficients 0), and -1 when the channel has
// no d-spacing (its energy is 0 or below) or |wavelength / 2d| > 1. Single precision with the factors 0.0087266117 and 0.017453223.
float channel_to_two_theta(Session& s, float ch, float wavelength);

// Straight-line least squares y = b1 + b2 x through the library's polynomial fit of degree 1:
// coef[0] the intercept, coef[1] the slope, stat the statistics (stat[1] the mean of y,
// stat[4] R^2 in per cent; 0-based positions). No checks of its own: too few points or a
// single x come back as a status, with zero coefficients.
PolyFitResult polyfit_deg1(std::span<const double> x, std::span<const double> y);

}  // namespace varesko
