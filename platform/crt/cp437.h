// The Unicode form of a code page 437 character, for showing the text
// screen on a host terminal.
#pragma once

#include <cstdint>

namespace crt::detail {

const char* cp437_utf8(uint8_t c);

}  // namespace crt::detail
