#include "fitting/fit_results.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "core/command_classes.h"
#include "core/conversions.h"
#include "core/messages.h"
#include "core/session.h"
#include "crystallography/jcpds.h"
#include "display/peak_files.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kAllPksUnit = 13;       // single-peaks file of the automatic runs
constexpr int kRegionUnitBase = 30;   // fitted-range file of range r: unit 30 + r
constexpr int kReferenceKeys = 20;    // keys that name a reflection of the reference entry
constexpr int kMaxParams = static_cast<int>(kMaxParameters);

std::size_t at(int i) { return static_cast<std::size_t>(i); }

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

float param(const FitWorkspace& fw, int q) { return q >= 1 && q <= kMaxParams ? fw.x[at(q)] : 0.0f; }
float sigma(const FitWorkspace& fw, int q) {
  return q >= 1 && q <= kMaxParams ? fw.xsig[at(q)] : 0.0f;
}

// Parameter numbers of peak k in the layout of the fit.
struct PeakParams {
  int width, intensity, position;
};
PeakParams peak_params(const PeakFitOptions& opt, int k) {
  const int position = opt.nlead + k * opt.peak_stride;
  const bool own_width = opt.peak_stride == 3;
  return {own_width ? position - 2 : 4, position - 1, position};
}

// One row of the results table: the label up to column 9, then value, sigma and DELTA/SIGMA.
std::string table_row(std::string_view label, const FitWorkspace& fw, int q, float factor) {
  if (q < 1 || q > kMaxParams) return padded(label, 9);
  return Rec()
      .A(padded(label, 9))
      .F(fw.x[at(q)] * factor, 13, 5)
      .F(fw.xsig[at(q)] * factor, 13, 5)
      .F(fw.xshift[at(q)] * factor, 13, 5)
      .str();
}

std::string numbered(std::string_view label, int k) { return Rec().A(label).I(k, 2).str(); }

// The five reject flags of peak k as 5I2.
Rec& flags(Rec& r, const AutoFitSetup& af, int k) {
  for (int t = 1; t <= static_cast<int>(kRejectTests); ++t) {
    r.I(k >= 1 && k <= static_cast<int>(kMaxRangePeaks) ? af.reject_flags[at(k)][at(t)] : 0, 2);
  }
  return r;
}

bool is_calibration_request(const Session& s) { return s.co57_tweak_setup.fit_peaks_switch == 1; }

// The range counter as an index of the active template, 0 when it is none.
int template_range(const Session& s) {
  const int r = s.auto_fit_setup.iautocnt;
  return r >= 1 && r <= static_cast<int>(kMaxTemplateRanges) ? r : 0;
}

// A position outside the fitter's reach: 0 or below, or above 100 (channel 10000, or 100
// degrees).
bool position_out_of_range(const FittedPeak& p) { return p.position <= 0.0f || p.position > 100.0f; }

// The chi table's place of file f, reflection r, entry k; false when it has none.
bool chi_slot(const Session& s, int r, int k, int& f) {
  f = s.chi_settings.chi_file_count;
  return f >= 1 && f <= static_cast<int>(kMaxChiFiles) && r >= 1 &&
         r <= static_cast<int>(kMaxChiReflections) && k >= 1 &&
         k <= static_cast<int>(kMaxChiPeaks);
}

// Range r of the current chi file rejected as a whole: every peak's point.
void mark_chi_rejected(Session& s, int r) {
  int f = 0;
  if (chi_slot(s, r, 1, f)) s.chi_table.reject[at(f)][at(r)] = 1;
}

// Peak k of range r of the current chi file rejected on its own: its point alone, the other
// peaks of the range keep theirs.
void mark_chi_peak_rejected(Session& s, int r, int k) {
  int f = 0;
  if (chi_slot(s, r, k, f)) s.chi_table.peak_flag[at(k)][at(r)][at(f)] = 1;
}

}  // namespace

void mark_chi_range_not_fitted(Session& s, int r) {
  int f = 0;
  if (s.chi_settings.chi_mode != 1 || !chi_slot(s, r, 1, f)) return;
  ChiTable& ct = s.chi_table;
  for (std::size_t k = 1; k <= kMaxChiPeaks; ++k) {
    ct.peak_chi[k][at(r)][at(f)] = s.chi_settings.current_chi;
    ct.peak_d[k][at(r)][at(f)] = 0.0f;
    ct.peak_intensity[k][at(r)][at(f)] = 0.0f;
  }
  ct.reject[at(f)][at(r)] = 1;
}

std::string number_words(double value, int decimals) {
  const std::string t = Rec().F(value, 24, decimals).str();
  return t.substr(std::min(t.find_first_not_of(' '), t.size()));
}

// ---------------------------------------------------------------------------------------------

void copy_range(Session& s, FitSessionValues& v, int first, int last) {
  const FitWindow& w = s.fit_window;
  FitWorkspace& fw = s.fit_workspace;
  v.jmaxx = 1;
  v.ymaxx = 0.0f;
  for (int p = first; p <= last; ++p) {
    const int i = p - first + 1;
    fw.yobs[at(i)] = w.window_y[at(p)];
    fw.ysig[at(i)] = w.window_sig[at(p)];
    fw.xobs[at(i)] = w.window_x[at(p)];
    if (fw.yobs[at(i)] > v.ymaxx) {
      v.ymaxx = fw.yobs[at(i)];
      v.jmaxx = i;
    }
  }
  fw.nfit = last - first + 1;
}

std::vector<std::string> results_table(const Session& s, float scale) {
  const FitWorkspace& fw = s.fit_workspace;
  const PeakFitOptions& opt = s.peak_fit_options;
  std::vector<std::string> lines;
  lines.push_back(Rec().X(5).A("LEAST-SQUARES RESULTS: GOF = ").F(fw.gof, 10, 3).str());
  lines.emplace_back(" PARAMETER      VALUE       SIGMA     DELTA/SIGMA");
  lines.emplace_back("");
  lines.push_back(table_row(" LOW BG", fw, 1, 1.0f));
  lines.push_back(table_row(" HI BG", fw, 2, 1.0f));
  lines.push_back(table_row(" ETA", fw, 3, 1.0f));
  const bool own_widths = opt.peak_stride == 3;
  if (!own_widths) lines.push_back(table_row(" FWHM", fw, 4, scale));
  const int peaks = std::min(opt.npeaks, static_cast<int>(kMaxFitPeaks));
  for (int k = 1; k <= peaks; ++k) {
    const PeakParams q = peak_params(opt, k);
    if (own_widths) lines.push_back(table_row(numbered(" FWHM ", k), fw, q.width, scale));
    lines.push_back(table_row(numbered(" INT.", k), fw, q.intensity, scale));
    lines.push_back(table_row(numbered(" POS.", k), fw, q.position, scale));
  }
  return lines;
}

std::vector<std::string> asymmetry_lines(const Session& s) {
  const FitWorkspace& fw = s.fit_workspace;
  const PeakFitSetup& setup = s.peak_fit_setup;
  const int sl = s.peak_fit_options.nparams - 1;  // S/L and D/L close the parameter vector
  const int dl = s.peak_fit_options.nparams;
  const auto line = [&fw](std::string_view label, bool refined, int q, float set_up) {
    Rec r;
    r.A(padded(label, 9));
    if (refined && q >= 1 && q <= kMaxParams) {
      r.F(fw.x[at(q)], 13, 5).F(fw.xsig[at(q)], 13, 5).F(fw.xshift[at(q)], 13, 5);
    } else {
      r.F(set_up, 13, 5);
    }
    return r.str();
  };
  return {line(" S/L", fw.refine_sl == 1, sl, setup.s_over_l),
          line(" D/L", fw.refine_dl == 1, dl, setup.d_over_l)};
}

FittedPeak fitted_peak(const Session& s, int k, float scale) {
  const FitWorkspace& fw = s.fit_workspace;
  const PeakParams q = peak_params(s.peak_fit_options, k);
  FittedPeak p;
  p.position = param(fw, q.position);
  p.intensity = param(fw, q.intensity);
  p.sigma_intensity = sigma(fw, q.intensity);
  p.chan = p.position * scale;
  p.sigma_chan = sigma(fw, q.position) * scale;
  p.counts = p.intensity * scale;
  p.fwhm = param(fw, q.width) * scale;
  p.sigma_fwhm = sigma(fw, q.width) * scale;
  return p;
}

namespace {

// The values of a fitted peak as its peak record carries them (code, indices and detector
// apart).
PeakRecord record_values(const Session& s, const FittedPeak& p, const PeakPlace& place) {
  PeakRecord rec;
  rec.d = place.d;
  rec.intensity = p.counts;
  rec.channel = p.chan;
  rec.sigma_channel = p.sigma_chan;
  rec.fwhm = p.fwhm;
  rec.sigma_fwhm = p.sigma_fwhm;
  rec.energy = s.chi_settings.chi_mode == 1 ? s.chi_settings.current_chi : place.energy;
  rec.gof = s.fit_workspace.gof;
  return rec;
}

// Every value of the record is a finite number (any finite value is written so that it reads
// back; a value that is not one would be read back as another).
bool finite_values(const PeakRecord& rec) {
  const float values[] = {rec.d,          rec.intensity, rec.sigma_intensity,
                          rec.channel,    rec.sigma_channel, rec.fwhm,
                          rec.sigma_fwhm, rec.energy,    rec.gof};
  return std::all_of(std::begin(values), std::end(values), [](float x) { return std::isfinite(x); });
}

bool refined_last(const FitWorkspace& fw, int q) {
  const std::string& flags = fw.refine_flags[2];
  return q >= 1 && q <= static_cast<int>(flags.size()) && flags[at(q - 1)] == '1';
}

}  // namespace

std::string PeakDoubts::what() const {
  if (outside) return "its position lies outside the fit range";
  if (width) return "its width does not fit the range";
  switch (unmeasured) {
    case Unmeasured::zero_intensity:
      return "no measured peak (its intensity is 0)";
    case Unmeasured::below_sigma:
      return "no measured peak (its intensity is below its standard deviation)";
    case Unmeasured::narrow:
      return "no measured peak (its width is narrower than the spacing of the points)";
    case Unmeasured::no:
      break;
  }
  if (undetermined && !vague) return "the fit did not determine it (a standard deviation of 0)";
  if (field) return "a value is not a finite number";
  if (undetermined) {
    return "the fit did not determine it (a standard deviation larger than the range or the "
           "width allows)";
  }
  return "";
}

PeakDoubts doubts_about(const Session& s, int k, float scale) {
  const FitWorkspace& fw = s.fit_workspace;
  PeakDoubts d;
  const FittedPeak p = fitted_peak(s, k, 1.0f);
  if (!(p.intensity > 0.0f)) {
    d.unmeasured = PeakDoubts::Unmeasured::zero_intensity;
  } else if (!(p.intensity >= p.sigma_intensity)) {
    d.unmeasured = PeakDoubts::Unmeasured::below_sigma;
  }
  if (fw.nfit < 1 || fw.nfit > static_cast<int>(kMaxFitPoints)) return d;
  const float first = fw.xobs[1];
  const float last = fw.xobs[at(fw.nfit)];
  const float width = p.fwhm;
  d.outside = !(p.position >= std::min(first, last) && p.position <= std::max(first, last));
  d.width = !(width > 0.0f && width <= std::abs(last - first));
  const PeakParams q = peak_params(s.peak_fit_options, k);
  for (const int param_no : {q.position, q.intensity, q.width}) {
    if (!refined_last(fw, param_no)) continue;
    const float sd = sigma(fw, param_no);
    if (!(sd > 0.0f) || !std::isfinite(sd)) d.undetermined = true;
  }
  // A position that may lie anywhere in half the range, or a width as uncertain as it is
  // wide, is as undetermined as one without a standard deviation.
  const bool vague_position =
      refined_last(fw, q.position) && sigma(fw, q.position) > 0.5f * std::abs(last - first);
  const bool vague_width = !d.width && refined_last(fw, q.width) && sigma(fw, q.width) > width;
  if (!d.undetermined && (vague_position || vague_width)) {
    d.undetermined = true;
    d.vague = true;
  }
  // The spacing of the points, in the fitter's x unit; a part in 1000 is left to the single
  // precision of the abscissae, so that a width of one step is not taken for a narrower one.
  const float spacing = fw.nfit > 1 ? std::abs(last - first) / static_cast<float>(fw.nfit - 1) : 0.0f;
  if (!d.not_measured() && !(width >= 0.999f * spacing)) {
    d.unmeasured = PeakDoubts::Unmeasured::narrow;
  }
  const FittedPeak shown = fitted_peak(s, k, scale);
  d.field = !finite_values(record_values(s, shown, place_of_channel(s, shown.chan)));
  return d;
}

PeakPlace place_of_channel(const Session& s, float chan) {
  const DetectorCalibration& cal = s.detector_calibration;
  PeakPlace place;
  if (cal.two_theta_code > 100.0f) {
    place.d = cal.wave1 / (2.0f * std::sin(chan * 0.008726646f));
  } else {
    const Coefficients& c = cal.eparam;
    const double ch = chan;
    place.energy = static_cast<float>(c[0] + c[1] * ch + c[2] * ch * ch + c[3] * ch * ch * ch);
    // No two-theta, no d-spacing (as a hand-picked peak has none).
    if (cal.two_theta_code == 0.0f) return place;
    place.d = 6.19927f / (place.energy * std::sin(cal.two_theta_code * 0.008726646f));
  }
  if (!is_d_spacing(place.d)) {
    place.d = 0.0f;
    place.no_d = true;
  }
  return place;
}

int reference_key_code(const JcpdsEntryStore& j, char key) {
  if (key == '\0') return 0;
  const std::size_t pos = j.jcpds_line_keys.find(key);
  return pos != std::string::npos && pos < static_cast<std::size_t>(kReferenceKeys)
             ? static_cast<int>(pos) + 1
             : 0;
}

std::string sequence_number(const Session& s) {
  const std::string& name = s.current_pattern.data_file_name;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < from) dot = name.size();
  if (s.data_file_state.file_type == 1) {
    const std::string after = dot < name.size() ? name.substr(dot + 1, 3) : std::string();
    return padded(after, 3) + " ";
  }
  const std::size_t begin = dot >= from + 4 ? dot - 4 : from;
  const std::string before = name.substr(begin, dot - begin);
  return std::string(4 - before.size(), ' ') + before;
}

// ---------------------------------------------------------------------------------------------

void write_auto_diagnostics(Session& s, const FitSessionValues& v) {
  if (!level_below(s, 3)) return;
  const AutoFitSetup& af = s.auto_fit_setup;
  const int r = template_range(s);
  write_text(s, free_line("auto count ", af.iautocnt));
  write_text(s, Rec()
                    .X(1)
                    .A("ymaxx,jmaxx,xd(jmaxx),pos(1),jdetect")
                    .F(v.ymaxx, 10, 4)
                    .I(v.jmaxx, 5)
                    .X(1)
                    .F(s.fit_workspace.xobs[at(v.jmaxx)], 10, 4)
                    .F(s.peak_fit_options.pick_pos[1], 10, 4)
                    .I(s.data_file_state.jdetect, 3));
  write_text(s, Rec()
                    .X(1)
                    .A("X-low, X-high, peak")
                    .F(r > 0 ? af.range_low[at(r)] : 0.0f, 10, 4)
                    .F(r > 0 ? af.range_high[at(r)] : 0.0f, 10, 4)
                    .F(r > 0 ? af.autopos[at(r)][1] : 0.0f, 10, 4));
}

StepOutcome control_range_shift(Session& s, FitSessionValues& v, int window_first,
                                int window_last) {
  AutoFitSetup& af = s.auto_fit_setup;
  PeakFitOptions& opt = s.peak_fit_options;
  const int r = template_range(s);
  if (r == 0) return StepOutcome::go_on;
  const int n = std::clamp(af.range_npeaks[at(r)], 0, static_cast<int>(kMaxRangePeaks));
  float shift = v.range1_shift;
  if (r == 1 && n == 1) {
    shift = s.fit_workspace.xobs[at(v.jmaxx)] - opt.pick_pos[1];
    if (level_below(s, 3)) write_text(s, free_line("Peak shift is: ", shift));
    const float limit = (af.range_high[1] - af.range_low[1]) * af.max_shift;
    if (std::abs(shift) > limit) {
      // Every range of the file would be taken at the wrong place: the file fails (nothing of
      // it is saved; the working peak file keeps what it held before the fit).
      af.auto_fit_failed = 1;
      write_text_logged(s, free_line("Shift of peak 1 exceeds max allowed:", shift, limit));
      return StepOutcome::end_session;
    }
    if (level_below(s, 3)) write_text(s, free_line("====>  Xshift = ", shift));
    // The largest count places range 1 itself; the later ranges follow it only when the fit
    // there finds a measured peak (write_range_results).
    v.range1_pending = shift;
    v.range1_shift = 0.0f;
    opt.pick_pos[1] = s.fit_workspace.xobs[at(v.jmaxx)];
    opt.pick_height[1] = s.fit_workspace.yobs[at(v.jmaxx)];
  } else {
    for (int k = 1; k <= n; ++k) opt.pick_pos[at(k)] += shift;
  }

  // The range again, moved by the shift, within the part of the window offered to the picker.
  const float lo = af.range_low[at(r)] + shift;
  const float hi = af.range_high[at(r)] + shift;
  const FitWindow& w = s.fit_window;
  const int first = std::max(window_first, 1);
  const int last = std::min(window_last, w.window_count);
  int ipnt1 = 0, ipnt2 = 0;
  for (int p = first; p <= last; ++p) {
    if (ipnt1 == 0 && w.window_x[at(p)] >= lo) ipnt1 = p;
    if (ipnt2 == 0 && w.window_x[at(p)] >= hi) ipnt2 = p;
  }
  // A range that no point reaches, or whose upper end no point reaches, has no points to fit:
  // it is passed over, as the picker passes over such a range.
  v.picks.left_edge = lo;
  v.picks.right_edge = hi;
  check_preset_range(s, last, ipnt1, ipnt2, v.picks);
  if (v.picks.cut == PickerContext::Cut::skip) {
    if (level_below(s, 3)) write_text(s, free_line("x1,ipnt1,x2,ipnt2", lo, ipnt1, hi, ipnt2));
    af.range_rejected[at(r)] = 1;
    mark_chi_range_not_fitted(s, r);
    return StepOutcome::skip_range;
  }
  v.ipnt1 = ipnt1;
  v.ipnt2 = ipnt2;
  copy_range(s, v, ipnt1, ipnt2);
  return StepOutcome::go_on;
}

namespace {

// The reflection a peak's key names: the record's code and indices.
void name_reflection(const Session& s, char key, PeakRecord& rec, int& key_code) {
  const JcpdsEntryStore& j = s.jcpds_entry_store;
  key_code = reference_key_code(j, key);
  rec.code = key_code;
  if (is_calibration_request(s)) {
    rec.code = -1;
  } else if (j.jcpds_hkl_enabled == 1 && key_code != 0 && j.active_entry >= 1 &&
             j.active_entry <= static_cast<int>(kMaxJcpdsEntries)) {
    const JcpdsReflection& refl = j.entry_lines[at(j.active_entry)][at(key_code)];
    rec.h = refl.h;
    rec.k = refl.k;
    rec.l = refl.l;
    if (refl.h == 0 && refl.k == 0 && refl.l == 0) {
      rec.code = 0;
    } else {
      rec.pattern = active_pattern_name(j);
    }
  } else {
    rec.code = 0;
  }
}

// Where a peak of the range is expected and how high: the template's peak on the first
// detector of an automatic run, the position predicted (with the height picked) on a detector
// a multi-detector fit carried the range to, the pick at the cursor otherwise. Only the
// template and the prediction are positions to test against.
struct Expected {
  enum class From { pick, template_peak, prediction } from = From::pick;
  float position = 0.0f;  // fitter x units
  float height = 0.0f;    // counts
};

Expected expected_peak(const Session& s, const FitSessionValues& v, int r, int k) {
  const AutoFitSetup& af = s.auto_fit_setup;
  const PeakFitOptions& opt = s.peak_fit_options;
  const bool picked = k >= 1 && k <= static_cast<int>(kMaxPicks);
  Expected e;
  if (!v.on_first_detector() && in_detector_loop(s)) {
    e.from = Expected::From::prediction;
  } else if (af.auto_mode == 1 && r > 0 && k <= static_cast<int>(kMaxRangePeaks)) {
    e.from = Expected::From::template_peak;
    e.position = af.autopos[at(r)][at(k)];
    e.height = af.peak_height[at(r)][at(k)];
    return e;
  }
  if (picked) {
    e.position = opt.pick_pos[at(k)];
    e.height = opt.pick_height[at(k)];
  }
  return e;
}

// The width of the fit range, fitter x units.
float range_width(const FitWorkspace& fw) {
  if (fw.nfit < 1 || fw.nfit > static_cast<int>(kMaxFitPoints)) return 0.0f;
  return std::abs(fw.xobs[at(fw.nfit)] - fw.xobs[1]);
}

// Why peak k failed the acceptance tests, in words: the first test it failed.
std::string failed_test_words(const Session& s, const FitSessionValues& v, const PeakVerdict& pv,
                              const Expected& e) {
  // A limit the user typed, with the decimals that show it (a factor of 0.0001 is not "0.00").
  const auto limit_words = [](double limit, int decimals) {
    if (limit > 0.0 && limit < std::pow(10.0, -decimals)) {
      decimals = std::max(decimals, static_cast<int>(std::ceil(-std::log10(limit) - 1e-6)) + 1);
    }
    return number_words(limit, std::min(decimals, 9));
  };
  const AutoFitSetup& af = s.auto_fit_setup;
  const FittedPeak& p = pv.values;
  const auto& f = pv.flags;
  const float scale = v.scale;
  const std::string unit = scale == 100.0f ? " channels" : "";
  if (pv.doubts.any()) return pv.doubts.what();
  if (v.unconverged) return "its fit had not converged after" + Rec().I(v.pass, 3).str() + " passes";
  if (f[3] == 1) return "a value is not a finite number";
  if (position_out_of_range(p)) return "its position lies beyond the fitter's reach";
  if (f[1] == 1) {
    const float off = std::abs(p.position - e.position);
    if (e.from == Expected::From::prediction && off > range_width(s.fit_workspace) * af.max_shift) {
      return "its position lies " + number_words(off * scale, 2) + unit +
             " from the one predicted, more than the max shift of " +
             number_words(range_width(s.fit_workspace) * af.max_shift * scale, 2) + unit;
    }
    return "its position differs from the one expected by " + number_words(off / e.position, 3) +
           " of it, more than the position reject of " +
           limit_words(s.chi_settings.d_reject_percent, 3);
  }
  if (f[2] == 1) {
    return "its GoF of " + number_words(s.fit_workspace.gof, 2) + " is above the limit of " +
           limit_words(af.gof_reject, 2);
  }
  if (f[4] == 1) {
    return "its intensity is " + number_words(pv.ratio, 2) +
           " times off the height expected, more than the mismatch factor of " +
           limit_words(af.intensity_mismatch, 2);
  }
  return "the standard deviation of its intensity is more than " +
         limit_words(af.sigma_i_reject, 2) + " times the intensity";
}

// The acceptance tests of peak k (judge_range). A peak the fit did not make fails whatever the
// thresholds: its position outside the range (test 1), a standard deviation of 0 or an
// unconverged fit (test 3), a width the range cannot show, a value that is not a number or no
// measured peak (test 5).
void acceptance_tests(const Session& s, const FitSessionValues& v, int r, int k, PeakVerdict& pv) {
  const AutoFitSetup& af = s.auto_fit_setup;
  const FitWorkspace& fw = s.fit_workspace;
  const FittedPeak& p = pv.values;
  const Expected e = expected_peak(s, v, r, k);
  auto& f = pv.flags;
  f.fill(0);
  pv.template_pos = e.position;
  if (pv.doubts.outside) f[1] = 1;
  if (pv.doubts.undetermined || v.unconverged) f[3] = 1;
  if (e.from != Expected::From::pick) {
    const float dpos = std::abs(p.position - e.position) / e.position;
    if (af.auto_mode == 1 && dpos > s.chi_settings.d_reject_percent) f[1] = 1;
    // A range carried to another detector is centred on the position predicted: the peak
    // found there may lie as far from it as range 1 of an automatic run may shift.
    if (e.from == Expected::From::prediction &&
        std::abs(p.position - e.position) > range_width(fw) * af.max_shift) {
      f[1] = 1;
    }
  }
  if (fw.gof > af.gof_reject) f[2] = 1;
  // A goodness of fit or a position that is 0, infinite or not a number.
  if (!(fw.gof / fw.gof == 1.0f) || !(p.position / p.position == 1.0f)) f[3] = 1;
  pv.ratio = p.intensity * v.scale / e.height;
  if (pv.ratio < 1.0f) pv.ratio = 1.0f / pv.ratio;
  if (af.intensity_mismatch != 0.0f && pv.ratio > af.intensity_mismatch) f[4] = 1;
  f[5] = af.sigma_i_reject != 0.0f && p.sigma_intensity > af.sigma_i_reject * p.intensity ? 1 : 0;
  if (position_out_of_range(p)) f[5] = 1;
  if (pv.doubts.width || pv.doubts.field || pv.doubts.not_measured()) f[5] = 1;
  pv.failed_tests = std::any_of(f.begin() + 1, f.end(), [](int flag) { return flag == 1; });
  if (pv.failed_tests) pv.why = failed_test_words(s, v, pv, e);
}

// The chi table's rows of peak k of reflection r for the current file: the file's angle, and
// the d-spacing and intensity its record carries (0 for a peak not written).
void set_chi_row(Session& s, int r, int k, float d, float intensity) {
  int f = 0;
  if (!chi_slot(s, r, k, f)) return;
  ChiTable& ct = s.chi_table;
  ct.peak_chi[at(k)][at(r)][at(f)] = s.chi_settings.current_chi;
  ct.peak_d[at(k)][at(r)][at(f)] = d;
  ct.peak_intensity[at(k)][at(r)][at(f)] = intensity;
}

// The record of a written peak as the working peak file takes it. A peak that failed the
// acceptance tests and is written with its flags is marked rejected; a peak of a fit that no
// test judges (an interactive fit) and that ended outside its fit range is said, and written
// with code 0 and marked outside. Neither takes the place of another record in a save.
PeakRecord record_to_write(Session& s, const RangeVerdicts& rv, int k, const PeakVerdict& pv,
                           float scale) {
  PeakRecord rec = pv.record;
  if (pv.fate == PeakFate::rejected) {
    rec.mark = PeakRecord::Mark::rejected;
  } else if (!rv.tested && pv.doubts.outside) {
    rec.code = 0;
    rec.mark = PeakRecord::Mark::outside;
    const FitWorkspace& fw = s.fit_workspace;
    const float first = fw.xobs[1] * scale;
    const float last = fw.xobs[at(std::clamp(fw.nfit, 1, static_cast<int>(kMaxFitPoints)))] * scale;
    write_text_logged(s, Rec().X(1).A("Peak").I(k, 3).str() + " ended outside its fit range (at " +
                             number_words(pv.values.chan, 3) + ", the range " +
                             number_words(std::min(first, last), 3) + " to " +
                             number_words(std::max(first, last), 3) +
                             "): it is written with code 0, beside the records of its line, "
                             "never in their place.");
  }
  return rec;
}

// The chi table entries of a written peak.
void write_chi_entries(Session& s, int r, int k, const PeakVerdict& pv) {
  int f = 0;
  if (!chi_slot(s, r, 1, f)) {
    if (level_below(s, 3)) {
      write_text(s, free_line("Chi table has no place for file, reflection:",
                              s.chi_settings.chi_file_count, s.auto_fit_setup.iautocnt));
    }
    return;
  }
  ChiTable& ct = s.chi_table;
  const float d = pv.place.d;
  if (pv.fate == PeakFate::rejected) {
    ct.chi[at(f)][at(r)] = -s.chi_settings.current_chi;
    ct.d_spacing[at(f)][at(r)] = -d;
    mark_chi_peak_rejected(s, r, k);
  } else if (pv.key_code != 0) {
    ct.reject[0][at(r)] = s.peak_fit_options.npeaks;
    ct.hkl[at(r)][1] = pv.record.h;
    ct.hkl[at(r)][2] = pv.record.k;
    ct.hkl[at(r)][3] = pv.record.l;
  } else {
    ct.chi[at(f)][at(r)] = s.chi_settings.current_chi;
    ct.d_spacing[at(f)][at(r)] = d;
    ct.intensity[at(f)][at(r)] = pv.values.counts;
  }
  // Every row keeps its own angle, a rejected one too (its flag leaves it out of the line).
  set_chi_row(s, r, k, d, pv.values.counts);
}

// The fitted-range and single-peaks lines of a written peak of an automatic run.
void write_run_files(Session& s, int r, int k, const PeakVerdict& pv) {
  const AutoFitSetup& af = s.auto_fit_setup;
  const PeakRecord& rec = pv.record;
  const bool rejected = pv.fate == PeakFate::rejected;
  // A rejected peak has its flag lines only with "Include rej info in .pks".
  if (rejected && af.include_rej_info != 1) return;
  const std::string name_line = padded(s.data_file_state.name_line, DataFileState::kNameLineLength);
  const auto flag_values = [&pv](Rec& line) -> Rec& {
    for (int t = 1; t <= static_cast<int>(kRejectTests); ++t) line.I(pv.flags[at(t)], 2);
    return line;
  };
  if (af.create_region_files == 1 && r > 0) {
    Rec line;
    line.X(1);
    if (rejected) {
      const int l = s.plot_settings.keep_energy == 1 ? 999 : rec.l;
      line.I(rec.h, 3).A(",").I(rec.k, 3).A(",").I(l, 3).A(",").X(88).A("Rejection Flags: ");
      flag_values(line).X(5).A(name_line);
    } else {
      // A value wider than its field keeps the decimals the field holds (a chi angle of -130
      // among them): a record's layout never refuses a fitted peak.
      const auto value = [&line](double x, int w, int d) -> Rec& {
        put_fixed(line, x, w, d, false);
        return line.A(",");
      };
      line.I(rec.h, 3).A(",").I(rec.k, 3).A(",").I(rec.l, 3).A(",");
      value(rec.d, 9, 5);
      value(rec.intensity, 9, 0);
      value(rec.channel, 8, 3);
      value(rec.sigma_channel, 8, 4);
      value(rec.fwhm, 7, 3);
      value(rec.sigma_fwhm, 8, 3);
      value(rec.energy, 7, 3).X(1).A(sequence_number(s)).A(",");
      value(s.detector_calibration.temperature, 10, 2);
      value(s.detector_calibration.oil_pressure, 10, 2);
      value(s.detector_calibration.heater_power, 10, 2);
      value(rec.gof, 10, 2).I(rec.detector, 3).X(2).A(name_line);
    }
    s.units.write(kRegionUnitBase + r, line);
  }
  if (af.create_all_pks == 1) {
    if (rejected) {
      Rec line;
      line.X(1).I(rec.code, 2).A(",").I(rec.h, 3).A(",").I(rec.k, 3).A(",").I(rec.l, 3)
          .A(",").X(62).A("Rejection Flags: ");
      flag_values(line).X(5).A(name_line);
      s.units.write(kAllPksUnit, line);
    } else {
      s.units.write(kAllPksUnit, format_peak_record(rec, PeakRecordForm::fitted) + "  " + name_line);
    }
  }
}

// The peaks of a range whose fit is refused, with the reason, in the working peak file: the
// save keeps the earlier records of each one's line on its detector with use flag 0, marked
// superseded (the latest judgement of that line stands). A peak whose fit ended away from its
// line (outside its fit range, farther from where it was expected than the position tests
// allow, or at no number) names its line by where its fit started, with no width: where it
// ended lies another line (a shoulder's fit run onto the strong line beside it), whose record
// it must not supersede.
void note_refused_peaks(Session& s, const FitSessionValues& v, const RangeVerdicts& rv) {
  for (std::size_t i = 0; i < rv.peaks.size(); ++i) {
    const PeakVerdict& pv = rv.peaks[i];
    if (pv.fate != PeakFate::refused) continue;
    PeakRecord rec = pv.record;
    if (pv.doubts.outside || pv.doubts.field || pv.flags[1] == 1) {
      const int k = static_cast<int>(i) + 1;
      if (k > static_cast<int>(kMaxPicks)) continue;
      const float start = s.peak_fit_options.pick_pos[at(k)] * v.scale;
      if (!std::isfinite(start)) continue;
      const PeakPlace place = place_of_channel(s, start);
      rec.d = place.d;
      rec.channel = start;
      rec.energy = s.chi_settings.chi_mode == 1 ? s.chi_settings.current_chi : place.energy;
      rec.intensity = rec.sigma_intensity = rec.sigma_channel = 0.0f;
      rec.fwhm = rec.sigma_fwhm = rec.gof = 0.0f;
    }
    write_refused_peak(s, rec, pv.why);
  }
}

// Range 1 of an automatic run moves the later ranges ("Use Range 1 to control shift").
bool range1_controls(const Session& s, const FitSessionValues& v) {
  const AutoFitSetup& af = s.auto_fit_setup;
  return af.auto_mode == 1 && af.range1_controls_shift == 1 && template_range(s) == 1 &&
         af.range_npeaks[1] == 1 && (s.peak_fit_setup.multi_det != 1 || v.on_first_detector());
}

// peak_d of peak k from its pick: the d-spacing (or the energy, for a peak picked as one) of
// its start position.
void place_from_pick(const Session& s, FitSessionValues& v, int k) {
  const bool energy = s.plot_settings.keep_energy == 1 || s.plot_settings.energy_line == 1;
  const PeakPlace place = place_of_channel(s, s.peak_fit_options.pick_pos[at(k)] * v.scale);
  v.peak_d[at(k)] = energy ? place.energy : place.d;
}

}  // namespace

int RangeVerdicts::count(PeakFate fate) const {
  return static_cast<int>(
      std::count_if(peaks.begin(), peaks.end(), [fate](const PeakVerdict& p) { return p.fate == fate; }));
}

bool RangeVerdicts::any_failed_tests() const {
  return std::any_of(peaks.begin(), peaks.end(), [](const PeakVerdict& p) { return p.failed_tests; });
}

bool in_detector_loop(const Session& s) {
  return s.peak_fit_setup.multi_det == 1 && s.current_pattern.detector_data == 1 &&
         !is_calibration_request(s);
}

RangeVerdicts judge_range(const Session& s, const FitSessionValues& v) {
  const AutoFitSetup& af = s.auto_fit_setup;
  const bool request = is_calibration_request(s);
  const bool chi_mode = s.chi_settings.chi_mode == 1;
  const int r = template_range(s);
  const int peaks = std::clamp(s.peak_fit_options.npeaks, 0, static_cast<int>(kMaxFitPeaks));
  RangeVerdicts rv;
  rv.loop = in_detector_loop(s);
  rv.tested = (af.auto_mode == 1 && r > 0) || rv.loop;
  for (int k = 1; k <= peaks; ++k) {
    PeakVerdict pv;
    pv.values = fitted_peak(s, k, v.scale);
    pv.place = place_of_channel(s, pv.values.chan);
    pv.record = record_values(s, pv.values, pv.place);
    name_reflection(s, v.picks.keys[at(k)], pv.record, pv.key_code);
    pv.record.detector = s.data_file_state.jdetect;
    pv.doubts = doubts_about(s, k, v.scale);
    // A template range holds at most ten peaks; every peak of a detector's fit is judged.
    if (rv.tested && (rv.loop || k <= static_cast<int>(kMaxRangePeaks))) {
      acceptance_tests(s, v, r, k, pv);
    }

    if (request) {
      // A calibration line is taken only from a usable peak fitted to its minimum.
      const bool unsettled = v.line_unsettled || v.unconverged;
      if (pv.doubts.any() || unsettled) {
        pv.fate = PeakFate::refused;
        pv.why = pv.doubts.any() ? pv.doubts.what()
                                 : "its fit had not converged after" + Rec().I(v.pass, 3).str() +
                                       " passes";
      }
    } else if (pv.failed_tests) {
      // An automatic run writes a failed peak with its flags where the user asked for them.
      const bool kept = af.auto_mode == 1 && (af.include_rej_info == 1 || chi_mode);
      pv.fate = kept ? PeakFate::rejected : PeakFate::refused;
      if (kept) pv.record.code = 0;
    } else if (pv.doubts.field || pv.doubts.not_measured()) {
      pv.fate = PeakFate::refused;
      pv.why = pv.doubts.what();
    }
    rv.peaks.push_back(std::move(pv));
  }
  return rv;
}

StepOutcome announce_verdicts(Session& s, FitSessionValues& v, const RangeVerdicts& rv) {
  AutoFitSetup& af = s.auto_fit_setup;
  const FitWorkspace& fw = s.fit_workspace;
  const int r = template_range(s);
  const int jdetect = s.data_file_state.jdetect;
  const bool request = is_calibration_request(s);

  af.peak_failed = 0;
  if (rv.tested && af.auto_mode == 1) {
    for (std::size_t i = 0; i < rv.peaks.size(); ++i) {
      const PeakVerdict& pv = rv.peaks[i];
      const int k = static_cast<int>(i) + 1;
      if (k > static_cast<int>(kMaxRangePeaks)) break;
      for (int t = 1; t <= static_cast<int>(kRejectTests); ++t) {
        af.reject_flags[at(k)][at(t)] = pv.flags[at(t)];
      }
      if (position_out_of_range(pv.values)) {
        write_text(s, free_line(" peak pos out of range ", pv.values.position));
      }
      if (!pv.failed_tests) continue;
      af.peak_failed = 1;
      if (level_below(s, 4)) {
        Rec line;
        line.X(1)
            .A("*Detector, Reject Pk#: delta pos,FoM,NaN,or Int ")
            .I(jdetect, 2)
            .X(1)
            .I(k, 2)
            .X(2)
            .F(pv.values.position, 9, 5)
            .F(pv.template_pos, 9, 5)
            .F(fw.gof, 8, 2)
            .F(fw.gof / fw.gof, 8, 2)
            .F(pv.ratio, 5, 1)
            .X(1)
            .A(padded(s.data_file_state.name_line, 30))
            .X(1);
        write_text(s, flags(line, af, k));
      }
    }
    if (af.peak_failed == 1 && af.include_rej_info == 0 && s.chi_settings.chi_mode == 1) {
      // The lines are written, each peak that failed marked rejected in the chi table (its
      // neighbours in the range keep their points); the later ranges of the file are fitted.
      if (level_below(s, 3)) write_text(s, free_line("Chi mode reject on GoF"));
      for (std::size_t i = 0; i < rv.peaks.size(); ++i) {
        if (rv.peaks[i].failed_tests) mark_chi_peak_rejected(s, r, static_cast<int>(i) + 1);
      }
      if (level_below(s, 3)) {
        write_text(s, free_line("x(6),autopos(iautocnt,1)", fw.x[6], af.autopos[at(r)][1]));
      }
      if (s.chi_settings.pause_if_rejected == 1) {
        // The run time's pause: the text, then Enter in the text window.
        say(s, "Reject on GoF");
        const WaitingFor waiting(s, std::string(kEndsByEnter));
        std::string answer;
        s.units.read(s.io_units.in_unit, answer);
      }
    }
    // A range with no peak written as a measured one is marked; its template place stays.
    // The template's range is the first detector's.
    if (rv.count(PeakFate::good) == 0 && !rv.peaks.empty() && v.on_first_detector()) {
      af.range_rejected[at(r)] = 1;
    }
  }

  // A non-peak never moves the later ranges, nor places range 1 on the other detectors: they
  // start from its template peak, where the largest count had moved it.
  if (range1_controls(s, v)) {
    v.range1_shift = rv.good(1) ? v.range1_pending : 0.0f;
    if (!rv.good(1) && v.range1_pending != 0.0f) {
      write_text_logged(s, free_line("Range 1 gave no measured peak: the later ranges are not shifted."));
    }
    if (!rv.good(1)) {
      s.peak_fit_options.pick_pos[1] = af.autopos[1][1];
      s.peak_fit_options.pick_height[1] = af.peak_height[1][1];
      place_from_pick(s, v, 1);
    }
  }

  if (!request) note_refused_peaks(s, v, rv);
  // A range of which nothing is written is named, as the acceptance tests name a range; its
  // reject lines have said why. In a multi-detector fit each detector's peaks are named.
  if (rv.tested && rv.nothing_written() && !rv.loop) {
    say_range_not_written(s, v.picks, "failed the acceptance tests: not written.");
    return StepOutcome::skip_range;
  }
  for (std::size_t i = 0; i < rv.peaks.size(); ++i) {
    const PeakVerdict& pv = rv.peaks[i];
    if (pv.fate != PeakFate::refused) continue;
    Rec line;
    line.X(1);
    if (rv.loop) line.A("Detector").I(jdetect, 3).A(", peak").I(static_cast<int>(i) + 1, 3);
    else line.A("Peak").I(static_cast<int>(i) + 1, 3);
    write_text_logged(s, line.A(" not written").A(request ? ", its channel not taken: " : ": ")
                             .A(pv.why).A("."));
  }
  return rv.tested && rv.nothing_written() ? StepOutcome::skip_range : StepOutcome::go_on;
}

void show_range_results(Session& s, const RangeVerdicts& rv) {
  for (const PeakVerdict& pv : rv.peaks) {
    if (pv.fate == PeakFate::refused) continue;
    if (pv.place.no_d) {
      const float code = s.detector_calibration.two_theta_code;
      say_no_d_spacing(s, pv.values.chan, pv.place.energy, code, code > 100.0f);
    }
    // The record without its detector.
    const std::string full = format_peak_record(pv.record, PeakRecordForm::fitted);
    const std::string shown = full.substr(0, full.size() - 4);
    if (level_below(s, 4)) write_text(s, shown);
    if (s.info_level.level == 1) write_log(s, shown);
  }
}

void write_range_results(Session& s, FitSessionValues& v, const RangeVerdicts& rv) {
  const AutoFitSetup& af = s.auto_fit_setup;
  Co57TweakSetup& req = s.co57_tweak_setup;
  const bool request = is_calibration_request(s);
  const bool chi_mode = s.chi_settings.chi_mode == 1;
  const bool energy = s.plot_settings.keep_energy == 1 || s.plot_settings.energy_line == 1;
  const int r = template_range(s);
  const int jdetect = s.data_file_state.jdetect;

  start_fit_records(s);
  for (std::size_t i = 0; i < rv.peaks.size(); ++i) {
    const PeakVerdict& pv = rv.peaks[i];
    const int k = static_cast<int>(i) + 1;
    if (pv.fate == PeakFate::refused) {
      // Its row of the chi table keeps the file's angle, with no d-spacing, rejected.
      if (chi_mode && r > 0) {
        set_chi_row(s, r, k, 0.0f, 0.0f);
        mark_chi_peak_rejected(s, r, k);
      }
      continue;
    }

    // The working peak file.
    if (!request || req.omit_from_pk == 0) {
      const PeakRecord rec = record_to_write(s, rv, k, pv, v.scale);
      if (write_peak_record(s, rec, PeakRecordForm::fitted) == iostat::not_open) {
        say(s, "Peak not recorded: no working peak file is open.");
      }
      if (k == 1 && pv.fate == PeakFate::good && !v.loop_line) v.loop_line = rec;
      v.last_h = pv.record.h;
      v.last_k = pv.record.k;
      v.last_l = pv.record.l;
    }
    if (request && k == 1) {
      EnergyCalibrationSetup& ecs = s.energy_calibration_setup;
      if (ecs.request_row < 1) ecs.request_row = 1;
      req.request_result = pv.values.chan;
      if (ecs.request_row <= static_cast<int>(kCalibrationLines) && jdetect >= 1 &&
          jdetect <= static_cast<int>(kMaxDetectors)) {
        s.calibration_line_table.line_channel[at(ecs.request_row)][at(jdetect)] = pv.values.chan;
      }
    }
    if (chi_mode) write_chi_entries(s, r, k, pv);
    if (af.auto_mode == 1 && !request) write_run_files(s, r, k, pv);

    if (pv.fate == PeakFate::good && k <= static_cast<int>(kMaxFitPeaks)) {
      v.peak_d[at(k)] = energy ? pv.place.energy : pv.place.d;
      v.peak_good[at(k)] = true;
    }
  }
}

void start_range_places(const Session& s, FitSessionValues& v) {
  v.peak_good.fill(false);
  if (!v.on_first_detector()) return;
  const PeakFitOptions& opt = s.peak_fit_options;
  const int peaks = std::clamp(opt.npeaks, 0, static_cast<int>(kMaxFitPeaks));
  for (int k = 1; k <= peaks; ++k) place_from_pick(s, v, k);
}

// ---------------------------------------------------------------------------------------------

namespace {

// What a calibration line's fit came to, for the accept question: the row, the detector, the
// fitted channel with its standard deviation, the width and the goodness of fit.
std::string line_fit_summary(const Session& s) {
  const float scale = s.detector_calibration.two_theta_code > 100.0f ? 1.0f : 100.0f;
  const FittedPeak p = fitted_peak(s, 1, scale);
  const int row = s.energy_calibration_setup.request_row;
  std::string text = "Row " + std::to_string(row);
  if (row >= 1 && row <= static_cast<int>(kCalibrationLines)) {
    const std::string& name = s.calibration_line_table.line_name[at(row)];
    const std::size_t end = name.find_last_not_of(' ');
    text += " (" + (end == std::string::npos ? std::string() : name.substr(0, end + 1)) + ")";
  }
  const bool channels = scale != 1.0f;
  return text + ", detector " + std::to_string(s.data_file_state.jdetect) +
         (channels ? ": channel " : ": position ") + number_words(p.chan, 3) + " +- " +
         number_words(p.sigma_chan, 3) + ", FWHM " + number_words(p.fwhm, 2) +
         (channels ? " channels" : "") + ", GoF " + number_words(s.fit_workspace.gof, 3) + ".";
}

}  // namespace

void ask_accept_questions(Session& s) {
  const Co57TweakSetup& req = s.co57_tweak_setup;
  // A calibration line whose channel was not taken (its fit was doubtful, said above) has
  // nothing to accept.
  if (req.fit_peaks_switch == 1 && req.request_confirm == 1 && req.request_result != 0.0f) {
    const BoxAnswer a = s.frontend.message_box(
        "Accept/Reject Peak", line_fit_summary(s) + "\nClick Yes to accept, No to reject ",
        BoxButtons::yes_no, BoxAnswer::yes);
    const int row = s.energy_calibration_setup.request_row;
    const int det = s.data_file_state.jdetect;
    if (row >= 1 && row <= static_cast<int>(kCalibrationLines) && det >= 1 &&
        det <= static_cast<int>(kMaxDetectors)) {
      s.calibration_line_table.line_use[at(row)][at(det)] = a == BoxAnswer::yes ? 1 : 0;
    }
  }
  if (s.chi_settings.chi_mode == 1 && s.auto_fit_setup.pause_between_files == 1) {
    const BoxAnswer a = s.frontend.message_box("Chi Mode: Accept/Reject Peak",
                                               "Click Yes to accept, No to reject ",
                                               BoxButtons::yes_no, BoxAnswer::yes);
    if (a == BoxAnswer::yes) {
      s.auto_fit_setup.auto_fit_failed = 0;
    } else {
      mark_chi_rejected(s, template_range(s));
    }
  }
}

void update_active_template(Session& s, const RangeVerdicts& rv, float scale) {
  AutoFitSetup& af = s.auto_fit_setup;
  const int r = template_range(s);
  if (r == 0 || af.range_rejected[at(r)] != 0) return;
  const int peaks = std::min(static_cast<int>(rv.peaks.size()), static_cast<int>(kMaxRangePeaks));
  float change = 0.0f;  // the change of largest magnitude, with its sign
  for (int e = 1; e <= peaks; ++e) {
    // A peak not written as a measured one keeps its place in the template.
    if (!rv.good(e)) continue;
    const float fitted = rv.peaks[at(e - 1)].values.chan / scale;
    const float moved = fitted - af.autopos[at(r)][at(e)];
    af.autopos[at(r)][at(e)] = fitted;
    if (std::abs(moved) > std::abs(change)) change = moved;
  }
  // The range follows its peaks.
  af.range_low[at(r)] += change;
  af.range_high[at(r)] += change;
}

}  // namespace varesko
