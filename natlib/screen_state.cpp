/*
 * Probes the display adapter, keeps its geometry in a shared record and carries out the access to
 * video memory. Calling screen() runs screen_init on first use; cell_offset, page_cell_put,
 * cell_write and cell_read take the record as it is, so a caller must have gone through screen()
 * or region_clamped before. A row and column become an offset through the row table, and
 * CellAccess turns that into a pointer, waiting for retrace when the snow check is on.
 */
#include "natlib/screen_state.h"

#include <utility>

#include "platform/pc.h"
#include "runtime/runtime.h"

namespace natlib {

namespace {

constexpr uint16_t kCgaStatus = 0x3DA;
constexpr uint8_t kStatusNotDisplaying = 0x01;
// Reads of the status port per phase of a retrace wait before it gives up:
// about 80 ms of polling, several frames of any adapter that has the port.
constexpr int kRetracePolls = 4096;

uint8_t bda_byte(uint16_t off) {
  return pc::peekb(pc::kBiosDataSeg, off);
}
uint16_t bda_word(uint16_t off) {
  return pc::peek(pc::kBiosDataSeg, off);
}

}  // namespace

ScreenState& screen_state() {
  return rt::program_static<ScreenState>();
}

ScreenState& screen() {
  ScreenState& s = screen_state();
  // screen_init itself works through screen_state, since calling screen before the flag is set
  // would recurse.
  if (s.initialised != 1) screen_init();
  return s;
}

// Asks the newest BIOS service first and then older ones, and touches the controller's ports only
// when none of them has settled the answer.
int16_t adapter_class() {
  pc::Regs r;
  r.ax = 0x1A00;
  pc::int86(0x10, r);
  if (r.al() == 0x1A) {
    switch (r.bl()) {
      case 0x01:
        return ADAPTER_MDA;
      case 0x02:
        return ADAPTER_CGA;
      case 0x04:
        return ADAPTER_EGA;
      case 0x07:
      case 0x08:
        return ADAPTER_VGA;
      case 0x0A:
      case 0x0B:
      case 0x0C:
        return ADAPTER_MCGA;
      case 0x06:
        return ADAPTER_PGC;
      default:
        return ADAPTER_UNKNOWN;
    }
  }
  r = {};
  r.ax = 0x1200;
  r.bx = 0x0010;
  pc::int86(0x10, r);
  if (r.bl() != 0x10) return ADAPTER_EGA;
  r = {};
  r.ax = 0x0F00;
  pc::int86(0x10, r);
  if (r.al() == 7) return ADAPTER_MDA;
  // A colour adapter's 6845 keeps what is written to its cursor register.
  pc::outp(0x3D4, 0x0F);
  uint8_t saved = pc::inp(0x3D5);
  pc::outp(0x3D5, 0x66);
  for (int i = 0; i < 256; ++i)
    asm volatile("");  // let the controller settle
  uint8_t back = pc::inp(0x3D5);
  pc::outp(0x3D5, saved);
  return back == 0x66 ? ADAPTER_CGA : ADAPTER_UNKNOWN;
}

// Returns display codes as the combination call numbers them, so the fixed values 1, 2 and 6 match
// the cases in adapter_class.
int16_t display_type() {
  switch (adapter_class()) {
    case ADAPTER_MDA:
      return 1;
    case ADAPTER_CGA:
      return 2;
    case ADAPTER_PGC:
      return 6;
    case ADAPTER_UNKNOWN:
      return -1;
    default:
      break;
  }
  pc::Regs r;
  r.ax = 0x1A00;
  pc::int86(0x10, r);
  if (r.al() == 0x1A) return static_cast<int8_t>(r.bl());
  r = {};
  r.ax = 0x1200;
  r.bx = 0x0010;
  pc::int86(0x10, r);
  if (r.bl() == 0x10) return -1;
  return r.bh() == 0 ? 4 : 5;
}

int16_t equipment_colour() {
  pc::Regs r;
  pc::int86(0x11, r);
  return (r.ax & 0x30) == 0x30 ? 0 : 1;
}

void screen_init() {
  ScreenState& s = screen_state();
  s.display = display_type();
  s.adapter = adapter_class();
  if (s.adapter == ADAPTER_MDA) s.char_height = 14;
  if (s.adapter == ADAPTER_CGA) s.char_height = 8;

  pc::Regs r;
  r.ax = 0x0F00;
  pc::int86(0x10, r);
  s.cols = r.ah();
  s.max_col = static_cast<uint16_t>(r.ah() - 1);
  s.page = r.bh();
  s.screen_mode = r.al();

  uint16_t m = s.screen_mode;
  if (m <= 3 || m == 7 || m > 0x13) {
    s.pixel_cols = 0, s.pixel_rows = 0;
  } else if (m <= 0x0D || m == 0x13) {
    s.pixel_cols = 320, s.pixel_rows = 200;
  } else if (m == 0x0E) {
    s.pixel_cols = 640, s.pixel_rows = 200;
  } else if (m <= 0x10) {
    s.pixel_cols = 640, s.pixel_rows = 350;
  } else {
    s.pixel_cols = 640, s.pixel_rows = 480;
  }
  s.pixel_rows_x40 = static_cast<uint16_t>(40 * s.pixel_rows);

  s.page_offset = bda_word(0x4E);
  s.rows = 25;
  s.max_row = 24;
  // The cast makes ADAPTER_UNKNOWN 65535, so it takes this branch along with the adapters from EGA
  // up; MDA and CGA keep 25 rows and the columns of the mode call.
  if (static_cast<uint16_t>(s.adapter) >= 2) {
    uint8_t last = bda_byte(0x84);
    // The data area holds the last row's number, not a count; 0 is taken as 24.
    s.max_row = last ? last : 24;
    s.rows = static_cast<uint16_t>(s.max_row + 1);
    s.cols = bda_word(0x4A);
    s.max_col = static_cast<uint16_t>(s.cols - 1);
    s.char_width = s.cols < 80 ? 16 : 8;
    s.char_height = bda_word(0x85);
  }
  s.screen_seg = equipment_colour() == 1 ? pc::kColourVideoSeg : pc::kMonoVideoSeg;

  // Only the low bytes are multiplied, so the product, at most 255 * 255 = 65025, fits 16 bits.
  // For 80 by 25 with the page at 4096 this gives 2000 cells, 4000 bytes and last_cell 8094.
  s.cells = static_cast<uint16_t>((s.rows & 0xFF) * (s.cols & 0xFF));
  s.page_bytes = static_cast<uint16_t>(s.cells * 2);
  s.last_cell = static_cast<uint16_t>(s.page_offset + s.page_bytes - 2);
  s.row_bytes = static_cast<uint16_t>(s.cols * 2);
  for (int i = 0; i < 256; ++i)
    s.row_offset[i] = static_cast<uint16_t>(s.page_offset + i * s.row_bytes);

  s.full_region[0] = 0;
  s.full_region[1] = 0;
  s.full_region[2] = s.max_row;
  s.full_region[3] = s.max_col;
  s.initialised = 1;
}

int16_t snow_check_set(int16_t value) {
  ScreenState& s = screen();
  int16_t previous = static_cast<int16_t>(s.snow_check);
  if (s.adapter != ADAPTER_MDA && value >= 0) s.snow_check = static_cast<uint16_t>(value);
  return previous;
}

void retrace_wait() {
  // Waiting out a blank period already under way lets the second loop catch the start of a new
  // one, with its full length left for the access.
  for (int i = 0; i < kRetracePolls && (pc::inp(kCgaStatus) & kStatusNotDisplaying); ++i) {
  }
  for (int i = 0; i < kRetracePolls && !(pc::inp(kCgaStatus) & kStatusNotDisplaying); ++i) {
  }
}

// The column is not checked: 80 on an 80-column row is the next row's first cell, and -3 on row 0
// lies 6 bytes before the page. Callers must test for kNoCell themselves, as page_cell_put would
// take it for a position before the page.
int32_t cell_offset(int row, int col) {
  if (row < 0 || row > 255) return kNoCell;
  return int32_t{screen_state().row_offset[row]} + 2 * col;
}

namespace {

// One cell access: with the snow check, the retrace wait before it (and
// interrupts off from the wait to the end of the access when asked).
class CellAccess {
 public:
  CellAccess(int32_t offset, SnowGuard guard) : guard_(guard) {
    const ScreenState& s = screen_state();
    // The pointer is worked out before the wait, so that little more than the access itself is
    // left to do once the retrace starts.
    cell_ = pc::host_ptr(pc::make_far(s.screen_seg, static_cast<uint16_t>(offset)), 2);
    snow_ = s.snow_check != 0;
    if (!snow_) return;
    if (guard_ == SnowGuard::kInterruptsOff) pc::cli();
    retrace_wait();
  }
  ~CellAccess() {
    if (snow_ && guard_ == SnowGuard::kInterruptsOff) pc::sti();
  }
  CellAccess(const CellAccess&) = delete;
  CellAccess& operator=(const CellAccess&) = delete;
  uint8_t* cell() const { return cell_; }

 private:
  SnowGuard guard_;
  bool snow_ = false;
  uint8_t* cell_ = nullptr;
};

int clamp(int v, int hi) {
  return v < 0 ? 0 : (v > hi ? hi : v);
}

}  // namespace

void cell_write(int32_t offset, uint8_t ch, uint8_t attr, SnowGuard guard) {
  CellAccess access(offset, guard);
  if (uint8_t* p = access.cell()) {
    p[0] = ch;
    p[1] = attr;
  }
}

bool page_cell_put(int32_t& pos, uint8_t ch, uint8_t attr, SnowGuard guard) {
  const ScreenState& s = screen_state();
  if (pos > s.last_cell) return false;
  // A skipped cell still moves pos, so for a text at column -3 of row 0 the fourth character lands
  // in column 0.
  if (pos >= s.page_offset) cell_write(pos, ch, attr, guard);
  pos += 2;
  return true;
}

uint16_t cell_read(int32_t offset, SnowGuard guard) {
  CellAccess access(offset, guard);
  const uint8_t* p = access.cell();
  return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

// Clamping before the exchange means a region is never empty: on 25 rows, 30 to 40 becomes row 24
// alone, and 30 to 5 becomes 5 to 24.
Region region_clamped(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const ScreenState& s = screen();
  Region g{clamp(top, s.max_row), clamp(left, s.max_col), clamp(bottom, s.max_row),
           clamp(right, s.max_col)};
  if (g.top > g.bottom) std::swap(g.top, g.bottom);
  if (g.left > g.right) std::swap(g.left, g.right);
  return g;
}

uint8_t far_byte(pc::FarPtr text, uint32_t index) {
  // The index is added to the linear address, so a long text runs on past the end of its segment
  // instead of wrapping.
  const uint8_t* p = pc::machine().memory().linear_ptr(pc::far_linear(text) + index, 1);
  return p ? *p : 0;
}

uint16_t far_text_len(pc::FarPtr text) {
  if (!text) return 0;
  uint32_t n = 0;
  // The zero far_byte gives past the end of memory also ends the count; the cap keeps the length
  // within 16 bits.
  while (n < 0xFFFF && far_byte(text, n) != 0)
    ++n;
  return static_cast<uint16_t>(n);
}

void text_repeat_write(int16_t row, int16_t col, pc::FarPtr text, uint16_t count, int16_t attr) {
  ScreenState& s = screen();
  uint8_t a = static_cast<uint8_t>(attr < 0 ? s.normal_attr : attr);
  uint16_t n = far_text_len(text);
  if (count == 0 || n == 0) return;
  int32_t pos = cell_offset(row, col);
  if (pos == kNoCell) return;
  for (uint16_t rep = 0; rep < count; ++rep)
    for (uint16_t i = 0; i < n; ++i)
      if (!page_cell_put(pos, far_byte(text, i), a, SnowGuard::kInterruptsOn)) return;
}

void blink_set(uint16_t on) {
  ScreenState& s = screen();
  if (static_cast<uint16_t>(s.adapter) >= 2) {
    pc::Regs r;
    r.ax = 0x1003;
    r.bx = on ? 1 : 0;
    pc::int86(0x10, r);
    return;
  }
  // The register lies at 3B8h or 3D8h. A data area that names another base
  // would send the byte to some other device (at 3F8h, the modem control
  // of COM1), so then nothing is written.
  uint16_t base = pc::peek(pc::kBiosDataSeg, 0x63);
  if (base != 0x3B4 && base != 0x3D4) return;
  // The new value starts from the BIOS's copy of the mode register, which keeps the other bits:
  // 0x29 without blink becomes 0x09. The copy is stored back below so that the next change starts
  // from it.
  uint8_t v = pc::peekb(pc::kBiosDataSeg, 0x65);
  v = static_cast<uint8_t>((on & 0xFF) ? (v | 0x20) : (v & ~0x20));
  pc::outp(static_cast<uint16_t>(base + 4), v);
  pc::pokeb(pc::kBiosDataSeg, 0x65, v);
}

}  // namespace natlib
