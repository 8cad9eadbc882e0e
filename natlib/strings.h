// The string natives and the library's scrambling key.
#pragma once

#include "runtime/runtime.h"

namespace natlib {

void ENCRYPT();  // DECRYPT is the same routine
void ISNUM();
void ISSPACE();
void LEADCHAR();
void STRCENTER();
void TRIMLEN();
void ISSTATE();

rt::NativeFamily string_natives();

// The key ENCRYPT uses when a call gives none. It is a setting of the build
// (STATION_SCRAMBLE_KEY, "sQELKY" unless the installation sets its own), not
// a value of this source: entry and setup link this one library, so they
// keep agreeing on every text either scrambled into a file both read.
const char* default_key();

}  // namespace natlib
