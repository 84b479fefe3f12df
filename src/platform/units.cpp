#include "platform/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/frontend.h"
#include "platform/plot_text.h"
#include "platform/replace_file.h"

namespace varesko {

namespace {

constexpr int kKeyboard = 5;
constexpr int kTextWindow = 6;

bool is_console(int unit) { return unit == kKeyboard || unit == kTextWindow; }

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_user_window(std::string_view name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "user"[i]) return false;
  }
  return true;
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads exactly n bytes at offset off without moving the stream.
bool read_at(std::FILE* f, off_t off, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fileno(f), p, n, off);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    off += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Keeps a descriptor opened with O_NONBLOCK when it is a regular file, and makes its reads and
// writes wait again; anything else (a FIFO, a device) is closed and gives -1. The check is
// made on the open descriptor, so a name replaced after an earlier look is caught as well.
int regular_file_only(int fd) {
  if (fd < 0) return -1;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The open flags of every file: no wait on a FIFO without a writer, never a controlling
// terminal, not inherited by programs started.
constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::FILE* stream_of(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) ::close(fd);
  return f;
}

// Creates a file that must not exist yet, readable and writable by all as the umask allows.
// flags: further open flags (O_NOFOLLOW).
std::FILE* create_exclusive(const std::filesystem::path& path, bool exclusive, int flags) {
  flags |= O_RDWR | O_CREAT | kOpenFlags | (exclusive ? O_EXCL : 0);
  return stream_of(regular_file_only(::open(path.c_str(), flags, 0666)), "w+b");
}

// Opens an existing regular file for reading and, where the permissions allow, for writing
// too (`writable` tells which); nullptr for anything but a regular file, since a FIFO or a
// device such as /dev/zero would hold a read for ever. flags: further open flags.
std::FILE* open_existing_regular(const std::filesystem::path& path, bool& writable, int flags) {
  int fd = ::open(path.c_str(), O_RDWR | kOpenFlags | flags);
  writable = fd >= 0;
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | kOpenFlags | flags);
  return stream_of(regular_file_only(fd), writable ? "r+b" : "rb");
}

// A working file is the folder's own: not a symbolic link (its target lies elsewhere) and no
// second name of a file (which a write in place would change under that name too).
bool own_file(const struct stat& st) {
  return !S_ISLNK(st.st_mode) && !(S_ISREG(st.st_mode) && st.st_nlink > 1);
}

}  // namespace

Units::Units(Frontend& frontend) : frontend_(frontend) {}

Units::~Units() {
  for (auto& [number, u] : units_) close_unit(u, Dispose::keep);
}

Units::Unit* Units::find(int unit) {
  auto it = units_.find(unit);
  return it == units_.end() ? nullptr : &it->second;
}

const Units::Unit* Units::find(int unit) const {
  auto it = units_.find(unit);
  return it == units_.end() ? nullptr : &it->second;
}

void Units::flush_all() {
  for (auto& [number, u] : units_) {
    if (u.file == nullptr || u.last != Unit::Last::write) continue;
    if (!flush_and_end(u)) u.failed = true;
  }
}

// A unit opened with cut_when_done: the records written from a position before the end of
// the file replace the rest of it, cut where the writes stop.
// The file is ended also when a write failed: at the descriptor's offset, after the last byte
// that reached the file, so that nothing of the earlier file shows after what was written.
bool Units::end_file_after_writes(Unit& u) {
  if (!u.cut_after_writes) return true;
  u.cut_after_writes = false;
  const bool flushed = std::fflush(u.file) == 0;
  const off_t here = ::lseek(fileno(u.file), 0, SEEK_CUR);
  struct stat st {};
  if (here < 0 || ::fstat(fileno(u.file), &st) != 0) return false;
  return (st.st_size <= here || ::ftruncate(fileno(u.file), here) == 0) && flushed;
}

// Hands the buffered records to the file and ends it after them as above; false when either
// failed.
bool Units::flush_and_end(Unit& u) {
  const bool flushed = std::fflush(u.file) == 0;
  return end_file_after_writes(u) && flushed;
}

// ---------------------------------------------------------------------------------------------
// open and close

// OpenMode::reuse: what the unit knows of its file, taken from the open descriptor.
void Units::look_at_file(Unit& u, bool opened) {
  struct stat st {};
  u.seen = u.file != nullptr && ::fstat(fileno(u.file), &st) == 0 && (opened || u.seen);
  if (!u.seen) return;
  if (opened) u.opened_as = st;
  u.seen_changed = st.st_ctim;
  u.written_since_seen = false;
}

// OpenMode::reuse: true when the unit, open on `name` in this mode, still holds the file that
// a new open would give in the same way; the unit is then positioned as that open would.
bool Units::keep_connection(Unit& u, std::string_view name, OpenMode mode) {
  const OpenMode& was = u.mode;
  if (!mode.reuse || !was.reuse || u.window || u.file == nullptr || !u.seen || u.failed ||
      u.written_since_seen || mode.atomic || mode.status == OpenStatus::new_file ||
      mode.status != was.status || mode.append != was.append ||
      mode.unformatted != was.unformatted || mode.cut_when_done != was.cut_when_done ||
      u.name != name) {
    return false;
  }
  std::error_code ec;
  if (std::filesystem::absolute(std::filesystem::path(u.name), ec) != u.path || ec) return false;
  struct stat now {};
  const struct stat& then = u.opened_as;
  const int looked = u.working ? ::lstat(u.path.c_str(), &now) : ::stat(u.path.c_str(), &now);
  if (looked != 0 || now.st_dev != then.st_dev ||
      now.st_ino != then.st_ino || now.st_mode != then.st_mode || now.st_uid != then.st_uid ||
      now.st_gid != then.st_gid || now.st_ctim.tv_sec != u.seen_changed.tv_sec ||
      now.st_ctim.tv_nsec != u.seen_changed.tv_nsec) {
    return false;
  }
  // The records before were flushed and ended when the unit last looked; a new open of the
  // file, which exists, positions at its start or, with append, at its end.
  if (::fseeko(u.file, 0, mode.append ? SEEK_END : SEEK_SET) != 0) return false;
  u.at_start = !mode.append || ::ftello(u.file) == 0;
  u.cut_before_write = !mode.append;
  u.cut_after_writes = false;
  u.at_endfile = false;
  u.last = Unit::Last::none;
  return true;
}

int Units::open(int unit, std::string_view name_in, OpenMode mode) {
  if (unit < 0 || is_console(unit)) return iostat::bad_unit;
  const std::string_view name = trim_right(name_in);
  if (Unit* old = find(unit)) {
    if (keep_connection(*old, name, mode)) {
      flush_all();
      return iostat::ok;
    }
    close_unit(*old, Dispose::keep);
    units_.erase(unit);
  }
  if (name.empty() || name.find('\0') != std::string_view::npos) return iostat::open_failed;

  Unit u;
  u.name = std::string(name);
  if (is_user_window(name)) {
    u.window = true;
    u.window_id = frontend_.open_text_window(name);
    units_.emplace(unit, std::move(u));
    return iostat::ok;
  }
  if (mode.atomic && mode.append) return iostat::open_failed;

  // A file may be open on another unit too: let this connection see every record so far.
  flush_all();

  std::error_code ec;
  u.path = std::filesystem::absolute(std::filesystem::path(u.name), ec);
  if (ec) return iostat::open_failed;
  if (mode.working) {
    const std::filesystem::path folder = u.path.parent_path();
    switch (folders_.take(folder)) {
      case FolderLocks::Take::in_use:
        return iostat::folder_in_use;
      case FolderLocks::Take::unchecked:
        unchecked_lock_ = folder / FolderLocks::lock_file_name;
        return iostat::folder_in_use;
      case FolderLocks::Take::not_held:
        return iostat::folder_not_held;
      case FolderLocks::Take::taken:
      case FolderLocks::Take::no_folder:
        break;
    }
    u.working = true;
  }
  // A working file is opened without following a link, and only as the folder's own file.
  const int nofollow = mode.working ? O_NOFOLLOW : 0;
  struct stat st {};
  const bool there =
      (mode.working ? ::lstat(u.path.c_str(), &st) : ::stat(u.path.c_str(), &st)) == 0;
  if (there && mode.working && !own_file(st)) return iostat::not_own_file;
  // Units hold regular files only: a folder, a FIFO or a device (also behind a link) is
  // refused before it is ever opened.
  if (there && !S_ISREG(st.st_mode)) return iostat::open_failed;
  if (mode.status == OpenStatus::old && !there) return iostat::no_file;
  if (mode.status == OpenStatus::new_file && there) return iostat::file_exists;
  u.unformatted = mode.unformatted;
  u.cut_when_done = mode.cut_when_done;
  u.mode = mode;
  if (mode.atomic || mode.status == OpenStatus::new_file) u.mode.reuse = false;

  if (mode.atomic) {
    int fd = -1;
    u.temp = create_replacement(u.path, {}, &fd);
    if (u.temp.empty()) return iostat::open_failed;
    u.file = ::fdopen(fd, "w+b");
    if (u.file == nullptr) {
      ::close(fd);
      ::unlink(u.temp.c_str());
      return iostat::open_failed;
    }
  } else if (there) {
    u.file = open_existing_regular(u.path, u.writable, nofollow);
    if (u.file == nullptr) return iostat::open_failed;
    if (mode.working && !u.writable) {
      // A working file is written from its first record on: one this session may only read
      // (an earlier session's, a folder of another user's) is no working file for it.
      std::fclose(u.file);
      return iostat::open_failed;
    }
    if (mode.append) {
      if (::fseeko(u.file, 0, SEEK_END) != 0) {
        std::fclose(u.file);
        return iostat::open_failed;
      }
      u.at_start = ::ftello(u.file) == 0;
    } else {
      u.cut_before_write = true;  // the first write starts the file again from here
    }
  } else {
    u.file = create_exclusive(u.path, mode.status == OpenStatus::new_file, nofollow);
    if (u.file == nullptr) return iostat::open_failed;
  }
  if (mode.working && !mode.atomic) {
    // The name may have been given to another file since it was looked at.
    struct stat opened {};
    if (::fstat(fileno(u.file), &opened) != 0 || !own_file(opened) ||
        (there && (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino))) {
      std::fclose(u.file);
      return iostat::not_own_file;
    }
  }
  if (u.mode.reuse) look_at_file(u, true);
  const bool working = u.working;
  units_.emplace(unit, std::move(u));
  if (working) release_idle_folders();
  return iostat::ok;
}

void Units::release_idle_folders() {
  folders_.release_unless([this](const std::filesystem::path& folder) {
    for (const auto& [number, u] : units_) {
      std::error_code ec;
      if (u.working && u.file != nullptr && std::filesystem::equivalent(u.path.parent_path(), folder, ec))
        return true;
    }
    return false;
  });
}

int Units::close_unit(Unit& u, Dispose dispose) {
  if (u.window) {
    frontend_.close_text_window(u.window_id);
    return iostat::ok;
  }
  bool close_failed = false;
  if (u.file != nullptr) {
    if (!flush_and_end(u)) close_failed = true;
    if (!u.temp.empty() && dispose == Dispose::keep && !u.failed && !close_failed &&
        ::fsync(fileno(u.file)) != 0) {
      close_failed = true;
    }
    if (std::fclose(u.file) != 0) close_failed = true;
    u.file = nullptr;
  }
  if (!u.temp.empty()) {
    bool failed = u.failed || close_failed;
    if (dispose == Dispose::keep && !failed && std::rename(u.temp.c_str(), u.path.c_str()) != 0) {
      failed = true;
    }
    if (failed || dispose == Dispose::remove) ::unlink(u.temp.c_str());
    return dispose == Dispose::keep && failed ? iostat::write_failed : iostat::ok;
  }
  if (dispose == Dispose::remove) ::unlink(u.path.c_str());
  return close_failed ? iostat::write_failed : iostat::ok;
}

int Units::close(int unit, Dispose dispose) {
  Unit* u = find(unit);
  if (u == nullptr) return iostat::ok;
  const int st = close_unit(*u, dispose);
  units_.erase(unit);
  return st;
}

// ---------------------------------------------------------------------------------------------
// text records

bool Units::prepare_write(Unit& u) {
  if (!u.writable) return false;
  if (u.last == Unit::Last::read && ::fseeko(u.file, 0, SEEK_CUR) != 0) return false;
  if (u.cut_before_write) {
    // The record written becomes the last of the file.
    if (u.cut_when_done) {
      u.cut_after_writes = true;
    } else {
      if (std::fflush(u.file) != 0) return false;
      const off_t here = ::ftello(u.file);
      if (here < 0 || ::ftruncate(fileno(u.file), here) != 0) return false;
    }
    u.cut_before_write = false;
  }
  u.last = Unit::Last::write;
  u.at_start = false;
  u.at_endfile = false;
  u.written_since_seen = true;
  return true;
}

bool Units::prepare_read(Unit& u) {
  if (u.last == Unit::Last::write &&
      (!end_file_after_writes(u) || ::fseeko(u.file, 0, SEEK_CUR) != 0)) {
    return false;
  }
  u.last = Unit::Last::read;
  return true;
}

int Units::write_record(Unit& u, std::string_view line) {
  if (u.window) {
    frontend_.write_line(u.window_id, filter_window_text(line));
    return iostat::ok;
  }
  if (u.unformatted) return iostat::wrong_form;
  if (!prepare_write(u) ||
      (!line.empty() && std::fwrite(line.data(), 1, line.size(), u.file) != line.size()) ||
      std::fputc('\n', u.file) == EOF) {
    u.failed = true;
    return iostat::write_failed;
  }
  return iostat::ok;
}

int Units::write(int unit, std::string_view text) {
  Unit* u = find(unit);
  if (u == nullptr && !is_console(unit)) return iostat::not_open;
  // A text file takes the records as they stand: each line, then its line end.
  if (u != nullptr && !u->window) return write_record(*u, text);
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    int st = iostat::ok;
    if (u == nullptr) {
      frontend_.write_line(0, filter_window_text(line));
    } else {
      st = write_record(*u, line);
    }
    if (st != iostat::ok) return st;
    if (nl == std::string_view::npos) return iostat::ok;
    start = nl + 1;
  }
}

int Units::write(int unit, const Rec& rec) { return write(unit, std::string_view(rec.str())); }

int Units::read_record(Unit& u, std::string& line) {
  line.clear();
  if (u.window) {
    switch (frontend_.read_line(u.window_id, line)) {
      case WaitStatus::ok: return iostat::ok;
      case WaitStatus::busy: return iostat::busy;
      case WaitStatus::closed: break;
    }
    line.clear();
    return iostat::end;
  }
  if (u.unformatted) return iostat::wrong_form;
  if (!prepare_read(u)) return iostat::read_failed;
  bool any = false;
  bool too_long = false;
  for (;;) {
    const int c = getc_unlocked(u.file);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    if (line.size() < max_text_record) {
      line.push_back(static_cast<char>(c));
    } else {
      too_long = true;
    }
  }
  if (std::ferror(u.file)) {
    std::clearerr(u.file);
    return iostat::read_failed;
  }
  if (!any) {
    u.at_endfile = true;
    return iostat::end;
  }
  if (u.at_start && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  u.at_start = false;
  u.cut_before_write = true;
  if (too_long) {
    line.clear();
    return iostat::bad_record;
  }
  return iostat::ok;
}

int Units::read(int unit, std::string& line) {
  Unit* u = find(unit);
  if (u == nullptr) {
    if (!is_console(unit)) {
      line.clear();
      return iostat::not_open;
    }
    Unit console;
    console.window = true;  // window 0, the main text window
    return read_record(console, line);
  }
  return read_record(*u, line);
}

Fields Units::read_fields(int unit) {
  std::string line;
  const int st = read(unit, line);
  return Fields(std::move(line), st);
}

int Units::read_free_targets(int unit, std::span<const FreeTarget> targets) {
  FreeReader reader(targets);
  std::string line;
  for (;;) {
    int st = read(unit, line);
    if (st != iostat::ok) return st;
    st = reader.feed(line);
    if (st != iostat::end) return st;
  }
}

// ---------------------------------------------------------------------------------------------
// unformatted records

int Units::write_bytes(int unit, std::span<const std::uint8_t> data) {
  Unit* u = find(unit);
  if (u == nullptr) return is_console(unit) ? iostat::wrong_form : iostat::not_open;
  if (u->window || !u->unformatted) return iostat::wrong_form;
  if (data.size() > 0x7fffffffU) return iostat::write_failed;
  const auto n = static_cast<std::uint32_t>(data.size());
  const std::array<std::uint8_t, 4> len = {
      static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
      static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  if (!prepare_write(*u) || std::fwrite(len.data(), 1, 4, u->file) != 4 ||
      (!data.empty() && std::fwrite(data.data(), 1, data.size(), u->file) != data.size()) ||
      std::fwrite(len.data(), 1, 4, u->file) != 4) {
    u->failed = true;
    return iostat::write_failed;
  }
  return iostat::ok;
}

int Units::read_bytes(int unit, std::vector<std::uint8_t>& data) {
  Unit* u = find(unit);
  if (u == nullptr) return is_console(unit) ? iostat::wrong_form : iostat::not_open;
  if (u->window || !u->unformatted) return iostat::wrong_form;
  if (!prepare_read(*u)) return iostat::read_failed;
  // prepare_read has flushed any records written, so the file's size is up to date.
  const off_t pos = ::ftello(u->file);
  struct stat st {};
  if (pos < 0 || ::fstat(fileno(u->file), &st) != 0) return iostat::read_failed;
  if (pos >= st.st_size) {
    u->at_endfile = true;
    return iostat::end;
  }
  const auto left = static_cast<std::uint64_t>(st.st_size - pos);
  std::array<std::uint8_t, 4> head{};
  if (left < 8 || !read_at(u->file, pos, head.data(), 4)) return iostat::bad_record;
  const std::uint32_t n = le32(head.data());
  if (n > left - 8) return iostat::bad_record;
  std::vector<std::uint8_t> buf(n);
  std::array<std::uint8_t, 4> tail{};
  if ((n > 0 && !read_at(u->file, pos + 4, buf.data(), n)) ||
      !read_at(u->file, pos + 4 + static_cast<off_t>(n), tail.data(), 4)) {
    return iostat::read_failed;
  }
  if (le32(tail.data()) != n) return iostat::bad_record;
  if (::fseeko(u->file, pos + 8 + static_cast<off_t>(n), SEEK_SET) != 0) {
    return iostat::read_failed;
  }
  data = std::move(buf);
  u->at_start = false;
  u->cut_before_write = true;
  return iostat::ok;
}

// ---------------------------------------------------------------------------------------------
// positioning

int Units::flush(int unit) {
  Unit* u = find(unit);
  if (u == nullptr) return is_console(unit) ? iostat::ok : iostat::not_open;
  if (u->window || u->file == nullptr || u->last != Unit::Last::write) return iostat::ok;
  if (!flush_and_end(*u)) {
    u->failed = true;
    return iostat::write_failed;
  }
  if (u->mode.reuse) look_at_file(*u, false);
  return iostat::ok;
}

int Units::sync(int unit) {
  Unit* u = find(unit);
  if (u == nullptr || u->window || u->file == nullptr) return iostat::ok;
  if (flush(unit) != iostat::ok || u->failed) return iostat::write_failed;
  if (::fsync(fileno(u->file)) != 0) {
    u->failed = true;
    return iostat::write_failed;
  }
  return iostat::ok;
}

int Units::rewind(int unit) {
  Unit* u = find(unit);
  if (u == nullptr || u->window) return iostat::ok;
  if (!end_file_after_writes(*u)) u->failed = true;
  if (::fseeko(u->file, 0, SEEK_SET) != 0) return iostat::read_failed;
  u->last = Unit::Last::none;
  u->at_start = true;
  u->at_endfile = false;
  u->cut_before_write = true;
  return iostat::ok;
}

int Units::backspace(int unit) {
  Unit* u = find(unit);
  if (u == nullptr || u->window) return iostat::ok;
  if (u->at_endfile) {
    // After the end of the file was met, backspace steps back over that end only.
    u->at_endfile = false;
    return iostat::ok;
  }
  // Seeking to the current position writes out pending records.
  if (!end_file_after_writes(*u)) u->failed = true;
  if (::fseeko(u->file, 0, SEEK_CUR) != 0) return iostat::read_failed;
  const off_t pos = ::ftello(u->file);
  if (pos < 0) return iostat::read_failed;
  if (pos == 0) return iostat::ok;
  off_t start = 0;
  if (u->unformatted) {
    std::array<std::uint8_t, 4> tail{};
    if (pos < 8 || !read_at(u->file, pos - 4, tail.data(), 4)) return iostat::bad_record;
    const std::uint32_t n = le32(tail.data());
    if (static_cast<std::uint64_t>(n) + 8 > static_cast<std::uint64_t>(pos)) {
      return iostat::bad_record;
    }
    start = pos - 8 - static_cast<off_t>(n);
  } else {
    // The record before pos ends with the LF just before pos (the last record of a file may
    // have none); it starts after the LF before that, or at the start of the file.
    off_t end = pos;
    char c = 0;
    if (!read_at(u->file, end - 1, &c, 1)) return iostat::read_failed;
    if (c == '\n') --end;
    std::array<char, 4096> buf;
    while (end > 0) {
      const off_t from = end > static_cast<off_t>(buf.size()) ? end - static_cast<off_t>(buf.size()) : 0;
      const auto n = static_cast<std::size_t>(end - from);
      if (!read_at(u->file, from, buf.data(), n)) return iostat::read_failed;
      std::size_t k = n;
      while (k > 0 && buf[k - 1] != '\n') --k;
      if (k > 0) {
        start = from + static_cast<off_t>(k);
        break;
      }
      end = from;
    }
  }
  if (::fseeko(u->file, start, SEEK_SET) != 0) return iostat::read_failed;
  u->last = Unit::Last::none;
  u->at_start = start == 0;
  u->cut_before_write = true;
  return iostat::ok;
}

// ---------------------------------------------------------------------------------------------
// inquiries

bool Units::is_open(int unit) const { return is_console(unit) || find(unit) != nullptr; }

bool Units::write_failed(int unit) const {
  const Unit* u = find(unit);
  return u != nullptr && u->failed;
}

std::string Units::name(int unit) const {
  const Unit* u = find(unit);
  return u == nullptr ? std::string() : u->name;
}

bool Units::exists(std::string_view path) {
  std::error_code ec;
  const auto st = std::filesystem::status(std::filesystem::path(trim_right(path)), ec);
  return !ec && std::filesystem::is_regular_file(st);
}

}  // namespace varesko
