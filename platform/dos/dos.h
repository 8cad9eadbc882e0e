// DOS as the programs of this station see it: the interrupt 21h services
// they call, over host files, and the program segment prefix through which a
// program ends.
//
// What is modelled: drive letters mapped to host directories by the machine
// file, the handle services (create, open with access and sharing modes,
// read, write, seek, close, delete, rename, attributes, date and time,
// duplicate, device information), the character devices CON, NUL, AUX and
// PRN, directories, find first and next into the disk transfer area, the
// current drive and directory, interrupt vectors, date and time from the
// machine's clock, the version (a setting; below 3.0 there is no extended
// error), extended error information, and program end through the
// terminate address at PSP:0Ah. Not modelled: child programs (4Bh), DOS's
// memory allocator (the run time keeps its own heap), FCB services, and
// console input through the keyboard (handle 0 reads the host's standard
// input).
//
// A program calls these services only through `pc::int86(0x21, regs)`;
// what this header adds are the constants a caller needs to read the answers
// and the few calls of the program's start-up and of tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/memory.h"

namespace pc {

class Machine;

// Reads the [dos] section and installs interrupts 20h, 21h and 22h and the
// program segment prefix.
void install_dos(Machine& m);

namespace dos {

// Error codes, as AX holds them after a failed call (carry set).
constexpr uint16_t kErrInvalidFunction = 1;
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrPathNotFound = 3;
constexpr uint16_t kErrTooManyOpenFiles = 4;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrInvalidHandle = 6;
constexpr uint16_t kErrInsufficientMemory = 8;
constexpr uint16_t kErrInvalidAccess = 12;
constexpr uint16_t kErrInvalidDrive = 15;
constexpr uint16_t kErrCurrentDirectory = 16;
constexpr uint16_t kErrNotSameDevice = 17;
constexpr uint16_t kErrNoMoreFiles = 18;
constexpr uint16_t kErrWriteFault = 29;
constexpr uint16_t kErrReadFault = 30;
constexpr uint16_t kErrSharingViolation = 32;
constexpr uint16_t kErrFileExists = 80;

// Extended error classes (BH after function 59h).
constexpr uint8_t kClassOutOfResource = 1;
constexpr uint8_t kClassTemporary = 2;
constexpr uint8_t kClassAuthorization = 3;
constexpr uint8_t kClassInternal = 4;
constexpr uint8_t kClassHardware = 5;
constexpr uint8_t kClassSystem = 6;
constexpr uint8_t kClassApplication = 7;
constexpr uint8_t kClassNotFound = 8;
constexpr uint8_t kClassBadFormat = 9;
constexpr uint8_t kClassLocked = 10;
constexpr uint8_t kClassMedia = 11;
constexpr uint8_t kClassAlreadyExists = 12;
constexpr uint8_t kClassUnknown = 13;
// Suggested actions (BL).
constexpr uint8_t kActionRetry = 1;
constexpr uint8_t kActionDelayRetry = 2;
constexpr uint8_t kActionUser = 3;
constexpr uint8_t kActionAbort = 4;
constexpr uint8_t kActionImmediateAbort = 5;
constexpr uint8_t kActionIgnore = 6;
constexpr uint8_t kActionIntervention = 7;
// Loci (CH).
constexpr uint8_t kLocusUnknown = 1;
constexpr uint8_t kLocusBlockDevice = 2;
constexpr uint8_t kLocusNetwork = 3;
constexpr uint8_t kLocusSerial = 4;
constexpr uint8_t kLocusMemory = 5;

// File attributes.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// Open modes (AL of function 3Dh): access in bits 0-2, sharing in bits 4-6,
// bit 7 keeps the handle from a child.
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenWrite = 0x01;
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;
constexpr uint8_t kOpenNoInherit = 0x80;

// The predefined handles.
constexpr uint16_t kStdin = 0;
constexpr uint16_t kStdout = 1;
constexpr uint16_t kStderr = 2;
constexpr uint16_t kStdaux = 3;
constexpr uint16_t kStdprn = 4;
constexpr int kHandlesPerProgram = 20;

// What find first and find next leave in the disk transfer area.
constexpr uint16_t kDtaAttribute = 0x15;
constexpr uint16_t kDtaTime = 0x16;
constexpr uint16_t kDtaDate = 0x18;
constexpr uint16_t kDtaFileSize = 0x1A;
constexpr uint16_t kDtaName = 0x1E;  // 13 bytes, NUL-terminated
constexpr uint16_t kDtaBytes = 0x2B;

// Where the program lies in memory: its environment, its program segment
// prefix and, above it, the first paragraph free for the program's own use.
// The parent's prefix stands for the command interpreter that started it.
constexpr uint16_t kParentPspSeg = 0x0700;
constexpr uint16_t kEnvSeg = 0x0780;
constexpr uint16_t kEnvBytes = 0x0800;
constexpr uint16_t kPspSeg = 0x0800;
constexpr uint16_t kFirstFreeSeg = 0x0810;
constexpr uint16_t kMemoryTopSeg = 0xA000;

// Fields of the program segment prefix.
constexpr uint16_t kPspInt20 = 0x00;
constexpr uint16_t kPspMemoryTop = 0x02;
constexpr uint16_t kPspTerminate = 0x0A;  // offset word, then segment word
constexpr uint16_t kPspBreak = 0x0E;
constexpr uint16_t kPspCriticalError = 0x12;
constexpr uint16_t kPspParent = 0x16;
constexpr uint16_t kPspHandleTable = 0x18;
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspHandleCount = 0x32;
constexpr uint16_t kPspHandlePointer = 0x34;
constexpr uint16_t kPspCommandTail = 0x80;

}  // namespace dos

// The end of a program, when a caller has asked to see it rather than have
// the process exit: thrown out of `program_end` once the terminate chain has
// reached the parent.
struct ProgramEnded {
  int code;
};

// Ends the running program with an exit code, as function 4Ch does: closes
// its handles, then calls the far address held at PSP:0Ah (a library's exit
// handler may stand there and chain on to the address it replaced). When the
// chain reaches the parent, the process exits with the code, or, when
// `set_program_end_throws(true)` was called on this machine, ProgramEnded is
// thrown.
[[noreturn]] void program_end(int code);
void set_program_end_throws(bool on);
// Whether the program has ended, and with which code (for tests that looked
// at the chain without the parent being reached).
bool program_has_ended();
int program_exit_code();

// The program's name and command tail, as the start-up sets them: the name
// goes behind the environment, the tail (cut to 126 bytes) into PSP:80h.
void set_program_command(const std::string& dos_name, const std::string& tail);

// Host paths and DOS paths. `host_to_dos_path` gives "" for a path that lies
// on no mapped drive; `dos_to_host_path` gives "" for a DOS path that does
// not resolve (a missing directory, a drive that is not mapped, a name that
// would leave its drive).
std::string host_to_dos_path(const std::string& host_path);
std::string dos_to_host_path(const std::string& dos_path);
// Makes a host directory the current drive and directory; false when it lies
// on no mapped drive or is too deep for DOS's 64-byte current directory.
bool set_current_directory_from_host(const std::string& host_dir);
// Whether a host file name is one that DOS can hold (8.3: a base of one to
// eight characters, an optional extension of one to three), so that find
// first lists it.
bool is_dos_name(const std::string& name);

// Write-behind for a copy in small blocks, as a disk cache gave DOS: the
// writes through `handle` that follow one another are held back, up to
// 64 KiB, and go to the host file together, when they fill that, at
// `release_writes`, or before any other DOS call but a read of another file
// (so whatever looks at the file through DOS finds every byte written). A
// copy of 10 MiB in 4 KiB blocks otherwise made one host write a block,
// which cost it more than the reads and everything else; a process killed in
// the middle leaves less of the file written. Nothing is held for a handle
// that is no file open for writing, and a new hold writes out the last.
void hold_writes(uint16_t handle);
// Writes what is held back and ends the hold. False when not all of it
// went: `error` is then 0 for a full disk (as a short write tells it) or the
// DOS error, and the file pointer stands at the end of what was written.
bool release_writes(uint16_t& error);

}  // namespace pc
