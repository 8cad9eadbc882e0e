// The string natives and the library's scrambling key.
#pragma once

#include <string>
#include <string_view>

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

// The key ENCRYPT uses when the call gives none. It starts as the built-in
// value and is a setting of the library, so an installation may choose its
// own: the program's start-up sets it before the first native runs, and
// entry and setup, linking the same library and set alike, keep agreeing on
// what either scrambled. An empty key (or one holding a NUL) would leave
// texts unscrambled and is refused: the setting then stays as it was and
// the call gives false.
bool default_key_set(std::string_view key);
const std::string& default_key();
extern const char kBuiltInKey[];

}  // namespace natlib
