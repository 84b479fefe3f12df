// The shared records as the program starts: every value given a start value, compared field by
// field against a freshly made set of records, and the fluorescence line table.

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"

namespace varesko {
namespace {

static_assert(std::is_base_of_v<SharedRecords, Session>);
static_assert(!std::is_copy_constructible_v<Session>);

// The value of one field. Expected values are written with the field's own type, so a row
// also fails when a field has the wrong type (an int where a float belongs, a double for a float).
using Value = std::variant<int, float, double, char, std::string>;

struct Row {
  std::string field;
  std::function<Value(const SharedRecords&)> actual;
  Value expected;
};

std::string show(const Value& v) {
  struct {
    std::string operator()(int i) const { return "int " + std::to_string(i); }
    std::string operator()(float f) const { return "float " + std::to_string(f); }
    std::string operator()(double d) const { return "double " + std::to_string(d); }
    std::string operator()(char c) const { return std::string("char '") + c + "'"; }
    std::string operator()(const std::string& s) const { return "text \"" + s + "\""; }
  } visitor;
  return std::visit(visitor, v);
}

std::string at(const char* name, std::size_t i) {
  return std::string(name) + "[" + std::to_string(i) + "]";
}
std::string at(const char* name, std::size_t i, std::size_t j) {
  return at(name, i) + "[" + std::to_string(j) + "]";
}

#define FIELD(path) #path, [](const SharedRecords& r) -> Value { return r.path; }

// Number of non-zero elements of a nested table of numbers.
template <typename T>
int nonzero(const T& table) {
  if constexpr (std::is_arithmetic_v<T>) {
    return table != T{} ? 1 : 0;
  } else {
    int n = 0;
    for (const auto& e : table) n += nonzero(e);
    return n;
  }
}
#define NONZERO(path) \
  "nonzero(" #path ")", [](const SharedRecords& r) -> Value { return nonzero(r.path); }

std::vector<Row> start_values() {
  std::vector<Row> rows = {
      // spectrum on screen
      {FIELD(current_pattern.npts), 0},
      {FIELD(current_pattern.ymax), 1.0f},
      {FIELD(current_pattern.ymin), 0.0f},
      {FIELD(current_pattern.ipl1), 0},
      {FIELD(current_pattern.ipl2), 0},
      {FIELD(current_pattern.temp_pks_open), 0},
      {FIELD(current_pattern.zoom_first), 1},
      {FIELD(current_pattern.zoom_last), 40000},
      {FIELD(current_pattern.overlay_x_scale), 0.0f},
      {FIELD(current_pattern.data_file_name), std::string()},
      {NONZERO(current_pattern.y_values), 0},
      {NONZERO(current_pattern.x_values), 0},
      // plot settings
      {FIELD(plot_settings.printing_flag), 0},
      {FIELD(plot_settings.yscale_factor), 0.0f},
      // data files
      {FIELD(data_file_state.calib_unit), 3},
      {FIELD(data_file_state.data_unit), 4},
      {FIELD(data_file_state.jdetect), 1},
      {FIELD(data_file_state.step_dir), 1},
      {FIELD(data_file_state.file_type), 2},
      {FIELD(data_file_state.log_on), 0},
      {FIELD(data_file_state.log_unit), 19},
      {FIELD(data_file_state.auto_file_type), 2},
      {FIELD(data_file_state.series_mode), 0},
      {FIELD(data_file_state.name_line), std::string()},
      {FIELD(data_file_state.max_scan_name), 30},
      // calibration in use
      {FIELD(detector_calibration.two_theta_code), 0.0f},
      {FIELD(detector_calibration.edf_in_use), 0},
      {FIELD(detector_calibration.edf_loaded), 0},
      {FIELD(detector_calibration.wave1), 1.540598f},
      {FIELD(detector_calibration.wave2), 1.54439f},
      {FIELD(detector_calibration.jones_wavelength), 1.0f},
      {FIELD(detector_calibration.pressure_kb), 0.0f},
      {FIELD(detector_calibration.v0_over_v), 0.0f},
      {FIELD(detector_calibration.eos_pressure), 0.0f},
      {NONZERO(detector_calibration.eparam), 0},
      {NONZERO(detector_calibration.ecal), 0},
      {FIELD(info_level.level), 1},
      // dataset
      {FIELD(detector_counts.cur_det), 1},
      {FIELD(detector_counts.ndet), 10},
      {FIELD(detector_counts.add_data), 0},
      {FIELD(detector_counts.swap_data), 0},
      {NONZERO(detector_counts.counts), 0},
      {NONZERO(detector_counts.counts_last), 0},
      // directories and units: the environment-dependent values start unset
      {FIELD(file_paths.alt_path_set), 0},
      {FIELD(file_paths.alt_path), std::string()},
      {FIELD(file_paths.output_directory_mode), 0},
      {FIELD(io_units.in_unit), 5},
      {FIELD(io_units.text_unit), 6},
      {FIELD(io_units.dialogue_in_unit), 0},
      {FIELD(io_units.dialogue_out_unit), 0},
      {FIELD(plot_titles.default_title_1), std::string()},
      {FIELD(plot_titles.default_title_2), std::string()},
      {FIELD(plot_titles.cell_key_mode), 2},
      {FIELD(plot_titles.header_count), 0},
      // fit set-up
      {FIELD(peak_fit_setup.cycles), 5},
      {FIELD(peak_fit_setup.s_over_l), 0.0f},
      {FIELD(peak_fit_setup.d_over_l), 0.0f},
      {FIELD(peak_fit_setup.print_last), 1},
      {FIELD(peak_fit_setup.multi_det), 0},
      {FIELD(peak_fit_setup.strain_table), 0},
      {FIELD(peak_fit_setup.pause_det), 0},
      {FIELD(peak_fit_setup.accept_all), 0},
      {FIELD(peak_fit_setup.plot_strain), 0},
      {FIELD(peak_fit_setup.chi_inc), 0.0f},
      {FIELD(peak_fit_setup.chi_points), 1},
      {FIELD(peak_fit_setup.dir_template_name), std::string()},
      {FIELD(peak_fit_setup.sum_fast), 0},
      {FIELD(peak_fit_setup.sum_slow), 0},
      {FIELD(peak_fit_setup.ref_strain_slope), 0.001f},
      {FIELD(peak_fit_options.start_width), 0.07f},
      {FIELD(peak_fit_options.refine_widths), 1},
      {FIELD(peak_fit_options.individual_widths), 0},
      {FIELD(peak_fit_options.set_npeaks), 1},
      {FIELD(peak_fit_options.npeaks), 0},
      // automatic fit set-up
      {FIELD(auto_fit_setup.filefirst), std::string()},
      {FIELD(auto_fit_setup.filelast), std::string()},
      {FIELD(auto_fit_setup.iauto_numfiles), 0},
      {FIELD(auto_fit_setup.use_file_sequence), 0},
      {FIELD(auto_fit_setup.iautofilesource), 0},
      {FIELD(auto_fit_setup.create_list_file), 0},
      {FIELD(auto_fit_setup.create_template), 0},
      {FIELD(auto_fit_setup.update_template), 0},
      {FIELD(auto_fit_setup.pause_between_files), 0},
      {FIELD(auto_fit_setup.pause_between_regions), 0},
      {FIELD(auto_fit_setup.create_pk_files), 0},
      {FIELD(auto_fit_setup.link_cell_refinement), 0},
      {FIELD(auto_fit_setup.create_region_files), 0},
      {FIELD(auto_fit_setup.range1_controls_shift), 1},
      {FIELD(auto_fit_setup.create_all_pks), 0},
      {FIELD(auto_fit_setup.suppress_graphics), 0},
      {FIELD(auto_fit_setup.tweak_before_fit), 0},
      {FIELD(auto_fit_setup.skip_confirmation), 1},
      {FIELD(auto_fit_setup.include_rej_info), 0},
      {FIELD(auto_fit_setup.gof_reject), 500.0f},
      {FIELD(auto_fit_setup.max_shift), 0.5f},
      {FIELD(auto_fit_setup.intensity_mismatch), 0.0f},
      {FIELD(auto_fit_setup.sigma_i_reject), 0.0f},
      {FIELD(auto_fit_setup.auto_mode), 0},
      {FIELD(auto_fit_setup.iautocnt), 1},
      {FIELD(auto_fit_setup.auto_fit_failed), 0},
      {NONZERO(auto_fit_setup.range_rejected), 0},
      {FIELD(auto_fit_setup.peak_key[1][1]), ' '},
      {FIELD(template_store.template_count), 0},
      {FIELD(template_store.template_key[3][20][10]), ' '},
      // Co57 tweak
      {FIELD(co57_tweak_setup.fit_peaks_switch), 0},
      {FIELD(co57_tweak_setup.tweak_switch), 1},
      {FIELD(co57_tweak_setup.calibration_tweaked), 0},
      {FIELD(co57_tweak_setup.use_max_point), 0},
      {FIELD(co57_tweak_setup.omit_from_pk), 0},
      {FIELD(co57_tweak_setup.tweak_mode), 1},
      {NONZERO(co57_tweak_setup.co57_channel), 0},
      // energy calibration set-up
      {FIELD(energy_calibration_setup.tth_edit), 6.5f},
      {FIELD(energy_calibration_setup.tth_increment), 0.001f},
      {FIELD(energy_calibration_setup.fit_order), 1},
      {FIELD(energy_calibration_setup.fitted_points), 0},
      {FIELD(energy_calibration_setup.tth_hot_key), 0},
      {FIELD(energy_calibration_setup.tth_points), 1001},
      {FIELD(energy_calibration_setup.optimise_tth), 0},
      {FIELD(energy_calibration_setup.plot_gof), 0},
      {FIELD(energy_calibration_setup.extra_graphics_id), 0},
      {FIELD(energy_calibration_setup.request_row), 0},
      {FIELD(energy_calibration_setup.fit_all_detectors), 0},
      {FIELD(energy_calibration_setup.apply_to_all), 0},
      {FIELD(energy_calibration_setup.copy_values_to_all), 0},
      {NONZERO(energy_calibration_setup.cfit), 0},
      {NONZERO(calibration_line_table.line_channel), 0},
      {NONZERO(calibration_line_table.line_use), 0},
      // waveform and chi settings
      {FIELD(waveform_buffers.utthsize), 500.0f},
      {FIELD(waveform_buffers.hshift_step), 0.5f},
      {FIELD(waveform_buffers.vshift_step), 0.02f},
      {FIELD(waveform_buffers.seg1_scale), 1.05f},
      {FIELD(waveform_buffers.seg2_scale), 1.05f},
      {FIELD(waveform_buffers.total_shift), 0.0f},
      {FIELD(waveform_buffers.waveform_file_name), std::string()},
      {FIELD(chi_settings.angle_width), 5.0f},
      {FIELD(chi_settings.starting_angle), 0.0f},
      {FIELD(chi_settings.angle_from_name), 0},
      {FIELD(chi_settings.chi_mode), 0},
      {FIELD(chi_settings.files_per_run), 5},
      {FIELD(chi_settings.max_failed_opens), 6},
      {FIELD(chi_settings.current_chi), 0.0f},
      {FIELD(chi_settings.chi_file_count), 0},
      {FIELD(chi_settings.d_reject_percent), 0.075f},
      {FIELD(chi_settings.pause_if_rejected), 0},
      {FIELD(chi_settings.three_column), 0},
      {FIELD(chi_settings.angle_offset), 0.0f},
      {FIELD(chi_settings.chi_header_lines), 4},
      {FIELD(chi_settings.working_directory), std::string()},
      {FIELD(chi_settings.offset_inc), 0.0f},
      {FIELD(chi_settings.offset_count), 0},
      // printing, 1/d scales, fluorescence slots
      {FIELD(printer_settings.printer_type), 1},
      {FIELD(printer_settings.printer_name_length), 0},
      {FIELD(printer_settings.printer_name), std::string()},
      {FIELD(printer_settings.plot_file_suffixes[1]), std::string(".ps/cps")},
      {FIELD(printer_settings.plot_file_suffixes[2]), std::string(".ps/ps")},
      {FIELD(printer_settings.plot_file_suffixes[3]), std::string(".hp/hj")},
      {FIELD(inverse_d_scales.invd_active), 0},
      {FIELD(inverse_d_scales.invd_yscale), 1.0f},
      {FIELD(inverse_d_scales.invd_xmin), 0.0f},
      {FIELD(inverse_d_scales.invd_xmax), 0.0f},
      {FIELD(inverse_d_scales.invd_ymax), 0.0f},
      {FIELD(fluorescence_table.elem_current_slot), 1},
      {FIELD(fluorescence_table.elem_slot_count), 6},
      {FIELD(pks_hkl_groups.hkl_group_count), 0},
      // reference patterns
      {FIELD(jcpds_entry_store.entry_count), 0},
      {FIELD(jcpds_entry_store.active_entry), 0},
      {NONZERO(jcpds_entry_store.entry_line_count), 0},
      {FIELD(jcpds_entry_store.jcpds_lines_shown), 0},
      {FIELD(jcpds_entry_store.jcpds_persistent), 0},
      {FIELD(jcpds_entry_store.max_jcpds_entries), 5},
      {NONZERO(jcpds_entry_store.eos_switches), 0},
      {FIELD(jcpds_entry_store.gauss_fraction), 0.95f},
      {FIELD(jcpds_entry_store.profile_fwhm), 11.0f},
      {FIELD(jcpds_entry_store.profile_points), 37},
      {FIELD(jcpds_entry_store.display_profiles), 0},
      {FIELD(jcpds_entry_store.pick_width), 40.0f},
      {FIELD(jcpds_entry_store.min_intensity), 50.0f},
      {FIELD(jcpds_entry_store.plot_active_only), 0},
      {FIELD(jcpds_entry_store.verbose_listing), 0},
      {FIELD(jcpds_entry_store.jcpds_hkl_enabled), 1},
      {FIELD(jcpds_entry_store.eos_volume), 0.0f},
      {FIELD(jcpds_entry_store.comment_label), std::string()},
      {FIELD(jcpds_entry_store.jcpds_line_keys),
       std::string("1234567890!@#$%^&*()-=\\[];',./_+|{}:\"<>?")},
      // cell refinement (values carried by the program)
      {FIELD(refine_settings.rad_per_deg), 0.01745329f},
      {FIELD(refine_settings.radius), 250.0f},
      {FIELD(refine_settings.cell_type), 0},
      {FIELD(refine_settings.refine_cycles), 0},
      {FIELD(refine_settings.delta_q_reject), 0.0f},
      {FIELD(refine_settings.auto_exit), 0},
      {FIELD(refine_settings.listing_name), std::string()},
      {NONZERO(refine_settings.refine_switches), 0},
      {FIELD(reflection_table.reflection_count), 0},
      {NONZERO(chi_table.reject), 0},
  };

  auto add = [&rows](std::string name, std::function<Value(const SharedRecords&)> get, Value v) {
    rows.push_back({std::move(name), std::move(get), std::move(v)});
  };

  const int colours[] = {1, 2, 6, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (std::size_t s = 1; s <= 15; ++s)
    add(at("plot_settings.colour_table", s),
        [s](const SharedRecords& r) -> Value { return r.plot_settings.colour_table[s]; },
        colours[s - 1]);

  const float offsets[] = {0.0f,  0.05f, 0.10f, 0.15f, 0.20f, 0.25f,
                           0.30f, 0.35f, 0.40f, 0.45f, 0.50f, 0.55f};
  const char* descriptions[] = {"Detector 1", "Detector 2", "Detector 3", "Detector 4",
                                "Detector 5", "Detector 6", "Detector 7", "Detector 8",
                                "Detector 9", "Detector10", "",           ""};
  for (std::size_t d = 1; d <= 12; ++d) {
    add(at("peak_fit_setup.detector_selection", d),
        [d](const SharedRecords& r) -> Value { return r.peak_fit_setup.detector_selection[d]; },
        d <= 9 ? 1 : 0);
    add(at("inverse_d_scales.invd_offsets", d),
        [d](const SharedRecords& r) -> Value { return r.inverse_d_scales.invd_offsets[d]; },
        offsets[d - 1]);
    add(at("energy_calibration_setup.fitted_two_theta", d),
        [d](const SharedRecords& r) -> Value {
          return r.energy_calibration_setup.fitted_two_theta[d];
        },
        d <= 10 ? 6.5f : 0.0f);
    add(at("energy_calibration_setup.fitted_description", d),
        [d](const SharedRecords& r) -> Value {
          return r.energy_calibration_setup.fitted_description[d];
        },
        std::string(descriptions[d - 1]));
  }

  for (std::size_t d = 1; d <= 10; ++d)
    add(at("co57_tweak_setup.tweak_detectors", d),
        [d](const SharedRecords& r) -> Value { return r.co57_tweak_setup.tweak_detectors[d]; }, 1);

  const float co57[] = {14.413f, 122.0614f, 136.4743f};
  const int co57_use[] = {1, 1, 0};
  const float co57_width[] = {50.0f, 60.0f, 60.0f};
  for (std::size_t n = 1; n <= 3; ++n) {
    add(at("co57_tweak_setup.co57_energy", n),
        [n](const SharedRecords& r) -> Value { return r.co57_tweak_setup.co57_energy[n]; },
        co57[n - 1]);
    add(at("co57_tweak_setup.co57_use", n),
        [n](const SharedRecords& r) -> Value { return r.co57_tweak_setup.co57_use[n]; },
        co57_use[n - 1]);
    add(at("co57_tweak_setup.co57_width", n),
        [n](const SharedRecords& r) -> Value { return r.co57_tweak_setup.co57_width[n]; },
        co57_width[n - 1]);
    add(at("jcpds_entry_store.cell_increment", n),
        [n](const SharedRecords& r) -> Value { return r.jcpds_entry_store.cell_increment[n]; },
        0.01f);
  }

  // Calibration line table: names shared by all detectors; values for detectors 1..10 only
  // (rows 1..3 the Co57 lines, rows 4 and 5 lead K-alpha1 and K-alpha2); widths 40 for rows
  // 1..12 of detectors 1..10.
  const char* names[] = {"Co57 14", "Co57 122", "Co57 136", "Pb Ka1", "Pa Ka2"};
  const float values[] = {14.413f, 122.0614f, 136.4743f, 74.956f, 72.794f};
  for (std::size_t row = 1; row <= 20; ++row) {
    add(at("calibration_line_table.line_name", row),
        [row](const SharedRecords& r) -> Value { return r.calibration_line_table.line_name[row]; },
        std::string(row <= 5 ? names[row - 1] : ""));
    for (std::size_t d = 1; d <= 12; ++d) {
      add(at("calibration_line_table.line_value", row, d),
          [row, d](const SharedRecords& r) -> Value {
            return r.calibration_line_table.line_value[row][d];
          },
          row <= 5 && d <= 10 ? values[row - 1] : 0.0f);
      add(at("calibration_line_table.line_width", row, d),
          [row, d](const SharedRecords& r) -> Value {
            return r.calibration_line_table.line_width[row][d];
          },
          row <= 12 && d <= 10 ? 40.0f : 0.0f);
    }
  }

  const int slots[] = {82, 74, 75, 78, 79, 57, 0, 0, 0, 0};
  for (std::size_t k = 1; k <= 10; ++k)
    add(at("fluorescence_table.elem_slot_numbers", k),
        [k](const SharedRecords& r) -> Value { return r.fluorescence_table.elem_slot_numbers[k]; },
        slots[k - 1]);

  const float wavelengths[4][2] = {
      {1.54056f, 0.7096f}, {1.54439f, 0.71359f}, {1.54185f, 0.71069f}, {1.392218f, 0.632253f}};
  for (std::size_t code = 1; code <= 4; ++code)
    for (std::size_t j = 1; j <= 2; ++j)
      add(at("refine_settings.wavelength_table", code, j),
          [code, j](const SharedRecords& r) -> Value {
            return r.refine_settings.wavelength_table[code][j];
          },
          wavelengths[code - 1][j - 1]);
  return rows;
}

TEST(SharedRecords, StartValues) {
  const auto records = std::make_unique<SharedRecords>();
  for (const Row& row : start_values()) {
    const Value actual = row.actual(*records);
    EXPECT_TRUE(actual == row.expected)
        << row.field << ": is " << show(actual) << ", expected " << show(row.expected);
  }
}

TEST(SharedRecords, ElementZeroOfOneBasedTablesIsUnused) {
  const auto records = std::make_unique<SharedRecords>();
  EXPECT_EQ(records->plot_settings.colour_table[0], 0);
  EXPECT_EQ(records->calibration_line_table.line_value[0][1], 0.0f);
  EXPECT_EQ(records->calibration_line_table.line_value[1][0], 0.0f);
  EXPECT_EQ(records->calibration_line_table.line_name[0], "");
  EXPECT_EQ(records->co57_tweak_setup.tweak_detectors[0], 0);
  EXPECT_EQ(records->peak_fit_setup.detector_selection[0], 0);
  EXPECT_EQ(records->energy_calibration_setup.fitted_two_theta[0], 0.0f);
  EXPECT_EQ(records->fluorescence_table.elem_symbols[0], "");
}

// ---- fluorescence line table

TEST(FluorescenceTable, KnownLines) {
  struct Case {
    int z;
    const char* symbol;
    float kalpha1, kalpha2, kbeta1, kbeta2;
  };
  const Case cases[] = {
      {26, "Fe", 6.403f, 6.390f, 7.057f, 0.0f},
      {29, "Cu", 8.046f, 8.027f, 8.904f, 8.976f},
      {42, "Mo", 17.476f, 17.373f, 19.607f, 19.964f},
      {74, " W", 59.308f, 57.973f, 67.233f, 69.090f},
      {82, "Pb", 74.956f, 72.794f, 84.922f, 87.343f},
      {100, "Fm", 120.596f, 114.926f, 136.075f, 140.122f},
  };
  const auto records = std::make_unique<SharedRecords>();
  const FluorescenceTable& t = records->fluorescence_table;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(t.elem_symbols[c.z], c.symbol);
    EXPECT_EQ(t.elem_kalpha1[c.z], c.kalpha1);
    EXPECT_EQ(t.elem_kalpha2[c.z], c.kalpha2);
    EXPECT_EQ(t.elem_kbeta1[c.z], c.kbeta1);
    EXPECT_EQ(t.elem_kbeta2[c.z], c.kbeta2);
  }
}

TEST(FluorescenceTable, StartSlotsHoldPbWRePtAuLa) {
  const auto records = std::make_unique<SharedRecords>();
  const FluorescenceTable& t = records->fluorescence_table;
  const char* expected[] = {"Pb", " W", "Re", "Pt", "Au", "La"};
  for (std::size_t k = 1; k <= 6; ++k) {
    const int z = t.elem_slot_numbers[k];
    ASSERT_GE(z, 1);
    ASSERT_LE(z, 100);
    EXPECT_EQ(t.elem_symbols[static_cast<std::size_t>(z)], expected[k - 1]) << "slot " << k;
  }
}

// Catches a mistyped row: symbols are two characters (one-letter ones with a leading blank),
// H..Ne have no lines, K-beta2 starts at Ni, and every line rises with the atomic number.
TEST(FluorescenceTable, TableIsConsistent) {
  const auto records = std::make_unique<SharedRecords>();
  const FluorescenceTable& t = records->fluorescence_table;
  const char* one_letter[] = {" H", " B", " C", " N", " O", " F", " P", " S", " K",
                              " V", " Y", " I", " W", " U"};
  for (const char* s : one_letter) {
    bool found = false;
    for (std::size_t z = 1; z <= 100; ++z) found = found || t.elem_symbols[z] == s;
    EXPECT_TRUE(found) << '"' << s << '"';
  }
  const OneBased<float, kElements>* lines[] = {&t.elem_kalpha1, &t.elem_kalpha2, &t.elem_kbeta1,
                                               &t.elem_kbeta2};
  for (std::size_t z = 1; z <= 100; ++z) {
    SCOPED_TRACE("Z = " + std::to_string(z));
    ASSERT_EQ(t.elem_symbols[z].size(), 2u);
    if (z <= 10) {
      for (const auto* line : lines) EXPECT_EQ((*line)[z], 0.0f);
      continue;
    }
    EXPECT_GT(t.elem_kalpha1[z], 0.0f);
    EXPECT_GE(t.elem_kalpha1[z], t.elem_kalpha2[z]);
    if (t.elem_kbeta1[z] > 0.0f) {
      EXPECT_GT(t.elem_kbeta1[z], t.elem_kalpha1[z]);
    }
    EXPECT_EQ(t.elem_kbeta2[z] > 0.0f, z >= 28);
    if (t.elem_kbeta2[z] > 0.0f) {
      EXPECT_GT(t.elem_kbeta2[z], t.elem_kbeta1[z]);
    }
    for (const auto* line : lines) {
      if ((*line)[z] > 0.0f && (*line)[z - 1] > 0.0f) {
        EXPECT_GT((*line)[z], (*line)[z - 1]);
      }
    }
  }
}

}  // namespace
}  // namespace varesko
