// DOS names over host directories. A DOS path is a drive, a chain of
// components separated by backslashes (a slash serves as well) and a last
// name; each drive letter maps to a host directory, and the path is resolved
// inside it component by component, each matched to a host entry without
// regard to case. `.` and `..` are resolved inside the drive, and the host
// path a DOS path leads to -- with every symbolic link resolved -- must lie
// inside the drive's host directory, so no DOS path reaches outside it.
#pragma once

#include <sys/stat.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos_state.h"

namespace pc::dos {

struct Resolved {
  uint16_t error = 0;  // 0, or the DOS error of the path
  int drive = 0;
  std::string dir_host;                     // the directory holding the last name, resolved
  std::vector<std::string> dir_components;  // that directory from the drive's root
  std::string name;  // the last name: as the host spells it, or as the program did
  bool exists = false;
  bool unreachable = false;  // an entry is there, but it leads outside the drive or nowhere
  bool link = false;         // the entry is a symbolic link (`st` is then of what it leads to)
  std::string entry;         // the directory entry itself (a link, not what it leads to)
  std::string host;          // the host path to use for the entry
  struct stat st {};         // of the entry, when it exists
};

// Resolves a DOS path for a file operation. A last name with a wildcard
// resolves with error 3 unless `wildcards` allows it (find first).
Resolved resolve_path(Dos& d, const std::string& dos_path, bool wildcards = false);

// Resolves the ASCIZ path a program handed over at `name`; a text that
// DOS's 128 bytes do not end is a path not found.
Resolved resolve_path_at(Dos& d, FarPtr name);

// For a path that must name an entry the program may reach: 0 when it
// does, else the path's error, "access denied" for an entry that leads
// outside the drive, or "file not found".
uint16_t entry_error(const Resolved& p);

// Resolves a DOS path that names a directory (change directory, the
// directory part of a search); the root and trailing backslashes are fine.
Resolved resolve_directory(Dos& d, const std::string& dos_path);

// The drive's root with links resolved, found on first use; "" when the
// host directory does not exist.
const std::string& drive_root(Drive& drive);

// How host names meet DOS names. DOS knows only 8.3 names: a base of one to
// eight characters and an optional extension of one to three. A host name
// that is not one (too long, more than one dot, characters DOS refuses) has
// no directory entry a DOS program could see: find first does not list it,
// but a path that spells it exactly (case aside) still reaches it, so deep
// host directories with long names stay usable as drives' subdirectories.
// DOS never makes such a name: a create, rename or new directory whose name
// is not 8.3 fails with "path not found" rather than being cut short. A
// name given with a trailing dot ("QELCOMM.") is the name without it, as in
// DOS. Of host names that differ only in case, a path reaches the one
// spelled exactly as given, else the first in byte order; find first lists
// that one alone.
constexpr size_t kBaseChars = 8;
constexpr size_t kExtensionChars = 3;
bool valid_83_name(const std::string& name);

// DOS's character devices, which a name of any directory and extension
// opens instead of a file: CON, AUX, PRN, NUL, COM1-COM4 and LPT1-LPT3.
// Gives the device, or kFile for a name that is none.
DeviceKind device_named(const std::string& last_name);
bool has_wildcards(const std::string& name);
// The eleven-character form of a name or pattern that DOS matches: base
// and extension blank-padded, in capitals, `*` filling its field with `?`.
std::array<char, 11> fcb_form(const std::string& name);
bool fcb_match(const std::array<char, 11>& pattern, const std::array<char, 11>& name);

// set_current_directory_from_host for a host directory whose path is
// already resolved (no link, `.` or `..` in it), as getcwd gives it.
bool set_current_directory_from_real(Dos& d, const std::string& real);

// Whether a resolved host path lies inside a drive's resolved root.
bool inside_drive(const std::string& real, const std::string& root);
// Directory components as DOS writes them, joined by backslashes.
std::string joined_components(const std::vector<std::string>& comps);

std::string upper_ascii(std::string s);
bool same_name(const std::string& a, const std::string& b);
// Calls `fn` with the name of each entry of the host directory `dir` but
// `.` and `..`, in the directory's own order; false when it cannot be opened.
// Read into a buffer of its own, not through opendir, whose 32 KB buffer
// each time costs a fresh allocation under the address sanitizer.
bool for_each_entry(const std::string& dir, const std::function<void(const char* name)>& fn);

}  // namespace pc::dos
