// Inside the stand-in: the heap's own checks.
#pragma once

namespace rt {

// Throws ContractViolation when any live block's guard bytes were written.
void check_heap_guards();

}  // namespace rt
