/*
 * Wraps the interrupt 21h file services in routines that load registers, make the call and turn
 * the carry flag into a plain result. The settings, the error record, the retry hook and the
 * transfer-area state share one FileLayer. Open and create go through with_retry, which may repeat
 * a request; most other calls go through dos_recorded, which records a failure once. The error
 * record describes the latest operation only, so a caller must read it before calling the layer
 * again.
 */
#include "natlib/file_layer.h"

#include <cstring>

#include "natlib/far_locals.h"
#include "platform/pc.h"
#include "runtime/runtime.h"

namespace natlib {
namespace {

// The two word settings have setters and nothing reads them: they are kept
// as words an installation may set, with no meaning given to them here.
struct FileLayer {
  FileError error;
  uint16_t line_delimiter = 10;
  uint16_t line_max = 255;
  uint16_t aux_setting_a = 27;
  uint16_t aux_setting_b = 1;
  // Major version of DOS; 0 means not asked yet, and the first recorded failure fills it in.
  uint8_t dos_version = 0;
  FileRetryHandler retry_handler = nullptr;
  // 1 while DOS uses kFileDta; dta_saved has a meaning only during that time.
  uint8_t dta_active = 0;
  pc::FarPtr dta_saved = 0;
};

FileLayer& layer() {
  return rt::program_static<FileLayer>();
}

void clear_code() {
  layer().error.code = 0;
}

// The NUL is written at each use, so the substitute is empty whatever that far memory held before.
pc::FarPtr name_or_empty(pc::FarPtr name) {
  if (name) return name;
  pc::host_ptr(kEmptyName)[0] = 0;
  return kEmptyName;
}

// One DOS call with DS:DX at a far address; true when it succeeded.
bool dos(pc::Regs& r) {
  pc::int86(0x21, r);
  return !r.carry();
}

void point_ds_dx(pc::Regs& r, pc::FarPtr p) {
  r.ds = pc::far_seg(p);
  r.dx = pc::far_off(p);
}

// One DOS call whose failure lands in the error record.
bool dos_recorded(pc::Regs& r) {
  if (dos(r)) return true;
  file_error_record(r.ax);
  return false;
}

// Open and create: the request is made again for as long as the retry hook
// asks for it.
int16_t with_retry(uint16_t operation, const pc::Regs& request, pc::FarPtr name) {
  for (;;) {
    clear_code();
    // Each attempt starts from a new copy, because a failed call returns its error code in AX,
    // where the function number was.
    pc::Regs r = request;
    if (dos(r)) return static_cast<int16_t>(r.ax);
    if (!file_retry_call(operation, r.ax, name)) return -1;
  }
}

}  // namespace

FileError& file_error() {
  return layer().error;
}

uint16_t file_error_record(uint16_t dos_error) {
  FileLayer& s = layer();
  if (s.dos_version == 0) {
    pc::Regs v;
    v.ax = 0x3000;
    pc::int86(0x21, v);
    s.dos_version = v.al();
  }
  // Before DOS 3 only the code changes; class, action and locus keep their former values.
  if (s.dos_version < 3) {
    s.error.code = dos_error;
  } else {
    pc::Regs r;
    r.ax = 0x5900;
    r.bx = 0;
    pc::int86(0x21, r);
    s.error.code = r.ax;
    s.error.error_class = r.bh();
    s.error.action = r.bl();
    s.error.locus = r.ch();
  }
  return s.error.code;
}

// The handler gets the failing call's own code, while the record may already hold the extended
// one. Without a handler the answer is 0, so with_retry gives up after one attempt.
uint16_t file_retry_call(uint16_t operation, uint16_t dos_error, pc::FarPtr name) {
  file_error_record(dos_error);
  FileRetryHandler h = layer().retry_handler;
  return h ? h(operation, dos_error, name) : 0;
}

int16_t file_open(pc::FarPtr name, uint16_t mode) {
  name = name_or_empty(name);
  pc::Regs r;
  r.set_ah(0x3D);
  r.set_al(static_cast<uint8_t>(mode));
  point_ds_dx(r, name);
  return with_retry(FILE_OP_OPEN, r, name);
}

int16_t file_create(pc::FarPtr name, uint16_t attribute) {
  name = name_or_empty(name);
  pc::Regs r;
  r.ax = 0x3C00;
  r.cx = attribute;
  point_ds_dx(r, name);
  return with_retry(FILE_OP_CREATE, r, name);
}

int16_t file_close(int16_t handle) {
  clear_code();
  pc::Regs r;
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(handle);
  return dos_recorded(r) ? 1 : 0;
}

int16_t file_delete(pc::FarPtr name) {
  clear_code();
  pc::Regs r;
  r.ax = 0x4100;
  point_ds_dx(r, name_or_empty(name));
  return dos_recorded(r) ? 1 : 0;
}

int16_t file_rename(pc::FarPtr old_name, pc::FarPtr new_name) {
  clear_code();
  // Both names reach DOS; a missing one as the empty name.
  pc::FarPtr from = name_or_empty(old_name);
  pc::FarPtr to = name_or_empty(new_name);
  pc::Regs r;
  r.ax = 0x5600;
  point_ds_dx(r, from);
  r.es = pc::far_seg(to);
  r.di = pc::far_off(to);
  return dos_recorded(r) ? 1 : 0;
}

// One DOS read into far memory; the bytes read, or -1 after recording the
// failure.
int32_t dos_read(int16_t handle, pc::FarPtr buffer, uint16_t count) {
  pc::Regs r;
  r.ax = 0x3F00;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  point_ds_dx(r, buffer);
  // The wider result keeps a failure apart from a full read: 65,535 bytes stay 65535 and do not
  // turn into -1.
  return dos_recorded(r) ? r.ax : -1;
}

uint16_t file_read(int16_t handle, pc::FarPtr buffer, uint16_t count) {
  clear_code();
  int32_t got = dos_read(handle, buffer, count);
  // End of file and failure both give 0; only the error code tells them apart.
  return got < 0 ? 0 : static_cast<uint16_t>(got);
}

uint16_t file_write(int16_t handle, pc::FarPtr buffer, uint16_t count) {
  clear_code();
  // DOS takes a write of 0 bytes as an order to cut or extend the file to the current position, so
  // such a request never reaches it.
  if (count == 0) return 0;
  pc::Regs r;
  r.ax = 0x4000;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  point_ds_dx(r, buffer);
  return dos_recorded(r) ? r.ax : 0;
}

// Origin 0 counts from the start, 1 from the current position, 2 from the end. The offset travels
// in CX:DX and the new position returns in DX:AX: an offset of -2 goes out as FFFFh:FFFEh, and DX
// = 1 with AX = 2 comes back as 65538.
int32_t file_seek(int16_t handle, int32_t offset, int16_t origin) {
  clear_code();
  pc::Regs r;
  r.set_ah(0x42);
  r.set_al(static_cast<uint8_t>(origin));
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  return dos_recorded(r) ? static_cast<int32_t>(uint32_t{r.dx} << 16 | r.ax) : -1;
}

int32_t file_tell(int16_t handle) {
  return file_seek(handle, 0, 1);
}

int32_t file_length(int16_t handle) {
  // Measuring moves the file pointer to the end, so the position is kept first and put back
  // afterwards.
  int32_t here = file_seek(handle, 0, 1);
  if (here == -1) return -1;
  int32_t length = file_seek(handle, 0, 2);
  file_seek(handle, here, 0);
  return length;
}

// A failed seek also answers 1, so a loop that reads until the end stops on a bad handle.
int16_t file_at_end(int16_t handle) {
  int32_t here = file_seek(handle, 0, 1);
  if (here == -1) return 1;
  int32_t length = file_seek(handle, 0, 2);
  if (length == -1) return 1;
  if (file_seek(handle, here, 0) == -1) return 1;
  return length - here == 0 ? 1 : 0;
}

pc::FarPtr file_read_text(int16_t handle, pc::FarPtr buffer, uint16_t count) {
  clear_code();
  int32_t got = dos_read(handle, buffer, count);
  uint16_t end = got < 0 ? 0 : static_cast<uint16_t>(got);
  // The NUL follows the bytes really read: 4 bytes got out of 10 asked put it at index 4, and a
  // failure leaves an empty text.
  pc::host_ptr(buffer, end + 1u)[end] = 0;
  return buffer;
}

// Reads a block of up to line_max bytes in one call, copies up to the delimiter and seeks back
// over the rest. A line longer than the block comes back in pieces, since without a delimiter the
// file pointer stays behind the block.
pc::FarPtr file_read_line(int16_t handle, pc::FarPtr destination) {
  clear_code();
  FileLayer& s = layer();
  uint8_t delimiter = static_cast<uint8_t>(s.line_delimiter);
  uint16_t n = s.line_max > kLineMaxLimit ? kLineMaxLimit : s.line_max;
  uint8_t* dest = pc::host_ptr(destination, n + 1u);
  // Set before the read, so that end of file or a failure leaves an empty text.
  dest[0] = 0;
  FarLocal local(kLineMaxLimit);
  int32_t read = dos_read(handle, local.far(), n);
  if (read <= 0) return destination;
  uint16_t got = read > n ? n : static_cast<uint16_t>(read);
  const uint8_t* in = local.host();
  uint16_t out = 0, i = 0;
  bool delimited = false;
  for (; i < got; ++i) {
    uint8_t c = in[i];
    if (c == delimiter) {
      delimited = true;
      break;
    }
    // The delimiter is tested first, so a line feed still ends the line when it is the delimiter;
    // other carriage returns and line feeds are dropped.
    if (c == 13 || c == 10) continue;
    // A NUL in the file would end the text early, so it becomes a space.
    dest[out++] = c == 0 ? ' ' : c;
  }
  dest[out] = 0;
  // With 10 bytes got and the delimiter at index 3, the pointer goes back 10 - 3 - 1 = 6 bytes,
  // and the next read starts just behind the delimiter.
  if (delimited) file_seek(handle, -static_cast<int32_t>(got - i - 1), 1);
  return destination;
}

pc::FarPtr file_dta_private() {
  FileLayer& s = layer();
  // A second call must not ask DOS again: it would get kFileDta and lose the address to restore.
  if (!s.dta_active) {
    pc::Regs r;
    r.ax = 0x2F00;
    pc::int86(0x21, r);
    s.dta_saved = pc::make_far(r.es, r.bx);
    pc::Regs set;
    set.ax = 0x1A00;
    point_ds_dx(set, kFileDta);
    pc::int86(0x21, set);
    s.dta_active = 1;
  }
  return kFileDta;
}

void file_dta_restore() {
  FileLayer& s = layer();
  if (!s.dta_active) return;
  s.dta_active = 0;
  pc::Regs r;
  r.ax = 0x1A00;
  point_ds_dx(r, s.dta_saved);
  pc::int86(0x21, r);
}

int16_t file_find_first(pc::FarPtr name, int16_t attribute) {
  if (attribute < 0) attribute = 0;
  file_dta_private();
  clear_code();
  pc::Regs r;
  r.ax = 0x4E00;
  r.cx = static_cast<uint16_t>(attribute & 0x7F);
  point_ds_dx(r, name_or_empty(name));
  int16_t found = 1;
  if (!dos(r)) {
    found = 0;
    // Code 18 means that no file matches, which is an answer and no error, so the code stays 0.
    // For other failures the 2 is stored only before DOS 3; later versions supply their own code.
    if (r.ax != 18) file_error_record(2);
  }
  file_dta_restore();
  return found;
}

uint16_t file_error_code() {
  return layer().error.code;
}
uint16_t file_error_class() {
  return layer().error.error_class;
}
uint16_t file_error_action() {
  return layer().error.action;
}
uint16_t file_error_locus() {
  return layer().error.locus;
}

// Returns the former handler, so that a caller can put it back after a temporary change.
FileRetryHandler file_retry_handler_set(FileRetryHandler handler) {
  FileRetryHandler before = layer().retry_handler;
  layer().retry_handler = handler;
  return before;
}

FileRetryHandler file_retry_handler_get() {
  return layer().retry_handler;
}

// A negative value changes nothing and just asks for the current setting.
int16_t line_delimiter_set(int16_t value) {
  uint16_t before = layer().line_delimiter;
  if (value >= 0) layer().line_delimiter = static_cast<uint16_t>(value);
  return static_cast<int16_t>(before);
}

int16_t line_max_set(int16_t value) {
  uint16_t before = layer().line_max;
  // Values from 0 up are cut to the limits: 0 is stored as 1, and 3000 as 2048.
  if (value >= 0) line_max_put(value);
  return static_cast<int16_t>(before);
}

int16_t file_aux_setting_a_set(int16_t value) {
  uint16_t before = layer().aux_setting_a;
  // Only -2 leaves the setting alone; -1 is stored, as 65535.
  if (value != -2) layer().aux_setting_a = static_cast<uint16_t>(value);
  return static_cast<int16_t>(before);
}

int16_t file_aux_setting_b_set(int16_t value) {
  uint16_t before = layer().aux_setting_b;
  if (value != -2) layer().aux_setting_b = static_cast<uint16_t>(value);
  return static_cast<int16_t>(before);
}

uint16_t line_max_get() {
  return layer().line_max;
}
void line_max_put(int16_t value) {
  layer().line_max = value < 1               ? 1
                     : value > kLineMaxLimit ? kLineMaxLimit
                                             : static_cast<uint16_t>(value);
}

}  // namespace natlib
