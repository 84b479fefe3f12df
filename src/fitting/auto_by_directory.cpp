#include "fitting/auto_by_directory.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/menu_commands.h"
#include "core/messages.h"
#include "core/multi_element_reader.h"
#include "core/session.h"
#include "display/peak_files.h"
#include "fitting/auto_run.h"
#include "fitting/templates.h"
#include "platform/fortran_io.h"
#include "platform/frontend.h"
#include "platform/system.h"
#include "platform/units.h"
#include "tools/chi_files.h"

namespace varesko {

namespace {

std::string trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string field(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

// The prefix of every output name of a subdirectory: filefirst (its path and ".") through the
// "." of its extension, which is that last "." whatever dots the path holds.
std::string output_prefix(std::string_view path) {
  return through_extension_dot(directory_filefirst(path));
}

}  // namespace

std::string directory_filefirst(std::string_view path) { return trimmed(path) + "."; }

std::string directory_region_file_name(std::string_view path, std::string_view name, int detector,
                                       int k) {
  return output_prefix(path) + std::string(name) + "_region.d" + std::to_string(detector) + "r" +
         std::to_string(k);
}

std::string directory_single_peaks_file_name(std::string_view path, std::string_view name,
                                             bool chi_mode) {
  if (chi_mode) return trimmed(path) + "_all.pks";
  return output_prefix(path) + std::string(name) + "_all.pks";
}

std::string directory_strain_file_name(std::string_view path, std::string_view name) {
  return output_prefix(path) + std::string(name) + ".strain";
}

std::string directory_single_peaks_head(bool chi_mode) {
  return std::string("%    H,  K,  L,   D,               I,       dI,   ") +
         (chi_mode ? " Chan,   dCh,  FWHMc,  SigFWhm,    Chi Ang   FoM"
                   : " Chan,   dCh,  FWHMc,  SigFWhm,    E(KeV)    FoM");
}

std::string directory_strain_head() {
  return std::string(" ") + "   H   K   L  " + "Ave D    Intercept  Slope      Slope/Int   R**2" +
         "   Dets    Used    Chi";
}

namespace {

// Changes back to the directory the run started in when the run ends, however it ends.
class ReturnToDirectory {
 public:
  ReturnToDirectory(System& sys, std::string dir) : sys_(sys), dir_(std::move(dir)) {}
  ~ReturnToDirectory() { sys_.change_directory(dir_); }
  ReturnToDirectory(const ReturnToDirectory&) = delete;
  ReturnToDirectory& operator=(const ReturnToDirectory&) = delete;

 private:
  System& sys_;
  std::string dir_;
};

class DirectoryRun {
 public:
  explicit DirectoryRun(Session& s) : s_(s), af_(s.auto_fit_setup) {}
  void run();

 private:
  void subdirectory(const std::string& name);
  bool load_template(const std::string& path);
  void open_output_files(const std::string& path, const std::string& name);
  void fit_data_files(const std::string& path);
  void fit_multi_element_file();
  void fit_with_template(bool read_in_part);
  void back_to_start();
  bool close_output_files(bool table_written = false);
  void end_steps();
  void say_current_directory();
  void box(std::string_view title, std::string_view text) {
    s_.frontend.message_box(title, text, BoxButtons::ok, BoxAnswer::ok);
  }

  Session& s_;
  AutoFitSetup& af_;
  std::string start_;
  int fitted_ = 0;         // data files fitted
  int saved_ = 0;          // data files whose results were written
  int fitted_here_ = 0;    // data files fitted in the subdirectory whose files are open
  int saved_here_ = 0;     // of those, the files whose peak-file save went through
  int passed_over_ = 0;    // data files that could not be read
  bool stopped_ = false;   // the run's outputs could not be written: no further file
  std::vector<std::string> not_written_;  // outputs of the run that were not written
  RunFiles files_;  // the output files of the subdirectory: their heads and data files
};

void DirectoryRun::say_current_directory() {
  if (const auto cwd = s_.sys.current_directory()) {
    write_text(s_, free_line("Current directory is ", *cwd));
  }
}

void DirectoryRun::run() {
  const std::optional<std::string> cwd = s_.sys.current_directory();
  if (!cwd) {
    // Without it there is no directory to walk, nor one to come back to.
    say(s_, "Current working directory not found: no directory processed.");
    return;
  }
  start_ = trimmed(*cwd);
  write_text(s_, free_line("Current working directory is ", start_));
  if (s_.chi_settings.chi_mode != 1) say_when_no_output_is_set(s_);
  const std::string pattern = (start_ == "/" ? std::string() : start_) + "/*";
  if (s_.info_level.level == 1) write_text(s_, free_line("Files: ", pattern));
  ReturnToDirectory guard(s_.sys, start_);
  const RunFilesGuard files_guard(s_, {kChiVsDUnit});
  const std::vector<std::string> names = s_.sys.list(pattern, ListKind::directories);
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (stopped_) {
      // The subdirectories after a stop are not looked at: said, so that none is taken for one
      // without files to fit.
      std::string left;
      for (std::size_t j = k; j < names.size(); ++j)
        left += (j == k ? "" : ", ") + (start_ == "/" ? std::string() : start_) + "/" + names[j];
      say_logged(s_, "The run stopped: directories not processed: " + left + ".");
      break;
    }
    subdirectory(names[k]);
  }
  end_steps();
}

void DirectoryRun::subdirectory(const std::string& name) {
  s_.current_pattern.data_file_name = name;
  write_text(s_, " Directory: " + name + "  ");
  const std::string target = (start_ == "/" ? std::string() : start_) + "/" + name;
  if (const int status = s_.sys.change_directory(target); status != 0) {
    // A subdirectory that cannot be entered is skipped: the run stays where it is.
    write_text(s_, free_line("istat for chdir: ", status));
    back_to_start();
    return;
  }
  say_current_directory();
  const std::string path = s_.sys.current_directory().value_or(target);
  if (load_template(path)) {
    TemplateStore& ts = s_.template_store;
    af_.iautoranges = std::clamp(ts.template_nranges[1], 0, static_cast<int>(kMaxTemplateRanges));
    s_.chi_settings.current_chi = 0.0f;
    s_.chi_settings.current_chi_offset = 0.0f;
    s_.chi_settings.current_chi_file.clear();
    s_.chi_settings.chi_file_count = 0;
    // The subdirectory's table starts afresh: no point of it is left out by the rejections of
    // another subdirectory's files.
    clear_chi_rejections(s_.chi_table);
    ts.requested_template = 1;
    ts.template_count = 1;
    say_current_directory();
    af_.filefirst = directory_filefirst(path);
    open_output_files(path, name);
    fit_data_files(path);
    // A subdirectory where no file was fitted (the run stopped in another session's folder,
    // its chi files were short or did not open) keeps the table it has; so does one whose chi
    // files were fitted without chi mode, which fills no chi table (the one held is another
    // run's).
    const bool chi_files = s_.data_file_state.auto_file_type == 1;
    // The table is written once the subdirectory's files are whole on the disk, and they
    // replace theirs once it is written (or the table and they all stay as they were).
    if (!stopped_ && fitted_here_ > 0 && !run_files_synced(s_)) stopped_ = true;
    bool table_written = false;
    if (fitted_here_ == 0) {
      if (chi_files) say_no_chi_file_fitted(s_);
    } else if (stopped_) {
      // The table of the files fitted before the stop would replace a whole earlier one.
      say(s_, "The run stopped: ChiVsD.dat not written.");
      not_written_.push_back(chivsd_file_name(s_));
    } else if (chi_files && s_.chi_settings.chi_mode != 1) {
      say(s_, "KOLVA Chi Mode is 0 (Chi Setup): the fits filled no chi table; ChiVsD.dat not "
              "written.");
      not_written_.push_back(chivsd_file_name(s_));
    } else if (!chi_files && name_taken(chivsd_file_name(s_))) {
      // Multi-element files give no chi point: their table, with none, would only take the
      // place of one that is there (an earlier run's, of chi files or of these).
      if (level_below(s_, 3)) {
        say(s_, "The multi-element files give no chi point: " + chivsd_file_name(s_) +
                    " is left as it is.");
      }
    } else {
      std::string table_name;
      const ChiVsDWrite table =
          write_chivsd_file(s_, false, files_.owner, files_.fitted, &table_name);
      stopped_ = table == ChiVsDWrite::failed;
      table_written = table == ChiVsDWrite::written;
      if (!table_written) not_written_.push_back(table_name);
    }
    close_output_files(table_written);
  }
  back_to_start();
}

// The first template file of the subdirectory into slot 1 of an emptied store. False when the
// subdirectory has none and no template was loaded before.
bool DirectoryRun::load_template(const std::string& path) {
  const std::vector<std::string> templates = s_.sys.list(path + "/*.template*");
  if (templates.empty()) return s_.template_store.template_count > 0;
  clear_template_data(s_, false);
  const std::string& file = templates.front();
  s_.current_pattern.data_file_name = file;
  if (level_below(s_, 3)) write_text(s_, Rec().X(1).A("File: ").A(file));
  s_.peak_fit_setup.dir_template_name = file;
  read_template_file_named(s_, 1);
  return true;
}

void DirectoryRun::open_output_files(const std::string& path, const std::string& name) {
  Units& u = s_.units;
  const bool chi = s_.chi_settings.chi_mode == 1;
  const std::string& template_name = s_.peak_fit_setup.dir_template_name;
  // The files are named for the subdirectory, in the folder the run started in.
  files_ = {.owner = "the run in " + path, .folder = start_};
  if (af_.create_region_files == 1) {
    if (level_below(s_, 3)) {
      write_text(s_, free_line("filefirst:", trimmed(af_.filefirst)));
      write_text(s_, free_line("iautoranges ", af_.iautoranges));
    }
    for (int k = 1; k <= af_.iautoranges; ++k) {
      const std::string file = directory_region_file_name(path, name, s_.data_file_state.jdetect, k);
      const int unit = kFittedRangeUnitBase + k;
      if (open_run_output(s_, files_, unit, file) != iostat::ok) {
        box("KOLVA / Fitted range", "Can not open a fitted range file.");
        break;
      }
      write_auto_run_header(s_, unit, template_name);
      u.write(unit, " " + field(file, 80));
      u.write(unit, fitted_range_head(chi));
      files_.head_lines[unit] = kAutoRunHeaderLines + 2;
    }
  }
  if (af_.create_all_pks == 1) {
    const std::string file = directory_single_peaks_file_name(path, name, chi);
    if (open_run_output(s_, files_, kSinglePeaksUnit, file) != iostat::ok) {
      box("KOLVA / All Pks", "Can not open a all pks file.");
    } else {
      write_auto_run_header(s_, kSinglePeaksUnit, template_name);
      u.write(kSinglePeaksUnit,
              Rec()
                  .A("%")
                  .A(field(s_.data_file_state.name_line, DataFileState::kNameLineLength))
                  .X(10)
                  .A("Detector ")
                  .I(s_.data_file_state.jdetect, 2));
      u.write(kSinglePeaksUnit, "%" + field(s_.plot_titles.titles[1], PlotTitles::kTitleLength));
      u.write(kSinglePeaksUnit, "%" + field(s_.plot_titles.titles[2], PlotTitles::kTitleLength));
      u.write(kSinglePeaksUnit, directory_single_peaks_head(chi));
      files_.head_lines[kSinglePeaksUnit] = kAutoRunHeaderLines + 4;
    }
  }
  if (s_.peak_fit_setup.strain_table == 1) {
    const std::string file = directory_strain_file_name(path, name);
    if (level_below(s_, 3)) write_text(s_, free_line("pkstrain:", file));
    if (open_run_output(s_, files_, kStrainUnit, file) != iostat::ok) {
      box("KOLVA / Strain", "Can not open strain analysis file.");
    } else {
      u.write(kStrainUnit, directory_strain_head());
      files_.head_lines[kStrainUnit] = 1;
    }
  }
}

void DirectoryRun::fit_data_files(const std::string& path) {
  const bool chi = s_.data_file_state.auto_file_type == 1;
  const std::vector<std::string> files = s_.sys.list(path + (chi ? "/*.chi" : "/*.med"));
  ChiSettings& cs = s_.chi_settings;
  for (const std::string& file : files) {
    if (stopped_) break;
    if (chi && cs.chi_file_count >= static_cast<int>(kMaxChiFiles)) {
      // The chi table holds no more files; the rest of the subdirectory is not fitted.
      write_text_logged(s_, Rec().X(1).A("Chi table full (").I(kMaxChiFiles, 3)
                                .A(" files): the further chi files of this directory are not fitted."));
      break;
    }
    s_.current_pattern.data_file_name = file;
    if (level_below(s_, 3)) write_text(s_, Rec().X(1).A("File: ").A(file));
    if (chi) {
      // Each series of the subdirectory's chi files from the starting angle.
      count_from_series_start(s_, files, file);
      int mode = 4;
      load_chi_file(s_, mode);
      if (mode == 0) {
        ++passed_over_;  // not opened: the pattern is still the previous file's
        continue;
      }
      if (mode == kChiReadShort) {
        report_short_chi_file(s_, cs.chi_file_name);
        ++passed_over_;
        continue;
      }
      cs.chi_file_count += 1;
      fit_with_template(false);
    } else {
      fit_multi_element_file();
    }
  }
}

void DirectoryRun::fit_multi_element_file() {
  if (af_.pause_between_files == 1) {
    s_.frontend.message_box("KOLVA / Auto Dir", "Click to Continue.", BoxButtons::ok, BoxAnswer::ok);
  }
  // A file that does not open leaves the previous file's pattern: nothing of it is fitted again
  // under this file's name.
  const int read = read_datafile_pks_mode(s_, 2);
  // A file that gives no data (empty, not a data file) is passed over as well: the reader has
  // said why.
  if (read == kReadOpenFailed || (read != kReadComplete && s_.current_pattern.npts < 1)) {
    ++passed_over_;
    return;
  }
  CurrentPattern& cp = s_.current_pattern;
  const DetectorCounts& dc = s_.detector_counts;
  const PeakFitSetup& pf = s_.peak_fit_setup;
  if (cp.npts < 1) {
    cp.ymax = 0.01f;
  } else {
    const int n = std::min(cp.npts, static_cast<int>(kMaxPoints));
    float top = 0.01f;
    for (int i = 1; i <= n; ++i) {
      const auto p = static_cast<std::size_t>(i);
      if (i <= static_cast<int>(kMaxChannels)) {
        if (pf.sum_fast == 1) cp.y_values[p] = dc.sum_fast_counts[p];
        if (pf.sum_slow == 1) cp.y_values[p] = dc.sum_slow_counts[p];
      }
      top = std::max(top, cp.y_values[p]);
    }
    cp.ymax = top;
  }
  if (af_.pause_between_regions == 1) {
    s_.frontend.message_box("KOLVA / Auto Dir", "Click to Continue.", BoxButtons::ok, BoxAnswer::ok);
  }
  fit_with_template(read != kReadComplete);
}

// The template fit of the file read. A file whose results cannot be written stops the run (a
// full disk: the later files would fare no better).
void DirectoryRun::fit_with_template(bool read_in_part) {
  if (!working_peak_file_usable(s_)) {
    // Nothing of a fit could be kept: the file is not fitted.
    stopped_ = true;
    say_run_stops(s_);
    return;
  }
  files_.fitted.push_back(s_.data_file_state.name_line);
  const TemplateFit fit = apply_template(s_, UncopiedPeaks::restart, read_in_part, &not_written_);
  if (fit == TemplateFit::not_fitted) {
    if (read_in_part) ++passed_over_;
    return;
  }
  ++fitted_;
  ++fitted_here_;
  // A fit that failed or gave no peak, or a peak file kept for another data file, is said; the
  // run goes on.
  if (fit == TemplateFit::failed || fit == TemplateFit::refused || fit == TemplateFit::empty)
    return;
  // A peak file saved holds the file's results also where the run's files can take no more.
  if (fit == TemplateFit::saved) ++saved_here_;
  if (fit == TemplateFit::saved && run_files_flushed(s_)) return;
  stopped_ = true;
  say_run_stops(s_);
}

void DirectoryRun::back_to_start() {
  s_.sys.change_directory(start_);
  say_current_directory();
  write_text(s_, Rec().X(1).A("   "));
}

// The files of a subdirectory are all of this run, or, where the run stopped in it (a full
// disk, another session's folder), all as they were before.
bool DirectoryRun::close_output_files(bool table_written) {
  const bool outputs_open = run_files_open(s_);
  const RunFilesEnd end = stopped_ ? RunFilesEnd::stopped : RunFilesEnd::keep;
  const bool kept =
      end_run_files(s_, files_, end, &not_written_).closed && end == RunFilesEnd::keep;
  if (!kept) stopped_ = true;
  // The files whose fits went into no output that was written (the peak files where they are
  // made, else the table and the run's files of the subdirectory) were not saved.
  saved_ += saved_with_results_written(s_, saved_here_, table_written || (outputs_open && kept));
  fitted_here_ = 0;
  saved_here_ = 0;
  return kept;
}

void DirectoryRun::end_steps() {
  if (af_.create_region_files == 1) {
    const int n = std::clamp(af_.iautoranges, 0, static_cast<int>(kMaxTemplateRanges));
    for (int k = 1; k <= n; ++k) {
      write_text(s_, free_line("Closing unit ", kFittedRangeUnitBase + k, af_.iautoranges));
    }
  }
  close_output_files();
  if (saved_ < fitted_ || stopped_ || passed_over_ > 0 || !not_written_.empty())
    say_files_saved(s_, fitted_, saved_, passed_over_, not_written_);
}

}  // namespace

void run_auto_by_directory(Session& s, bool) {
  // The run's files replace the pattern shown: its picks are saved or kept aside first.
  if (!peaks_saved_before_other_file(s)) return;
  DirectoryRun(s).run();
}

}  // namespace varesko
