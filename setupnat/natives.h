// The natives setup links: the library's, and setup's own on top of them.
#pragma once

#include <vector>

#include "runtime/runtime.h"

namespace setupnat {

const rt::NativeTable& natives();
std::vector<rt::NativeFamily> native_families();

}  // namespace setupnat
