#pragma once
// The open-file dialogs, one per kind of file, and the checks the multi-element reader makes
// on the name it is given.
//
// A chooser shows the file chooser with its own list of filters (the first one selected,
// patterns matching regardless of case), starting from the name already in the buffer, and on
// OK puts the chosen file's absolute path into the buffer; the current directory stays as it
// is. The file need not exist (a typed name in an existing folder is accepted). A name typed
// without an extension for a file that does not exist gets ".txt".
//
// An output is named with choose_output_file: the save chooser, which never hands back one of
// the command's own inputs and asks before a file this session did not write is replaced.
//
// On cancel each writes " No file name specified" to the text window (whatever the message
// level, not to the log); choose_aps_file, choose_med_file and choose_chi_file then empty the
// buffer, the others leave it as it was. Each returns true when a file was chosen.

#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"
#include "platform/frontend.h"

namespace varesko {

// The choosers' titles: the ones the platform's open and save dialogs show by default.
inline constexpr std::string_view kChooserTitle = "Open";
inline constexpr std::string_view kSaveChooserTitle = "Save As";

bool choose_aps_file(Session& s, std::string& name);         // APS, QRM, MCA, all files
bool choose_med_file(Session& s, std::string& name);         // QRM MED, APS, MCA, all files
bool choose_chi_file(Session& s, std::string& name);         // chi files, Ang Vs D, all files
bool choose_udat_file(Session& s, std::string& name);        // waveform and XY imports
bool choose_peak_file(Session& s, std::string& name);        // peak files for the refinement
bool choose_edf_file(Session& s, std::string& name);         // EDF calibration files
bool choose_jcpds_file(Session& s, std::string& name);       // reference pattern files
bool choose_auto_list_file(Session& s, std::string& name);   // auto list files (*.list)
bool choose_template_file(Session& s, std::string& name);    // fit templates (*.template*)

// What an output chooser guards against.
struct OutputGuard {
  std::string_view box_title;       // of its boxes
  std::vector<std::string> inputs;  // the files the command has read: never its output
  // Ask before a file that exists, and that this session has not written, is replaced. Off
  // for a command that asks about an existing file itself.
  bool ask_before_replacing = true;
};

// The start name that opens a chooser in the folder of `name` with no name filled in (the
// folder followed by "/"); empty, so the folder chosen last, for a name without a folder.
std::string folder_start_name(std::string_view name);

// The save chooser for an output, starting from `name` (a folder ending in "/" opens that
// folder with no name filled in). A chosen file that is one of the guard's inputs (the same
// file under any name, a link to it included) is refused with a box; a file that exists and
// that this session has not written is asked about, No the default. Either way the chooser
// opens again, as it does for a folder and for the working peak file. On cancel " No file name specified", the name is emptied and false returned.
bool choose_output_file(Session& s, std::string& name, const std::vector<FileFilter>& filters,
                        const OutputGuard& guard);

// The filter lists, in the order the chooser shows them.
const std::vector<FileFilter>& aps_file_filters();
const std::vector<FileFilter>& med_file_filters();
const std::vector<FileFilter>& chi_file_filters();
const std::vector<FileFilter>& udat_file_filters();
const std::vector<FileFilter>& peak_file_filters();
const std::vector<FileFilter>& edf_file_filters();
const std::vector<FileFilter>& jcpds_file_filters();
const std::vector<FileFilter>& auto_list_file_filters();
const std::vector<FileFilter>& template_file_filters();

// ---- checks of a data-file name, made by the multi-element reader before it reads

// A name holding a blank: the warning box "Varesko / Bad filename" and four lines (to the text
// window and the log); the read goes on. True when the name holds a blank.
bool warn_blanks_in_name(Session& s, std::string_view name);

// The data directory of a name may end at position 105 at most (its last "/" counted from 1).
inline constexpr int kMaxDataDirLength = 105;
// Position (from 1) of the last "/" of name; 0 when it has none.
int data_dir_length(std::string_view name);
// When the data directory of name is longer than 105 characters: the line "Path to
// datafiles too long (" with the length and " characters).", and the box "RDAPS / FileOpen".
// True then (the reader asks for another name, or gives up in the given-name mode).
bool data_path_too_long(Session& s, std::string_view name);

}  // namespace varesko
