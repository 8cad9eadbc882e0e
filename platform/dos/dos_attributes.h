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
// entries are made, renamed or deleted in it, while the host puts its own
// time on the directory at each such change. The host's time is left as
// the host put it (backup and sync tools look at it); DOS's stamp of a
// directory is the one it keeps for it (under the virtual clock; see
// dos_attributes.cpp), else the host's time.
void directory_stamp(Dos& d, const std::string& host, const struct stat& st, uint16_t& date,
                     uint16_t& time);
// The stamp DOS shows for a host entry: a file's host time, a directory's
// as above.
void entry_stamp(Dos& d, const std::string& host, const struct stat& st, uint16_t& date,
                 uint16_t& time);
// Before DOS makes, renames or deletes an entry of the directory `dir`:
// keeps the stamp DOS shows for it now, if it keeps none yet.
void keep_directory_stamp(Dos& d, const std::string& dir);
// A directory DOS has just made keeps the machine's stamp.
void stamp_made_directory(Dos& d, const std::string& dir);
// A directory DOS has just removed, given its stat from before.
void forget_directory_stamp(Dos& d, const struct stat& st);

}  // namespace pc::dos
