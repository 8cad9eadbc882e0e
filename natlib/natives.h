// The natives of the library by the names the application layer calls them.
#pragma once

#include "runtime/runtime.h"

namespace natlib {

// Every family of natives that entry links; setup's own natives come on top
// of these in setupnat.
const rt::NativeTable& natives();
// The families, in the table's order.
std::vector<rt::NativeFamily> native_families();

}  // namespace natlib
