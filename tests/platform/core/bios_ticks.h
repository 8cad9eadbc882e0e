// The BIOS tick count at 0040:006C, read with interrupts off so that the
// two words belong to the same tick.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace core_test {

inline uint32_t ticks() {
  pc::cli();
  uint32_t lo = pc::peek(0x40, 0x6C);
  uint32_t hi = pc::peek(0x40, 0x6E);
  pc::sti();
  return lo | (hi << 16);
}

}  // namespace core_test
