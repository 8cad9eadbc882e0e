// The state of the DOS model, one per machine: the drives, the current drive
// and directories, the system file table behind the program's handles, the
// disk transfer area, the open searches of find first, the last error, and
// how the program ends. The services of dos_*.cpp share it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/machine.h"
#include "platform/dos/dos.h"

namespace pc::dos {

struct Drive {
  bool mapped = false;
  std::string root;              // the host directory as the machine file gives it
  std::string real_root;         // the same with every symbolic link resolved; "" until found
  std::vector<std::string> cwd;  // current directory, components as the host spells them
};

enum class DeviceKind { kFile, kConsoleIn, kConsoleOut, kConsoleErr, kAux, kPrn, kNul };

// One entry of the system file table; the handles of the program index it
// through the handle table in its prefix.
struct OpenFile {
  int refs = 0;  // 0: the entry is free
  DeviceKind kind = DeviceKind::kFile;
  int fd = -1;
  uint8_t mode = 0;        // AL of the open: access, sharing, inheritance
  uint8_t share_mode = 0;  // the same as SHARE weighs it against other opens
  uint32_t position = 0;   // DOS keeps the file pointer itself
  std::string host_path;
  int drive = 0;  // the drive it was opened on (0 for A:)
  dev_t dev = 0;
  ino_t ino = 0;
  bool written = false;
  bool stamp_set = false;  // 57h set a date and time that close must keep
  uint16_t stamp_date = 0;
  uint16_t stamp_time = 0;
  // Written since DOS's stamp last went onto the host file: the host's time
  // of the write is there now, and DOS's is the machine's local time of it.
  bool stamp_due = false;
  time_t written_local = 0;
};

// Writes DOS holds back for one open file (see hold_writes in dos.h): the
// bytes of writes that followed one another through it, from `at` in the
// file on.
struct HeldWrites {
  int file = -1;  // the open file's index in the system file table, -1 for none
  uint32_t at = 0;
  std::vector<uint8_t> bytes;
};

struct ExtendedError {
  uint16_t code = 0;
  uint8_t error_class = 0;
  uint8_t action = 0;
  uint8_t locus = 0;
};

// One search of find first; find next finds it again by the slot and
// generation written into the reserved part of the transfer area.
struct Search {
  uint32_t generation = 0;
  std::vector<std::array<uint8_t, kDtaBytes - kDtaAttribute>> entries;
  size_t next = 0;
};

constexpr int kSystemFiles = 40;  // FILES=40
constexpr int kSearchSlots = 32;

class Dos : public Device {
 public:
  explicit Dos(Machine& m) : machine(m) {}
  ~Dos() override;  // stamps the files written and closes the host descriptors still open
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  void start() override;

  Machine& machine;
  uint8_t major = 6;
  uint8_t minor = 22;
  std::array<Drive, 26> drives;
  int current_drive = 2;
  FarPtr dta = make_far(kPspSeg, kPspCommandTail);
  std::array<OpenFile, kSystemFiles> files;
  HeldWrites held;
  ExtendedError last_error;
  std::array<Search, kSearchSlots> searches;
  uint32_t search_generation = 0;
  int next_search_slot = 0;
  // Attributes of files on host file systems that keep no extended
  // attributes, for as long as the machine runs.
  std::map<std::pair<dev_t, ino_t>, uint8_t> attribute_fallback;
  // Directories' stamps (date high, time low) that their extended attribute
  // could not take, for as long as the machine runs.
  std::map<std::pair<dev_t, ino_t>, uint32_t> directory_stamps;
  // Off: every file system is taken to keep no extended attributes (to test
  // the fallback on a host whose file systems all keep them).
  bool use_xattrs = true;
  // The host entry the running program was loaded from (its DOS name
  // resolved; a link as the link itself), "" when it is on no drive.
  std::string program_entry;
  bool end_throws = false;
  bool ending = false;
  bool ended = false;
  int exit_code = 0;
};

// The current machine's DOS.
Dos& dos();

// Records a failure in the extended error and puts it into the registers:
// carry set, AX the code.
void fail(Regs& r, uint16_t code);
void succeed(Regs& r);
ExtendedError extended_error_for(uint16_t code);

// An ASCIZ text in emulated memory (a name), at most `limit` bytes; false
// when no NUL ends it within the limit or within its segment.
bool read_asciz(FarPtr p, std::string& out, size_t limit = 128);

// A service of int 21h that can fail: it takes the registers as the
// interrupt received them and gives 0 or the DOS error code, which the
// dispatcher turns into the carry flag, AX and the extended error.
using Service = uint16_t (*)(Regs& r);
struct ServiceEntry {
  uint8_t function;  // AH
  Service run;
};
std::span<const ServiceEntry> file_services();     // 3Ch-3Fh, 40h-46h, 57h, 5Bh
std::span<const ServiceEntry> name_services();     // 39h-3Bh, 41h, 43h, 47h, 56h
std::span<const ServiceEntry> find_services();     // 4Eh, 4Fh
std::span<const ServiceEntry> program_services();  // 4Ch, 4Dh, 51h, 62h
void close_program_handles();
// Whether DOS may go on holding writes back through a call of function AH
// (one that writes to the file it holds them for, or reads another file);
// any other call has them written first.
bool keeps_held_writes(const Regs& r);
// Writes what is held back, as release_writes does, for a DOS that ends.
void write_held(Dos& d);
// Whether a handle of the program holds the host file.
bool host_file_open(const struct stat& st);
// Puts DOS's stamp on every open file written since its stamp was last put
// there, before something looks at the host's.
void settle_stamps(Dos& d);
void install_psp(Dos& d);

}  // namespace pc::dos
