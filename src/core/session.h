#pragma once
// The whole state of one run: the shared records (one instance each, named as the records)
// and the services every routine uses. Routines are free functions over a Session&.
//
// A Session holds several megabytes of fixed-size tables: always create it on the heap
// (std::make_unique<Session>(...)), never as a local variable. The same holds for a bare
// SharedRecords, which tests use to run routines that need no services.

#include "core/command_classes.h"
#include "core/records/auto_fit_setup.h"
#include "core/records/calibration_line_table.h"
#include "core/records/capacities.h"
#include "core/records/chi_settings.h"
#include "core/records/chi_table.h"
#include "core/records/co57_tweak_setup.h"
#include "core/records/current_pattern.h"
#include "core/records/data_file_state.h"
#include "core/records/detector_calibration.h"
#include "core/records/detector_counts.h"
#include "core/records/energy_calibration_setup.h"
#include "core/records/file_paths.h"
#include "core/records/fit_window.h"
#include "core/records/fit_workspace.h"
#include "core/records/fluorescence_table.h"
#include "core/records/info_level.h"
#include "core/records/inverse_d_scales.h"
#include "core/records/io_units.h"
#include "core/records/jcpds_entry_store.h"
#include "core/records/peak_fit_options.h"
#include "core/records/peak_fit_setup.h"
#include "core/records/pks_hkl_groups.h"
#include "core/records/plot_settings.h"
#include "core/records/plot_titles.h"
#include "core/records/printer_settings.h"
#include "core/records/refine_settings.h"
#include "core/records/reflection_table.h"
#include "core/records/template_store.h"
#include "core/records/waveform_buffers.h"
#include "core/records/xy_import_state.h"

namespace varesko {

class Frontend;
class Plot;
class Units;
class System;

// Every shared record, each holding the values in force when the menu bar becomes usable.
// Values that depend on the environment (printer name, alternate path, output-directory mode,
// working directory, main plotting device) start unset; the start-up routine fills them.
struct SharedRecords {
  // spectrum, detectors and files
  CurrentPattern current_pattern;
  PlotSettings plot_settings;
  DataFileState data_file_state;
  DetectorCalibration detector_calibration;
  InfoLevel info_level;
  DetectorCounts detector_counts;
  FilePaths file_paths;
  IoUnits io_units;
  PlotTitles plot_titles;
  XyImportState xy_import_state;
  // energy calibration
  Co57TweakSetup co57_tweak_setup;
  CalibrationLineTable calibration_line_table;
  EnergyCalibrationSetup energy_calibration_setup;
  // display
  PrinterSettings printer_settings;
  PksHklGroups pks_hkl_groups;
  InverseDScales inverse_d_scales;
  FluorescenceTable fluorescence_table;
  // peak fitting
  FitWorkspace fit_workspace;
  FitWindow fit_window;
  TemplateStore template_store;
  PeakFitSetup peak_fit_setup;
  PeakFitOptions peak_fit_options;
  AutoFitSetup auto_fit_setup;
  // reference patterns and cell refinement
  JcpdsEntryStore jcpds_entry_store;
  RefineSettings refine_settings;
  ReflectionTable reflection_table;
  // chi series and waveforms
  WaveformBuffers waveform_buffers;
  ChiSettings chi_settings;
  ChiTable chi_table;
};

struct Session : SharedRecords {
  Session(Frontend& frontend_, Plot& plot_, Units& units_, System& sys_)
      : frontend(frontend_), plot(plot_), units(units_), sys(sys_) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- services
  Frontend& frontend;
  Plot& plot;
  Units& units;
  System& sys;

  // The menu commands running now, with what each works on while it waits
  // (core/command_classes.h).
  RunningCommands running_commands;
};

}  // namespace varesko
