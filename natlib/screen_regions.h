// Rectangular regions of the text screen: SAVEVIDEO copies one into a text
// (its cells row by row, character then attribute, no header), RESTVIDEO
// writes such a text back, VSCROLL scrolls a region up or down or clears it.
// Every routine first clamps the corners to the screen and orders them.
//
// In place of a text, SAVEVIDEO's source and RESTVIDEO's image may be a
// number that gives a far address (segment in the high 16 bits). A text is
// never read past its length: cells beyond the end of a source text save as
// zero bytes, and an image text restores only the whole cells it holds, the
// rest of the region keeping what the screen shows.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"
#include "runtime/runtime.h"

namespace natlib {

void SAVEVIDEO();
void RESTVIDEO();
void VSCROLL();

// `source_len`/`image_len`: the bytes that may be read there (kNoLimit for
// the screen or a far address).
constexpr uint32_t kNoLimit = 0xFFFFFFFF;
pc::FarPtr region_save(int16_t top, int16_t left, int16_t bottom, int16_t right, pc::FarPtr dest,
                       pc::FarPtr source, uint32_t source_len = kNoLimit);
void region_restore(int16_t top, int16_t left, int16_t bottom, int16_t right, pc::FarPtr image,
                    uint32_t image_len = kNoLimit);
void region_scroll(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t lines,
                   int16_t attr, pc::FarPtr fill);

rt::NativeFamily screen_region_natives();

}  // namespace natlib
