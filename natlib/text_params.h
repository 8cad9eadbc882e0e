// A native's own copy of a text parameter, to change in place and hand back
// as its result with its exact length.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"

namespace natlib {

struct TextCopy {
  pc::FarPtr block;  // the text and one NUL, from host_alloc
  uint16_t length;   // without the NUL
};

// A parameter that is missing or is not text gives length 0 and a block that
// holds one NUL.
TextCopy param_text_copy(int n);
// The result becomes the `length` bytes at `block` (NUL bytes included); the
// block is freed.
void return_text_free(pc::FarPtr block, uint16_t length);

}  // namespace natlib
