#pragma once
// Ultrasonic waveforms: the import of a digitised echo record into the current pattern (time
// axis in microseconds), the waveform buffer, its plot, the two echo segments and their
// alignment, whose accumulated shift is the travel time.
//
// A waveform file is text: header records (keys Htime, record length in seconds; Hpoints,
// number of samples; Freq, frequency in MHz, each "key: value"), then one record per sample,
// "time amplitude". Sample i (from 1) lies at i / utthsize microseconds, utthsize =
// Hpoints / (Htime * 1e6) samples per microsecond. Header values a file does not give are the
// previous file's; only where no file has given both yet does a file take the step of its own
// time column (microseconds, or seconds for steps below 1e-5) where that advances evenly.
//
// The menu commands of the Ultrasonics menu are declared in core/menu_commands.h.

#include <string>
#include <string_view>

#include "core/session.h"
#include "platform/frontend.h"

namespace varesko {

inline constexpr int kWaveformUnit = 8;  // the waveform file while it is read

// The mode of import_data_by_mode that re-reads the file named by waveform_file_name.
inline constexpr int kReadWaveformMode = 5;

// Title 1 of a waveform imported, and of the waveform plots.
inline constexpr const char* kWaveformTitle = "Ultrasonics Waveform";

// Re-reads a waveform file into the current pattern, as the import does but without the file
// chooser, the menu and the clearing of total_shift. Only kReadWaveformMode is carried; any
// other mode reads nothing and returns false.
bool import_data_by_mode(Session& s, int mode);

// The waveform title line: " Freq: " (F6.0), "  Points: " (F6.0), "  Time: " (E10.3).
std::string waveform_title(const WaveformBuffers& w);

// Classifies a record met before the first data record: true when it is the first data record
// (two numbers t and a, 0 <= t <= 179, and not both t < 0.001 and a == 0); t is then its time
// and a its amplitude.
bool first_data_record(std::string_view record, float& time, float& amplitude);

// Takes the pattern shown into the waveform buffer ("Read", and the series steps of the
// waveform plot): its samples, with the file, names, title, frequency and time base they belong
// to, and its plotted range. The travel time starts again from 0, and segments cut from the
// samples held before are cleared (said).
void take_pattern_into_buffer(Session& s);

// True when the pattern shown holds the buffer's samples (the same points).
bool buffer_is_shown(const Session& s);

// The OK callback of the dialog IDD_getuscale.
void getuscale_ok(Session& s, Dialog& dialog, int control);

// Edits the time step of the overlay's shift keys (hshift_step, microseconds) in the dialog
// IDD_getushift; a value above 10 given there is taken as a number of samples and turned into
// microseconds. No menu item calls it. getushift_ok is its OK callback.
void get_waveform_shift(Session& s);
void getushift_ok(Session& s, Dialog& dialog, int control);

}  // namespace varesko
