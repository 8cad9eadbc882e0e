#include "natlib/far_locals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/pc.h"
#include "runtime/runtime.h"

namespace natlib {
namespace {

constexpr uint32_t kStackBytes = uint32_t{kLibraryDataSeg - kLocalStackSeg} * 16;

// Behind each local lie guard bytes, checked when it is given back: the
// sanitizers see host memory only, and a routine that wrote past a buffer in
// the emulated PC's memory would otherwise spoil its neighbour unseen.
constexpr uint32_t kGuardBytes = 16;
constexpr uint8_t kGuardByte = 0xA5;

struct LocalStack {
  uint32_t top = 0;  // bytes in use from the stack's start
};

}  // namespace

std::string far_text(pc::FarPtr p) {
  std::string s;
  if (!p) return s;
  pc::Memory& mem = pc::machine().memory();
  for (uint32_t a = pc::far_linear(p); a < pc::Memory::kSize && s.size() < 0xFFFF; ++a) {
    uint8_t c = mem.read8(a);
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

FarLocal::FarLocal(uint32_t size) : size_(size) {
  LocalStack& s = rt::program_static<LocalStack>();
  previous_top_ = s.top;
  uint32_t start = (s.top + 15) & ~15u;  // each local on a paragraph of its own
  if (size > kStackBytes - kGuardBytes - start)
    throw std::logic_error("the library's local stack overflowed");
  s.top = start + size + kGuardBytes;
  far_ = pc::make_far(static_cast<uint16_t>(kLocalStackSeg + start / 16), 0);
  uint8_t* p = pc::host_ptr(far_, size + kGuardBytes);
  std::memset(p, 0, size);
  std::memset(p + size, kGuardByte, kGuardBytes);
}

// A damaged guard means memory of the library's own is already spoilt; there
// is no sound way on, so the program stops at once with the reason.
FarLocal::~FarLocal() {
  const uint8_t* guard = pc::host_ptr(far_, size_ + kGuardBytes) + size_;
  for (uint32_t i = 0; i < kGuardBytes; ++i)
    if (guard[i] != kGuardByte) {
      std::fprintf(stderr, "natlib: a routine wrote past a %u-byte local buffer\n",
                   static_cast<unsigned>(size_));
      std::abort();
    }
  rt::program_static<LocalStack>().top = previous_top_;
}

uint8_t* FarLocal::host() const {
  return pc::host_ptr(far_, size_ ? size_ : 1);
}

}  // namespace natlib
