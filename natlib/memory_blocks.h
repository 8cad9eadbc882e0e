// The library's working memory: zero-filled blocks from the run time's
// allocator, which ends the program itself when memory is exhausted.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"

namespace natlib {

pc::FarPtr block_alloc(uint16_t size);  // never null
void block_free(pc::FarPtr block);      // null is ignored

}  // namespace natlib
