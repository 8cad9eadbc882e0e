#include "natlib/file_copy.h"

#include <sys/stat.h>

#include <string>

#include "natlib/ems_buffers.h"
#include "natlib/far_locals.h"
#include "natlib/file_layer.h"
#include "natlib/tokens.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"

namespace natlib {
namespace {

constexpr uint8_t kOpenReadDenyNone = 0x40;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrInsufficientMemory = 8;
constexpr uint16_t kNameBufferBytes = 256;

// Whether two DOS names lead to one file. DOS offers no test of its own
// before TRUENAME (3.0), and names alone (case, the current directory, "..")
// do not tell, so the test asks the drive mapping for the files behind them.
bool same_file(pc::FarPtr a, pc::FarPtr b) {
  std::string ha = pc::dos_to_host_path(far_text(a));
  std::string hb = pc::dos_to_host_path(far_text(b));
  if (ha.empty() || hb.empty()) return false;
  struct stat sa, sb;
  if (::stat(ha.c_str(), &sa) != 0 || ::stat(hb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

uint16_t word_at(pc::FarPtr p) {
  return pc::machine().memory().read16(pc::far_linear(p));
}

}  // namespace

int16_t file_date_time(int16_t handle, pc::FarPtr date, pc::FarPtr time, uint16_t operation) {
  pc::Regs r;
  r.set_ah(0x57);
  r.set_al(static_cast<uint8_t>(operation) ? 1 : 0);
  r.bx = static_cast<uint16_t>(handle);
  if (r.al()) {
    r.dx = word_at(date);
    r.cx = word_at(time);
  }
  pc::int86(0x21, r);
  if (r.carry()) {
    file_error_record(r.ax);
    return 0;
  }
  if (!r.al()) {
    pc::Memory& mem = pc::machine().memory();
    mem.write16(pc::far_linear(date), r.dx);
    mem.write16(pc::far_linear(time), r.cx);
  }
  return 1;
}

// A copy onto its own source would cut the source to nothing before a byte
// of it was read; such a copy is refused with "access denied" before the
// target is touched.
int32_t file_copy(pc::FarPtr source, pc::FarPtr target) {
  int16_t from = file_open(source, kOpenReadDenyNone);
  if (from == -1) return COPY_FAILED;
  if (same_file(source, target)) {
    file_close(from);
    file_error().code = kErrAccessDenied;
    return COPY_FAILED;
  }
  int16_t to = file_create(target, 0);
  if (to == -1) {
    file_close(from);
    return COPY_FAILED;
  }
  FarLocal stamp(4);
  pc::FarPtr date = stamp.far(), time = stamp.far() + 2;
  file_date_time(from, date, time, 0);
  int32_t copied = file_copy_handles(from, to, COPY_ALL, nullptr);
  file_close(from);
  file_date_time(to, date, time, 1);
  file_close(to);
  if (copied < 0) {
    file_delete(target);
    return COPY_FAILED;
  }
  return copied;
}

int32_t file_copy_handles(int16_t source, int16_t target, int32_t count, CopyProgress progress) {
  file_error().code = 0;
  if (count == 0) return 0;
  int32_t available = file_length(source) - file_tell(source);
  if (count == COPY_ALL || count > available) count = available;
  int32_t result = count;
  auto chunk_of = [](int32_t left) {
    return static_cast<uint32_t>(left) <= copy_buffer_size ? static_cast<uint16_t>(left)
                                                           : copy_buffer_size;
  };
  uint16_t chunk = chunk_of(count);
  FarLocal handle_word(2);
  FarLocal map_area(kPageMapAreaBytes);
  pc::FarPtr buffer = ems_buffer_alloc(handle_word.far(), chunk, map_area.far());
  int16_t handle = static_cast<int16_t>(word_at(handle_word.far()));
  if (!buffer) {
    // The EMS handle, if one was taken, goes back with the free below.
    ems_buffer_free(buffer, handle, map_area.far());
    file_error().code = kErrInsufficientMemory;
    return COPY_FAILED;
  }
  FarLocal data_pointer(4);
  pc::Memory& mem = pc::machine().memory();
  // The blocks go to the host together, a write of its own each costing more
  // than the rest of the copy; what the loop does between them is a read of
  // the source, which leaves them held.
  pc::hold_writes(static_cast<uint16_t>(target));
  while (chunk != 0) {
    mem.write32(pc::far_linear(data_pointer.far()), buffer);
    uint16_t to_write = chunk;
    if (file_read(source, buffer, chunk) < chunk) {
      result = COPY_FAILED;
      break;
    }
    if (progress) {
      to_write = progress(chunk, data_pointer.far(), result, count);
      if (to_write == 0) {
        result = COPY_STOPPED;
        break;
      }
    }
    pc::FarPtr data = mem.read32(pc::far_linear(data_pointer.far()));
    if (file_write(target, data, to_write) < to_write) {
      result = COPY_FAILED;
      break;
    }
    count -= chunk;
    chunk = chunk_of(count);
  }
  uint16_t error = 0;
  if (!pc::release_writes(error) && result != COPY_FAILED) {
    result = COPY_FAILED;
    if (error) file_error_record(error);
  }
  ems_buffer_free(buffer, handle, map_area.far());
  return result;
}

// A name too long for the 256-byte name buffer cannot be a DOS name: it
// matches nothing, and nothing is copied.
int16_t file_list_test(pc::FarPtr list, int16_t attribute) {
  FarLocal separators(4);
  const char seps[] = " ;,";
  for (int i = 0; i < 4; ++i)
    separators.host()[i] = static_cast<uint8_t>(seps[i]);
  FarLocal name(kNameBufferBytes);
  for (int16_t i = 1;; ++i) {
    Token t = token_find(list, separators.far(), i);
    if (t.length == 0) return i == 1 ? 0 : 1;
    if (t.length >= kNameBufferBytes) {
      file_error().code = 0;
      return 0;
    }
    token_copy(list, separators.far(), i, name.far());
    if (!file_find_first(name.far(), attribute)) return 0;
  }
}

}  // namespace natlib
