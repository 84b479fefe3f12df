#pragma once
// Capacities of the shared records, and the index convention of their arrays.
//
// Index convention (every record follows it):
//   The program counts from 1: detectors 1..12, channels 1..4096, points 1..40000, rows, slots,
//   ranges, peaks, title lines, parameters. A table of capacity N is therefore a
//   OneBased<T, N>: std::array<T, N + 1> whose elements 1..N are used and whose element 0 is
//   never written (it stays 0 or blank). Routines index with the numbers they count with:
//   counts[d][p] is detector d (1..12), point p (1..4096, channel p - 1).
//   Multi-dimensional tables nest in the order in which the indexes are written at the field:
//   line_value[row][detector], template_pos[slot][range][peak], peak_chi[peak][refl][file].
// Two deliberate exceptions, documented at their fields:
//   - Calibration coefficients are indexed by power: eparam[0] is c0 (keV), eparam[3] is c3.
//   - chi_table.reject has a meaningful row 0 (the peak count of each reflection).
//
// Every index is checked against its capacity (and the current count) before use.

#include <array>
#include <cstddef>

namespace varesko {

// An array of N elements numbered 1..N (element 0 unused; see above).
template <typename T, std::size_t N>
using OneBased = std::array<T, N + 1>;

// ---- spectra and detectors
inline constexpr std::size_t kMaxPoints = 40000;       // points of the current pattern
inline constexpr std::size_t kMaxChannels = 4096;      // channels per detector
inline constexpr std::size_t kMaxEsdPoints = 4096;     // standard deviations of imported data
inline constexpr std::size_t kMaxDetectors = 12;       // detectors in a dataset
inline constexpr int kStartDetectors = 10;             // detectors assumed before any file is read
inline constexpr std::size_t kDialogDetectors = 10;    // detectors the set-up dialogs show

// ---- titles, header records, names
inline constexpr std::size_t kTitleLines = 10;          // title lines of 80 characters
inline constexpr std::size_t kHeaderRecords = 100;      // header records (whole lines)
inline constexpr std::size_t kFileNameLength = 512;     // full file names (choosers, readers)

// ---- plot settings and overlays
inline constexpr std::size_t kColourSlots = 15;         // colour table; 1..12 editable
inline constexpr std::size_t kEditableColourSlots = 12;
inline constexpr std::size_t kElements = 100;           // fluorescence table, Z = 1..100
inline constexpr std::size_t kElementSlots = 10;        // element slots of the Fluorescence menu

// ---- energy calibration
inline constexpr std::size_t kCoefficients = 4;         // c0..c3 of the calibration polynomial
inline constexpr std::size_t kCo57Lines = 3;
inline constexpr std::size_t kCalibrationLines = 20;    // rows of the calibration line table
inline constexpr std::size_t kCalibrationDialogRows = 12;
inline constexpr std::size_t kTthScanPoints = 10001;    // points of the two-theta scan

// ---- peak fitter
inline constexpr std::size_t kMaxFitPoints = 3500;      // points of one fit range
inline constexpr std::size_t kMaxParameters = 64;       // parameter vector
inline constexpr std::size_t kMaxRefinedParameters = 40;  // length of the refine-flag strings
inline constexpr std::size_t kMaxFitPeaks = 20;         // peak contributions kept per point
inline constexpr std::size_t kMaxPicks = 60;            // picked peaks of one range
inline constexpr std::size_t kMaxTemplates = 3;         // loaded fit templates
inline constexpr std::size_t kMaxTemplateRanges = 20;   // ranges of a template
inline constexpr std::size_t kMaxRangePeaks = 10;       // peaks of a template range
inline constexpr std::size_t kRejectTests = 5;          // acceptance tests per peak
inline constexpr std::size_t kMaxHklGroups = 12;        // strain groups between two saves

// ---- reference patterns and cell refinement
inline constexpr std::size_t kMaxJcpdsEntries = 5;
inline constexpr std::size_t kMaxJcpdsStoredLines = 60;  // reflections stored per entry
inline constexpr std::size_t kMaxJcpdsUsedLines = 40;    // reflections used per entry
inline constexpr std::size_t kCellValues = 6;            // a, b, c, alpha, beta, gamma
inline constexpr std::size_t kEosParameters = 6;
inline constexpr std::size_t kEosSwitches = 4;
inline constexpr std::size_t kRefineSwitches = 8;        // six cell values, tth0, sde
inline constexpr std::size_t kWavelengthCodes = 4;
inline constexpr std::size_t kMaxRefineReflections = 60;

// ---- chi series, waveforms
inline constexpr std::size_t kMaxChiFiles = 180;
inline constexpr std::size_t kMaxChiReflections = 10;
inline constexpr std::size_t kMaxChiPeaks = 5;
inline constexpr std::size_t kMaxSegmentPoints = 4000;   // each echo segment of a waveform

}  // namespace varesko
