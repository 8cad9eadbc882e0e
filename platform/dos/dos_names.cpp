// The services that work on names rather than handles: directories, the
// current directory, delete, rename and attributes.
//
// A new name (a created file, a rename's target, a new directory) must be a
// valid 8.3 name, since DOS could make no other; it is created as the
// program spelled it. Read-only is honoured here and not left to the host's
// permissions, so it holds for a program that runs as root: a read-only file
// is not deleted, and no rename lands on an existing name. A file that one
// of the program's handles holds open is not deleted or renamed (as SHARE
// refuses it). A link inside the drive is deleted as a link: the file it
// leads to stays whole, so that file's read-only does not keep the link
// (a program that cleared it to delete the link would change the file
// through the link). Making, renaming and deleting entries leave the stamp
// DOS shows for their directory as it was (see dos_attributes.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_state.h"

namespace pc::dos {

namespace {

uint16_t make_directory(Regs& r) {
  Resolved p = resolve_path_at(dos(), make_far(r.ds, r.dx));
  if (p.error) return p.error;
  if (p.exists || p.unreachable) return kErrAccessDenied;
  if (!valid_83_name(p.name)) return kErrPathNotFound;
  keep_directory_stamp(dos(), p.dir_host);
  if (::mkdir(p.host.c_str(), 0777) != 0)
    return errno == EEXIST ? kErrAccessDenied : kErrPathNotFound;
  stamp_made_directory(dos(), p.host);
  return 0;
}

uint16_t remove_directory(Regs& r) {
  Dos& d = dos();
  Resolved p = resolve_path_at(d, make_far(r.ds, r.dx));
  if (p.error) return p.error;
  if (!p.exists || p.unreachable || !S_ISDIR(p.st.st_mode)) return kErrPathNotFound;
  if (p.name.empty()) return kErrAccessDenied;  // the root, `.` or `..`
  Resolved cur = resolve_directory(d, std::string(1, static_cast<char>('A' + p.drive)) + ":.");
  if (!cur.error && cur.host == p.host) return kErrCurrentDirectory;
  keep_directory_stamp(d, p.dir_host);
  if (::rmdir(p.entry.c_str()) != 0) return kErrAccessDenied;
  forget_directory_stamp(d, p.st);
  return 0;
}

uint16_t change_directory(Regs& r) {
  Dos& d = dos();
  std::string name;
  if (!read_asciz(make_far(r.ds, r.dx), name)) return kErrPathNotFound;
  Resolved p = resolve_directory(d, name);
  if (p.error) return p.error;
  // DOS keeps the current directory in 64 bytes, its NUL included.
  if (joined_components(p.dir_components).size() > 63) return kErrPathNotFound;
  d.drives[static_cast<size_t>(p.drive)].cwd = p.dir_components;
  return 0;
}

uint16_t current_directory(Regs& r) {
  Dos& d = dos();
  int drive = r.dl() == 0 ? d.current_drive : r.dl() - 1;
  if (drive < 0 || drive >= 26 || !d.drives[static_cast<size_t>(drive)].mapped)
    return kErrInvalidDrive;
  std::string text = joined_components(d.drives[static_cast<size_t>(drive)].cwd);
  uint8_t* out = d.machine.memory().host(make_far(r.ds, r.si), text.size() + 1);
  if (!out) return kErrInvalidFunction;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  r.ax = 0x0100;
  return 0;
}

uint16_t delete_file(Regs& r) {
  Dos& d = dos();
  Resolved p = resolve_path_at(d, make_far(r.ds, r.dx));
  if (uint16_t e = entry_error(p)) return e;
  if (S_ISDIR(p.st.st_mode)) return kErrAccessDenied;
  if (!p.link && (read_attributes(d, p.host, p.st) & kAttrReadOnly)) return kErrAccessDenied;
  if (host_file_open(p.st)) return kErrAccessDenied;
  keep_directory_stamp(d, p.dir_host);
  if (::unlink(p.entry.c_str()) != 0) return errno == ENOENT ? kErrFileNotFound : kErrAccessDenied;
  return 0;
}

uint16_t rename_file(Regs& r) {
  Dos& d = dos();
  Resolved from = resolve_path_at(d, make_far(r.ds, r.dx));
  if (uint16_t e = entry_error(from)) return e;
  if (from.name.empty()) return kErrAccessDenied;  // the root, `.` or `..`
  Resolved to = resolve_path_at(d, make_far(r.es, r.di));
  if (to.error) return to.error;
  if (to.drive != from.drive) return kErrNotSameDevice;
  if (to.exists || to.unreachable) return kErrAccessDenied;
  if (!valid_83_name(to.name)) return kErrPathNotFound;
  // A directory may be renamed but not moved, as DOS allows.
  if (S_ISDIR(from.st.st_mode) && to.dir_host != from.dir_host) return kErrAccessDenied;
  if (!S_ISDIR(from.st.st_mode) && host_file_open(from.st)) return kErrAccessDenied;
  keep_directory_stamp(d, from.dir_host);
  if (to.dir_host != from.dir_host) keep_directory_stamp(d, to.dir_host);
  if (::renameat2(AT_FDCWD, from.entry.c_str(), AT_FDCWD, to.entry.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno == EINVAL &&  // a host file system that cannot refuse to replace
      ::access(to.entry.c_str(), F_OK) != 0 && ::rename(from.entry.c_str(), to.entry.c_str()) == 0)
    return 0;
  return errno == ENOENT ? kErrFileNotFound : kErrAccessDenied;
}

uint16_t attributes(Regs& r) {
  Dos& d = dos();
  if (r.al() > 1) return kErrInvalidFunction;
  Resolved p = resolve_path_at(d, make_far(r.ds, r.dx));
  if (uint16_t e = entry_error(p)) return e;
  if (r.al() == 0) {
    r.cx = read_attributes(d, p.host, p.st);
    r.ax = r.cx;
    return 0;
  }
  if (r.cx & ~uint16_t{kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive})
    return kErrAccessDenied;
  if (p.name.empty()) return kErrAccessDenied;  // the root
  if (!write_attributes(d, p.host, p.st, static_cast<uint8_t>(r.cx))) return kErrAccessDenied;
  return 0;
}

}  // namespace

std::span<const ServiceEntry> name_services() {
  static constexpr ServiceEntry kServices[] = {
      {0x39, make_directory}, {0x3A, remove_directory}, {0x3B, change_directory},
      {0x41, delete_file},    {0x43, attributes},       {0x47, current_directory},
      {0x56, rename_file},
  };
  return kServices;
}

}  // namespace pc::dos
