#include "runtime/fatal.h"

#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

// The run time's own message buffer, 256 bytes just below the heap, so that
// it can speak when the heap has nothing left.
constexpr pc::FarPtr kMessageArea = pc::make_far(kHeapFirstSeg - 0x10, 0);

struct FatalState {
  std::string last;
};

// Standard output through DOS (function 40h, handle 1).
void write_stdout(const std::string& text) {
  uint8_t* p = pc::host_ptr(kMessageArea, 256);
  size_t n = text.size() < 256 ? text.size() : 256;
  std::memcpy(p, text.data(), n);
  pc::Regs r;
  r.ax = 0x4000;
  r.bx = 1;
  r.cx = static_cast<uint16_t>(n);
  r.ds = pc::far_seg(kMessageArea);
  r.dx = pc::far_off(kMessageArea);
  pc::int86(0x21, r);
}

}  // namespace

void unrecoverable_error(int code, const char* text) {
  std::string line = "  Unrecoverable error " + std::to_string(code) + ": " + text;
  program_static<FatalState>().last = line;
  write_stdout(line + "\r\n");
  pc::program_end(1);
}

const std::string& last_unrecoverable_error() {
  return program_static<FatalState>().last;
}

}  // namespace rt
