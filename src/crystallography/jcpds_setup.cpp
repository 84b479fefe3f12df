// "Profile/General Setup" (dialog 138 IDD_JCPDS_Setup: simulated profiles, template settings,
// active entry, listing switches) and "Create template file" (a fit template with one range
// and one peak per strong reflection of the active entry).

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/value_dialogs.h"
#include "crystallography/jcpds.h"
#include "crystallography/text_fields.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/units.h"

namespace varesko {

namespace {

constexpr int kSetupDialog = 138;
constexpr int kDisplayProfilesBox = 1315;
constexpr int kGaussFractionField = 1312;
constexpr int kFwhmField = 1313;        // channels
constexpr int kPointsField = 1314;
constexpr int kPickWidthField = 1381;   // channels
constexpr int kMinIntensityField = 1382;
constexpr int kActiveEntryField = 1387;
constexpr int kActiveOnlyBox = 1388;
constexpr int kVerboseBox = 1389;
constexpr std::size_t kFieldWidth = 12;  // characters of a box that are read

constexpr int kTemplateUnit = 20;
constexpr float kEnergySpectrumLimit = 100.0f;  // two_theta_code below: energy-dispersive data

// The texts the boxes show: OK reads a box only when its text was changed from them.
std::string setup_text(float value) { return field_text(value, 9, 5); }
std::string setup_text(int value) { return field_text(value, 5); }

// One range of a template made from an entry: reflection i at x = channel / 100 with its peak
// height.
struct EntryRange {
  int reflection;
  float x;
  float height;
};

// The ranges of the strong reflections of entry slot `as` at the detector two-theta `code`.
// A reflection whose energy has no channel in the spectrum is left out, with a message: a
// range at channel 0 would only fail its fit. The channels are searched up to the spectrum's
// last one, not to the end of the plot: a zoom, or a file read without being plotted, leaves
// that end at another window.
std::vector<EntryRange> entry_ranges(Session& s, std::size_t as, float code) {
  const JcpdsEntryStore& js = s.jcpds_entry_store;
  const CurrentPattern& cp = s.current_pattern;
  const int npts = std::clamp(cp.npts, 0, static_cast<int>(kMaxPoints));
  const float last_channel = npts > 0 ? cp.x_values[static_cast<std::size_t>(npts)] : 0.0f;
  std::vector<EntryRange> out;
  const int lines = std::clamp(js.entry_line_count[as], 0, static_cast<int>(kMaxJcpdsUsedLines));
  for (int i = 1; i <= lines; ++i) {
    const JcpdsReflection& r = js.entry_lines[as][static_cast<std::size_t>(i)];
    if (!(r.intensity >= js.min_intensity)) continue;
    const float energy = kHalfHc / (std::sin(std::fabs(code) * kTwoThetaToThetaRad) * r.d);
    const float channel =
        channel_of_energy(s, s.detector_calibration.eparam, energy, last_channel);
    if (channel == 0.0f) {
      say(s, Rec()
                 .A("Reflection")
                 .I(i, 3)
                 .A(" (")
                 .I(r.h, 3)
                 .I(r.k, 3)
                 .I(r.l, 3)
                 .A(") left out of the template: no channel of the spectrum at")
                 .F(energy, 10, 3)
                 .A(" keV.")
                 .str());
      continue;
    }
    out.push_back({i, channel / 100.0f, r.intensity * 0.01f * s.current_pattern.ymax});
  }
  return out;
}

}  // namespace

void fill_jcpds_setup_dialog(Session& s, Dialog& dialog) {
  const JcpdsEntryStore& js = s.jcpds_entry_store;
  dialog.set_text(kGaussFractionField, setup_text(js.gauss_fraction));
  dialog.set_text(kFwhmField, setup_text(js.profile_fwhm));
  dialog.set_text(kPickWidthField, setup_text(js.pick_width));
  dialog.set_text(kMinIntensityField, setup_text(js.min_intensity));
  dialog.set_text(kPointsField, setup_text(js.profile_points));
  dialog.set_text(kActiveEntryField, setup_text(js.active_entry));
  dialog.set_checked(kDisplayProfilesBox, js.display_profiles == 1);
  dialog.set_checked(kActiveOnlyBox, js.plot_active_only == 1);
  dialog.set_checked(kVerboseBox, js.verbose_listing == 1);
}

void jcpds_setup_ok(Session& s, Dialog& dialog, int) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  // Each field is stored as soon as it reads; an empty field after the first ends the input
  // with the later fields (and the check boxes) as they were. An untouched field keeps its
  // value with every digit.
  auto take = [&](int control, auto& field, bool first) -> int {
    if (!edited(dialog, control, setup_text(field))) return iostat::ok;
    const int st = cryst::read_edit_number(dialog, control, kFieldWidth, field);
    if (st == iostat::end && !first) return st;
    if (st != iostat::ok) beep_bad_field(s);
    return st;
  };
  if (take(kGaussFractionField, js.gauss_fraction, true) != iostat::ok) return;
  int st = take(kFwhmField, js.profile_fwhm, false);
  if (st == iostat::ok) st = take(kPointsField, js.profile_points, false);
  if (st == iostat::ok) st = take(kPickWidthField, js.pick_width, false);
  if (st == iostat::ok) st = take(kMinIntensityField, js.min_intensity, false);
  if (st == iostat::ok) {
    // Only a loaded entry can be made the active one (or the active entry left as it is).
    int entry = js.active_entry;
    st = cryst::read_edit_number(dialog, kActiveEntryField, kFieldWidth, entry);
    if (st == iostat::ok && entry != js.active_entry &&
        (entry < 1 || entry > std::min(js.entry_count, static_cast<int>(kMaxJcpdsEntries)))) {
      st = iostat::bad_value;
    }
    if (st > 0) {
      beep_bad_field(s);
      return;
    }
    if (st == iostat::ok) {
      js.active_entry = entry;
      js.display_profiles = dialog.checked(kDisplayProfilesBox) ? 1 : 0;
      js.plot_active_only = dialog.checked(kActiveOnlyBox) ? 1 : 0;
      js.verbose_listing = dialog.checked(kVerboseBox) ? 1 : 0;
    }
  }
  if (st > 0) return;
  dialog.end(DIALOG_OK);
}

void jcpds_setup(Session& s, bool) {
  auto dialog = open_dialog(s, kSetupDialog, "IDD_JCPDS_Setup");
  if (!dialog) return;
  dialog->on(1, [&s](Dialog& d, int c) { jcpds_setup_ok(s, d, c); });
  dialog->on(2, dialog_cancel);
  fill_jcpds_setup_dialog(s, *dialog);
  dialog->run_modal();
}

// ---- "Create template file"

std::string jcpds_template_name(std::string_view jcpds_file_name) {
  return cryst::name_before_extension(cryst::rtrimmed(jcpds_file_name)) + "template0";
}

void create_jcpds_template(Session& s, bool) {
  JcpdsEntryStore& js = s.jcpds_entry_store;
  const int a = js.active_entry;
  if (a < 1 || a > js.entry_count || a > static_cast<int>(kMaxJcpdsEntries)) {
    say(s, "Error: no JCPDS entry is active.");
    return;
  }
  if (s.units.is_open(kTemplateUnit)) {
    say(s, "Error: a template or listing file is being written; try again when it is done.");
    return;
  }
  // The template's ranges are channels of the reflections' energies, which takes a two-theta:
  // without one the lookup would read the energies as d-spacings.
  const float code = s.detector_calibration.two_theta_code;
  if (!check_two_theta(s, code, s.data_file_state.jdetect, "Create template file",
                       "the reflections' energies cannot be placed on its channels; no "
                       "template is written"))
    return;
  // Above 100 the code names a kind of data (two-theta patterns, waveforms), not a detector
  // angle: their points are no channels of energies.
  if (!(code < kEnergySpectrumLimit)) {
    say(s, "Error in Create template file: the data are no energy-dispersive spectrum (two-theta "
           "or waveform data); the reflections' energies have no channels there; no template is "
           "written.");
    return;
  }
  const float w = js.pick_width / 200.0f;
  // The template is named after the active entry's file, which need not be the file read last.
  const auto as = static_cast<std::size_t>(a);
  const std::string& file = js.entry_file[as].empty() ? js.jcpds_file_name : js.entry_file[as];
  const std::string name = jcpds_template_name(file);
  const std::vector<EntryRange> ranges = entry_ranges(s, as, code);
  if (ranges.empty()) {
    say(s, "Error: no reflection of the active JCPDS entry with an intensity of at least " +
               cryst::trimmed(Rec().F(js.min_intensity, 9, 1).str()) +
               " has a channel in the spectrum; no template is written.");
    return;
  }

  int st = s.units.open(kTemplateUnit, name, {.status = OpenStatus::new_file, .atomic = true});
  // Asked once: a Yes whose replacement can not be created (a folder that can not be written,
  // a folder under the name) is said below, not asked again.
  if (st == iostat::file_exists || (st != iostat::ok && Units::exists(name))) {
    const BoxAnswer answer =
        s.frontend.message_box("JCPDS / template file", "Template file already exists. Overwrite?",
                               BoxButtons::yes_no, BoxAnswer::no);
    if (answer != BoxAnswer::yes) return;
    if (level_below(s, 3)) say(s, name);
    st = s.units.open(kTemplateUnit, name, {.status = OpenStatus::unknown, .atomic = true});
  }
  if (st != iostat::ok) {
    say(s, "Error: can not create template file " + name);
    return;
  }

  Units& u = s.units;
  u.write(kTemplateUnit, cryst::rtrimmed(file));
  u.write(kTemplateUnit, " Template file auto generated from JCPDS data.");
  // The detector whose calibration and two-theta placed the ranges: a fit of the template
  // switches to it, and another detector's counts have the reflections at other channels.
  const int detector = std::clamp(s.detector_counts.cur_det, 1, static_cast<int>(kMaxDetectors));
  u.write(kTemplateUnit, Rec().I(detector, 3));
  for (const EntryRange& r : ranges) {
    u.write(kTemplateUnit, Rec().F(r.x - w, 10, 5).F(r.x + w, 10, 5));
    u.write(kTemplateUnit, Rec().X(1).I(1, 5));
    // The reflection's own line key in column 28 (column 27 blank): the fitter maps it back to
    // this reflection, or to none when its key table does not reach that far.
    const auto ki = static_cast<std::size_t>(r.reflection - 1);
    const char key = ki < js.jcpds_line_keys.size() ? js.jcpds_line_keys[ki] : ' ';
    u.write(kTemplateUnit,
            Rec().X(1).F(r.x, 12, 5).F(r.height, 12, 2).X(2).A(std::string_view(&key, 1)));
  }
  if (u.close(kTemplateUnit) != iostat::ok) say(s, "Error: can not write template file " + name);
}

}  // namespace varesko
