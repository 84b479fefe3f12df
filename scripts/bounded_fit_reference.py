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
file, each the best of several starts. Needs numpy and scipy (not needed by the build).

    scripts/bounded_fit_reference.py [folder of the real beamline files]
"""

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


if __name__ == "__main__":
    main()
