// DOS file attributes on host files, and DOS's packed date and time stamps
// over host modification times.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/dos/dos_state.h"

namespace pc::dos {

// The attribute byte of a host entry (the directory bit from the entry's
// kind, read-only also from its write permission).
uint8_t read_attributes(Dos& d, const std::string& host, const struct stat& st);
// Stores hidden, system, archive and read-only; false when the host refused.
bool write_attributes(Dos& d, const std::string& host, const struct stat& st, uint8_t attr);

// DOS stamps (date: years since 1980, month, day; time: hours, minutes,
// two-second steps) of host times and back, in the host's local time.
void dos_stamp(time_t t, uint16_t& date, uint16_t& time);
time_t host_time(uint16_t date, uint16_t time);
// A local time of the machine's clock as a host time, for a host file's
// stamp.
time_t machine_host_time(time_t local);
// The stamp of the machine's clock now.
void machine_stamp(Dos& d, uint16_t& date, uint16_t& time);

// DOS stamps a directory when it makes it and leaves the stamp alone when
// entries are made, renamed or deleted in it; the host puts its own time on
// the directory at each such change. While one of these lives, the
// directory's entries may change; when it goes, the directory's stamp is
// put back as it was.
class KeptDirectoryStamp {
 public:
  explicit KeptDirectoryStamp(const std::string& dir);
  ~KeptDirectoryStamp();
  KeptDirectoryStamp(const KeptDirectoryStamp&) = delete;
  KeptDirectoryStamp& operator=(const KeptDirectoryStamp&) = delete;

 private:
  std::string dir_;
  bool known_ = false;
  timespec mtime_{};
};
// Stamps a host entry DOS has just made with the machine's clock.
void stamp_made(Dos& d, const std::string& host);

}  // namespace pc::dos
