// Find first and find next. A search names a directory and, as its last
// component, a pattern that DOS matches against the eleven-character form of
// each name (base and extension apart, `?` any character, `*` the rest of
// its field). The attribute in CX admits entries: normal files (read-only
// and archive among them) always; hidden, system and directory entries only
// when their bits are asked for; a search for exactly the volume-label bit
// finds the volume label alone. Each entry found is written into the disk
// transfer area as DOS writes it: attribute at 15h, time at 16h, date at
// 18h, size at 1Ah and the name, in capitals, at 1Eh. The 21 bytes before
// them are DOS's own: here they hold the search's drive, its pattern and
// attribute, and the slot and generation by which find next finds the
// search again.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_state.h"

namespace pc::dos {

// A drive's volume label is its host directory's last component, in
// capitals and cut to 11 characters; the drive at the host's root has none.
// (Which host names find first lists: see dos_paths.h.)
constexpr size_t kLabelChars = 11;

namespace {

using Entry = std::array<uint8_t, kDtaBytes - kDtaAttribute>;

constexpr uint8_t kAdmitBits = kAttrHidden | kAttrSystem | kAttrDirectory;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

Entry make_entry(Dos& d, uint8_t attr, const std::string& host, const struct stat& st,
                 const std::string& dos_name) {
  Entry e{};
  e[0] = attr;
  uint16_t date, time;
  entry_stamp(d, host, st, date, time);
  put16(&e[kDtaTime - kDtaAttribute], time);
  put16(&e[kDtaDate - kDtaAttribute], date);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  put32(&e[kDtaFileSize - kDtaAttribute],
        static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF)));
  std::string n = upper_ascii(dos_name).substr(0, 12);
  std::copy(n.begin(), n.end(), e.begin() + (kDtaName - kDtaAttribute));
  return e;
}

std::string volume_label(Drive& drive) {
  const std::string& root = drive_root(drive);
  size_t slash = root.find_last_of('/');
  std::string base = slash == std::string::npos ? root : root.substr(slash + 1);
  std::string label;
  for (char c : upper_ascii(base)) {
    auto u = static_cast<unsigned char>(c);
    if (label.size() < kLabelChars &&
        (u >= 0x80 || std::isalnum(u) || std::strchr("!#$%&'()-@^_`{}~ ", u)))
      label.push_back(c);
  }
  return label;
}

std::string label_as_83(const std::string& label) {
  return label.size() > 8 ? label.substr(0, 8) + "." + label.substr(8) : label;
}

std::vector<Entry> list_entries(Dos& d, const Resolved& p, uint8_t search_attr) {
  std::vector<Entry> out;
  Drive& drive = d.drives[static_cast<size_t>(p.drive)];
  std::array<char, 11> pattern = fcb_form(p.name);
  bool root = p.dir_components.empty();
  if ((search_attr & 0x3F) == kAttrVolume) {
    std::string label = volume_label(drive);
    struct stat st;
    if (root && !label.empty() && ::stat(p.dir_host.c_str(), &st) == 0 &&
        fcb_match(pattern, fcb_form(label_as_83(label))))
      out.push_back(make_entry(d, kAttrVolume, p.dir_host, st, label_as_83(label)));
    return out;
  }
  if (!root && (search_attr & kAttrDirectory)) {
    struct stat st;
    if (::stat(p.dir_host.c_str(), &st) == 0) {
      for (const char* dots : {".", ".."})
        if (fcb_match(pattern, fcb_form(dots)))
          out.push_back(make_entry(d, kAttrDirectory, p.dir_host, st, dots));
    }
  }
  std::vector<std::string> names;
  for_each_entry(p.dir_host, [&](const char* n) {
    if (valid_83_name(n)) names.push_back(n);
  });
  std::sort(names.begin(), names.end());
  std::vector<std::string> seen;
  for (const std::string& n : names) {
    std::string up = upper_ascii(n);
    if (std::find(seen.begin(), seen.end(), up) != seen.end()) continue;
    seen.push_back(up);
    if (!fcb_match(pattern, fcb_form(n))) continue;
    std::string full = p.dir_host == "/" ? "/" + n : p.dir_host + "/" + n;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link that leads outside the drive is no entry of it, except the
      // one the running program was loaded from: that file is where DOS
      // found it, wherever the link leads.
      char buf[PATH_MAX];
      if (!::realpath(full.c_str(), buf) || ::stat(buf, &st) != 0 ||
          !(inside_drive(buf, drive.real_root) || full == d.program_entry))
        continue;
      full = buf;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    uint8_t attr = read_attributes(d, full, st);
    if ((attr & kAdmitBits) & ~search_attr) continue;
    out.push_back(make_entry(d, attr, full, st, n));
  }
  return out;
}

uint16_t find_first(Regs& r) {
  Dos& d = dos();
  std::string name;
  if (!read_asciz(make_far(r.ds, r.dx), name)) return kErrPathNotFound;
  Resolved p = resolve_path(d, name, true);
  if (p.error) return p.error;
  if (p.name.empty()) return kErrFileNotFound;
  uint8_t* dta = d.machine.memory().host(d.dta, kDtaBytes);
  if (!dta) return kErrInvalidFunction;
  uint8_t search_attr = r.cl();
  settle_stamps(d);  // an entry may be a file written through a handle still open
  std::vector<Entry> entries = list_entries(d, p, search_attr);
  if (entries.empty()) return kErrNoMoreFiles;
  int slot = d.next_search_slot;
  d.next_search_slot = (d.next_search_slot + 1) % kSearchSlots;
  Search& s = d.searches[static_cast<size_t>(slot)];
  s.generation = ++d.search_generation;
  s.entries = std::move(entries);
  s.next = 1;
  std::memset(dta, 0, kDtaAttribute);
  dta[0] = static_cast<uint8_t>(p.drive + 1);
  std::array<char, 11> pattern = fcb_form(p.name);
  std::copy(pattern.begin(), pattern.end(), dta + 1);
  dta[12] = search_attr;
  put16(dta + 13, 1);
  put16(dta + 15, static_cast<uint16_t>(slot));
  put32(dta + 17, s.generation);
  std::copy(s.entries[0].begin(), s.entries[0].end(), dta + kDtaAttribute);
  return 0;
}

uint16_t find_next(Regs&) {
  Dos& d = dos();
  uint8_t* dta = d.machine.memory().host(d.dta, kDtaBytes);
  if (!dta) return kErrNoMoreFiles;
  uint16_t slot = static_cast<uint16_t>(dta[15] | (dta[16] << 8));
  uint32_t generation = get32(dta + 17);
  if (slot >= kSearchSlots) return kErrNoMoreFiles;
  Search& s = d.searches[slot];
  if (generation == 0 || s.generation != generation || s.next >= s.entries.size())
    return kErrNoMoreFiles;
  const Entry& e = s.entries[s.next++];
  put16(dta + 13, static_cast<uint16_t>(s.next));
  std::copy(e.begin(), e.end(), dta + kDtaAttribute);
  if (s.next >= s.entries.size()) {
    s.entries.clear();  // nothing further will be asked of it
    s.entries.shrink_to_fit();
  }
  return 0;
}

}  // namespace

std::span<const ServiceEntry> find_services() {
  static constexpr ServiceEntry kServices[] = {{0x4E, find_first}, {0x4F, find_next}};
  return kServices;
}

}  // namespace pc::dos
