#pragma once
// The unit table: files and windows opened on unit numbers, with the record input and output
// of a Fortran-style run time. Every call returns an I/O status (iostat: 0 ok, negative end,
// positive error); nothing throws.
//
// Units 5 (keyboard) and 6 (text window) are always connected to the main text window: a
// record written to either is a line of window 0, a read waits for one line typed there.
// A unit opened on the name "user" is a temporary text window of its own, removed when the
// unit is closed. Every other name is a file, used as given (relative to the current
// directory at the time of the open).
//
// Sequential files follow the run time's rules: an open positions at the start (or at the
// end with append); a write makes its record the last one of the file, so writing after a
// rewind, a backspace or an open of an existing file cuts what followed; a file opened and
// never written keeps its contents. Text records end with LF; reads accept CRLF and a
// leading UTF-8 byte order mark.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_locks.h"
#include "platform/fortran_io.h"

namespace varesko {

class Frontend;

enum class OpenStatus {
  old,       // the file must exist
  new_file,  // the file must not exist; it is created
  unknown,   // opened when it exists, created otherwise
};

struct OpenMode {
  OpenStatus status = OpenStatus::unknown;
  bool append = false;       // position at the end of the file
  bool unformatted = false;  // records of bytes framed by their length, instead of text lines
  // Replaces the file only when complete: records go to a temporary file in the same folder,
  // renamed onto the name by a successful close. A failed write or close, or a close with
  // Dispose::remove, leaves the earlier file as it was. Not with append.
  bool atomic = false;
  // Records written over an existing file replace the rest of it only when the writes stop
  // (at the close, or when another unit is opened), instead of at the first write: a file
  // rewritten with as much as it held is then overwritten in place rather than emptied and
  // filled again. Until then the file may show its old records beyond those written.
  bool cut_when_done = false;
  // An open of a unit that is open on this name already, in the same mode, keeps the
  // connection when the name still leads to the same file, unchanged since the unit last
  // looked at it (device, inode, owner, permissions and change time, as the unit's own writes
  // left them): the unit is positioned as a new open would position it, and the records
  // written before are ended as a close would end them. A file replaced, removed, or changed
  // by anyone else is opened anew. Not with atomic or new_file.
  bool reuse = false;
  // A working file of the session: a file of fixed name (temp.pks, test.dmp, ...) that a
  // second session in the same folder would write as well. It is opened only in a folder this
  // session holds (FolderLocks); a folder another session holds gives folder_in_use, one that
  // neither a lock nor a lock file can hold gives folder_not_held, and its files are left as
  // they are. A folder in which the session has no working file open any more is let go at
  // its next such open, so the session's hold follows it from folder to folder. The file
  // itself must be the folder's own: a symbolic link (whose target lies elsewhere), or a file
  // with further names, gives not_own_file and is left as it is.
  bool working = false;
};

enum class Dispose { keep, remove };

class Units {
 public:
  explicit Units(Frontend& frontend);
  ~Units();  // closes every unit as close(unit) would
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  // Opens a unit on a file or on "user" (a temporary text window). A unit that is open
  // already is closed first. On failure the unit stays closed: no_file (status old, no file),
  // file_exists (status new, file there), open_failed, bad_unit, and for working files
  // folder_in_use, folder_not_held and not_own_file (see OpenMode::working). Trailing blanks
  // of the name are ignored. Only regular files are opened: a folder, a FIFO or a device,
  // also behind a symbolic link, gives open_failed at once (nothing waits on it).
  int open(int unit, std::string_view name, OpenMode mode = {});
  // After a folder_in_use: the lock file that named the other session when this machine
  // cannot tell whether that session still runs (one of another machine, or a file that does
  // not read as a lock file), so that the user may remove it once that session has ended;
  // empty otherwise. Given once, then empty.
  std::filesystem::path take_unchecked_lock() { return std::exchange(unchecked_lock_, {}); }
  // Closes a unit; closing a unit that is not open, or unit 5 or 6, does nothing. With
  // Dispose::remove the file is deleted (an atomic file: the earlier file is kept).
  int close(int unit, Dispose dispose = Dispose::keep);

  // Writes one text record. A "\n" inside the text ends a record, so a text window gets one
  // line per record.
  int write(int unit, std::string_view line);
  // Writes the lines of a record built with Rec, one record each.
  int write(int unit, const Rec& rec);
  // Reads one text record, without its line end: ok, end at the end of the file (or of the
  // typed input: the front end closed), busy when another read is pending on that window.
  int read(int unit, std::string& line);
  // Reads one record and hands it to a fixed-column reader; the read's status, when not ok,
  // is the reader's status:  int st = units.read_fields(15).I(5, a).I(5, b).status();
  Fields read_fields(int unit);
  // Reads list-directed values, taking further records while values are missing: ok, end
  // (the file ended first; the missing variables keep their values), bad_value, or the read's
  // error.
  template <class... T>
  int read_free(int unit, T&... vars) {
    static_assert(sizeof...(T) > 0, "read_free needs at least one variable");
    const FreeTarget targets[] = {FreeTarget(&vars)...};
    return read_free_targets(unit, targets);
  }
  int read_free_targets(int unit, std::span<const FreeTarget> targets);

  // Unformatted records (units opened with unformatted = true).
  int write_bytes(int unit, std::span<const std::uint8_t> data);
  // ok, end at the end of the file, bad_record when the record's two lengths differ or do not
  // fit in the file (the position is then unchanged).
  int read_bytes(int unit, std::vector<std::uint8_t>& data);

  // Hands the records written on a file unit to the file system now: ok, or write_failed (a
  // full disk then shows at the record that did not fit, not only at the close); not_open
  // when the unit is not open. Windows: ok. A unit opened with cut_when_done ends its file
  // after the records written, as a close would.
  int flush(int unit);
  // flush, and then waits until the file system has the records on its disk (a network file
  // system may say only then that they do not fit): ok, or write_failed. For files that
  // must all be whole before any of them replaces the earlier file of its name. A window, or
  // a unit that is not open: ok.
  int sync(int unit);

  // Positions at the start of the file / before the record just read or written. Both do
  // nothing on a window or a unit that is not open.
  int rewind(int unit);
  int backspace(int unit);

  // Inquiries.
  bool is_open(int unit) const;
  std::string name(int unit) const;  // the name the unit was opened on, "" when not open
  // A record written on the unit, or the handing of its records to the file system (a flush,
  // which every open makes of the other units), has failed since it was opened: its file does
  // not hold what was written (a full disk). False for a unit that is not open.
  bool write_failed(int unit) const;
  // A file that open would take exists under that name: a regular file (also behind a link),
  // not a folder, FIFO or device.
  static bool exists(std::string_view path);

  // The longest text record a read accepts (1 MiB); a longer line gives bad_record and is
  // skipped.
  static constexpr std::size_t max_text_record = 1 << 20;

 private:
  struct Unit {
    bool window = false;           // a temporary text window
    int window_id = 0;
    std::string name;              // as given, trailing blanks removed
    std::filesystem::path path;    // absolute path of the file
    std::filesystem::path temp;    // atomic: the temporary file written instead
    std::FILE* file = nullptr;
    bool unformatted = false;
    bool writable = true;
    bool failed = false;           // a write failed (an atomic file is then not renamed)
    bool cut_before_write = false; // the position may lie before the end of the file
    bool cut_when_done = false;    // OpenMode::cut_when_done
    bool working = false;          // OpenMode::working: its folder is held
    bool cut_after_writes = false; // records were written there: the file ends after them
    bool at_start = true;          // the position is the start of the file
    bool at_endfile = false;       // the last read met the end of the file
    enum class Last { none, read, write } last = Last::none;
    OpenMode mode;                 // as opened
    // OpenMode::reuse: the file as it was opened, and its change time as the unit last saw
    // it (after the open, or after its own records were flushed); valid when `seen` is set.
    bool seen = false;
    bool written_since_seen = false;
    struct stat opened_as {};
    struct timespec seen_changed {};
  };

  Unit* find(int unit);
  const Unit* find(int unit) const;
  int write_record(Unit& u, std::string_view line);
  int read_record(Unit& u, std::string& line);
  bool prepare_write(Unit& u);
  bool prepare_read(Unit& u);
  bool end_file_after_writes(Unit& u);
  bool flush_and_end(Unit& u);
  int close_unit(Unit& u, Dispose dispose);
  bool keep_connection(Unit& u, std::string_view name, OpenMode mode);
  void look_at_file(Unit& u, bool opened);
  void flush_all();
  void release_idle_folders();

  Frontend& frontend_;
  std::map<int, Unit> units_;
  FolderLocks folders_;  // the folders of the working files
  std::filesystem::path unchecked_lock_;  // see take_unchecked_lock
};

}  // namespace varesko
