// Direct screen output and the cursor: CLS, PRINT, CSRTOP, CSRBOT, CSRSET
// and the writers under them. Text goes straight into video memory through
// the screen state record; every byte of a text is a character (control
// codes are not interpreted), text runs on from one row into the next and
// is cut at the last cell of the page. Only the cursor goes through the BIOS.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"
#include "runtime/runtime.h"

namespace natlib {

void CLS();
void PRINT();
void CSRTOP();
void CSRBOT();
void CSRSET();

void screen_fill(int16_t attr, pc::FarPtr fill);
void text_write(int16_t row, int16_t col, pc::FarPtr text, int16_t attr);
void text_field_write(int16_t row, int16_t col, pc::FarPtr text, int16_t attr, int16_t width,
                      int16_t skip);
uint16_t cursor_shape_get();
uint8_t cursor_top_get();
uint8_t cursor_bottom_get();
void cursor_lines_set(int16_t top, int16_t bottom);
void cursor_shape_set(uint16_t shape);
uint16_t screen_max_row();
uint16_t screen_max_col();

rt::NativeFamily screen_output_natives();

}  // namespace natlib
