// Setting a file's DOS attributes the way a program of the time did, so that
// a test can leave a file read-only or hidden as `entry` or a user could.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace testing_support {

// Sets the attributes of `dos_name` through int 21h function 4301h; true
// when DOS accepted it.
inline bool set_dos_attributes(const std::string& dos_name, uint8_t attr) {
  constexpr uint16_t kSeg = 0x6000;
  for (size_t i = 0; i <= dos_name.size(); ++i)
    pc::pokeb(kSeg, static_cast<uint16_t>(i), i < dos_name.size() ? dos_name[i] : 0);
  pc::Regs r;
  r.ax = 0x4301;
  r.cx = attr;
  r.ds = kSeg;
  r.dx = 0;
  pc::int86(0x21, r);
  return !r.carry();
}

}  // namespace testing_support
