#!/usr/bin/env python3
"""Independent bounded least-squares fits of the fitter's peak model, for test fixtures.

The model is the one the least-squares engine refines: a straight-line background (LOW BG at
the first point's abscissa, HI BG one x unit above it) plus area-normalised pseudo-Voigt peaks
sharing one Lorentzian fraction ETA and one width (the Gaussian part cut off beyond six
widths). Every parameter is bounded below by 0 and ETA above by 1.3, as in the engine. Counts
are weighted by 1/sqrt(counts) (1 for counts of 0). The fit starts where the fitting session
starts: LOW BG and HI BG at the end counts, ETA 0.8, width 0.07, intensity = picked height
times 0.07, position at the pick.

The fit is scipy.optimize.least_squares (trust-region reflective, bounds), run to the limits
of double precision. GoF is the weighted sum of squares over (points - refined parameters);
the standard deviations are those of (J^T J)^-1 times GoF over the parameters not at a bound.

Prints, for each case, the counts (synthetic cases) and the fitted LOW BG, HI BG, ETA, FWHM,
INT., POS., their standard deviations and GoF, as the tests in
tests/unit/lsq_engine_test.cpp hold them; then the Co57 lines of
tests/unit/calibration_line_fits_test.cpp and the gold lines of the automatic runs' example
file, each the best of several starts; then the weak SiO2-glass line of the automatic run in
tests/unit/auto_run_test.cpp; then the strong broad line that the fit from the default start
width once left caught in a corner and the broad and narrow doublet
(tests/unit/peak_fit_session_test.cpp); then the engine cases of tests/unit/fit_reference_test.cpp
(several peaks, common or individual widths, the axial-divergence asymmetry of S/L and D/L)
with the general model further below. Needs numpy and scipy (not needed by the build).

    scripts/bounded_fit_reference.py [folder of the real beamline files]
"""

import math

import os
import sys

import numpy as np
from scipy.optimize import least_squares

KAPPA, C_GAUSS, C_LORENTZ = 1.6651092, 0.9394373, 0.6366197


def pseudo_voigt(eta, g, dx):
    lorentz = C_LORENTZ * g * g / (g * g + 4.0 * dx * dx)
    gauss = np.where(np.abs(dx) / g > 6.0, 0.0, C_GAUSS * np.exp(-(KAPPA * dx / g) ** 2))
    return (eta * lorentz + (1.0 - eta) * gauss) / g


def model(p, x):
    low, high, eta, width, area, pos = p
    return low + (high - low) * (x - x[0]) + area * pseudo_voigt(eta, width, x - pos)


def bounded_fit(x, y, start):
    sig = np.where(y > 0, np.sqrt(np.maximum(y, 1e-300)), 1.0)
    lower = np.zeros(6)
    upper = np.full(6, np.inf)
    upper[2] = 1.3
    start = np.clip(np.array(start, float), lower + 1e-12, upper - 1e-12)
    r = least_squares(lambda p: (y - model(p, x)) / sig, start, bounds=(lower, upper),
                      method="trf", x_scale="jac", ftol=1e-15, xtol=1e-15, gtol=1e-15,
                      max_nfev=20000)
    gof = np.sum(r.fun ** 2) / (len(x) - 6)
    inside = [i for i in range(6) if lower[i] + 1e-10 < r.x[i] < upper[i] - 1e-10]
    jac = r.jac[:, inside]
    cov = np.linalg.inv(jac.T @ jac) * gof
    sd = np.zeros(6)
    for j, i in enumerate(inside):
        sd[i] = np.sqrt(cov[j, j])
    return r.x, sd, gof


def session_start(x, y, pick):
    return [y[0], y[-1], 0.8, 0.07, y[pick] * 0.07, x[pick]]


def report(name, x, y, pick):
    p, sd, gof = bounded_fit(x, y, session_start(x, y, pick))
    print(f"{name}: pick at point {pick + 1} (x {x[pick]:.2f}, counts {y[pick]:.0f})")
    for label, v, s in zip(("LOW BG", "HI BG", "ETA", "FWHM", "INT.", "POS."), p, sd):
        print(f"  {label:7s} {v:.7g}  sigma {s:.4g}")
    print(f"  GoF     {gof:.7g}")


def grid(points):
    # The abscissae as the engine holds them: single precision, first + i step.
    return (np.float32(5.0) + np.arange(points, dtype=np.float32) * np.float32(0.01)).astype(float)


def counts_table(y):
    return ", ".join(str(int(v)) for v in y)


def main():
    # A Gaussian peak (best ETA 0) with Poisson noise.
    x = grid(61)
    y = np.random.default_rng(12).poisson(model([30.0, 25.0, 0.0, 0.2, 60.0, 5.3], x)).astype(float)
    print("gaussian counts:", counts_table(y))
    report("gaussian", x, y, int(np.argmax(y - np.linspace(y[0], y[-1], len(y)))))

    # A clean peak on a background falling 6 counts per channel (x unit = 100 channels).
    x = grid(41)
    y = np.round(model([700.0, 100.0, 0.3, 0.18, 6000.0, x[20]], x))
    print("falling background counts:", counts_table(y))
    report("falling background", x, y, int(np.argmax(y - np.linspace(y[0], y[-1], len(y)))))

    # A well-posed peak: no parameter reaches a bound on the way.
    x = grid(61)
    y = np.random.default_rng(1).poisson(model([80.0, 60.0, 0.5, 0.07, 150.0, 5.3], x)).astype(float)
    print("well-posed counts:", counts_table(y))
    report("well-posed", x, y, int(np.argmax(y - np.linspace(y[0], y[-1], len(y)))))

    # Real lines of the Fe series: channels first..last, x = channel / 100.
    real = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                              "shared", "fixtures", "real")
    for name, first, last, pick in (("P3.3-GPa-T1950C-408psi-Fe-scan.003", 2150, 2210, 2186),
                                    ("P3.3-GPa-T1950C-408psi-Fe-scan.003", 1546, 1626, 1586)):
        path = os.path.join(real, name)
        if not os.path.exists(path):
            print(f"{name}: not found in {real}")
            continue
        with open(path) as f:
            counts = np.array([float(v) for v in f.read().split("DATA:")[1].split()])
        channels = np.arange(first, last + 1)
        x = (channels / 100.0).astype(np.float32).astype(float)
        report(f"{name} channels {first}-{last}", x, counts[first:last + 1], pick - first)

    more_cases()


def co57_counts():
    # The Co57 spectrum of tests/unit/calibration_line_fits_test.cpp (co57_spectrum): three
    # pseudo-Voigt lines on 20 + 400 exp(-ch / 600), noise from a fixed linear congruential
    # sequence, rounded to whole counts.
    lines = ((456.3, 4000.0, 15.0, 0.2), (701.2, 2500.0, 18.0, 0.2), (3857.9, 3000.0, 32.0, 0.1))
    state = 12345
    counts = np.zeros(4000)
    for ch in range(4000):
        mu = 20.0 + 400.0 * np.exp(-ch / 600.0)
        for c, h, f, e in lines:
            u = (ch - c) / f
            mu += h * (e / (1.0 + 4.0 * u * u) + (1.0 - e) * np.exp(-4.0 * np.log(2.0) * u * u))
        z = -6.0
        for _ in range(12):
            state = (state * 1103515245 + 12345) % 2147483648
            z += state / 2147483648.0
        counts[ch] = max(0.0, np.floor(mu + np.sqrt(mu) * z + 0.5))
    return counts


def best_of_starts(name, x, y, starts):
    # The bounded fit from each start; the lowest sum of squares is reported.
    results = [bounded_fit(x, y, s) for s in starts]
    p, sd, gof = min(results, key=lambda r: r[2])
    print(f"{name}: best of {len(starts)} starts")
    for label, v, s in zip(("LOW BG", "HI BG", "ETA", "FWHM", "INT.", "POS."), p, sd):
        print(f"  {label:7s} {v:.7g}  sigma {s:.4g}")
    print(f"  GoF     {gof:.7g}")


def channel_range(counts, first, last, name):
    x = (np.arange(first, last + 1) / 100.0).astype(np.float32).astype(float)
    y = counts[first:last + 1]
    rng = np.random.default_rng(0)
    top = int(np.argmax(y))
    starts = [session_start(x, y, top)]
    for _ in range(20):
        starts.append([y[0] * rng.uniform(0, 2), y[-1] * rng.uniform(0, 2), rng.uniform(0, 1.3),
                       rng.uniform(0.05, 0.6), y.max() * rng.uniform(0.05, 0.6),
                       x[top] + rng.uniform(-0.05, 0.05)])
    best_of_starts(f"{name} channels {first}-{last}", x, y, starts)


def more_cases():
    # The Co57 lines in the windows the calibration fits (50 and 60 channels around the
    # expected channels 454.21 and 3860.80): the 122 keV line's LOW BG lies at its bound 0.
    counts = co57_counts()
    channel_range(counts, 430, 480, "Co57 14.4 keV")
    channel_range(counts, 3831, 3891, "Co57 122 keV")
    # Gold 111 and 200 of examples/sample.001, detector 2, in the ranges the automatic runs of
    # tests/unit/fit_reference_test.cpp fit (best ETA 0).
    path = os.path.join(os.path.dirname(__file__), "..", "examples", "sample.001")
    with open(path) as f:
        rows = [r.split() for r in f.read().split("DATA:")[1].splitlines() if r.strip()]
    det2 = np.array([float(r[1]) for r in rows])
    channel_range(det2, 1430, 1495, "sample.001 detector 2")
    channel_range(det2, 1655, 1715, "sample.001 detector 2")
    absent_reflection_and_noise()
    real = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                              "shared", "fixtures", "real")
    fe_scan_template_ranges(real)


def model_n(p, x):
    # The background and ETA, width of the model, then INT. and POS. of each peak.
    low, high, eta, width = p[:4]
    y = low + (high - low) * (x - x[0])
    for area, pos in zip(p[4::2], p[5::2]):
        y = y + area * pseudo_voigt(eta, width, x - pos)
    return y


def bounded_fit_n(x, y, start):
    n = len(start)
    sig = np.where(y > 0, np.sqrt(np.maximum(y, 1e-300)), 1.0)
    lower = np.zeros(n)
    upper = np.full(n, np.inf)
    upper[2] = 1.3
    start = np.clip(np.array(start, float), lower + 1e-12, upper - 1e-12)
    r = least_squares(lambda p: (y - model_n(p, x)) / sig, start, bounds=(lower, upper),
                      method="trf", x_scale="jac", ftol=1e-15, xtol=1e-15, gtol=1e-15,
                      max_nfev=20000)
    gof = np.sum(r.fun ** 2) / (len(x) - n)
    inside = [i for i in range(n) if lower[i] + 1e-10 < r.x[i] < upper[i] - 1e-10]
    jac = r.jac[:, inside]
    cov = np.linalg.inv(jac.T @ jac) * gof
    sd = np.zeros(n)
    for j, i in enumerate(inside):
        sd[i] = np.sqrt(cov[j, j])
    return r.x, sd, gof


def lcg_normals(count, state=12345):
    # The sum of 12 draws of x -> (1103515245 x + 12345) mod 2^31, less 6, per value.
    out = []
    for _ in range(count):
        z = -6.0
        for _ in range(12):
            state = (state * 1103515245 + 12345) % 2147483648
            z += state / 2147483648.0
        out.append(z)
    return out


def gold_with_noise_counts():
    # Detector 1 of tests/unit/peak_fit_session_test.cpp (gold_with_noise): the gold 111 and
    # 200 lines of fill_gold (no noise) below channel 1900, and a flat background of 1000
    # counts with noise of its standard deviation from channel 1900 on.
    d111, d200 = 4.0786 / np.sqrt(3.0), 4.0786 / 2.0
    sigma = 0.35 / (2.0 * np.sqrt(2.0 * np.log(2.0)))
    sine = np.sin(6.5 / 2.0 * np.pi / 180.0)
    counts = np.zeros(2048)
    noise = lcg_normals(2048 - 1900)
    for ch in range(2048):
        if ch >= 1900:
            counts[ch] = max(0.0, np.floor(1000.0 + np.sqrt(1000.0) * noise[ch - 1900] + 0.5))
            continue
        e = 0.05 + 0.0305 * ch
        y = 200.0 * np.exp(-e / 40.0)
        for d, h in ((d111, 5000.0), (d200, 2600.0)):
            pe = 6.19927 / (d * sine)
            y += h * np.exp(-0.5 * ((e - pe) / sigma) ** 2)
        counts[ch] = np.round(y)
    return counts


def absent_reflection_and_noise():
    # The template of that test: the 200 line fitted beside a reflection absent from the file
    # (range 17.25-17.85, template peaks 17.35 and 17.56, heights 1500 and 2600), and a range of
    # flat noise (19.40-20.00, one template peak at 19.70 of height 400). Both from the
    # session's start values.
    counts = gold_with_noise_counts()
    x_all = (np.arange(2048) / 100.0).astype(np.float32).astype(float)
    # A peak at intensity 0 adds nothing to the model: "200 alone" is the fit of the others.
    for name, first, last, peaks in (("absent beside 200", 1725, 1785, ((17.35, 1500.0), (17.56, 2600.0))),
                                     ("200 alone", 1725, 1785, ((17.56, 2600.0),)),
                                     ("flat noise", 1940, 2000, ((19.70, 400.0),))):
        x = x_all[first:last + 1]
        y = counts[first:last + 1]
        start = [y[0], y[-1], 0.8, 0.07]
        for pos, height in peaks:
            start += [height * 0.07, pos]
        p, sd, gof = bounded_fit_n(x, y, start)
        print(f"{name}: channels {first}-{last}, GoF {gof:.6g}")
        print(f"  ETA {p[2]:.6g}  FWHM {p[3] * 100:.6g} channels")
        for k in range(len(peaks)):
            print(f"  peak {k + 1}: INT. {p[4 + 2 * k] * 100:.6g} +- {sd[4 + 2 * k] * 100:.4g}"
                  f" counts, channel {p[5 + 2 * k] * 100:.6g} +- {sd[5 + 2 * k] * 100:.4g}")


def fe_scan_template_ranges(real):
    # The template of tests/unit/auto_run_test.cpp (TheRealFeScanWritesItsLinesAndNoPeakBelowOneSigma)
    # on each file of the real Fe scan, from the session's start values (one peak at the
    # template position, INT. = height times 0.07).
    ranges = ((2498, 2578, 25.38, 17000.0), (2075, 2155, 21.15, 16000.0), (1546, 1626, 15.86, 4000.0))
    for n in ("001", "002", "003"):
        path = os.path.join(real, "P3.3-GPa-T1950C-408psi-Fe-scan." + n)
        if not os.path.exists(path):
            print(f"{path}: not found")
            return
        with open(path) as f:
            counts = np.array([float(v) for v in f.read().split("DATA:")[1].split()])
        for first, last, pos, height in ranges:
            x = (np.arange(first, last + 1) / 100.0).astype(np.float32).astype(float)
            y = counts[first:last + 1]
            try:
                p, sd, gof = bounded_fit_n(x, y, [y[0], y[-1], 0.8, 0.07, height * 0.07, pos])
            except np.linalg.LinAlgError:
                print(f".{n} channels {first}-{last}: singular at the end (a parameter not determined)")
                continue
            print(f".{n} channels {first}-{last}: INT. {p[4] * 100:.6g} +- {sd[4] * 100:.4g},"
                  f" channel {p[5] * 100:.6g} +- {sd[5] * 100:.4g}, FWHM {p[3] * 100:.5g}, GoF {gof:.5g}")


def weak_sio2_line(real):
    # SiO2_glass_in_PEcell_RT_0GPa.013, the template range 5.30-5.75 (x = channel / 100): the
    # fit takes channels 531..575. One weak line near channel 552: ETA ends at its bound 0.
    path = os.path.join(real, "SiO2_glass_in_PEcell_RT_0GPa.013")
    if not os.path.exists(path):
        print(f"SiO2_glass_in_PEcell_RT_0GPa.013: not found in {real}")
        return
    with open(path) as f:
        counts = np.array([float(v) for v in f.read().split("DATA:")[1].split()])
    first, last = 531, 575
    x = (np.arange(first, last + 1) / 100.0).astype(np.float32).astype(float)
    y = counts[first:last + 1]
    starts = [[y[0], y[-1], 0.8, 0.07, 400.0 * 0.07, 5.52],
              # where the fit used to end its passes: I 1426, channel 552.376, FWHM 11.776
              [378.24857, 684.98431, 1.21651, 0.1177608, 14.2599536, 5.5237616]]
    best_of_starts(f"SiO2_glass_in_PEcell_RT_0GPa.013 channels {first}-{last}", x, y, starts)


def half_height_width(x, y):
    # The full width at half height of the largest peak over the straight line through the
    # end counts, interpolated between the points (the fitting session's start of a fit caught
    # in a corner).
    bg = y[0] + (y[-1] - y[0]) * (x - x[0]) / (x[-1] - x[0])
    a = y - bg
    top = int(np.argmax(a))
    half = a[top] / 2

    def crossing(i, j):
        return x[i] + (x[j] - x[i]) * (a[i] - half) / (a[i] - a[j])

    left = next((crossing(i + 1, i) for i in range(top - 1, -1, -1) if a[i] <= half), None)
    right = next((crossing(i - 1, i) for i in range(top + 1, len(x)) if a[i] <= half), None)
    return right - left


def broad_line_in_a_corner():
    # tests/unit/peak_fit_session_test.cpp (AStrongBroadLineCaughtInACorner...): a Gaussian line
    # of FWHM 23.4 channels and area 109721 at channel 842.37 on 20 counts, noise of a count's
    # standard deviation (lcg_normals from channel 0, rounded), fitted in the template range
    # 8.00-8.85 (x = channel * 0.01 in single precision: channels 800..886) from the session's
    # start: the template's position 8.4237 and height, width 0.07 (7 channels).
    sigma = 23.4 / (2 * math.sqrt(2 * math.log(2)))
    height = np.float32(109721.0 / (sigma * math.sqrt(2 * math.pi)))
    noise = lcg_normals(2048)
    counts = np.zeros(2048)
    for ch in range(2048):
        mu = 20.0 + 109721.0 / (sigma * math.sqrt(2 * math.pi)) * math.exp(-0.5 * ((ch - 842.37) / sigma) ** 2)
        counts[ch] = max(0.0, math.floor(mu + math.sqrt(mu) * noise[ch] + 0.5))
    xs = (np.arange(2048, dtype=np.float32) * np.float32(0.01)).astype(np.float32)
    first = int(np.argmax(xs >= np.float32(8.00)))
    last = int(np.argmax(xs >= np.float32(8.85)))
    x = xs[first:last + 1].astype(float)
    y = counts[first:last + 1]
    width = half_height_width(x, y)
    for name, w in (("from the session's start (7 channels)", 0.07),
                    (f"from the half-height width ({width * 100:.4f} channels)", width)):
        p, sd, gof = bounded_fit_n(x, y, [y[0], y[-1], 0.8, w, float(height) * w, 8.4237])
        print(f"broad line, channels {first}-{last}, {name}: GoF {gof:.6g}, ETA {p[2]:.5g}")
        print(f"  INT. {p[4] * 100:.6g} +- {sd[4] * 100:.4g} counts, channel {p[5] * 100:.6g}"
              f" +- {sd[5] * 100:.4g}, FWHM {p[3] * 100:.6g} +- {sd[3] * 100:.4g} channels")


def broad_and_narrow_doublet():
    # tests/unit/peak_fit_session_test.cpp (ABroadAndANarrowLineFittedTogetherAreSavedAsTwoLines):
    # Gaussian lines of FWHM 60 channels at 1000 (1500 counts high) and of FWHM 14 at 1012.7
    # (2500 high) on 60 counts, noise of a count's standard deviation (lcg_normals from channel
    # 0), rounded; fitted with individual widths over channels 900..1110 from the start width
    # 0.2 (20 channels) with the peaks picked at 10.00 (3700 counts) and 10.127 (3870), as at
    # the cursor and as a template's peaks.
    to_sigma = 2 * math.sqrt(2 * math.log(2))
    noise = lcg_normals(2048)
    counts = np.zeros(2048)
    for ch in range(2048):
        mu = (60.0 + 1500.0 * math.exp(-0.5 * ((ch - 1000.0) / (60.0 / to_sigma)) ** 2)
              + 2500.0 * math.exp(-0.5 * ((ch - 1012.7) / (14.0 / to_sigma)) ** 2))
        counts[ch] = max(0.0, math.floor(mu + math.sqrt(mu) * noise[ch] + 0.5))
    xs = (np.arange(2048, dtype=np.float32) * np.float32(0.01)).astype(np.float32)
    x = xs[900:1111].astype(float)
    y = counts[900:1111]
    lay = Layout(2, True, False)
    start = [y[0], y[-1], 0.8]
    for pos, height in ((10.00, 3700.0), (10.127, 3870.0)):
        start += [0.2, height * 0.2, pos]
    p, sd, gof = bounded_fit_general(lay, x, y, start, [True] * lay.n)
    print(f"broad and narrow doublet, channels 900-1110: GoF {gof:.6g}, ETA {p[2]:.5g}")
    for k in range(2):
        b = 3 + 3 * k
        print(f"  peak {k + 1}: channel {p[b + 2] * 100:.7g} +- {sd[b + 2] * 100:.4g}, FWHM "
              f"{p[b] * 100:.6g} +- {sd[b] * 100:.4g}, INT. {p[b + 1] * 100:.7g} +- "
              f"{sd[b + 1] * 100:.4g}")


# ---- the general model: several peaks, common or individual widths, optional asymmetry

DEG = 57.29578
NTERMS = [6, 10, 20, 40, 60, 80, 100, 150, 200, 300, 400, 600, 800, 1000]
RULES = {}
for _n in NTERMS:
    _xs, _ws = np.polynomial.legendre.leggauss(_n)
    RULES[_n] = (_xs[_xs > 0], _ws[_xs > 0])


def folded_pseudo_voigt(eta, g, a, b, x, p):
    # The pseudo-Voigt averaged over the angles axial divergence reaches (Finger, Cox and
    # Jephcoat 1994): half sizes a = S/L, b = D/L over the distance, positions as degrees, the
    # Gauss-Legendre rule chosen from the peak's extent. Both 0: the symmetric profile.
    if a == 0 and b == 0:
        return pseudo_voigt(eta, g, x - p)
    c = math.cos(p / DEG)
    t = min(math.sqrt(1 + (a - b) ** 2) * c, 1.0) if abs(math.sqrt(1 + (a - b) ** 2) * c) <= 1 else 1.0
    inflection = p if a == 0 or b == 0 else DEG * math.acos(t)
    u = 1 + (a + b) ** 2
    t2 = math.sqrt(u) * c
    lowest = DEG * math.acos(t2) if abs(t2) <= 1 else (0.0 if t2 > 0 else 180.0)
    k = max(80 * math.trunc((p - lowest) / g), math.trunc(400 * (p - lowest)))
    n = next((m for m in NTERMS[:13] if k <= m), 1000)
    xi, w = RULES[n]
    delta = lowest + (p - lowest) * xi
    cd = np.cos(delta / DEG)
    cd = np.where(np.abs(cd) < 1e-15, 1e-15, cd)
    r = cd * cd - c * c
    f = np.where(r > 0, abs(c) / np.sqrt(np.where(r > 0, r, 1.0)), 0.0)
    outer = np.abs(delta - lowest) > abs(inflection - lowest)
    weight = np.where(outer, (2 * b if a > b else 2 * a) * f / cd, ((a + b) * f - 1) / cd)
    profile = pseudo_voigt(eta, g, x[:, None] - delta[None, :])
    return (profile * (w * weight)[None, :]).sum(axis=1) / np.sum(w * weight)


class Layout:
    # The parameter vector of the engine: LOW BG, HI BG, ETA, then FWHM and per peak INT., POS.
    # (common width) or per peak FWHM, INT., POS. (individual widths); S/L and D/L last.
    def __init__(self, npeaks, individual, asym):
        self.npeaks, self.individual, self.asym = npeaks, individual, asym
        self.lead = 3 if individual else 4
        self.stride = 3 if individual else 2
        self.n = self.lead + npeaks * self.stride + (2 if asym else 0)

    def model(self, p, x):
        y = p[0] + (p[1] - p[0]) * (x - x[0])
        for k in range(1, self.npeaks + 1):
            pos = self.lead + k * self.stride  # 1-based parameter number of POS.
            g = p[pos - 3] if self.individual else p[3]
            if self.asym:
                y = y + p[pos - 2] * folded_pseudo_voigt(p[2], g, p[self.n - 2], p[self.n - 1], x,
                                                         p[pos - 1])
            else:
                y = y + p[pos - 2] * pseudo_voigt(p[2], g, x - p[pos - 1])
        return y


def bounded_fit_general(lay, x, y, start, refine):
    # As bounded_fit, over the refined parameters of the layout; the others stay at the start.
    sig = np.where(y > 0, np.sqrt(np.maximum(y, 1e-300)), 1.0)
    idx = [i for i in range(lay.n) if refine[i]]
    base = np.array(start, float)
    lower = np.zeros(len(idx))
    upper = np.array([1.3 if i == 2 else np.inf for i in idx])

    def full(q):
        p = base.copy()
        p[idx] = q
        return p

    r = least_squares(lambda q: (y - lay.model(full(q), x)) / sig,
                      np.clip(base[idx], lower + 1e-12, upper - 1e-12), bounds=(lower, upper),
                      method="trf", x_scale="jac", ftol=1e-15, xtol=1e-15, gtol=1e-15,
                      max_nfev=20000)
    gof = np.sum(r.fun ** 2) / (len(x) - len(idx))
    inside = [j for j in range(len(idx)) if lower[j] + 1e-10 < r.x[j] < upper[j] - 1e-10]
    cov = np.linalg.inv(r.jac[:, inside].T @ r.jac[:, inside]) * gof
    sd = np.zeros(lay.n)
    for jj, j in enumerate(inside):
        sd[idx[j]] = math.sqrt(cov[jj, jj])
    return full(r.x), sd, gof


def textbook_counts_at(x, eta, g, area, pos, tail):
    # counts_at of tests/unit/fit_reference_test.cpp: the pseudo-Voigt of unit area from its
    # textbook form, with an exponential tail on the low side.
    dx = x - pos
    lorentz = 2.0 / (math.pi * g) / (1.0 + 4.0 * dx * dx / (g * g))
    gauss = (2.0 * math.sqrt(math.log(2.0) / math.pi) / g
             * math.exp(-4.0 * math.log(2.0) * dx * dx / (g * g)))
    v = area * (eta * lorentz + (1.0 - eta) * gauss)
    if tail > 0.0 and dx < 0.0:
        v += 0.3 * area / g * math.exp(dx / tail) * (1.0 - math.exp(dx / g))
    return v


def engine_case_counts(points, first_x, step, low, high, eta, tail, peaks):
    # The counts of run_engine_case: a fixed ripple of about one standard deviation in place
    # of noise, rounded; the abscissae first + (i - 1) step in single precision.
    xs, ys = [], []
    for i in range(1, points + 1):
        xd = first_x + (i - 1) * step
        v = low + (high - low) * (xd - first_x)
        for w, a, p in peaks:
            v += textbook_counts_at(xd, eta, w, a, p, tail)
        v += math.sqrt(max(v, 1.0)) * (((i * 7) % 5) - 2) * 0.5
        ys.append(float(np.round(max(v, 0.0))))
        xs.append(float(np.float32(first_x) + np.float32(i - 1) * np.float32(step)))
    return np.array(xs), np.array(ys)


def engine_cases():
    three = [(0.06, 300.0, 5.20), (0.06, 200.0, 5.42), (0.07, 150.0, 5.49)]
    cases = [
        ("symmetric", 60, 100.0, 120.0, 0.4, 0.0, three, False, None, True),
        ("widths_fixed", 60, 100.0, 120.0, 0.4, 0.0, three, False, None, False),
        ("individual_widths", 70, 90.0, 70.0, 0.6, 0.0,
         [(0.05, 250.0, 5.15), (0.08, 200.0, 5.27), (0.06, 120.0, 5.45), (0.07, 90.0, 5.55)],
         True, None, True),
        ("asymmetric", 60, 100.0, 110.0, 0.5, 0.03, three, False, (0.004, 0.006, True, False), True),
        ("individual_widths_asymmetric", 60, 100.0, 100.0, 0.5, 0.03,
         [(0.05, 250.0, 5.22), (0.08, 200.0, 5.40)], True, (0.006, 0.0, True, False), True),
    ]
    for name, points, low, high, eta, tail, peaks, individual, asym, widths in cases:
        x, y = engine_case_counts(points, 5.0, 0.01, low, high, eta, tail, peaks)
        lay = Layout(len(peaks), individual, asym is not None)
        refine = [True] * lay.n
        refine[3] = refine[3] if widths or individual else False
        start = [y[0], y[-1], 0.8] + ([] if individual else [0.07])
        for w, a, p in peaks:
            at = min(max(int(round((p - 5.0) / 0.01)) + 1, 1), points)
            start += ([0.07] if individual else []) + [y[at - 1] * 0.07, p + 0.01]
        if asym is not None:
            start += [asym[0], asym[1]]
            refine[lay.n - 2], refine[lay.n - 1] = asym[2], asym[3]
        # The session's start and ten about it (widths, ETA, S/L and positions moved at
        # random); the lowest sum of squares is reported.
        rng = np.random.default_rng(0)
        starts = [start]
        for _ in range(10):
            s = list(start)
            s[2] = rng.uniform(0.0, 1.3)
            widths = [3] if not individual else [3 * k for k in range(1, lay.npeaks + 1)]
            for q in widths:
                if refine[q]:
                    s[q] = start[q] * rng.uniform(0.6, 1.6)
            for k in range(1, lay.npeaks + 1):
                s[lay.lead + k * lay.stride - 1] += rng.uniform(-0.01, 0.01)
            if asym is not None and asym[2]:
                s[lay.n - 2] = rng.uniform(0.0, 0.02)
            starts.append(s)
        results = [bounded_fit_general(lay, x, y, st, refine) for st in starts]
        p, sd, gof = min(results, key=lambda r: r[2])
        print(f"engine case {name}: best of {len(starts)} starts, GoF {gof:.7g}")
        for q in range(lay.n):
            print(f"  {q + 1:2d} {p[q]:.8g}  sigma {sd[q]:.4g}")


if __name__ == "__main__":
    main()
    real = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                              "shared", "fixtures", "real")
    weak_sio2_line(real)
    broad_line_in_a_corner()
    broad_and_narrow_doublet()
    engine_cases()
