/*
 * Reads template files (named fit ranges, each with the start position, height and key of its
 * peaks) into a rotating store of slots, lists and draws the stored templates, applies one slot to
 * an automatic fit run, and writes the header of the automatic runs' output files. A read takes
 * its slot first, then chooses or names the file, opens it on kTemplateUnit, parses it with
 * read_template_records and copies the result into the slot. apply_template copies the requested
 * slot into the automatic-run setup that the range picker reads, runs the fitting session, saves
 * the peaks and optionally refines the cell and writes the fitted positions back into the slot.
 * All state lives in the Session's template store and automatic-fit setup.
 */
#include "fitting/templates.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/command_classes.h"
#include "core/current_detector.h"
#include "core/detector_sums.h"
#include "core/file_choosers.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/startup_loads.h"
#include "crystallography/cell_refinement.h"
#include "display/peak_files.h"
#include "fitting/multi_detector.h"
#include "fitting/peak_fit_session.h"
#include "platform/fortran_io.h"
#include "platform/plot.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

// A fixed text field of `width` characters: cut, or padded with blanks.
std::string field(std::string_view text, std::size_t width) {
  // Text longer than width is cut and shorter text is padded, so the result always has exactly
  // width characters: field("abc", 5) is "abc  ", field("abcdef", 3) is "abc".
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string trimmed(std::string_view text) {
  // Only trailing blanks go; leading blanks stay ("  ab  " gives "  ab"), and an empty or
  // all-blank text gives an empty string.
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// A line 1 or 2 as a reader keeps it.
std::string title_of(const std::string& line) {
  // Cut to the store's title length first, then stripped of trailing blanks, so a stored title
  // never ends in a blank.
  return trimmed(std::string_view(line).substr(0, std::min(line.size(), TemplateStore::kTemplateTitleLength)));
}

// 1X,A80 of a 110-character title field.
std::string title_record(std::string_view title) {
  // Cut or padded to the title length, then to 80 characters, behind one blank: always 81
  // characters.
  return " " + field(field(title, TemplateStore::kTemplateTitleLength), 80);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

std::string template_range_record(int k, float low, float high, int rejected) {
  // The range number, its low and high ends and the rejection flag, then after the record break a
  // "Peaks" heading line.
  return Rec()
      .X(1)
      .A("Range ")
      .I(k, 3)
      .X(2)
      .F(low, 10, 5)
      .F(high, 10, 5)
      .X(4)
      .I(rejected, 2)
      .slash()
      .X(5)
      .A("Peaks")
      .str();
}

std::string template_height_field(float height, int decimals) {
  // A 12-character fixed field; the store's listings use 2 decimals, the listing of an applied
  // template 5.
  return fixed_field(height, 12, decimals);
}

std::string template_peak_record(float pos, float height, char key, int height_decimals) {
  // Five blanks, the position in F12.5, the height field, two blanks and the one-character key.
  return Rec()
      .X(5)
      .F(pos, 12, 5)
      .A(template_height_field(height, height_decimals))
      .X(2)
      .A(std::string(1, key))
      .str();
}

// ---------------------------------------------------------------------------------------------
// Reading a template file

TemplateFileData read_template_records(Session& s, int unit, int height_decimals) {
  // The file starts with two title lines and a line whose first three columns hold the detector;
  // ranges follow until the end of the file.
  TemplateFileData t;
  std::string line;
  std::string lines[3];
  // A failed read at any of the three header lines flags the error and stops; lines not reached
  // stay empty.
  for (std::string& l : lines) {
    if (s.units.read(unit, line) != iostat::ok) {
      t.read_error = true;
      break;
    }
    l = line;
  }
  // Titles are kept even when the header was cut short, so such a file still shows what it read.
  t.title_1 = title_of(lines[0]);
  t.title_2 = title_of(lines[1]);
  if (t.read_error) return t;
  const int st = Fields(lines[2]).I(3, t.detector).status();
  if (st != iostat::ok || t.detector < 1 || t.detector > static_cast<int>(kMaxDetectors)) {
    // The detector indexes the counts of the data: a template without a usable one is not used.
    t.read_error = true;
    return t;
  }
  // Set only with a detector in 1..kMaxDetectors; read_into_slot stores detector 0 otherwise.
  t.header_ok = true;

  // Each range is a line with low and high (F10.5 each), a line with the peak count (I5 after one
  // blank), then one line per peak.
  for (;;) {
    TemplateRange r;
    int rs = s.units.read(unit, line);
    // End of file or another negative status at the first line of a range ends the file cleanly;
    // busy does not break here, so it skips the parse, leaves count 0, and is flagged as an error
    // below.
    if (rs < 0 && rs != iostat::busy) break;  // the file ends after a complete range
    // Each step runs only while rs is ok, so rs carries the first failure of the range.
    if (rs == iostat::ok) rs = Fields(line).F(10, 5, r.low).F(10, 5, r.high).status();
    int count = 0;
    if (rs == iostat::ok) rs = s.units.read(unit, line);
    if (rs == iostat::ok) rs = Fields(line).X(1).I(5, count).status();
    int j = 0;
    // All count peak lines are read, even past kMaxRangePeaks, so the next range starts at the
    // right line and every line is checked.
    while (rs == iostat::ok && j < count) {
      ++j;
      rs = s.units.read(unit, line);
      if (rs != iostat::ok) break;
      float pos = 0.0f;
      float height = 0.0f;
      std::string key;
      rs = Fields(line).X(1).F(12, 5, pos).F(12, height_decimals, height).X(2).A(1, key).status();
      // Peaks past kMaxRangePeaks are parsed and dropped; j is 1-based like the range's arrays.
      if (rs == iostat::ok && j <= static_cast<int>(kMaxRangePeaks)) {
        const auto p = static_cast<std::size_t>(j);
        r.pos[p] = pos;
        r.height[p] = height;
        // A line with no key character stores a blank.
        r.key[p] = key.empty() ? ' ' : key[0];
      }
    }
    // A failure inside a range, end of file included, drops that partial range; the ranges read
    // before it stay in t.ranges.
    if (rs != iostat::ok) {
      t.read_error = true;
      break;
    }
    // A negative count stores 0 peaks, one above the limit stores kMaxRangePeaks.
    r.npeaks = std::clamp(count, 0, static_cast<int>(kMaxRangePeaks));
    // Once the store's number of ranges is held, further ranges are still parsed but not kept.
    if (t.ranges.size() == kMaxTemplateRanges) {
      t.ranges_cut = true;  // read on to the end, so the file is checked whole
      continue;
    }
    // The number the range gets once pushed: size + 1, as ranges are counted from 1.
    if (count > static_cast<int>(kMaxRangePeaks)) {
      t.peaks_cut.push_back(static_cast<int>(t.ranges.size()) + 1);
    }
    t.ranges.push_back(r);
  }
  return t;
}

void report_template_read(Session& s, const TemplateFileData& t) {
  // The Ranges count is the ranges kept before the failure.
  if (t.read_error) {
    write_text_logged(s, Rec()
                             .X(1)
                             .A("Error or End-of-File in auto_info file.")
                             .slash()
                             .X(1)
                             .A("Ranges: ")
                             .I(static_cast<int>(t.ranges.size()), 3)
                             .A("   Peaks: ")
                             .I(-1, 3));
  }
  // The three kinds of message are independent: a file with an error can also report cut ranges
  // and peaks.
  if (t.ranges_cut) {
    write_text_logged(s, Rec().X(1).A("Template file holds more than ").I(kMaxTemplateRanges, 2)
                             .A(" ranges: only the first ").I(kMaxTemplateRanges, 2)
                             .A(" are used."));
  }
  for (int k : t.peaks_cut) {
    write_text_logged(s, Rec().X(1).A("Range ").I(k, 3).A(" holds more than ")
                             .I(kMaxRangePeaks, 2).A(" peaks: only the first ")
                             .I(kMaxRangePeaks, 2).A(" are used."));
  }
}

// ---------------------------------------------------------------------------------------------
// The store's readers

namespace {

// Advances the read counters and returns the slot of this read (1, 2, 3, 1, ...). A read that
// is cancelled or fails still takes its slot, which keeps its contents.
int next_template_slot(TemplateStore& ts) {
  // template_count stops at kMaxTemplates while template_reads keeps counting.
  ts.template_reads += 1;
  ts.template_count = std::min(ts.template_count + 1, static_cast<int>(kMaxTemplates));
  // With kMaxTemplates = M, read M gives M % M = 0 and so slot M, read M + 1 gives slot 1: the
  // slots are reused in turn.
  const int slot = ts.template_reads % static_cast<int>(kMaxTemplates);
  return slot == 0 ? static_cast<int>(kMaxTemplates) : slot;
}

void open_failure_box(Session& s) {
  // With confirmations skipped no box is shown; the failure is silent.
  if (s.auto_fit_setup.skip_confirmation == 1) return;
  s.frontend.message_box("KOLVA / Auto", "Can not open autokolva template file.", BoxButtons::ok,
                         BoxAnswer::ok);
}

// Opens template_file_name on unit 20 for reading; false after the failure box.
bool open_template(Session& s) {
  // An empty or all-blank name counts as a failure without an open being tried.
  const std::string name = trimmed(s.template_store.template_file_name);
  if (name.empty() ||
      s.units.open(kTemplateUnit, name, {.status = OpenStatus::old}) != iostat::ok) {
    open_failure_box(s);
    return false;
  }
  return true;
}

// Reads the open template file into the slot and lists it.
void read_into_slot(Session& s, int slot) {
  TemplateStore& ts = s.template_store;
  const auto n = static_cast<std::size_t>(slot);
  // Heights are read with 2 decimals here.
  const TemplateFileData t = read_template_records(s, kTemplateUnit, 2);
  // Closed before anything is stored or listed, also after a read error.
  s.units.close(kTemplateUnit);

  ts.template_title_1[n] = t.title_1;
  write_text_logged(s, title_record(t.title_1));
  ts.template_title_2[n] = t.title_2;
  write_text_logged(s, title_record(t.title_2));
  // Detector 0 marks a slot without a usable detector; apply_template then leaves the active
  // detector alone.
  ts.template_detector[n] = t.header_ok ? t.detector : 0;
  // The listing shows the detector as parsed, even when it was rejected.
  write_text_logged(s, Rec().X(1).A("Detector: ").I(t.detector, 2));

  const int nranges = static_cast<int>(t.ranges.size());
  ts.template_nranges[n] = nranges;
  // The store counts ranges and peaks from 1, the vector from 0, hence r - 1.
  for (int k = 1; k <= nranges; ++k) {
    const auto r = static_cast<std::size_t>(k);
    const TemplateRange& range = t.ranges[r - 1];
    ts.template_range_low[n][r] = range.low;
    ts.template_range_high[n][r] = range.high;
    ts.template_range_npeaks[n][r] = range.npeaks;
    // Only the first npeaks entries are written; entries beyond keep what an earlier file left in
    // the slot.
    for (int j = 1; j <= range.npeaks; ++j) {
      const auto p = static_cast<std::size_t>(j);
      ts.template_pos[n][r][p] = range.pos[p];
      ts.template_height[n][r][p] = range.height[p];
      ts.template_key[n][r][p] = range.key[p];
    }
  }
  // After the slot is filled, so the messages follow the titles and detector and come before the
  // range listing.
  report_template_read(s, t);

  const AutoFitSetup& af = s.auto_fit_setup;
  for (int k = 1; k <= nranges; ++k) {
    const auto r = static_cast<std::size_t>(k);
    // The rejection flag comes from the last automatic run's flags for that range number, not from
    // the file.
    write_text_logged(s, template_range_record(k, ts.template_range_low[n][r],
                                               ts.template_range_high[n][r],
                                               af.range_rejected[r]));
    for (int j = 1; j <= ts.template_range_npeaks[n][r]; ++j) {
      const auto p = static_cast<std::size_t>(j);
      write_text_logged(s, template_peak_record(ts.template_pos[n][r][p],
                                                ts.template_height[n][r][p],
                                                ts.template_key[n][r][p], 2));
    }
  }
}

// Chooses a template file; false when none was chosen.
bool choose_into_store(Session& s) {
  std::string& name = s.template_store.template_file_name;
  // Cleared first, so a chooser that returns nothing leaves no stale name in the store.
  name.clear();
  return choose_template_file(s, name);
}

}  // namespace

void read_template_file(Session& s, bool) {
  // The slot is taken before the chooser, so a cancelled choice still advances to the next slot.
  const int slot = next_template_slot(s.template_store);
  if (!choose_into_store(s)) return;
  if (!open_template(s)) return;
  read_into_slot(s, slot);
}

void read_template_file_named(Session& s, int mode) {
  const int slot = next_template_slot(s.template_store);
  // Mode 1 takes the name already in dir_template_name without a chooser and announces it; any
  // other mode asks through the chooser.
  if (mode == 1) {
    TemplateStore& ts = s.template_store;
    ts.template_file_name = s.peak_fit_setup.dir_template_name;
    const Rec record = Rec().X(1).A("Processing KOLVA template file: ").A(trimmed(ts.template_file_name));
    write_log(s, record);
    if (level_below(s, 3)) write_text(s, record);
  } else if (!choose_into_store(s)) {
    return;
  }
  if (!open_template(s)) return;
  read_into_slot(s, slot);
}

void load_startup_templates(Session& s) {
  // Each file the pattern lists is read in list order; count includes files that failed to open.
  // With more files than slots, later files reuse the earliest slots.
  int count = 0;
  for (const std::string& name : s.sys.list("*.template*")) {
    s.peak_fit_setup.dir_template_name = name;
    read_template_file_named(s, 1);
    ++count;
  }
  write_text(s, "");
  const Rec record = Rec().X(1).I(count, 2).A("  KOLVA template file(s) found and processed.");
  write_text(s, record);
  write_log(s, record);
}

void clear_template_data(Session& s, bool) {
  // Only the counters are reset: the slots keep their contents, nothing is displayed while the
  // count is 0, and the next read goes to slot 1.
  s.template_store.template_count = 0;
  s.template_store.template_reads = 0;
}

// ---------------------------------------------------------------------------------------------
// Display

void display_template_data(Session& s, bool) {
  CurrentPattern& cp = s.current_pattern;
  // A scale of 0 or below is replaced by 1 before any template is drawn.
  if (cp.overlay_x_scale <= 0.0f) cp.overlay_x_scale = 1.0f;
  // Template x is channel / 100 for energy data, degrees for chi patterns.
  const float scale = s.chi_settings.chi_mode == 1 ? 1.0f : 100.0f;
  const TemplateStore& ts = s.template_store;
  if (ts.template_count <= 0) return;
  const AutoFitSetup& af = s.auto_fit_setup;
  // Only slots that have been read are shown, at most kMaxTemplates.
  const int slots = std::min(ts.template_count, static_cast<int>(kMaxTemplates));
  for (int slot = 1; slot <= slots; ++slot) {
    const auto n = static_cast<std::size_t>(slot);
    for (const std::string* title : {&ts.template_title_1[n], &ts.template_title_2[n]}) {
      const std::string record = "\n" + title_record(*title);
      write_log(s, record);
      write_text(s, record);
    }
    // The stored counts are clamped again so that indexing stays within the store's arrays.
    const int nranges = std::clamp(ts.template_nranges[n], 0, static_cast<int>(kMaxTemplateRanges));
    for (int k = 1; k <= nranges; ++k) {
      const auto r = static_cast<std::size_t>(k);
      const std::string range = template_range_record(k, ts.template_range_low[n][r],
                                                      ts.template_range_high[n][r],
                                                      af.range_rejected[r]);
      write_log(s, range);
      s.plot.pgsci(s.plot_settings.colour_table[5]);
      // Each end of the range is drawn as a vertical line from half the pattern's largest count
      // down to 0, in colour slot 5.
      for (const float end : {ts.template_range_low[n][r], ts.template_range_high[n][r]}) {
        const float x[2] = {end * scale, end * scale};
        const float y[2] = {cp.ymax * 0.5f, 0.0f};
        s.plot.pgline(2, x, y);
      }
      write_text(s, range);
      const int npeaks = std::clamp(ts.template_range_npeaks[n][r], 0, static_cast<int>(kMaxRangePeaks));
      for (int j = 1; j <= npeaks; ++j) {
        const auto p = static_cast<std::size_t>(j);
        const std::string peak = template_peak_record(ts.template_pos[n][r][p],
                                                      ts.template_height[n][r][p],
                                                      ts.template_key[n][r][p], 2);
        write_log(s, peak);
        s.plot.pgsch(1.25f);
        const float x = ts.template_pos[n][r][p] * scale;
        // A height above the pattern's largest count is drawn at that count, so the marker stays
        // in the frame.
        const float y = std::min(cp.ymax, ts.template_height[n][r][p]);
        s.plot.pgpt(1, &x, &y, 42);
        write_text(s, peak);
      }
    }
  }
  // Colour slot 1 again for whatever is drawn next.
  s.plot.pgsci(s.plot_settings.colour_table[1]);
}

// ---------------------------------------------------------------------------------------------
// Applying a template

std::vector<std::string> refine_saved_peak_file(Session& s, bool saved) {
  // Returns the listing name of each refinement that returned false; an empty list also when no
  // refinement ran.
  std::vector<std::string> not_written;
  const std::string name = trimmed(s.current_pattern.peak_file_name);
  // Only the peak file this save wrote: an earlier file of that name holds other peaks.
  if (!saved || s.auto_fit_setup.create_pk_files != 1) {
    say_logged(s, "Cell not refined: no peak record of " +
                      trimmed(s.current_pattern.data_file_name) + " was saved to its peak file.");
    return not_written;
  }
  // With several detectors, one refinement per detector whose dialog box is ticked, over the same
  // peak file.
  if (s.peak_fit_setup.multi_det == 1) {
    // The reflections of each selected detector; the current detector stays.
    for (int d = 1; d <= static_cast<int>(kDialogDetectors); ++d) {
      if (s.peak_fit_setup.detector_selection[static_cast<std::size_t>(d)] != 1) continue;
      // Reset to 1 for every call, since refine_cell takes it by reference.
      int flag = 1;
      if (!refine_cell(s, flag, name, d)) not_written.push_back(s.refine_settings.listing_name);
    }
  } else {
    int flag = 1;
    if (!refine_cell(s, flag, name)) not_written.push_back(s.refine_settings.listing_name);
  }
  return not_written;
}

void run_tweak_before_fit(Session& s) {
  AutoFitSetup& af = s.auto_fit_setup;
  // During the tweak the setup looks like a cursor session (auto_mode 0, range 1); multi_det and
  // the failure flag are put back afterwards, so the tweak cannot change them for the fit.
  af.auto_mode = 0;
  af.iautocnt = 1;
  const int kept = s.peak_fit_setup.multi_det;
  const int failed = af.auto_fit_failed;
  Etweak_auto(s, false);
  s.peak_fit_setup.multi_det = kept;
  af.auto_fit_failed = failed;
  af.auto_mode = 1;
  // 0 because the range picker increments iautocnt before each range, so the first range taken is
  // 1.
  af.iautocnt = 0;
}

void say_fit_not_saved(Session& s) {
  say_logged(s, "Not saved: " + trimmed(s.current_pattern.data_file_name) + ": its fit failed.");
}

void say_part_read_not_fitted(Session& s) {
  say_logged(s, "Not saved: " + trimmed(s.current_pattern.data_file_name) +
                    ": read only in part, and nothing of it was fitted.");
}

void run_session_without_line_fit(Session& s) {
  int& fit_peaks = s.co57_tweak_setup.fit_peaks_switch;
  const int kept = fit_peaks;
  // With the switch at 0 the range picker takes the template's ranges, as it looks at a
  // calibration request before the automatic mode; the caller's value is restored after the
  // session.
  fit_peaks = 0;
  peak_fit_session(s);
  fit_peaks = kept;
}

namespace {

// Detector spectra, whose counts are kept per detector (not two-theta or chi data).
bool on_detector_spectra(const Session& s) {
  return s.detector_calibration.two_theta_code <= 100.0f && s.chi_settings.chi_mode != 1;
}

}  // namespace

int template_switch_detector(const Session& s, int n) {
  const TemplateStore& ts = s.template_store;
  // 0 means no switch: a slot never read, a detector outside 1..kMaxDetectors or beyond the data's
  // ndet, the detector already shown, or data not kept per detector.
  if (n < 1 || n > ts.template_count || n > static_cast<int>(kMaxTemplates)) return 0;
  const int detector = ts.template_detector[static_cast<std::size_t>(n)];
  const DetectorCounts& dc = s.detector_counts;
  if (detector < 1 || detector > static_cast<int>(kMaxDetectors) || detector > dc.ndet ||
      detector == dc.cur_det || !on_detector_spectra(s)) {
    return 0;
  }
  return detector;
}

TemplateFit apply_template(Session& s, UncopiedPeaks uncopied, bool read_in_part,
                           std::vector<std::string>* not_written) {
  // A template fit works on all a fit works on, from its detector switch to the template it
  // updates: also while its cell refinement waits, after the fitting session has ended.
  const AlsoHolding fitting(s, kWorkFitting);
  TemplateStore& ts = s.template_store;
  AutoFitSetup& af = s.auto_fit_setup;
  const int n_requested = ts.requested_template;
  // A request outside the slots read so far stops here with nothing changed.
  if (n_requested < 1 || n_requested > ts.template_count ||
      n_requested > static_cast<int>(kMaxTemplates)) {
    write_text_logged(s, Rec()
                             .X(1)
                             .A("No template data available. Template file ")
                             .I(n_requested, 1)
                             .A(" requested.   ")
                             .I(ts.template_count, 1)
                             .A(" Template files active."));
    return TemplateFit::not_fitted;
  }
  const auto n = static_cast<std::size_t>(n_requested);

  // The active template, from the slot. A slot whose file had no usable detector leaves the
  // active detector as it is. On detector spectra the fit takes the counts and calibration of
  // the template's detector, which its records name, and the peak files follow that detector.
  const int detector = ts.template_detector[n];
  if (detector >= 1 && detector <= static_cast<int>(kMaxDetectors)) {
    const DetectorCounts& dc = s.detector_counts;
    // On detector spectra a template for a detector the data lack stops the run before anything is
    // switched.
    if (on_detector_spectra(s) && detector > dc.ndet) {
      write_text_logged(s, Rec().X(1).A("Template file of detector ").I(detector, 2)
                               .A(": the data hold ").I(dc.ndet, 2).A(" detectors. Nothing fitted."));
      return TemplateFit::not_fitted;
    }
    if (template_switch_detector(s, n_requested) != 0) {
      // A switch needs the peaks of the shown detector saved first; if that fails nothing is
      // fitted and the setup is unchanged.
      if (!peaks_saved_before_switch(s)) return TemplateFit::not_fitted;
      show_detector(s, detector);
      peak_files_follow_detector(s, detector);
      if (level_below(s, 3)) {
        write_text(s, Rec().X(1).A("Template file of detector ").I(detector, 2)
                          .A(": its counts are fitted."));
      }
    }
    // Named for every usable detector, switched or not.
    name_active_detector(s, detector);
  }
  // The slot's counts are clamped again so the copies stay within the setup's arrays.
  af.iautoranges = std::clamp(ts.template_nranges[n], 0, static_cast<int>(kMaxTemplateRanges));
  for (int k = 1; k <= af.iautoranges; ++k) {
    const auto r = static_cast<std::size_t>(k);
    af.range_low[r] = ts.template_range_low[n][r];
    af.range_high[r] = ts.template_range_high[n][r];
    af.range_npeaks[r] = std::clamp(ts.template_range_npeaks[n][r], 0, static_cast<int>(kMaxRangePeaks));
    for (int j = 1; j <= af.range_npeaks[r]; ++j) {
      const auto p = static_cast<std::size_t>(j);
      af.autopos[r][p] = ts.template_pos[n][r][p];
      af.peak_height[r][p] = ts.template_height[n][r][p];
      af.peak_key[r][p] = ts.template_key[n][r][p];
    }
  }

  // The listing: to the log while it is open, to the text window below message level 3.
  const bool to_text = level_below(s, 3);
  auto list = [&](const std::string& record) {
    write_log(s, record);
    if (to_text) write_text(s, record);
  };
  // The listing is written before the confirmation so the user sees what will be fitted.
  list("\n" + title_record(ts.template_title_1[n]) + "\n" + title_record(ts.template_title_2[n]));
  for (int k = 1; k <= af.iautoranges; ++k) {
    const auto r = static_cast<std::size_t>(k);
    list(template_range_record(k, af.range_low[r], af.range_high[r], af.range_rejected[r]));
    for (int j = 1; j <= af.range_npeaks[r]; ++j) {
      const auto p = static_cast<std::size_t>(j);
      // Heights with 5 decimals here, against 2 in the store's own listings.
      list(template_peak_record(af.autopos[r][p], af.peak_height[r][p], af.peak_key[r][p], 5));
    }
  }

  // Chi patterns and runs with confirmations skipped go on without asking; any answer but yes
  // stops before flags are reset or anything is fitted.
  if (af.skip_confirmation != 1 && s.chi_settings.chi_mode != 1) {
    const BoxAnswer answer = s.frontend.message_box("KOLVA / Auto", "OK to continue?",
                                                    BoxButtons::yes_no, BoxAnswer::no);
    if (answer != BoxAnswer::yes) return TemplateFit::not_fitted;
  }

  // Every range's rejection flag is cleared, the arrays counting from 1.
  for (std::size_t r = 1; r <= kMaxTemplateRanges; ++r) af.range_rejected[r] = 0;
  af.auto_fit_failed = 0;
  af.auto_mode = 1;
  af.iautocnt = 0;
  // The tweak first: the sum places every detector's counts by its calibration, and the fit
  // converts with the tweaked ones.
  if (af.tweak_before_fit == 1) run_tweak_before_fit(s);
  if (s.peak_fit_setup.sum_fast == 1 || s.peak_fit_setup.sum_slow == 1) sum_detectors(s);
  run_session_without_line_fit(s);
  // Cleared whatever the session's outcome, so later fits at the cursor are not taken as
  // automatic.
  af.auto_mode = 0;
  if (af.auto_fit_failed == 1) {
    say_fit_not_saved(s);
    return TemplateFit::failed;
  }
  // A file read only in part that gave no peak record is neither saved nor refined.
  if (read_in_part && count_peak_records(s) == 0) {
    say_part_read_not_fitted(s);
    return TemplateFit::not_fitted;
  }

  // With "Create pk files" ticked both saves copy; without it a fit at the cursor keeps the
  // peaks (said), a run starts the working peak file again. The records of the fit replace
  // those of their lines in the peak file, as every save's do.
  PeakSave saved = PeakSave::saved;
  if (af.create_pk_files == 1 || uncopied == UncopiedPeaks::restart) {
    saved = save_fitted_pks(s);
  } else {
    save_current_pks(s, false);
  }
  if (af.link_cell_refinement == 1) {
    // The cell is refined only from a peak file this save wrote.
    const std::vector<std::string> listings = refine_saved_peak_file(s, saved == PeakSave::saved);
    // The caller may pass no list; the listing names are then dropped.
    if (not_written) not_written->insert(not_written->end(), listings.begin(), listings.end());
  }

  if (af.update_template == 1) {
    // The fitted positions and range ends go back into the slot (memory only); heights and
    // keys stay.
    const int nranges = std::clamp(ts.template_nranges[n], 0, static_cast<int>(kMaxTemplateRanges));
    for (int k = 1; k <= nranges; ++k) {
      const auto r = static_cast<std::size_t>(k);
      // The same clamping as when the slot was copied, so j indexes the same peaks in both stores.
      const int npeaks = std::clamp(ts.template_range_npeaks[n][r], 0, static_cast<int>(kMaxRangePeaks));
      for (int j = 1; j <= npeaks; ++j) {
        const auto p = static_cast<std::size_t>(j);
        ts.template_pos[n][r][p] = af.autopos[r][p];
      }
      ts.template_range_low[n][r] = af.range_low[r];
      ts.template_range_high[n][r] = af.range_high[r];
    }
  }
  // save_current_pks leaves saved as saved, so that path reports TemplateFit::saved.
  if (saved == PeakSave::refused) return TemplateFit::refused;
  if (saved == PeakSave::empty) return TemplateFit::empty;
  return saved == PeakSave::saved ? TemplateFit::saved : TemplateFit::not_saved;
}

void close_created_template(Session& s) { close_checked(s, kTemplateUnit, "template file "); }

// ---------------------------------------------------------------------------------------------
// The header of the automatic runs' output files

void write_auto_run_header(Session& s, int unit, std::string_view template_name) {
  // The block opens and closes with a blank and 64 dashes, around the date and time.
  const std::string dashes = " " + std::string(64, '-');
  Units& u = s.units;
  u.write(unit, dashes);
  const LocalTime t = s.sys.now();
  // Date and time in fixed fields of 9 and 10 characters, cut or padded.
  u.write(unit, Rec().X(1).A(field(format_date(t), 9)).X(1).A(field(format_time(t), 10)));
  u.write(unit, dashes);
  u.write(unit, " " + trimmed(s.chi_settings.working_directory));
  u.write(unit, " " + trimmed(template_name));
  u.write(unit, " " + std::string(10, ' ') + "Rejection flags");
  // Column heads of the values written on the next record.
  u.write(unit, "% Pos shift   FoM>max      NaN   I mismatch     Sig(I)>>I  Summations ");
  const AutoFitSetup& af = s.auto_fit_setup;
  // The rejection limits and the two summation switches, spaced to sit under the column heads.
  u.write(unit, Rec()
                    .X(1)
                    .F(s.chi_settings.d_reject_percent, 8, 4)
                    .X(3)
                    .F(af.gof_reject, 7, 1)
                    .X(16)
                    .F(af.intensity_mismatch, 8, 2)
                    .X(3)
                    .F(af.sigma_i_reject, 8, 2)
                    .X(8)
                    .I(s.peak_fit_setup.sum_fast, 3)
                    .I(s.peak_fit_setup.sum_slow, 3));
}

}  // namespace varesko
