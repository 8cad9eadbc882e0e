#include <cstring>

#include "platform/pc.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

// The run time's own output buffer, 256 bytes just below the heap, so that
// it can speak when the heap has nothing left.
constexpr pc::FarPtr kConsoleArea = pc::make_far(kHeapFirstSeg - 0x10, 0);
constexpr size_t kConsoleAreaBytes = 256;

struct Console {
  NativeProc bell = nullptr;
};

// Function 40h on handle 1, a buffer's worth at a time.
void write_stdout(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t n = bytes.size() < kConsoleAreaBytes ? bytes.size() : kConsoleAreaBytes;
    std::memcpy(pc::host_ptr(kConsoleArea, n), bytes.data(), n);
    pc::Regs r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = static_cast<uint16_t>(n);
    r.ds = pc::far_seg(kConsoleArea);
    r.dx = pc::far_off(kConsoleArea);
    pc::int86(0x21, r);
    bytes.remove_prefix(n);
  }
}

}  // namespace

void set_console_bell(NativeProc bell) {
  program_static<Console>().bell = bell;
}

void console_write(std::string_view bytes) {
  NativeProc bell = program_static<Console>().bell;
  while (!bytes.empty()) {
    size_t seven = bell ? bytes.find('\a') : std::string_view::npos;
    write_stdout(bytes.substr(0, seven));
    if (seven == std::string_view::npos) break;
    bell();
    bytes.remove_prefix(seven + 1);
  }
}

}  // namespace rt
