// The handle services. A program's handle is an index into the handle table
// of its prefix (20 bytes at PSP:18h, FFh for a free handle); each entry
// there indexes the system file table, whose entries hold the host file
// descriptor, the open mode and the file pointer. DOS keeps the file pointer
// itself, so reads and writes go to the host at that position and a seek
// only moves the number (before the start of the file too, as DOS allows:
// the next read then finds nothing). Handles 0 to 4 are the devices every
// program starts with: the console (standard input, output and error, over
// the host's descriptors 0, 1 and 2), AUX and PRN (which take every byte
// and give none). A name of a device (CON, NUL, AUX, PRN, COMn, LPTn) in
// any directory and with any extension opens the device, as in DOS. A host
// entry that is no regular file (a pipe, a device node or a socket: the
// default C: is the host's root) is not opened at all, since DOS has no such
// files and opening a pipe with no writer would hang the program.
//
// Sharing follows SHARE's rules (DOS 3.0 on): a file opened with deny-read
// or deny-write refuses a second open that reads or writes it, and an open
// refuses a file already open in a way it denies. Compatibility mode (the
// sharing bits 0, and every create) lets one program open a file as often
// as it likes, but does not mix with the sharing modes: a compatibility
// open of a file open in a sharing mode fails, and the other way round --
// except that a compatibility open for reading of a read-only file counts
// as deny-write. So a copy whose target names its own source (the source
// opened deny-none, the target created) is refused instead of cutting the
// source to nothing. DOS before 3.0 had no sharing and knew only the access
// bits.
//
// Every stamp DOS puts on a file comes from the machine's clock, so that
// runs on the virtual clock repeat: a create stamps the file it makes or
// cuts (a file closed unwritten keeps that stamp), and close stamps a
// written file; a date and time the program set with 57h wins over both.
// A write leaves the host's own time on the file and only notes the
// machine's: DOS's stamp of the write goes onto the host file when
// something looks at it through DOS (57h on any handle of the file, find
// first), or when the file is closed: a copy in 4 KiB blocks paid one more
// host call per block to stamp at every write. So a process killed with a
// file open and written leaves the host's time of the last write there
// (under the real clock the same second as the machine's), or the stamp
// DOS last put there when something looked.
//
// A copy may have DOS hold its writes back (pc::hold_writes): the bytes of
// writes that follow one another through the one handle wait in a buffer
// and go to the host file in one write when it is full, when the copy
// releases them, when the file is closed, and before any other DOS call but
// a read of another file, so nothing that looks at the file through DOS
// misses a byte. A write held back that the host then refuses (a full disk)
// is told to the write that found the buffer full, or at the release.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_state.h"

namespace pc::dos {

namespace {

// The largest a file grows: a write that would take it past 2 GiB writes
// only up to there, as a full FAT disk would.
constexpr uint32_t kMaxFileBytes = 0x7FFFFFFF;

uint8_t* handle_table() {
  return dos().machine.memory().host(make_far(kPspSeg, kPspHandleTable), kHandlesPerProgram);
}

OpenFile* file_of(uint16_t handle) {
  if (handle >= kHandlesPerProgram) return nullptr;
  uint8_t entry = handle_table()[handle];
  if (entry >= kSystemFiles) return nullptr;
  OpenFile& f = dos().files[entry];
  return f.refs > 0 ? &f : nullptr;
}

int free_handle() {
  uint8_t* t = handle_table();
  for (int i = 0; i < kHandlesPerProgram; ++i)
    if (t[i] == 0xFF) return i;
  return -1;
}

int free_file() {
  Dos& d = dos();
  for (int i = 0; i < kSystemFiles; ++i)
    if (d.files[static_cast<size_t>(i)].refs == 0) return i;
  return -1;
}

bool reads(uint8_t mode) {
  return (mode & 7) != kOpenWrite;
}
bool writes(uint8_t mode) {
  return (mode & 7) != kOpenRead;
}
bool denies_read(uint8_t mode) {
  uint8_t s = mode & 0x70;
  return s == kShareDenyAll || s == kShareDenyRead;
}
bool denies_write(uint8_t mode) {
  uint8_t s = mode & 0x70;
  return s == kShareDenyAll || s == kShareDenyWrite;
}

bool compatibility(uint8_t mode) {
  return (mode & 0x70) == kShareCompat;
}

// The mode as SHARE weighs it.
uint8_t sharing_mode(uint8_t mode, bool read_only_file) {
  if (compatibility(mode) && read_only_file && (mode & 7) == kOpenRead)
    return static_cast<uint8_t>(mode | kShareDenyWrite);
  return mode;
}

bool sharing_conflict(const struct stat& st, uint8_t mode) {
  Dos& d = dos();
  if (d.major < 3) return false;
  for (const OpenFile& f : d.files) {
    if (f.refs == 0 || f.kind != DeviceKind::kFile || f.dev != st.st_dev || f.ino != st.st_ino)
      continue;
    uint8_t held = f.share_mode;
    if (compatibility(held) && compatibility(mode)) continue;
    if (compatibility(held) != compatibility(mode)) return true;
    if ((denies_read(held) && reads(mode)) || (denies_write(held) && writes(mode)) ||
        (denies_read(mode) && reads(held)) || (denies_write(mode) && writes(held)))
      return true;
  }
  return false;
}

uint16_t host_error(int err, uint16_t otherwise) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:
    case ETXTBSY:
      return kErrAccessDenied;
    default:
      return otherwise;
  }
}

// A free handle of the program and a free entry of the system file table.
// DOS takes both before it looks at the directory, so an open or create
// that finds no room fails before a file is made or cut.
struct Room {
  int handle = -1;
  int slot = -1;
};

uint16_t take_room(Room& room) {
  room.handle = free_handle();
  room.slot = free_file();
  return room.handle < 0 || room.slot < 0 ? kErrTooManyOpenFiles : 0;
}

OpenFile& enter(Regs& r, const Room& room, DeviceKind kind, uint8_t mode) {
  OpenFile& f = dos().files[static_cast<size_t>(room.slot)];
  f = OpenFile{};
  f.refs = 1;
  f.kind = kind;
  f.mode = mode;
  handle_table()[room.handle] = static_cast<uint8_t>(room.slot);
  r.ax = static_cast<uint16_t>(room.handle);
  return f;
}

// Enters a host descriptor in the room taken for it; the descriptor is
// closed when it is no regular file. `known` is the descriptor's fstat when
// the caller has just made it.
uint16_t enter_file(Regs& r, const Room& room, int fd, uint8_t mode, uint8_t share_mode,
                    const Resolved& p, const struct stat* known = nullptr) {
  struct stat st;
  if (known)
    st = *known;
  else if (::fstat(fd, &st) != 0)
    st.st_mode = 0;
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);  // it was replaced by something else after it was resolved
    return kErrAccessDenied;
  }
  OpenFile& f = enter(r, room, DeviceKind::kFile, mode);
  f.fd = fd;
  f.share_mode = share_mode;
  f.host_path = p.host;
  f.drive = p.drive;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  return 0;
}

// Puts on the host file the stamp DOS gives it: the date and time the
// program set, else the machine's local time `local` -- never the host's,
// which the host put there when the file was made, cut or written.
void stamp(OpenFile& f, time_t local) {
  timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  times[1].tv_sec = f.stamp_set ? host_time(f.stamp_date, f.stamp_time) : machine_host_time(local);
  ::futimens(f.fd, times);
  f.stamp_due = false;
}

time_t machine_now() {
  return dos().machine.clock().local_time();
}

// A write (or a cut) of the file: the host has put its time there.
void note_written(OpenFile& f) {
  f.written = true;
  f.stamp_due = true;
  f.written_local = machine_now();
}

void settle_stamp(OpenFile& f) {
  if (f.stamp_due) stamp(f, f.written_local);
}

std::string last_component(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Function 3Ch, and 5Bh (`only_new`), which fails with "file exists"
// rather than cut an existing file.
uint16_t create_file(Regs& r, bool only_new) {
  Dos& d = dos();
  std::string name;
  if (!read_asciz(make_far(r.ds, r.dx), name)) return kErrPathNotFound;
  Room room;
  if (uint16_t e = take_room(room)) return e;
  // A device named in place of a file: a handle on it, with nothing of the
  // host touched.
  if (DeviceKind dev = device_named(last_component(name)); dev != DeviceKind::kFile) {
    enter(r, room, dev, kOpenReadWrite);
    return 0;
  }
  uint8_t attr = static_cast<uint8_t>(r.cx);
  if (attr & (kAttrVolume | kAttrDirectory)) return kErrAccessDenied;
  Resolved p = resolve_path(d, name);
  if (p.error) return p.error;
  if (p.unreachable) return kErrAccessDenied;
  int fd;
  if (p.exists && only_new) return kErrFileExists;
  if (p.exists) {
    if (!S_ISREG(p.st.st_mode)) return kErrAccessDenied;
    if (read_attributes(d, p.host, p.st) & kAttrReadOnly) return kErrAccessDenied;
    if (sharing_conflict(p.st, kOpenReadWrite)) return kErrSharingViolation;
    fd = ::open(p.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } else {
    if (!valid_83_name(p.name)) return kErrPathNotFound;
    keep_directory_stamp(d, p.dir_host);
    fd = ::open(p.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  }
  if (fd < 0) return host_error(errno, kErrAccessDenied);
  struct stat st;
  bool st_known = ::fstat(fd, &st) == 0;
  // A new file holds what the program asked for, and archive: it has not
  // been backed up. The handle writes even when the file is read-only (a
  // change of its permissions that leaves its kind and identity as the
  // fstat gave them).
  write_attributes(d, p.host, st, static_cast<uint8_t>(attr | kAttrArchive));
  if (uint16_t e =
          enter_file(r, room, fd, kOpenReadWrite, kOpenReadWrite, p, st_known ? &st : nullptr)) {
    if (!p.exists) ::unlink(p.host.c_str());
    return e;
  }
  // Made or cut now: the file carries this moment of the machine's clock
  // even when it is closed unwritten.
  stamp(*file_of(r.ax), machine_now());
  return 0;
}

uint16_t open_file(Regs& r) {
  Dos& d = dos();
  uint8_t mode = r.al();
  if ((mode & 7) > kOpenReadWrite) return kErrInvalidAccess;
  if (d.major < 3 ? (mode & ~7) != 0 : ((mode >> 4) & 7) > 4) return kErrInvalidAccess;
  std::string name;
  if (!read_asciz(make_far(r.ds, r.dx), name)) return kErrPathNotFound;
  Room room;
  if (uint16_t e = take_room(room)) return e;
  if (DeviceKind dev = device_named(last_component(name)); dev != DeviceKind::kFile) {
    enter(r, room, dev, mode);
    return 0;
  }
  Resolved p = resolve_path(d, name);
  if (uint16_t e = entry_error(p)) return e;
  if (!S_ISREG(p.st.st_mode)) return kErrAccessDenied;
  bool read_only = read_attributes(d, p.host, p.st) & kAttrReadOnly;
  if (writes(mode) && read_only) return kErrAccessDenied;
  uint8_t share_mode = sharing_mode(mode, read_only);
  if (sharing_conflict(p.st, share_mode)) return kErrSharingViolation;
  int flags = (mode & 7) == kOpenRead ? O_RDONLY : (mode & 7) == kOpenWrite ? O_WRONLY : O_RDWR;
  int fd = ::open(p.host.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return host_error(errno, kErrAccessDenied);
  return enter_file(r, room, fd, mode, share_mode, p);
}

constexpr size_t kHeldBytes = 64 * 1024;

bool disk_full(int err) {
  return err == ENOSPC || err == EFBIG || err == EDQUOT;
}

bool holds(const Dos& d, const OpenFile& f) {
  return d.held.file >= 0 && &d.files[static_cast<size_t>(d.held.file)] == &f;
}

// Writes the held bytes at their place in the file. False when not all of
// them went, with `error` as release_writes gives it.
bool write_out_held(Dos& d, uint16_t& error) {
  HeldWrites& h = d.held;
  error = 0;
  if (h.file < 0 || h.bytes.empty()) return true;
  OpenFile& f = d.files[static_cast<size_t>(h.file)];
  size_t put = 0;
  while (put < h.bytes.size()) {
    ssize_t n = ::pwrite(f.fd, h.bytes.data() + put, h.bytes.size() - put,
                         static_cast<off_t>(h.at) + static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && !disk_full(errno)) error = kErrWriteFault;
      f.position = h.at + static_cast<uint32_t>(put);
      h.bytes.clear();
      return false;
    }
    put += static_cast<size_t>(n);
  }
  h.at += static_cast<uint32_t>(put);
  h.bytes.clear();
  return true;
}

bool end_hold(Dos& d, uint16_t& error) {
  const bool whole = write_out_held(d, error);
  d.held.file = -1;
  return whole;
}

// A write that follows the held ones: it joins them, after they have been
// written out when it would not fit. When that fails, this write takes
// nothing, as on a full disk, and the hold ends.
uint16_t hold_write(Dos& d, OpenFile& f, const uint8_t* buf, size_t want, size_t& put) {
  note_written(f);
  want = std::min<size_t>(want, kMaxFileBytes - f.position);
  if (d.held.bytes.size() + want > kHeldBytes) {
    uint16_t error;
    if (!end_hold(d, error)) return error;
    d.held.file = static_cast<int>(&f - d.files.data());
  }
  d.held.bytes.insert(d.held.bytes.end(), buf, buf + want);
  f.position += static_cast<uint32_t>(want);
  put = want;
  return 0;
}

void release(OpenFile& f) {
  if (--f.refs > 0) return;
  if (f.kind != DeviceKind::kFile) return;
  Dos& d = dos();
  if (holds(d, f)) {
    // A copy releases what it held before it closes the file and hears of a
    // failure then; a close can tell none.
    uint16_t ignored;
    end_hold(d, ignored);
  }
  // DOS stamps a written file with its clock when it closes it, unless the
  // program set a date and time of its own.
  if (f.stamp_set || f.written) stamp(f, machine_now());
  if (f.written) {
    struct stat st;
    if (::fstat(f.fd, &st) == 0) {
      uint8_t attr = read_attributes(d, f.host_path, st);
      if (!(attr & kAttrArchive))
        write_attributes(d, f.host_path, st, static_cast<uint8_t>(attr | kAttrArchive));
    }
  }
  ::close(f.fd);
  f = OpenFile{};
}

uint16_t close_handle(uint16_t handle) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrInvalidHandle;
  handle_table()[handle] = 0xFF;
  release(*f);
  return 0;
}

uint16_t read_handle(Regs& r) {
  OpenFile* f = file_of(r.bx);
  if (!f) return kErrInvalidHandle;
  if (!reads(f->mode)) return kErrAccessDenied;
  uint8_t* buf = dos().machine.memory().host(make_far(r.ds, r.dx), r.cx);
  if (!buf) return kErrAccessDenied;
  size_t want = r.cx, got = 0;
  switch (f->kind) {
    case DeviceKind::kFile:
      while (got < want) {
        ssize_t n = ::pread(f->fd, buf + got, want - got, static_cast<off_t>(f->position) + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kErrReadFault;
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      f->position += static_cast<uint32_t>(got);
      break;
    case DeviceKind::kConsoleIn:
    case DeviceKind::kConsoleOut:
    case DeviceKind::kConsoleErr: {
      ssize_t n;
      do {
        n = want ? ::read(0, buf, want) : 0;
      } while (n < 0 && errno == EINTR);
      got = n > 0 ? static_cast<size_t>(n) : 0;
      break;
    }
    case DeviceKind::kAux:
    case DeviceKind::kPrn:
    case DeviceKind::kNul:
      break;
  }
  r.ax = static_cast<uint16_t>(got);
  return 0;
}

uint16_t write_handle(Regs& r) {
  OpenFile* f = file_of(r.bx);
  if (!f) return kErrInvalidHandle;
  if (!writes(f->mode)) return kErrAccessDenied;
  const uint8_t* buf = dos().machine.memory().host(make_far(r.ds, r.dx), r.cx);
  if (!buf) return kErrAccessDenied;
  size_t want = r.cx, put = 0;
  switch (f->kind) {
    case DeviceKind::kFile: {
      Dos& d = dos();
      if (holds(d, *f)) {
        if (want > 0 && f->position < kMaxFileBytes &&
            f->position == d.held.at + d.held.bytes.size()) {
          if (uint16_t error = hold_write(d, *f, buf, want, put)) return error;
          break;
        }
        uint16_t error;
        if (!end_hold(d, error) && error) return error;
      }
      note_written(*f);
      if (want == 0) {
        // A write of no bytes sets the file's length to the file pointer.
        if (::ftruncate(f->fd, static_cast<off_t>(std::min(f->position, kMaxFileBytes))) != 0)
          return kErrWriteFault;
        break;
      }
      if (f->position >= kMaxFileBytes) break;
      want = std::min<size_t>(want, kMaxFileBytes - f->position);
      while (put < want) {
        ssize_t n = ::pwrite(f->fd, buf + put, want - put, static_cast<off_t>(f->position) + put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;  // disk full
        if (n < 0) return kErrWriteFault;
        put += static_cast<size_t>(n);
      }
      f->position += static_cast<uint32_t>(put);
      break;
    }
    case DeviceKind::kConsoleIn:
    case DeviceKind::kConsoleOut:
    case DeviceKind::kConsoleErr: {
      int fd = f->kind == DeviceKind::kConsoleErr ? 2 : 1;
      while (put < want) {
        ssize_t n = ::write(fd, buf + put, want - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += static_cast<size_t>(n);
      }
      put = want;  // a console takes every byte, whatever the host made of them
      break;
    }
    case DeviceKind::kAux:
    case DeviceKind::kPrn:
    case DeviceKind::kNul:
      put = want;
      break;
  }
  r.ax = static_cast<uint16_t>(put);
  return 0;
}

uint16_t seek_handle(Regs& r) {
  OpenFile* f = file_of(r.bx);
  if (!f) return kErrInvalidHandle;
  uint8_t origin = r.al();
  if (origin > 2) return kErrInvalidFunction;
  uint32_t offset = (uint32_t{r.cx} << 16) | r.dx;
  if (f->kind == DeviceKind::kFile) {
    uint32_t base = 0;
    if (origin == 1) base = f->position;
    if (origin == 2) {
      struct stat st;
      if (::fstat(f->fd, &st) != 0) return kErrInvalidHandle;
      base = static_cast<uint32_t>(st.st_size);
    }
    f->position = base + offset;  // modulo 2^32, as DOS's pointer arithmetic
  }
  uint32_t pos = f->kind == DeviceKind::kFile ? f->position : 0;
  r.ax = static_cast<uint16_t>(pos);
  r.dx = static_cast<uint16_t>(pos >> 16);
  return 0;
}

uint16_t ioctl(Regs& r) {
  if (r.al() != 0) return kErrInvalidFunction;
  OpenFile* f = file_of(r.bx);
  if (!f) return kErrInvalidHandle;
  switch (f->kind) {
    case DeviceKind::kFile:
      // A disk file: the drive number, not yet written (bit 6).
      r.dx = static_cast<uint16_t>(f->drive | (f->written ? 0 : 0x40));
      break;
    case DeviceKind::kConsoleIn:
    case DeviceKind::kConsoleOut:
    case DeviceKind::kConsoleErr:
      r.dx = 0x80D3;  // character device, console input and output
      break;
    case DeviceKind::kAux:
      r.dx = 0x80C0;
      break;
    case DeviceKind::kPrn:
      r.dx = 0xA0C0;
      break;
    case DeviceKind::kNul:
      r.dx = 0x8084;
      break;
  }
  r.ax = r.dx;
  return 0;
}

uint16_t duplicate(Regs& r, bool onto) {
  OpenFile* f = file_of(r.bx);
  if (!f) return kErrInvalidHandle;
  uint8_t entry = handle_table()[r.bx];
  int h;
  if (onto) {
    if (r.cx >= kHandlesPerProgram) return kErrInvalidHandle;
    h = r.cx;
    if (h == r.bx) return 0;
    if (file_of(static_cast<uint16_t>(h))) close_handle(static_cast<uint16_t>(h));
  } else {
    h = free_handle();
    if (h < 0) return kErrTooManyOpenFiles;
    r.ax = static_cast<uint16_t>(h);
  }
  ++f->refs;
  handle_table()[h] = entry;
  return 0;
}

uint16_t date_time(Regs& r) {
  OpenFile* f = file_of(r.bx);
  if (!f) return kErrInvalidHandle;
  if (r.al() > 1) return kErrInvalidFunction;
  if (f->kind != DeviceKind::kFile) {
    if (r.al() == 0) machine_stamp(dos(), r.dx, r.cx);
    return 0;
  }
  if (r.al() == 1) {
    f->stamp_set = true;
    f->stamp_time = r.cx;
    f->stamp_date = r.dx;
    f->stamp_due = false;
    timespec times[2] = {{0, UTIME_OMIT}, {host_time(r.dx, r.cx), 0}};
    if (::futimens(f->fd, times) != 0) return kErrAccessDenied;
    return 0;
  }
  settle_stamps(dos());  // another handle of the file may have written it
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return kErrInvalidHandle;
  dos_stamp(st.st_mtime, r.dx, r.cx);
  return 0;
}

}  // namespace

bool host_file_open(const struct stat& st) {
  for (const OpenFile& f : dos().files)
    if (f.refs > 0 && f.kind == DeviceKind::kFile && f.dev == st.st_dev && f.ino == st.st_ino)
      return true;
  return false;
}

void settle_stamps(Dos& d) {
  for (OpenFile& f : d.files)
    if (f.refs > 0 && f.kind == DeviceKind::kFile) settle_stamp(f);
}

bool keeps_held_writes(const Regs& r) {
  const Dos& d = dos();
  const OpenFile* f = file_of(r.bx);
  if (!f || d.held.file < 0) return false;
  if (r.ah() == 0x40) return holds(d, *f);
  if (r.ah() != 0x3F) return false;
  const OpenFile& held = d.files[static_cast<size_t>(d.held.file)];
  return f->kind != DeviceKind::kFile || f->dev != held.dev || f->ino != held.ino;
}

void write_held(Dos& d) {
  uint16_t ignored;
  end_hold(d, ignored);
}

void close_program_handles() {
  for (uint16_t h = 0; h < kHandlesPerProgram; ++h)
    if (file_of(h)) close_handle(h);
}

std::span<const ServiceEntry> file_services() {
  static constexpr ServiceEntry kServices[] = {
      {0x3C, [](Regs& r) { return create_file(r, false); }},
      {0x3D, open_file},
      {0x3E, [](Regs& r) { return close_handle(r.bx); }},
      {0x3F, read_handle},
      {0x40, write_handle},
      {0x42, seek_handle},
      {0x44, ioctl},
      {0x45, [](Regs& r) { return duplicate(r, false); }},
      {0x46, [](Regs& r) { return duplicate(r, true); }},
      {0x57, date_time},
      {0x5B, [](Regs& r) { return create_file(r, true); }},
  };
  return kServices;
}

}  // namespace pc::dos

namespace pc {

void hold_writes(uint16_t handle) {
  dos::Dos& d = dos::dos();
  dos::write_held(d);
  dos::OpenFile* f = dos::file_of(handle);
  if (!f || f->kind != dos::DeviceKind::kFile || !dos::writes(f->mode)) return;
  d.held.file = static_cast<int>(f - d.files.data());
  d.held.at = f->position;
  d.held.bytes.reserve(dos::kHeldBytes);
}

bool release_writes(uint16_t& error) {
  return dos::end_hold(dos::dos(), error);
}

}  // namespace pc
