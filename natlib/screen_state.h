// What the screen functions know of the display, worked out once.
//
// Every screen function of the library writes straight into video memory.
// The first of them to run calls screen_init, which probes the adapter
// (display combination, EGA information, the BIOS mode, and at last the
// colour CRT controller's cursor register), reads the text geometry from
// the BIOS and its data area, and fills one record with the video segment,
// the active page's offset, the rows and columns and a table of row start
// offsets, so that a cell is found as row_offset[row] + 2 x column. The
// record is never refreshed: a later change of mode or page is not seen.
//
// The snow check makes every cell access wait for the CGA's retrace first
// (status port 3DAh bit 0). Nothing in the library turns it on.
#pragma once

#include <climits>
#include <cstdint>

#include "platform/core/memory.h"

namespace natlib {

constexpr int16_t ADAPTER_UNKNOWN = -1;
constexpr int16_t ADAPTER_MDA = 0;
constexpr int16_t ADAPTER_CGA = 1;
constexpr int16_t ADAPTER_EGA = 2;
constexpr int16_t ADAPTER_VGA = 3;
constexpr int16_t ADAPTER_MCGA = 4;
constexpr int16_t ADAPTER_PGC = 5;

struct ScreenState {
  int16_t adapter = 0;
  int16_t display = 0;
  uint16_t screen_mode = 0;
  uint16_t screen_seg = 0;
  uint16_t page_offset = 0;
  uint16_t cells = 0;
  uint16_t page_bytes = 0;
  uint16_t rows = 0;
  uint16_t cols = 0;
  uint16_t max_row = 0;
  uint16_t max_col = 0;
  uint16_t row_bytes = 0;
  uint16_t last_cell = 0;
  uint16_t page = 0;
  uint16_t char_height = 0;
  uint16_t pixel_rows = 0;
  uint16_t pixel_cols = 0;
  uint16_t pixel_rows_x40 = 0;
  uint16_t snow_check = 0;
  uint16_t normal_attr = 7;
  uint16_t enhanced_attr = 0x70;
  uint16_t fill_char = 0x20;
  uint16_t full_region[4] = {0, 0, 0, 0};
  uint16_t cursor_shape = 0;
  uint16_t initialised = 0;
  uint16_t char_width = 8;
  uint16_t row_offset[256] = {};
};

// The program's one record (fresh for every machine).
ScreenState& screen_state();
// The record, filled first when it is not yet.
ScreenState& screen();

void screen_init();
int16_t adapter_class();
int16_t display_type();
int16_t equipment_colour();
int16_t snow_check_set(int16_t value);
void text_repeat_write(int16_t row, int16_t col, pc::FarPtr text, uint16_t count, int16_t attr);
void blink_set(uint16_t on);

// --- Regions and cell access shared by the screen modules. ---

// A region of the screen, all four corners inclusive.
struct Region {
  int top, left, bottom, right;
  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
};
// Each corner clamped to the screen, reversed corners exchanged.
Region region_clamped(int16_t top, int16_t left, int16_t bottom, int16_t right);

// The offset of the cell at (row, col) in 32 bits (so that a start before
// the page cannot wrap round into it), or kNoCell when the row is outside
// the 256 addressable rows.
constexpr int32_t kNoCell = INT32_MIN;
int32_t cell_offset(int row, int col);
// How a cell access treats interrupts while the snow check is on.
enum class SnowGuard {
  kInterruptsOff,  // cli from the start of the wait to the end of the access
  kInterruptsOn,   // the wait and the access with interrupts left as they are
};
void cell_write(int32_t offset, uint8_t ch, uint8_t attr, SnowGuard guard);
// The next cell of a run of text at `pos`, which then moves on one cell.
// The writers cut a run at both ends of the page: a cell before its first
// cell is passed over, and at a cell past last_cell the run is over (false,
// nothing written).
bool page_cell_put(int32_t& pos, uint8_t ch, uint8_t attr, SnowGuard guard);
uint16_t cell_read(int32_t offset, SnowGuard guard);
// The wait for the start of a display retrace: while status bit 0 is set,
// then until it is set. Bounded, so that an adapter whose status port never
// changes cannot hang the program.
void retrace_wait();

// The length of the NUL-terminated text at a far address (0 for null),
// never reading past the end of the address space.
uint16_t far_text_len(pc::FarPtr text);
// The byte at a far address plus an index (0 past the end of memory).
uint8_t far_byte(pc::FarPtr text, uint32_t index);

}  // namespace natlib
