#include "platform/dos/dos_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pc::dos {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

char upper_char(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return "";
  return buf;
}

// Characters that no DOS name may hold; wildcards are checked apart.
bool name_chars_ok(const std::string& name) {
  if (name.empty()) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || std::strchr("\"<>|:", c)) return false;
  }
  return true;
}

// The host entry of `dir` that a DOS name names: the entry spelled exactly
// so when there is one, else the first (in byte order) that differs only in
// case. "" when there is none. An entry spelled exactly so is looked up
// by name first, without reading the directory: a path is resolved name by
// name at every file call the program makes. That look-up's lstat goes into
// `st` when it is given (with `*st_known` set), so that the caller need not
// ask again.
std::string find_entry(const std::string& dir, const std::string& name, struct stat* st = nullptr,
                       bool* st_known = nullptr) {
  struct stat own;
  if (st_known) *st_known = false;
  if (!dir.empty() && name != "." && name != ".." &&
      name.find_first_of(std::string("/\0", 2)) == std::string::npos &&
      ::lstat(join(dir, name).c_str(), st ? st : &own) == 0) {
    if (st_known) *st_known = st != nullptr;
    return name;
  }
  std::vector<std::string> matches;
  bool exact = false;
  bool read = for_each_entry(dir, [&](const char* entry) {
    if (exact) return;
    std::string n = entry;
    if (n == name)
      exact = true;
    else if (same_name(n, name))
      matches.push_back(n);
  });
  if (!read) return "";
  if (exact) return name;
  if (matches.empty()) return "";
  return *std::min_element(matches.begin(), matches.end());
}

struct Parsed {
  uint16_t error = 0;
  int drive = 0;
  std::vector<std::string> dirs;  // normalised, as the program spelled them
  std::string last;               // may be empty (a trailing backslash or the root)
};

// Splits a DOS path into its drive, its directory chain (with `.` and `..`
// applied) and its last name. With `last_is_dir` the last name joins the
// chain as well.
Parsed parse(Dos& d, const std::string& path, bool last_is_dir) {
  Parsed p;
  p.drive = d.current_drive;
  if (path.empty()) {
    p.error = kErrPathNotFound;
    return p;
  }
  size_t i = 0;
  if (path.size() >= 2 && path[1] == ':') {
    char c = upper_char(path[0]);
    if (c < 'A' || c > 'Z') {
      p.error = kErrPathNotFound;
      return p;
    }
    p.drive = c - 'A';
    i = 2;
  }
  Drive& drive = d.drives[static_cast<size_t>(p.drive)];
  if (!drive.mapped) {
    p.error = kErrPathNotFound;
    return p;
  }
  bool absolute = i < path.size() && is_separator(path[i]);
  if (!absolute) p.dirs = drive.cwd;
  std::vector<std::string> parts;
  std::string cur;
  for (size_t k = absolute ? i + 1 : i; k <= path.size(); ++k) {
    if (k == path.size() || is_separator(path[k])) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(path[k]);
    }
  }
  if (!last_is_dir) {
    p.last = parts.back();
    parts.pop_back();
  }
  auto drop_trailing_dots = [](std::string& c) {
    if (c.find_first_not_of('.') == std::string::npos) return;  // `.`, `..`
    while (!c.empty() && c.back() == '.')
      c.pop_back();
  };
  drop_trailing_dots(p.last);
  for (size_t k = 0; k < parts.size(); ++k) {
    drop_trailing_dots(parts[k]);
    const std::string& c = parts[k];
    if (c.empty()) {
      // Only the end of a directory path may be empty ("C:\", "DIR\").
      if (last_is_dir && k + 1 == parts.size()) continue;
      p.error = kErrPathNotFound;
      return p;
    }
    if (c == ".") continue;
    if (c == "..") {
      if (p.dirs.empty()) {
        p.error = kErrPathNotFound;  // above the drive's root
        return p;
      }
      p.dirs.pop_back();
      continue;
    }
    if (!name_chars_ok(c) || has_wildcards(c) || c.find_first_not_of('.') == std::string::npos) {
      p.error = kErrPathNotFound;
      return p;
    }
    p.dirs.push_back(c);
  }
  if (p.last == "." || p.last == "..") {
    if (p.last == "..") {
      if (p.dirs.empty()) {
        p.error = kErrPathNotFound;
        return p;
      }
      p.dirs.pop_back();
    }
    p.last.clear();
  }
  return p;
}

// Follows a directory chain from the drive's root; each step must be a
// directory inside the drive.
uint16_t walk(Drive& drive, const std::vector<std::string>& dirs, std::string& host_dir,
              std::vector<std::string>& spelled) {
  host_dir = drive_root(drive);
  spelled.clear();
  if (host_dir.empty()) return kErrPathNotFound;
  for (const std::string& c : dirs) {
    std::string name = find_entry(host_dir, c);
    if (name.empty()) return kErrPathNotFound;
    std::string real = real_path(join(host_dir, name));
    struct stat st;
    if (real.empty() || !inside_drive(real, drive.real_root) || ::stat(real.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      return kErrPathNotFound;
    host_dir = real;
    spelled.push_back(name);
  }
  return 0;
}

// The drive and directory chain of a parsed path into `r`; false (with
// r.error set) when either fails.
bool resolve_chain(Dos& d, const Parsed& p, Resolved& r) {
  r.drive = p.drive;
  r.error = p.error;
  if (!r.error)
    r.error = walk(d.drives[static_cast<size_t>(p.drive)], p.dirs, r.dir_host, r.dir_components);
  return r.error == 0;
}

}  // namespace

bool inside_drive(const std::string& real, const std::string& root) {
  if (root.empty()) return false;  // a drive whose directory was not found holds nothing
  if (root == "/") return true;
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          real[root.size()] == '/');
}

std::string joined_components(const std::vector<std::string>& comps) {
  std::string s;
  for (size_t i = 0; i < comps.size(); ++i)
    s += (i ? "\\" : "") + comps[i];
  return s;
}

std::string upper_ascii(std::string s) {
  for (char& c : s)
    c = upper_char(c);
  return s;
}

bool for_each_entry(const std::string& dir, const std::function<void(const char* name)>& fn) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(dirent64) char buf[4096];
  ssize_t n;
  while ((n = ::getdents64(fd, buf, sizeof buf)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) fn(e->d_name);
    }
  }
  ::close(fd);
  return true;  // a read that fails part way ends the list, as readdir's end did
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper_char(a[i]) != upper_char(b[i])) return false;
  return true;
}

DeviceKind device_named(const std::string& last_name) {
  std::string base = upper_ascii(last_name.substr(0, last_name.find('.')));
  if (base == "CON") return DeviceKind::kConsoleOut;
  if (base == "NUL") return DeviceKind::kNul;
  if (base == "AUX" ||
      (base.size() == 4 && base.compare(0, 3, "COM") == 0 && base[3] >= '1' && base[3] <= '4'))
    return DeviceKind::kAux;
  if (base == "PRN" ||
      (base.size() == 4 && base.compare(0, 3, "LPT") == 0 && base[3] >= '1' && base[3] <= '3'))
    return DeviceKind::kPrn;
  return DeviceKind::kFile;
}

bool has_wildcards(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

// The characters of a valid 8.3 name are those DOS allows in a directory
// entry: letters of either case (the host keeps the case), digits, the
// punctuation DOS accepts, and every byte from 80h up.
bool valid_83_name(const std::string& name) {
  auto ok = [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c >= 0x80 || std::isalnum(c) || std::strchr("!#$%&'()-@^_`{}~", c);
  };
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseChars || ext.size() > kExtensionChars) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  return std::all_of(base.begin(), base.end(), ok) && std::all_of(ext.begin(), ext.end(), ok);
}

std::array<char, 11> fcb_form(const std::string& name) {
  std::array<char, 11> f;
  f.fill(' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), f.begin());
    return f;
  }
  size_t dot = name.find('.');
  auto fill_field = [&](const std::string& part, size_t at, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t k = i; k < width; ++k)
          f[at + k] = '?';
        return;
      }
      f[at + i] = upper_char(part[i]);
    }
  };
  fill_field(name.substr(0, dot), 0, 8);
  if (dot != std::string::npos) fill_field(name.substr(dot + 1), 8, 3);
  return f;
}

bool fcb_match(const std::array<char, 11>& pattern, const std::array<char, 11>& name) {
  for (size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

const std::string& drive_root(Drive& drive) {
  if (drive.real_root.empty() && drive.mapped) drive.real_root = real_path(drive.root);
  return drive.real_root;
}

Resolved resolve_path(Dos& d, const std::string& dos_path, bool wildcards) {
  Resolved r;
  Parsed p = parse(d, dos_path, false);
  if (!resolve_chain(d, p, r)) return r;
  Drive& drive = d.drives[static_cast<size_t>(p.drive)];
  if (p.last.empty()) {
    // The path names a directory itself (the root, or a chain ending in
    // `.` or `..`).
    r.exists = true;
    r.host = r.entry = r.dir_host;
    if (::stat(r.host.c_str(), &r.st) != 0) r.error = kErrPathNotFound;
    return r;
  }
  if (!name_chars_ok(p.last) || (has_wildcards(p.last) && !wildcards) ||
      p.last.find_first_not_of('.') == std::string::npos) {
    r.error = kErrPathNotFound;
    return r;
  }
  r.name = p.last;
  if (has_wildcards(p.last)) return r;
  bool st_known = false;
  std::string found = find_entry(r.dir_host, p.last, &r.st, &st_known);
  if (found.empty()) {
    r.host = r.entry = join(r.dir_host, p.last);
    return r;
  }
  r.name = found;
  r.exists = true;
  std::string full = join(r.dir_host, found);
  r.entry = full;
  if (!st_known && ::lstat(full.c_str(), &r.st) != 0) {
    r.exists = false;
    r.host = full;
    return r;
  }
  if (S_ISLNK(r.st.st_mode)) {
    r.link = true;
    std::string real = real_path(full);
    if (real.empty() || !inside_drive(real, drive.real_root) || ::stat(real.c_str(), &r.st) != 0) {
      r.unreachable = true;
      r.host = full;
      return r;
    }
    r.host = real;
    return r;
  }
  r.host = full;
  return r;
}

Resolved resolve_path_at(Dos& d, FarPtr name) {
  std::string text;
  if (!read_asciz(name, text)) {
    Resolved r;
    r.error = kErrPathNotFound;
    return r;
  }
  return resolve_path(d, text);
}

uint16_t entry_error(const Resolved& p) {
  if (p.error) return p.error;
  if (p.unreachable) return kErrAccessDenied;
  if (!p.exists) return kErrFileNotFound;
  return 0;
}

Resolved resolve_directory(Dos& d, const std::string& dos_path) {
  Resolved r;
  Parsed p = parse(d, dos_path, true);
  if (!resolve_chain(d, p, r)) return r;
  r.exists = true;
  r.host = r.dir_host;
  ::stat(r.host.c_str(), &r.st);
  return r;
}

}  // namespace pc::dos

namespace pc {

namespace {

// The drive holding a resolved host path, with the path's components below
// the drive's root; -1 when no mapped drive holds it.
int drive_of(dos::Dos& d, const std::string& real, std::vector<std::string>& comps) {
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < 26; ++i) {
    dos::Drive& drive = d.drives[static_cast<size_t>(i)];
    if (!drive.mapped) continue;
    const std::string& root = dos::drive_root(drive);
    if (root.empty() || !dos::inside_drive(real, root)) continue;
    if (best < 0 || root.size() > best_len) {
      best = i;
      best_len = root.size();
    }
  }
  comps.clear();
  if (best < 0) return -1;
  std::string rest = best_len == 1 ? real.substr(1) : real.substr(best_len);
  std::string cur;
  for (char c : rest) {
    if (c == '/') {
      if (!cur.empty()) comps.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) comps.push_back(cur);
  return best;
}

}  // namespace

std::string host_to_dos_path(const std::string& host_path) {
  dos::Dos& d = dos::dos();
  std::string real = dos::real_path(host_path);
  if (real.empty()) {
    size_t slash = host_path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "."
                      : slash == 0               ? "/"
                                                 : host_path.substr(0, slash);
    std::string parent = dos::real_path(dir);
    if (parent.empty()) return "";
    real = dos::join(parent, host_path.substr(slash == std::string::npos ? 0 : slash + 1));
  }
  std::vector<std::string> comps;
  int drive = drive_of(d, real, comps);
  if (drive < 0) return "";
  return std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos::joined_components(comps);
}

std::string dos_to_host_path(const std::string& dos_path) {
  dos::Resolved r = dos::resolve_path(dos::dos(), dos_path);
  if (r.error || r.unreachable) return "";
  return r.host;
}

bool is_dos_name(const std::string& name) {
  return dos::valid_83_name(name);
}

bool set_current_directory_from_host(const std::string& host_dir) {
  std::string real = dos::real_path(host_dir);
  return !real.empty() && dos::set_current_directory_from_real(dos::dos(), real);
}

namespace dos {

bool set_current_directory_from_real(Dos& d, const std::string& real) {
  std::vector<std::string> comps;
  int drive = drive_of(d, real, comps);
  if (drive < 0 || joined_components(comps).size() > 63) return false;
  d.drives[static_cast<size_t>(drive)].cwd = comps;
  d.current_drive = drive;
  return true;
}

}  // namespace dos

}  // namespace pc
