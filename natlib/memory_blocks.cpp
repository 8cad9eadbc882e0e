/*
 * Hands block requests and releases straight to the run time's host allocator.
 */
#include "natlib/memory_blocks.h"

#include "runtime/runtime.h"

namespace natlib {

pc::FarPtr block_alloc(uint16_t size) {
  return rt::host_alloc_zeroed(size);
}

void block_free(pc::FarPtr block) {
  if (block) rt::host_free(block);
}

}  // namespace natlib
