// setup's attribute-coded output: APRINT writes a text like PRINT, but a
// caret followed by a letter changes the attribute of what follows (B
// bright, R reversed, F flashing, S standard, E enhanced, U underline, N
// the call's own; further letters from a small table), and two carets write
// one. ENHANCED sets the attribute that code E selects.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"
#include "runtime/runtime.h"

namespace setupnat {

void ENHANCED();
void APRINT();

int16_t enhanced_attr_set(int16_t value);
void coded_text_write(int16_t row, int16_t col, pc::FarPtr text, int16_t attr, int16_t width,
                      int16_t start, bool width_given);
int16_t colour_letter_define(pc::FarPtr text, int16_t attr);
int16_t colour_letter_lookup(uint8_t ch);
int16_t colour_letter_lookup_text(pc::FarPtr text);

rt::NativeFamily coded_text_natives();

}  // namespace setupnat
