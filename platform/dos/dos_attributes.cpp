#include "platform/dos/dos_attributes.h"

#include <errno.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace pc::dos {

// How DOS attributes live on a host file. The whole attribute byte is kept
// in the extended attribute `user.DOSATTRIB` in the plain text form that
// Samba reads and writes ("0x21": hex digits after 0x; a value Samba wrote
// in its longer form starts the same way and is read by its prefix), so a
// share of the same directory shows the same attributes. Read-only is also
// the host's write permission: setting it takes every write bit away,
// clearing it gives the owner's back, and a file the host lets nobody write
// reads as read-only whatever the extended attribute says. Directories keep
// their permissions; their read-only bit lives in the extended attribute
// alone. A file with no extended attribute reads as archive (plus read-only
// from its permissions): it has not been backed up. Where the host file
// system keeps no extended attributes, the model keeps them itself for as
// long as the machine runs; read-only still reaches the host.
//
// A directory's DOS stamp rides in the same text behind the attributes,
// as the local date and time DOS shows ("0x10;stamp=2026-12-21 04:01:30"):
// Samba and earlier builds read the attributes and stop at the semicolon.
// Only the virtual clock keeps one, so that the host's time of a change in
// the directory never becomes DOS's and a run repeats: when DOS makes the
// directory (the machine's time) or first changes an entry in it (the
// host's time it had until then). Under the real clock the host's time of
// a directory is the machine's, and nothing is kept. Where the extended
// attribute cannot take the stamp (no support, a directory of another
// owner, a longer form Samba wrote), the model keeps it for as long as the
// machine runs.
constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr const char* kStampKey = ";stamp=";
constexpr uint8_t kStoredBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

namespace {

bool no_xattr_support(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

struct Stamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

// The extended attribute of one host entry, as read.
struct Record {
  int error = 0;       // getxattr's errno; 0 when the value was read
  bool plain = false;  // read, and text alone (no longer form of Samba's)
  bool has_bits = false;
  unsigned long bits = 0;  // every bit the value names, DOS's and others'
  std::optional<Stamp> stamp;
};

std::optional<Stamp> parse_stamp(const char* text) {
  int y, mo, dd, h, mi, sec;
  if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &dd, &h, &mi, &sec) != 6 || y < 1980 ||
      y > 2107 || mo < 1 || mo > 12 || dd < 1 || dd > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      sec < 0 || sec > 59)
    return std::nullopt;
  return Stamp{static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | dd),
               static_cast<uint16_t>((h << 11) | (mi << 5) | (sec / 2))};
}

Record read_record(Dos& d, const std::string& host) {
  Record rec;
  char buf[128];
  errno = ENOTSUP;
  ssize_t n = d.use_xattrs ? ::getxattr(host.c_str(), kAttributeName, buf, sizeof buf - 1) : -1;
  if (n < 0) {
    rec.error = errno;
    return rec;
  }
  buf[n] = 0;
  rec.plain = std::memchr(buf, 0, static_cast<size_t>(n)) == nullptr;
  if (n > 2 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X')) {
    rec.has_bits = true;
    rec.bits = std::strtoul(buf + 2, nullptr, 16);
  }
  if (const char* at = std::strstr(buf, kStampKey))
    rec.stamp = parse_stamp(at + std::strlen(kStampKey));
  return rec;
}

// The text of a value: the attribute bits, and a directory's stamp.
std::string record_text(unsigned long bits, const std::optional<Stamp>& stamp) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "0x%lx", bits);
  if (stamp) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%s%04d-%02d-%02d %02d:%02d:%02d",
                  kStampKey, 1980 + (stamp->date >> 9), (stamp->date >> 5) & 0x0F,
                  stamp->date & 0x1F, stamp->time >> 11, (stamp->time >> 5) & 0x3F,
                  (stamp->time & 0x1F) * 2);
  }
  return text;
}

bool store_text(const std::string& host, const std::string& text) {
  return ::setxattr(host.c_str(), kAttributeName, text.data(), text.size(), 0) == 0;
}

// Keeps `stamp` as the directory's DOS stamp.
void keep_stamp(Dos& d, const std::string& dir, const struct stat& st, Stamp stamp) {
  Record rec = read_record(d, dir);
  std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if ((rec.plain || rec.error == ENODATA) &&
      store_text(dir, record_text(rec.has_bits ? rec.bits : kAttrDirectory, stamp))) {
    d.directory_stamps.erase(id);
    return;
  }
  d.directory_stamps[id] = uint32_t{stamp.date} << 16 | stamp.time;
}

std::optional<Stamp> kept_stamp(Dos& d, const std::string& dir, const struct stat& st) {
  Record rec = read_record(d, dir);
  if (rec.stamp) return rec.stamp;
  auto it = d.directory_stamps.find({st.st_dev, st.st_ino});
  if (it == d.directory_stamps.end()) return std::nullopt;
  return Stamp{static_cast<uint16_t>(it->second >> 16), static_cast<uint16_t>(it->second)};
}

bool keeps_stamps(Dos& d) {
  return d.machine.clock().mode() == ClockMode::kVirtual;
}

}  // namespace

uint8_t read_attributes(Dos& d, const std::string& host, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  uint8_t attr = dir ? 0 : kAttrArchive;
  Record rec = read_record(d, host);
  if (rec.has_bits) {
    attr = static_cast<uint8_t>(rec.bits & kStoredBits);
  } else if (rec.error != 0 && no_xattr_support(rec.error)) {
    auto it = d.attribute_fallback.find({st.st_dev, st.st_ino});
    if (it != d.attribute_fallback.end()) attr = it->second;
  }
  attr &= kStoredBits;
  if (dir) return static_cast<uint8_t>(attr | kAttrDirectory);
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attr |= kAttrReadOnly;
  return attr;
}

bool write_attributes(Dos& d, const std::string& host, const struct stat& st, uint8_t attr) {
  bool dir = S_ISDIR(st.st_mode);
  attr &= kStoredBits;
  uint8_t stored = static_cast<uint8_t>(attr | (dir ? kAttrDirectory : 0));
  // A directory's stamp stays with its new attributes.
  const std::string text = record_text(stored, dir ? read_record(d, host).stamp : std::nullopt);
  auto store = [&]() {
    errno = ENOTSUP;
    if (d.use_xattrs && store_text(host, text)) return true;
    if (!no_xattr_support(errno)) return false;
    d.attribute_fallback[{st.st_dev, st.st_ino}] = attr;
    return true;
  };
  if (dir) return store();
  mode_t mode = st.st_mode & 07777;
  if (attr & kAttrReadOnly) {
    // The attribute first: once the file is not writable an unprivileged
    // owner may no longer change its extended attributes.
    if (!store()) return false;
    return ::chmod(host.c_str(), mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  }
  if (!(mode & S_IWUSR) && ::chmod(host.c_str(), mode | S_IWUSR) != 0) return false;
  return store();
}

void dos_stamp(time_t t, uint16_t& date, uint16_t& time) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) {
    date = (1 << 5) | 1;  // 1980-01-01, DOS's first day
    time = 0;
    return;
  }
  if (tm.tm_year > 207) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

time_t host_time(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// The host's answer for the last local time asked about, under the zone
// (TZ) it was asked in: mktime reads the zone afresh each time (a stat of
// /etc/localtime and allocations), while the machine's local second mostly
// stays the same from one stamp to the next.
time_t machine_host_time(time_t local) {
  struct Last {
    bool known = false;
    time_t local = 0;
    std::string zone;
    time_t host = 0;
  };
  thread_local Last last;
  const char* tz = std::getenv("TZ");
  const std::string zone = tz ? std::string("=") + tz : std::string();
  if (last.known && last.local == local && last.zone == zone) return last.host;
  struct tm tm = local_tm(local);
  tm.tm_isdst = -1;
  last = {true, local, zone, mktime(&tm)};
  return last.host;
}

void machine_stamp(Dos& d, uint16_t& date, uint16_t& time) {
  struct tm tm = local_tm(d.machine.clock().local_time());
  int year = tm.tm_year < 80 ? 0 : (tm.tm_year > 207 ? 127 : tm.tm_year - 80);
  date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

void directory_stamp(Dos& d, const std::string& host, const struct stat& st, uint16_t& date,
                     uint16_t& time) {
  if (std::optional<Stamp> kept = kept_stamp(d, host, st)) {
    date = kept->date;
    time = kept->time;
    return;
  }
  dos_stamp(st.st_mtime, date, time);
}

void entry_stamp(Dos& d, const std::string& host, const struct stat& st, uint16_t& date,
                 uint16_t& time) {
  if (S_ISDIR(st.st_mode))
    directory_stamp(d, host, st, date, time);
  else
    dos_stamp(st.st_mtime, date, time);
}

void keep_directory_stamp(Dos& d, const std::string& dir) {
  if (!keeps_stamps(d)) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || kept_stamp(d, dir, st)) return;
  Stamp stamp;
  dos_stamp(st.st_mtime, stamp.date, stamp.time);
  keep_stamp(d, dir, st, stamp);
}

void stamp_made_directory(Dos& d, const std::string& dir) {
  if (!keeps_stamps(d)) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  Stamp stamp;
  machine_stamp(d, stamp.date, stamp.time);
  keep_stamp(d, dir, st, stamp);
}

void forget_directory_stamp(Dos& d, const struct stat& st) {
  d.directory_stamps.erase({st.st_dev, st.st_ino});
}

}  // namespace pc::dos
