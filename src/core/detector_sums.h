#pragma once
// The detector sums of the fit set-up: "Sum detectors-fast" adds the selected detectors'
// counts channel by channel; "Sum detectors-slow" first moves each selected detector's counts
// to the channel of equal energy on the current calibration. Detectors take part when their
// peak_fit_setup.detector_selection flag is 1. Both sums cover points 1..npts, at most 4096
// (their capacity); detector_counts holds them in sum_fast_counts and sum_slow_counts.

#include "core/session.h"

namespace varesko {

// Point k (1..4096) of the channel sum: the counts in memory of every selected detector
// 1..ndet at point k. They are the counts shown: those of the last file, or, while the read
// flag "add data" adds each read onto them, the sum of the reads, as the name of the data
// says (<name>_sumN) and as the energy-aligned sum and each detector's own counts hold.
void channel_sum_point(Session& s, int k);
// The channel sum over points 1..npts.
void channel_sum(Session& s);

// The energy-aligned sum from the accumulated counts: detector 1's counts are the base (chosen
// or not); each selected detector 2..ndet then adds point i to the point nearest the channel
// whose energy on the current calibration equals the energy of its own point i (the point
// index i, not the channel i - 1, enters its calibration). On a current calibration other than
// detector 1's the base is placed so too. Points outside channels 10..npts of the current
// calibration add nothing. Leaves pltend at npts; the current detector, its
// calibration and its two-theta stay as they are. The energies take no two-theta; a reciprocal
// calibration (two_theta_code below 0) places none: the sum holds detector 1's counts alone,
// with a message.
void energy_aligned_sum(Session& s);

// Builds the sums the flags sum_fast and sum_slow ask for (both zeroed first) and makes the
// result the current pattern's intensities (the energy-aligned sum when both are on); then
// ymax := the largest intensity of points 1..npts, at least 0.01. With no points only ymax
// (0.01) changes. Points beyond the sums' capacity keep their intensities.
void sum_detectors(Session& s);

}  // namespace varesko
