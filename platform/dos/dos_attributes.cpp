#include "platform/dos/dos_attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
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
constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr uint8_t kStoredBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

namespace {

bool no_xattr_support(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace

uint8_t read_attributes(Dos& d, const std::string& host, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  uint8_t attr = dir ? 0 : kAttrArchive;
  char buf[64];
  errno = ENOTSUP;
  ssize_t n = d.use_xattrs ? ::getxattr(host.c_str(), kAttributeName, buf, sizeof buf - 1) : -1;
  if (n >= 0) {
    buf[n] = 0;
    if (n > 2 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X'))
      attr = static_cast<uint8_t>(std::strtoul(buf + 2, nullptr, 16) & kStoredBits);
  } else if (no_xattr_support(errno)) {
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
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", stored);
  auto store = [&]() {
    errno = ENOTSUP;
    if (d.use_xattrs && ::setxattr(host.c_str(), kAttributeName, text,
                                   std::char_traits<char>::length(text), 0) == 0)
      return true;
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

KeptDirectoryStamp::KeptDirectoryStamp(const std::string& dir) : dir_(dir) {
  struct stat st;
  known_ = ::stat(dir_.c_str(), &st) == 0;
  if (known_) mtime_ = st.st_mtim;
}

KeptDirectoryStamp::~KeptDirectoryStamp() {
  struct stat st;
  if (!known_ || ::stat(dir_.c_str(), &st) != 0) return;
  if (st.st_mtim.tv_sec == mtime_.tv_sec && st.st_mtim.tv_nsec == mtime_.tv_nsec) return;
  timespec times[2] = {{0, UTIME_OMIT}, mtime_};
  ::utimensat(AT_FDCWD, dir_.c_str(), times, 0);  // a directory of another owner keeps the host's
}

void stamp_made(Dos& d, const std::string& host) {
  timespec times[2] = {{0, UTIME_OMIT}, {machine_host_time(d.machine.clock().local_time()), 0}};
  ::utimensat(AT_FDCWD, host.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace pc::dos
