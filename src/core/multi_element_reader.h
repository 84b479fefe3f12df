#pragma once
// The reader of multi-element data files: the keyword text that multi-element MCA records
// write (VERSION, ELEMENTS, DATE, CHANNELS, ROIS, REAL_TIME, LIVE_TIME, CAL_OFFSET,
// CAL_SLOPE, CAL_QUAD, TWO_THETA, environment lines, DATA, then one row of counts per channel
// with one value per detector), and the companion header file (".hdr").
//
// RDAPS fills detector_counts, current_pattern (the active detector's counts), the calibration
// of every detector (unless EDF values are in use), data_file_state.name_line, file_paths and
// plot_titles. Channels are counted from 0 in x_values; point p is channel p - 1.

#include <functional>
#include <string>
#include <string_view>

#include "core/file_series.h"
#include "core/session.h"

namespace varesko {

// How RDAPS finds its file.
enum class ReadMode {
  given_name,  // the name in current_pattern.data_file_name, as the caller left it
  choose,      // the open-file dialog of the file type (APS or NSLS)
  step,        // the next or previous file of the numbered series (data_file_state.step_dir)
};

// What a read came to.
inline constexpr int kReadComplete = 0;     // the file was read whole
inline constexpr int kReadOpenFailed = -1;  // no file could be opened (cancelled, missing, ...)
inline constexpr int kReadFailed = 1;       // the read stopped early; npts holds the rows read

// Reads one multi-element file. Returns kReadComplete, kReadOpenFailed or kReadFailed; every
// outcome has been reported in the text window.
int RDAPS(Session& s, ReadMode mode);

// While the read flag "add data" is set each read adds its rows onto the counts in memory: a
// read that adds onto an earlier read's counts says so, and the name line becomes the file's
// name followed by "_sum" and the number of reads summed, so that no output of the sum is
// named as that file's, nor as another sum's (sum_name: the outputs are written for the reads
// summed). Returns the name that another sum's outputs hold ("" when the sum took it, or the
// counts hold one read and keep their name).
std::string name_counts_as_sum(Session& s);

// RDAPS in place of the pattern shown: a file that does not open leaves current_pattern's
// data_file_name as it was, so that the pattern keeps the name of the file it came from (a run
// over a series, which steps on from a name that does not open, calls RDAPS itself).
int read_in_place_of_shown(Session& s, ReadMode mode);

// The keys n and N: RDAPS of the next (previous, step_dir) member of the numbered series that
// is a file to read, in place of the pattern shown. Numbers without one, and files that hold
// no data, are passed over, and said, up to kSeriesSearchLimit names; when none follows, the
// end of the series is said and the pattern shown keeps its name.
int read_series_member(Session& s);

// Whether a multi-element data file holds data: a DATA line and, after it, a first row of
// counts that reads whole, for the detectors and channels its header gives. An empty file, one
// of header lines only, one without a DATA line, one that gives 0 channels (or an ELEMENTS or
// CHANNELS value that does not read) and one that does not open hold none. Reads no further
// than the first row; changes nothing.
bool holds_multi_element_data(const std::string& file_name);

// What a name of a series of multi-element files is to a step (file_series): no_file where no
// file opens under it, no_data where its file holds no data, readable otherwise. The step mode
// of RDAPS passes over such a member too (said), returning kReadOpenFailed without reading it.
Member series_member(const std::string& file_name);

// The same in the argument form of the automatic runs and exports: given non-zero reads the
// named file; given 0 chooses (flags bit 0 set) or steps (bit 0 clear). given is set to -1
// when the file cannot be opened and left unchanged otherwise.
void RDAPS(Session& s, int& given, int flags);

// ---------------------------------------------------------------------------------------------
// The parts of RDAPS, for the tests and for readers of the same format.

// A source of text lines: returns an iostat status (ok, end, or an error) and the line without
// its line end.
using LineSource = std::function<int(std::string& line)>;

// The lines of a text held in memory (LF or CRLF line ends, an optional UTF-8 byte order
// mark). The text must outlive the source.
LineSource text_lines(std::string_view text);

// Parses a multi-element file from its header lines to its last data row and fills the
// records, as RDAPS does between opening the file and closing it. `file_name` is used in the
// messages. Returns kReadComplete or kReadFailed.
int read_multi_element_data(Session& s, const LineSource& next, std::string_view file_name);

// The companion header file of a data file.
struct HeaderFileName {
  std::string stem;          // what name_line receives when there is no header file
  // The header file's stem (the whole last component when there is none): the name that the
  // files of a series share but for their number, from which the runs name their own outputs.
  std::string header_stem;
  std::string path;          // the header file beside the data file; empty when there is none
  bool nonstandard = false;  // "***  Non-standard filename."
};
// Builds the header-file name of a data file: the name's last component up to its last "."
// (for the APS file type, and for a name numbered in its extension as APS names are, followed
// by "_" and the extension) and ".hdr", in the data file's folder. A name numbered in its
// extension does not fit the NSLS type (nonstandard). A last component without "." has no
// header file; its stem is the whole component.
// The stem names the file's outputs, so it is the file's own: it is the header file's stem,
// followed by "_" and the extension where the header file's stem leaves out another extension
// than ".med" (x.048_2 under the NSLS type: stem x_048_2, header file x.hdr).
HeaderFileName header_file_name(std::string_view data_file_name, int file_type);

// Reads the header file (sample name, titles, two-theta) when it exists, as RDAPS does after
// the data file; `data_file_name` is the data file's full name.
void read_header_file(Session& s, std::string_view data_file_name);

}  // namespace varesko
