// The library's exit: what a program wrote into its streams reaches its
// files before DOS ends the program, however the program got there.
#include <cstdlib>

#include "platform/crt/crt.h"
#include "platform/pc.h"

namespace crt {

void exit(int code) {
  fcloseall();
  pc::Regs r;
  r.set_ah(0x4C);
  r.set_al(static_cast<uint8_t>(code));
  pc::int86(0x21, r);
  // DOS does not return from program end; a machine without DOS ends the
  // process here.
  std::exit(code & 0xFF);
}

}  // namespace crt
