// The library's road to DOS: int 21h calls with names and data staged in
// the scratch area of emulated memory, and the record of the last DOS
// error. Handles here are raw DOS handles; text translation lies above.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/regs.h"
#include "platform/crt/crt.h"

namespace crt::detail {

// Offsets inside the scratch segment.
constexpr uint16_t kNameOff = 0x0000;   // first name, 128 bytes
constexpr uint16_t kName2Off = 0x0080;  // second name (rename), 128 bytes
constexpr uint16_t kDtaOff = 0x0100;    // find buffer, 64 bytes
constexpr uint16_t kXferOff = 0x0200;   // read and write transfers
constexpr uint16_t kXferBytes = 0x0800;
constexpr size_t kNameRoom = 128;
static_assert(kXferOff + kXferBytes <= kScratchBytes);

// DOS error codes the library produces itself.
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrAccessDenied = 5;
constexpr int kErrBadHandle = 6;
constexpr int kErrNoMemory = 8;
constexpr int kErrBadAccess = 12;
constexpr int kErrReadFault = 30;
constexpr int kErrFileExists = 80;

void set_error(int code);

// Calls int 21h; a set carry flag records AX as the error. True on success.
bool dos_call(pc::Regs& r);

// Stages a zero-terminated name at `off`; a null name or one that does not
// fit the 128 bytes DOS allows for a path fails as "path not found" without
// a call.
bool stage_name(const char* name, uint16_t off);

// Raw handle operations; -1 on failure.
int dos_open(const char* name, int access);  // access 0 read, 1 write, 2 both
int dos_create(const char* name, uint8_t attrib);
int dos_close(int handle);
long dos_read(int handle, void* buf, size_t len);
long dos_write(int handle, const void* buf, size_t len);
long dos_seek(int handle, long offset, int whence);
// Cuts the file at the handle's position (a write of no bytes).
int dos_truncate(int handle);

}  // namespace crt::detail
