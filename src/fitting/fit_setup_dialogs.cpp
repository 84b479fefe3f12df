#include "fitting/fit_setup_dialogs.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "core/file_choosers.h"
#include "core/menu_bar.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/value_dialogs.h"
#include "fitting/auto_run.h"
#include "platform/fortran_io.h"
#include "platform/system.h"
#include "platform/units.h"

namespace varesko {

namespace {

// ---- kolva_setup controls
constexpr int kCyclesField = 1076;
constexpr int kCyclesBar = 1078;
constexpr int kPeaksField = 1080;
constexpr int kPeaksBar = 1081;
constexpr int kWidthField = 1083;
constexpr int kWidthBar = 1084;
constexpr int kRefineWidths = 1154;
constexpr int kIndividualWidths = 1085;
constexpr int kPrintLast = 1111;
constexpr int kAsymmetry = 1067;
constexpr int kSampleField = 1068;
constexpr int kRefineSample = 1070;
constexpr int kDetectorField = 1073;
constexpr int kRefineDetector = 1074;
constexpr int kMultiDet = 1155;
constexpr int kPauseDet = 1181;
constexpr int kSumFast = 1379;
constexpr int kSumSlow = 1380;
constexpr int kStrainTable = 1180;
constexpr int kAcceptAll = 1182;
constexpr int kPlotStrain = 1183;
constexpr int kRefStrainField = 1357;
constexpr int kChiIncField = 1351;
constexpr int kChiPointsField = 1352;
// "Det_1" to "Det_10"
constexpr int kDetectorBoxes[kDialogDetectors] = {1308, 1309, 1310, 1311, 1317,
                                                  1318, 1319, 1320, 1321, 1322};

// ---- kolva_auto_setup controls
constexpr int kChiRadio = 1383;
constexpr int kMedRadio = 1384;
constexpr int kWorkingDirField = 1356;
constexpr int kCreatePk = 1109;
constexpr int kCreateRegion = 1115;
constexpr int kCreateAllPks = 1353;
constexpr int kRange1Shift = 1116;
constexpr int kMaxShiftField = 1122;
constexpr int kUpdateTemplate = 1102;
constexpr int kPauseRegions = 1110;
constexpr int kPauseFiles = 1103;
constexpr int kSkipConfirmation = 1376;
constexpr int kCreateTemplate = 1098;
constexpr int kSuppressGraphics = 1354;
constexpr int kTweakBeforeFit = 1358;
constexpr int kIncludeRejInfo = 1355;
constexpr int kLinkCell = 1114;
constexpr int kGofRejectField = 1120;
constexpr int kPositionRejectField = 1373;
constexpr int kMismatchField = 1385;
constexpr int kSigmaIField = 1386;
constexpr int kUseSequence = 1100;
constexpr int kCreateList = 1112;
constexpr int kUseList = 1097;
constexpr int kFirstFileLabel = 1104;
constexpr int kFirstFileName = 1099;
constexpr int kLastFileName = 1101;

constexpr int kFileLabelWidth = 90;

int flag(const Dialog& d, int control) { return d.checked(control) ? 1 : 0; }

std::string trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string left_adjusted(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : trimmed(text.substr(start));
}

std::string first_chars(std::string_view text, int n) {
  return std::string(text.substr(0, std::min(text.size(), static_cast<std::size_t>(n))));
}

void multiple_detectors_off_box(Session& s) {
  s.frontend.message_box("KOLVA / Auto",
                         "Can not fit multiple detectors when creating a template file. Fitting "
                         "multiple detectors turned off.",
                         BoxButtons::ok, BoxAnswer::ok);
}

void enable_run_auto_peakfit(Session& s) {
  s.frontend.modify_menu_flags(kMenuKolva, kItemRunAutoPeakfit, MENU_ENABLED);
}

// The scroll position of a peak width: the width times 1000, truncated (and kept within what
// an int holds; the scroll bar clamps it to its range).
int width_position(float width) {
  const double x = static_cast<double>(width * 1000.0f);
  if (!(x > INT_MIN && x < INT_MAX)) return x > 0 ? INT_MAX : 0;
  return static_cast<int>(x);
}

// The number fields of kolva_setup, in the order its OK reads them.
std::array<NumberField, 8> general_fields(Session& s) {
  PeakFitSetup& pf = s.peak_fit_setup;
  PeakFitOptions& po = s.peak_fit_options;
  return {{{kCyclesField, &pf.cycles, 4},
           {kPeaksField, &po.set_npeaks, 4},
           {kWidthField, &po.start_width, 8, 4},
           {kSampleField, &pf.s_over_l, 8, 4},
           {kDetectorField, &pf.d_over_l, 8, 4},
           {kChiIncField, &pf.chi_inc, 8, 4},
           {kRefStrainField, &pf.ref_strain_slope, 8, 4},
           {kChiPointsField, &pf.chi_points, 4}}};
}

// Why a start value typed into a field of kolva_setup has no meaning, or "" when it has one.
// Cycles and Peaks of 0 ask after each pass and pick until Q; a Peak Width of 0 starts at the
// default width; S/L and D/L of 0 are the symmetric profile's. Below 0 none of them means
// anything (a negative width would be fitted into negative widths and intensities).
std::string refused_start_value(int control, double value) {
  if (value >= 0.0 && std::isfinite(value)) return {};
  switch (control) {
    case kCyclesField: return "Error: Cycles must be 0 or more (0 asks after each pass).";
    case kPeaksField: return "Error: Peaks must be 0 or more (0 picks peaks until Q).";
    case kWidthField:
      return "Error: the Peak Width must be 0 or more (0 starts the fits at 0.0700).";
    case kSampleField:
    case kDetectorField: return "Error: the half sizes S/L and D/L must be 0 or more.";
    default: return {};
  }
}

// The start value a changed field of kolva_setup reads as (the field's setting when it is
// unchanged or does not read).
double typed_start_value(const Dialog& d, const NumberField& f) {
  return std::visit(
      [&](auto* v) {
        auto typed = *v;
        if (f.changed(d)) read_field(d, f.control, typed);
        return static_cast<double>(typed);
      },
      f.value);
}

// The rejection values of kolva_auto_setup: the three that must read, then the two that keep
// their setting when they do not.
std::array<NumberField, 3> tested_auto_fields(Session& s) {
  AutoFitSetup& af = s.auto_fit_setup;
  return {{{kPositionRejectField, &s.chi_settings.d_reject_percent, 9, 5},
           {kMismatchField, &af.intensity_mismatch, 6, 1},
           {kSigmaIField, &af.sigma_i_reject, 6, 1}}};
}
std::array<NumberField, 2> other_auto_fields(Session& s) {
  AutoFitSetup& af = s.auto_fit_setup;
  return {{{kGofRejectField, &af.gof_reject, 6, 1}, {kMaxShiftField, &af.max_shift, 6, 3}}};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// KOLVA General Setup

void general_setup(Session& s, bool) {
  std::unique_ptr<Dialog> d = open_dialog(s, kGeneralSetupDialog, "kolva_setup");
  if (!d) return;
  d->on(1, [&s](Dialog& dialog, int c) { general_setup_ok(s, dialog, c); });
  d->on(2, dialog_cancel);
  d->set_scroll_range(kCyclesBar, 0, 10, 1);
  d->set_scroll_range(kPeaksBar, 0, 10, 1);
  d->set_scroll_range(kWidthBar, 0, 1000, 10);

  const PeakFitSetup& pf = s.peak_fit_setup;
  const PeakFitOptions& po = s.peak_fit_options;
  const FitWorkspace& fw = s.fit_workspace;
  for (const NumberField& f : general_fields(s)) f.show(*d);
  d->set_checked(kRefineWidths, po.refine_widths == 1);
  d->set_checked(kIndividualWidths, po.individual_widths != 0);
  d->set_checked(kPrintLast, pf.print_last == 1);
  d->set_checked(kAsymmetry, fw.asym_switch == 2);
  d->set_checked(kRefineSample, fw.refine_sl == 1);
  d->set_checked(kRefineDetector, fw.refine_dl == 1);
  d->set_checked(kMultiDet, pf.multi_det == 1);
  d->set_checked(kPauseDet, pf.pause_det == 1);
  for (std::size_t i = 0; i < kDialogDetectors; ++i) {
    d->set_checked(kDetectorBoxes[i], pf.detector_selection[i + 1] == 1);
  }
  d->set_checked(kSumFast, pf.sum_fast == 1);
  d->set_checked(kSumSlow, pf.sum_slow == 1);
  d->set_checked(kStrainTable, pf.strain_table == 1);
  d->set_checked(kAcceptAll, pf.accept_all == 1);
  d->set_checked(kPlotStrain, pf.plot_strain == 1);

  // The scroll bars start at the settings (which the fields show, perhaps rounded).
  d->set_scroll_position(kCyclesBar, pf.cycles);
  d->set_scroll_position(kPeaksBar, po.set_npeaks);
  d->set_scroll_position(kWidthBar, width_position(po.start_width));
  for (int control : {kCyclesField, kCyclesBar, kPeaksField, kPeaksBar, kWidthField, kWidthBar}) {
    d->on(control, [&s](Dialog& dialog, int c) { general_setup_sync(s, dialog, c); });
  }
  d->run_modal();
}

void general_setup_sync(Session& s, Dialog& d, int control) {
  PeakFitSetup& pf = s.peak_fit_setup;
  PeakFitOptions& po = s.peak_fit_options;
  switch (control) {
    case kCyclesField:
    case kPeaksField: {
      // A value with no meaning is not taken (OK says why).
      int value = 0;
      if (!read_field(d, control, value) || !refused_start_value(control, value).empty()) return;
      (control == kCyclesField ? pf.cycles : po.set_npeaks) = value;
      d.set_scroll_position(control == kCyclesField ? kCyclesBar : kPeaksBar, value);
      return;
    }
    case kWidthField: {
      float value = 0.0f;
      if (!read_field(d, control, value) || !refused_start_value(control, value).empty()) return;
      po.start_width = value;
      d.set_scroll_position(kWidthBar, width_position(value));
      return;
    }
    case kCyclesBar:
    case kPeaksBar: {
      const int position = d.scroll_position(control);
      (control == kCyclesBar ? pf.cycles : po.set_npeaks) = position;
      d.set_text(control == kCyclesBar ? kCyclesField : kPeaksField, field_text(position, 4));
      return;
    }
    case kWidthBar:
      po.start_width = static_cast<float>(d.scroll_position(control)) / 1000.0f;
      d.set_text(kWidthField, field_text(po.start_width, 7, 4));
      return;
    default:
      return;
  }
}

void general_setup_ok(Session& s, Dialog& d, int) {
  PeakFitSetup& pf = s.peak_fit_setup;
  PeakFitOptions& po = s.peak_fit_options;
  FitWorkspace& fw = s.fit_workspace;
  // A start value with no meaning is refused: said, a beep, and the dialog stays open with
  // nothing taken.
  for (const NumberField& f : general_fields(s)) {
    const std::string why = refused_start_value(f.control, typed_start_value(d, f));
    if (why.empty()) continue;
    say(s, why);
    beep_bad_field(s);
    return;
  }
  // A field that is as shown, or that does not read, leaves its setting unchanged.
  for (const NumberField& f : general_fields(s)) f.read_changed(d);

  fw.asym_switch = d.checked(kAsymmetry) ? 2 : 0;
  fw.refine_sl = flag(d, kRefineSample);
  fw.refine_dl = flag(d, kRefineDetector);
  po.refine_widths = flag(d, kRefineWidths);
  pf.print_last = flag(d, kPrintLast);
  pf.strain_table = flag(d, kStrainTable);
  pf.pause_det = flag(d, kPauseDet);
  pf.accept_all = flag(d, kAcceptAll);
  pf.plot_strain = flag(d, kPlotStrain);
  for (std::size_t i = 0; i < kDialogDetectors; ++i) {
    pf.detector_selection[i + 1] = flag(d, kDetectorBoxes[i]);
  }

  if (d.checked(kMultiDet) && s.auto_fit_setup.create_template == 1) {
    pf.multi_det = 0;
    multiple_detectors_off_box(s);
  } else {
    pf.multi_det = flag(d, kMultiDet);
  }

  if (d.checked(kSumFast)) {
    pf.sum_fast = 1;
    pf.sum_slow = 0;
  } else {
    pf.sum_fast = 0;
    pf.sum_slow = flag(d, kSumSlow);
  }

  po.individual_widths = d.checked(kRefineWidths) ? flag(d, kIndividualWidths) : 0;
  d.end(DIALOG_OK);
}

// ---------------------------------------------------------------------------------------------
// KOLVA Auto Peakfit Setup

void auto_peakfit_setup(Session& s, bool) {
  std::unique_ptr<Dialog> d = open_dialog(s, kAutoSetupDialog, "kolva_auto_setup");
  if (!d) return;
  d->on(1, [&s](Dialog& dialog, int c) { auto_peakfit_setup_ok(s, dialog, c); });
  d->on(2, dialog_cancel);

  const AutoFitSetup& af = s.auto_fit_setup;
  d->set_checked(kCreatePk, af.create_pk_files == 1);
  d->set_checked(kCreateRegion, af.create_region_files == 1);
  d->set_checked(kCreateAllPks, af.create_all_pks == 1);
  d->set_checked(kRange1Shift, af.range1_controls_shift == 1);
  d->set_checked(kUpdateTemplate, af.update_template == 1);
  d->set_checked(kPauseRegions, af.pause_between_regions == 1);
  d->set_checked(kPauseFiles, af.pause_between_files == 1);
  d->set_checked(kSkipConfirmation, af.skip_confirmation == 1);
  d->set_checked(kCreateTemplate, af.create_template == 1);
  d->set_checked(kSuppressGraphics, af.suppress_graphics == 1);
  d->set_checked(kTweakBeforeFit, af.tweak_before_fit == 1);
  d->set_checked(kIncludeRejInfo, af.include_rej_info == 1);
  d->set_checked(kLinkCell, af.link_cell_refinement == 1);
  d->set_checked(kUseSequence, false);
  d->set_checked(kCreateList, af.create_list_file == 1);
  d->set_checked(kUseList, af.iautofilesource == 1);

  d->set_text(kFirstFileLabel, af.iautofilesource == 1 ? "Filenames from:" : "First file");
  d->set_text(kFirstFileName, first_chars(af.filefirst, kFileLabelWidth));
  d->set_text(kLastFileName, first_chars(af.filelast, kFileLabelWidth));
  for (const NumberField& f : other_auto_fields(s)) f.show(*d);
  // The whole directory: the OK changes to what the field holds.
  d->set_text(kWorkingDirField, s.chi_settings.working_directory);
  for (const NumberField& f : tested_auto_fields(s)) f.show(*d);
  const int type = s.data_file_state.auto_file_type;
  if (type == 1) d->set_checked(kChiRadio, true);
  if (type == 2) d->set_checked(kMedRadio, true);
  d->run_modal();
}

namespace {

bool choose_data_file(Session& s, std::string& name) {
  return s.data_file_state.file_type == 1 ? choose_aps_file(s, name) : choose_med_file(s, name);
}

// Chooses the first and the last file of a sequence until their names belong to one series
// (said where they do not); then iauto_numfiles and "Run Auto PeakFit". A cancelled choice
// ends it. The two names are kept together once both are chosen, never the first of a new pair
// with the last of the one before; a pair refused here, then cancelled, is refused by the run
// too. The choosers start from the file shown, whose name stays: n and N step from the file
// shown, not from a file only chosen here.
void choose_file_sequence(Session& s) {
  AutoFitSetup& af = s.auto_fit_setup;
  std::string name = s.current_pattern.data_file_name;
  for (;;) {
    if (!choose_data_file(s, name)) return;
    const std::string first = trimmed(name);
    if (!choose_data_file(s, name)) return;
    name = trimmed(name);
    af.filefirst = first;
    af.filelast = name;
    if (const std::optional<int> n = sequence_length(s, first, name)) {
      af.iauto_numfiles = *n;
      enable_run_auto_peakfit(s);
      return;
    }
    s.frontend.message_box("KOLVA / Auto", "Filenames do not match. Try again.", BoxButtons::ok,
                           BoxAnswer::ok);
  }
}

// Writes a new auto list file: one chosen data file a line, until a chooser is cancelled.
void create_list_file(Session& s) {
  AutoFitSetup& af = s.auto_fit_setup;
  // The chooser offers the list named last, but never a data file (the first file of a
  // sequence, a chi file) as the name of a new list: for those it opens in their folder.
  std::string list_name = af.filefirst;
  if (!wildcard_match("*.list", list_name)) list_name = folder_start_name(list_name);
  // It asks itself before an existing file is replaced.
  if (!choose_output_file(s, list_name, auto_list_file_filters(),
                          {.box_title = "KOLVA / AutoFileList", .ask_before_replacing = false}))
    return;
  af.filefirst = list_name;
  Units& u = s.units;
  // The list is written under a temporary name and replaces the file when complete.
  int st = u.open(kAutoListUnit, list_name, {.status = OpenStatus::new_file, .atomic = true});
  // Asked once, and only of a file that is there: a Yes whose replacement can not be created
  // (a folder that can not be written, a folder under the name) is said, not asked again.
  if (st == iostat::file_exists || (st != iostat::ok && Units::exists(list_name))) {
    const BoxAnswer answer =
        s.frontend.message_box("KOLVA / AutoFileList", "Auto FileList file already exists. Overwrite?",
                               BoxButtons::yes_no, BoxAnswer::no);
    if (answer != BoxAnswer::yes) return;
    st = u.open(kAutoListUnit, list_name, {.status = OpenStatus::unknown, .atomic = true});
  }
  if (st != iostat::ok) {
    say(s, "Error: can not create auto list file " + list_name);
    return;
  }
  int count = 0;
  // The choosers start from the file shown, whose name stays (as in choose_file_sequence).
  std::string name = s.current_pattern.data_file_name;
  while (choose_data_file(s, name)) {
    // One record of 80 characters a name; a longer name is written whole.
    std::string record = trimmed(name);
    if (record.size() < 80) record.resize(80, ' ');
    u.write(kAutoListUnit, record);
    ++count;
  }
  // A list that could not be written whole leaves the earlier file, and that is said instead.
  if (!close_run_file(s, kAutoListUnit)) return;
  write_text_logged(s, Rec().X(1).I(count, 5).A("  Files selected."));
}

void use_list_file(Session& s) {
  AutoFitSetup& af = s.auto_fit_setup;
  std::string list_name = af.filefirst;
  if (!choose_auto_list_file(s, list_name)) return;
  af.filefirst = trimmed(list_name);
  af.filelast.clear();
  enable_run_auto_peakfit(s);
}

}  // namespace

void auto_peakfit_setup_ok(Session& s, Dialog& d, int) {
  AutoFitSetup& af = s.auto_fit_setup;
  ChiSettings& cs = s.chi_settings;

  af.use_file_sequence = flag(d, kUseSequence);
  if (af.use_file_sequence == 1) af.iautofilesource = 0;
  af.create_template = flag(d, kCreateTemplate);
  if (af.create_template == 1 && s.peak_fit_setup.multi_det == 1) {
    s.peak_fit_setup.multi_det = 0;
    multiple_detectors_off_box(s);
  }
  if (d.checked(kChiRadio)) s.data_file_state.auto_file_type = 1;
  if (d.checked(kMedRadio)) s.data_file_state.auto_file_type = 2;
  af.iautofilesource = flag(d, kUseList);
  if (af.iautofilesource == 1) af.use_file_sequence = 0;
  af.update_template = flag(d, kUpdateTemplate);
  af.pause_between_files = flag(d, kPauseFiles);
  af.pause_between_regions = flag(d, kPauseRegions);
  af.create_pk_files = flag(d, kCreatePk);
  af.create_list_file = flag(d, kCreateList);
  af.link_cell_refinement = flag(d, kLinkCell);
  af.create_region_files = flag(d, kCreateRegion);
  af.create_all_pks = flag(d, kCreateAllPks);
  af.include_rej_info = flag(d, kIncludeRejInfo);
  af.suppress_graphics = flag(d, kSuppressGraphics);
  af.tweak_before_fit = flag(d, kTweakBeforeFit);
  af.skip_confirmation = flag(d, kSkipConfirmation);
  af.range1_controls_shift = flag(d, kRange1Shift);

  // The three tested numbers: a changed field that does not read keeps the dialog open.
  for (const NumberField& f : tested_auto_fields(s)) {
    if (!f.read_changed(d)) {
      if (level_below(s, 3)) say(s, "Text error: " + left_adjusted(d.text(f.control)));
      beep_bad_field(s);
      return;
    }
  }
  for (const NumberField& f : other_auto_fields(s)) f.read_changed(d);

  cs.working_directory = trimmed(d.text(kWorkingDirField));
  // Kept as the folder it named when typed, so that it stays that folder.
  const std::string folder = absolute_name(cs.working_directory);
  const int status = s.sys.change_directory(cs.working_directory);
  if (status == 0) cs.working_directory = folder;
  if (level_below(s, 3)) {
    if (status == 0) {
      write_text(s, free_line("New Working Dir: ", cs.working_directory));
    } else {
      write_text(s, free_line("Working Directory not changed. ", status, cs.working_directory));
    }
  }

  if (af.use_file_sequence == 1) choose_file_sequence(s);
  if (af.create_list_file == 1) create_list_file(s);
  if (af.iautofilesource == 1) use_list_file(s);
  d.end(DIALOG_OK);
}

}  // namespace varesko
