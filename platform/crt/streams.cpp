// Buffered streams over raw DOS handles. The buffer holds raw file bytes:
// a text stream translates on the way in and out (LF written as CR LF, CR LF
// read as LF, a Ctrl-Z read as the end of the file), so positions from
// ftell and fseek are file offsets, as they were under DOS.
//
// "a" and "a+" write every buffer at the end of the file, wherever reads
// left the position. A text stream opened for appending first drops a
// Ctrl-Z that ends the file: otherwise everything appended would lie past
// the end that text readers see.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/crt/crt.h"
#include "platform/crt/crt_state.h"
#include "platform/crt/dos_io.h"
#include "platform/crt/format.h"

namespace crt {

using namespace detail;

struct FILE {
  int handle = -1;
  bool can_read = false;
  bool can_write = false;
  bool text = true;
  bool append = false;
  bool eof = false;
  bool error = false;
  enum class Io { kIdle, kReading, kWriting } io = Io::kIdle;
  uint8_t buf[512];
  size_t pos = 0;  // next byte to read
  size_t len = 0;  // bytes in the buffer
};

namespace detail {
void discard_stream(FILE* fp) {
  delete fp;
}
}  // namespace detail

namespace {

constexpr uint8_t kCtrlZ = 0x1A;

bool flush_writes(FILE* fp) {
  if (fp->io != FILE::Io::kWriting) return true;
  bool ok = true;
  if (fp->len > 0) {
    if (fp->append && dos_seek(fp->handle, 0, kSeekEnd) < 0) ok = false;
    if (ok) {
      long put = dos_write(fp->handle, fp->buf, fp->len);
      ok = put == static_cast<long>(fp->len);
      if (put >= 0 && !ok) set_error(kErrAccessDenied);  // the disk is full
    }
  }
  fp->len = 0;
  fp->pos = 0;
  fp->io = FILE::Io::kIdle;
  if (!ok) fp->error = true;
  return ok;
}

// Gives back the bytes read ahead, so the handle's position is the stream's.
void drop_reads(FILE* fp) {
  if (fp->io != FILE::Io::kReading) return;
  if (fp->pos < fp->len) dos_seek(fp->handle, -static_cast<long>(fp->len - fp->pos), kSeekCur);
  fp->len = 0;
  fp->pos = 0;
  fp->io = FILE::Io::kIdle;
}

bool put_raw(FILE* fp, uint8_t b) {
  if (fp->io == FILE::Io::kReading) drop_reads(fp);
  fp->io = FILE::Io::kWriting;
  fp->buf[fp->len++] = b;
  if (fp->len == sizeof fp->buf) return flush_writes(fp);
  return true;
}

int get_raw(FILE* fp) {
  if (fp->io == FILE::Io::kWriting && !flush_writes(fp)) return kEof;
  if (fp->io != FILE::Io::kReading || fp->pos == fp->len) {
    long got = dos_read(fp->handle, fp->buf, sizeof fp->buf);
    fp->io = FILE::Io::kReading;
    fp->pos = 0;
    fp->len = got > 0 ? static_cast<size_t>(got) : 0;
    if (got < 0) fp->error = true;
    if (got <= 0) {
      if (got == 0) fp->eof = true;
      return kEof;
    }
  }
  return fp->buf[fp->pos++];
}

int get_byte(FILE* fp) {
  int c = get_raw(fp);
  if (!fp->text || c == kEof) return c;
  if (c == kCtrlZ) {
    --fp->pos;  // stays the end for every later read
    fp->eof = true;
    return kEof;
  }
  if (c == '\r') {
    bool was_eof = fp->eof;
    int next = get_raw(fp);
    if (next == '\n') return '\n';
    if (next != kEof) {
      --fp->pos;
    } else {
      fp->eof = was_eof;  // the CR itself is a byte; the end comes at the next read
    }
  }
  return c;
}

bool put_byte(FILE* fp, uint8_t c) {
  if (fp->text && c == '\n' && !put_raw(fp, '\r')) return false;
  return put_raw(fp, c);
}

// Whether `fp` is a stream that allows the access asked for; a stream that
// does not has its error flag set, as a refused DOS access would.
bool check_access(FILE* fp, bool FILE::*allowed) {
  if (fp == nullptr) return false;
  if (!(fp->*allowed)) {
    fp->error = true;
    set_error(kErrAccessDenied);
    return false;
  }
  return true;
}

bool check_write(FILE* fp) {
  return check_access(fp, &FILE::can_write);
}

bool check_read(FILE* fp) {
  return check_access(fp, &FILE::can_read);
}

void drop_final_ctrl_z(int handle) {
  long end = dos_seek(handle, 0, kSeekEnd);
  if (end <= 0) return;
  uint8_t last = 0;
  if (dos_seek(handle, -1, kSeekEnd) >= 0 && dos_read(handle, &last, 1) == 1 && last == kCtrlZ) {
    dos_seek(handle, -1, kSeekEnd);
    dos_truncate(handle);
  }
  dos_seek(handle, 0, kSeekEnd);
}

}  // namespace

FILE* fopen(const char* name, const char* mode) {
  if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    set_error(kErrBadAccess);
    return nullptr;
  }
  bool plus = false, binary = false;
  for (const char* m = mode + 1; *m; ++m) {
    if (*m == '+') {
      plus = true;
    } else if (*m == 'b') {
      binary = true;
    } else if (*m != 't') {
      set_error(kErrBadAccess);
      return nullptr;
    }
  }
  // An appending stream opens its handle for reading as well, so it can look
  // at the file's last byte; the stream itself only reads with "a+".
  int access = plus || mode[0] == 'a' ? 2 : (mode[0] == 'r' ? 0 : 1);
  int h = -1;
  if (mode[0] == 'w') {
    h = dos_create(name, 0);
    // DOS creates with a read-write handle; "w" keeps it.
  } else {
    h = dos_open(name, access);
    if (h < 0 && mode[0] == 'a' && dos_error() == kErrFileNotFound) h = dos_create(name, 0);
  }
  if (h < 0) return nullptr;
  auto* fp = new FILE;
  fp->handle = h;
  fp->can_read = mode[0] == 'r' || plus;
  fp->can_write = mode[0] != 'r' || plus;
  fp->text = !binary;
  fp->append = mode[0] == 'a';
  if (fp->append) {
    if (fp->text) drop_final_ctrl_z(h);
    dos_seek(h, 0, kSeekEnd);
  }
  state().streams.push_back(fp);
  set_error(0);
  return fp;
}

int fclose(FILE* fp) {
  if (fp == nullptr) return kEof;
  auto& streams = state().streams;
  auto it = std::find(streams.begin(), streams.end(), fp);
  if (it == streams.end()) return kEof;
  bool ok = flush_writes(fp);
  if (dos_close(fp->handle) < 0) ok = false;
  streams.erase(it);
  delete fp;
  return ok ? 0 : kEof;
}

int fcloseall() {
  auto streams = state().streams;
  for (FILE* fp : streams)
    fclose(fp);
  return static_cast<int>(streams.size());
}

int fflush(FILE* fp) {
  if (fp == nullptr) {
    int result = 0;
    for (FILE* s : state().streams)
      if (!flush_writes(s)) result = kEof;
    return result;
  }
  return flush_writes(fp) ? 0 : kEof;
}

int fputc(int c, FILE* fp) {
  if (!check_write(fp)) return kEof;
  auto b = static_cast<uint8_t>(c);
  return put_byte(fp, b) ? b : kEof;
}

int fputs(const char* s, FILE* fp) {
  if (!check_write(fp) || s == nullptr) return kEof;
  for (; *s; ++s)
    if (!put_byte(fp, static_cast<uint8_t>(*s))) return kEof;
  return 0;
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* fp) {
  if (!check_write(fp) || size == 0 || count == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buf);
  for (size_t item = 0; item < count; ++item)
    for (size_t i = 0; i < size; ++i)
      if (!put_byte(fp, p[item * size + i])) return item;
  return count;
}

int fgetc(FILE* fp) {
  if (!check_read(fp)) return kEof;
  return get_byte(fp);
}

char* fgets(char* buf, int n, FILE* fp) {
  if (!check_read(fp) || buf == nullptr || n <= 0) return nullptr;
  if (n == 1) {
    buf[0] = '\0';
    return buf;
  }
  int i = 0;
  while (i < n - 1) {
    int c = get_byte(fp);
    if (c == kEof) break;
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[i] = '\0';
  return i == 0 ? nullptr : buf;
}

size_t fread(void* buf, size_t size, size_t count, FILE* fp) {
  if (!check_read(fp) || size == 0 || count == 0) return 0;
  auto* p = static_cast<uint8_t*>(buf);
  for (size_t item = 0; item < count; ++item) {
    for (size_t i = 0; i < size; ++i) {
      int c = get_byte(fp);
      if (c == kEof) return item;
      p[item * size + i] = static_cast<uint8_t>(c);
    }
  }
  return count;
}

int vfprintf(FILE* fp, const char* fmt, va_list ap) {
  FormattedText text;
  if (!check_write(fp) || fmt == nullptr || !vformat(text, fmt, ap)) return -1;
  for (size_t i = 0; i < text.size; ++i)
    if (!put_byte(fp, static_cast<uint8_t>(text.data()[i]))) return -1;
  return static_cast<int>(text.size);
}

int fprintf(FILE* fp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vfprintf(fp, fmt, ap);
  va_end(ap);
  return n;
}

int feof(FILE* fp) {
  return fp != nullptr && fp->eof ? 1 : 0;
}
int ferror(FILE* fp) {
  return fp != nullptr && fp->error ? 1 : 0;
}

void clearerr(FILE* fp) {
  if (fp == nullptr) return;
  fp->eof = false;
  fp->error = false;
}

long ftell(FILE* fp) {
  if (fp == nullptr) return -1;
  if (!flush_writes(fp)) return -1;
  long here = dos_seek(fp->handle, 0, kSeekCur);
  if (here < 0) return -1;
  if (fp->io == FILE::Io::kReading) here -= static_cast<long>(fp->len - fp->pos);
  return here;
}

int fseek(FILE* fp, long offset, int whence) {
  if (fp == nullptr) return -1;
  if (!flush_writes(fp)) return -1;
  drop_reads(fp);
  if (dos_seek(fp->handle, offset, whence) < 0) return -1;
  fp->eof = false;
  return 0;
}

}  // namespace crt
