// Low-level handles as the DOS compilers' open, read, write and close had
// them. A handle opened without kOBinary is a text handle: a write turns
// each LF into CR LF, a read turns CR LF into LF and stops at a Ctrl-Z,
// leaving the file positioned on it so that every later read sees the end
// too. Handles the library did not open (those a program inherited) are
// taken as binary.
#include <cstring>

#include "platform/crt/crt.h"
#include "platform/crt/crt_state.h"
#include "platform/crt/dos_io.h"

namespace crt {

using namespace detail;

namespace {

constexpr uint8_t kCtrlZ = 0x1A;

HandleMode mode_of(int handle) {
  auto& handles = state().handles;
  auto it = handles.find(handle);
  return it == handles.end() ? HandleMode{false, false} : it->second;
}

int text_read(int handle, uint8_t* out, unsigned len) {
  unsigned produced = 0;
  uint8_t raw[512];
  while (produced < len) {
    unsigned want = len - produced < sizeof raw ? len - produced : sizeof raw;
    long got = dos_read(handle, raw, want);
    if (got < 0) return produced > 0 ? static_cast<int>(produced) : -1;
    if (got == 0) break;
    for (long i = 0; i < got; ++i) {
      uint8_t c = raw[i];
      if (c == kCtrlZ) {
        dos_seek(handle, i - got, kSeekCur);
        return static_cast<int>(produced);
      }
      if (c == '\r') {
        if (i + 1 < got) {
          if (raw[i + 1] == '\n') continue;  // the LF that follows is kept
        } else {
          // The pair may straddle two reads: look at the next byte.
          uint8_t next;
          long n = dos_read(handle, &next, 1);
          if (n == 1 && next == '\n') {
            c = '\n';
          } else if (n == 1) {
            dos_seek(handle, -1, kSeekCur);
          }
        }
      }
      out[produced++] = c;
    }
    if (got < static_cast<long>(want)) break;
  }
  return static_cast<int>(produced);
}

int text_write(int handle, const uint8_t* in, unsigned len) {
  unsigned consumed = 0;
  uint8_t raw[1024];
  while (consumed < len) {
    unsigned take = len - consumed < 512 ? len - consumed : 512;
    size_t n = 0;
    for (unsigned i = 0; i < take; ++i) {
      if (in[consumed + i] == '\n') raw[n++] = '\r';
      raw[n++] = in[consumed + i];
    }
    long put = dos_write(handle, raw, n);
    if (put < 0) return consumed > 0 ? static_cast<int>(consumed) : -1;
    if (static_cast<size_t>(put) < n) {
      // Short write (disk full): count the source bytes that went out whole.
      size_t at = 0;
      for (unsigned i = 0; i < take; ++i) {
        size_t need = in[consumed + i] == '\n' ? 2 : 1;
        if (at + need > static_cast<size_t>(put)) break;
        at += need;
        ++consumed;
      }
      return static_cast<int>(consumed);
    }
    consumed += take;
  }
  return static_cast<int>(consumed);
}

}  // namespace

int open(const char* name, int oflag, int pmode) {
  int access_bits = oflag & (kORdOnly | kOWrOnly | kORdWr);
  int access = 0;
  if (access_bits == kOWrOnly) {
    access = 1;
  } else if (access_bits == kORdWr) {
    access = 2;
  } else if (access_bits != kORdOnly && access_bits != 0) {
    set_error(kErrBadAccess);
    return -1;
  }
  int h = dos_open(name, access);
  if (h >= 0) {
    if ((oflag & kOCreat) && (oflag & kOExcl)) {
      dos_close(h);
      set_error(kErrFileExists);
      return -1;
    }
    if ((oflag & kOTrunc) && dos_truncate(h) < 0) {
      int e = dos_error();
      dos_close(h);
      set_error(e);
      return -1;
    }
  } else {
    if (!(oflag & kOCreat) || dos_error() != kErrFileNotFound) return -1;
    h = dos_create(name, (pmode & kSIWrite) ? 0 : FA_RDONLY);
    if (h < 0) return -1;
  }
  state().handles[h] = HandleMode{(oflag & kOBinary) == 0, (oflag & kOAppend) != 0};
  return h;
}

int creat(const char* name, int pmode) {
  int h = dos_create(name, (pmode & kSIWrite) ? 0 : FA_RDONLY);
  if (h >= 0) state().handles[h] = HandleMode{true, false};
  return h;
}

int read(int handle, void* buf, unsigned len) {
  if (len == 0) return 0;
  if (mode_of(handle).text) return text_read(handle, static_cast<uint8_t*>(buf), len);
  return static_cast<int>(dos_read(handle, buf, len));
}

int write(int handle, const void* buf, unsigned len) {
  HandleMode mode = mode_of(handle);
  if (mode.append && dos_seek(handle, 0, kSeekEnd) < 0) return -1;
  if (len == 0) return 0;  // a write of nothing would cut the file under DOS
  if (mode.text) return text_write(handle, static_cast<const uint8_t*>(buf), len);
  return static_cast<int>(dos_write(handle, buf, len));
}

int close(int handle) {
  if (dos_close(handle) < 0) return -1;
  state().handles.erase(handle);
  return 0;
}

long lseek(int handle, long offset, int whence) {
  return dos_seek(handle, offset, whence);
}

long filelength(int handle) {
  long here = dos_seek(handle, 0, kSeekCur);
  if (here < 0) return -1;
  long end = dos_seek(handle, 0, kSeekEnd);
  dos_seek(handle, here, kSeekSet);
  return end;
}

}  // namespace crt
