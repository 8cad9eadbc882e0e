// Procedures run at program end, however the program ends.
//
// DOS ends a program by jumping to the terminate address held in its program
// segment prefix at 0Ah. At the first registration the library puts its own
// handler there and keeps the address it found; at program end the handler
// calls the registered procedures, first registered first, then goes on to
// the kept address, so the parent is reached as it would have been without
// the hook.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"

namespace natlib {

constexpr uint16_t kExitProcSlots = 25;

// Enters a parameterless far procedure into the next free slot; a
// registration beyond the 25th is dropped without a report.
void exit_proc_register(pc::FarPtr procedure);
// The current program segment prefix (segment from DOS, offset 0).
pc::FarPtr psp_address();
// Keeps the timer-tick vector (1Ch) as found at the first call of the run and
// registers timer_vector_restore to put it back at program end.
void timer_vector_save();
void timer_vector_restore();

// For tests: the handler's far address and the terminate address it replaced.
pc::FarPtr exit_proc_handler();
pc::FarPtr exit_proc_saved_terminate();

}  // namespace natlib
