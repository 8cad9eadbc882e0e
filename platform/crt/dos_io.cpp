/*
 * Carries file operations to DOS by loading registers and raising int 21h. A name or block of data
 * is first copied to the scratch segment, where DS:DX points; a read copies its data back out
 * afterwards. Reads and writes share one transfer buffer, so its contents hold for one chunk only.
 * The error code is overwritten by the next DOS call, even a successful one, so a caller that must
 * clean up first has to save it.
 */
#include "platform/crt/dos_io.h"

#include <cstring>

#include "platform/crt/crt.h"
#include "platform/crt/crt_state.h"
#include "platform/pc.h"

namespace crt {

namespace {
int g_dos_error = 0;
}

int dos_error() {
  return g_dos_error;
}

namespace detail {

void set_error(int code) {
  g_dos_error = code;
}

bool dos_call(pc::Regs& r) {
  // Cleared first, so a handler that leaves the flag alone counts as success.
  r.set_carry(false);
  pc::int86(0x21, r);
  if (r.carry()) {
    set_error(r.ax);
    return false;
  }
  set_error(0);
  return true;
}

bool stage_name(const char* name, uint16_t off) {
  if (name == nullptr) {
    set_error(kErrPathNotFound);
    return false;
  }
  size_t len = std::strlen(name);
  // The terminator needs room too, so 127 characters is the longest name; a longer one at kNameOff
  // would run into the second name at 0x0080.
  if (len >= kNameRoom) {
    set_error(kErrPathNotFound);
    return false;
  }
  std::memcpy(pc::host_ptr(pc::make_far(kScratchSeg, off), len + 1), name, len + 1);
  return true;
}

namespace {

int name_call(uint8_t ah, uint8_t al, uint16_t cx, const char* name) {
  if (!stage_name(name, kNameOff)) return -1;
  pc::Regs r;
  r.set_ah(ah);
  r.set_al(al);
  r.cx = cx;
  r.ds = kScratchSeg;
  r.dx = kNameOff;
  if (!dos_call(r)) return -1;
  // AX widens to 0..65535, so a handle cannot be mistaken for -1.
  return r.ax;
}

bool valid_handle(int handle) {
  if (handle < 0 || handle > 0xFFFF) {
    set_error(kErrBadHandle);
    return false;
  }
  return true;
}

// Whether the test hook lets one more read reach DOS.
bool read_allowed() {
  // Zero fails the read, a positive count is used up by one, and a negative one means no limit.
  long& left = state().read.reads_left;
  if (left == 0) {
    set_error(kErrReadFault);
    return false;
  }
  if (left > 0) --left;
  return true;
}

}  // namespace

int dos_open(const char* name, int access) {
  return name_call(0x3D, static_cast<uint8_t>(access), 0, name);
}

int dos_create(const char* name, uint8_t attrib) {
  return name_call(0x3C, 0, attrib, name);
}

int dos_close(int handle) {
  if (!valid_handle(handle)) return -1;
  pc::Regs r;
  r.set_ah(0x3E);
  r.bx = static_cast<uint16_t>(handle);
  return dos_call(r) ? 0 : -1;
}

// Registers of a read (3Fh) or write (40h) of `want` bytes through the
// library's transfer buffer in the scratch segment.
static pc::Regs transfer_regs(uint8_t function, int handle, size_t want) {
  pc::Regs r;
  r.set_ah(function);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(want);
  r.ds = kScratchSeg;
  r.dx = kXferOff;
  return r;
}

long dos_read(int handle, void* buf, size_t len) {
  // The handle is checked first, so a bad one uses up no count of the hook. A whole call costs one
  // count, however many chunks it takes.
  if (!valid_handle(handle) || !read_allowed()) return -1;
  auto* out = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < len) {
    // A read of 5000 bytes goes as chunks of 2048, 2048 and 904.
    size_t want = len - done < kXferBytes ? len - done : kXferBytes;
    pc::Regs r = transfer_regs(0x3F, handle, want);
    // Bytes from earlier chunks are still returned; the failure then shows only in dos_error().
    if (!dos_call(r)) return done > 0 ? static_cast<long>(done) : -1;
    // Capped at the request, so the copy cannot run past the caller's buffer.
    size_t got = r.ax < want ? r.ax : want;
    std::memcpy(out + done, pc::host_ptr(pc::make_far(kScratchSeg, kXferOff), got), got);
    done += got;
    if (got < want) break;
  }
  return static_cast<long>(done);
}

long dos_write(int handle, const void* buf, size_t len) {
  if (!valid_handle(handle)) return -1;
  const auto* in = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  // With len 0 no call is made, since a zero-byte write would cut the file; dos_truncate does that
  // on purpose.
  while (done < len) {
    size_t want = len - done < kXferBytes ? len - done : kXferBytes;
    std::memcpy(pc::host_ptr(pc::make_far(kScratchSeg, kXferOff), want), in + done, want);
    pc::Regs r = transfer_regs(0x40, handle, want);
    if (!dos_call(r)) return done > 0 ? static_cast<long>(done) : -1;
    size_t put = r.ax < want ? r.ax : want;
    done += put;
    if (put < want) break;  // the disk is full
  }
  return static_cast<long>(done);
}

long dos_seek(int handle, long offset, int whence) {
  if (!valid_handle(handle)) return -1;
  if (whence < kSeekSet || whence > kSeekEnd) {
    set_error(1);  // invalid function
    return -1;
  }
  // A negative offset travels as two's complement: -1 becomes CX = DX = 0xFFFF.
  auto off = static_cast<uint32_t>(offset);
  pc::Regs r;
  r.set_ah(0x42);
  r.set_al(static_cast<uint8_t>(whence));
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(off >> 16);
  r.dx = static_cast<uint16_t>(off);
  if (!dos_call(r)) return -1;
  // The new position comes back in DX:AX; DX = 1 with AX = 0x0200 is 66048.
  return static_cast<long>((uint32_t{r.dx} << 16) | r.ax);
}

int dos_truncate(int handle) {
  if (!valid_handle(handle)) return -1;
  pc::Regs r;
  r.set_ah(0x40);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = 0;
  r.ds = kScratchSeg;
  r.dx = kXferOff;
  return dos_call(r) ? 0 : -1;
}

}  // namespace detail

void fail_reads_after(long n) {
  // Negative values are all stored as -1; 0 makes the very next read fail.
  detail::state().read.reads_left = n < 0 ? -1 : n;
}

}  // namespace crt
