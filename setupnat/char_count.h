// setup's character tests: CHRCOUNT counts one character in a text,
// CHRFOUND tells whether every character of one text occurs in another.
// Texts end at their first NUL and compare byte for byte.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"
#include "runtime/runtime.h"

namespace setupnat {

void CHRCOUNT();
void CHRFOUND();
uint16_t char_count(pc::FarPtr text, uint8_t ch);

rt::NativeFamily char_count_natives();

}  // namespace setupnat
