#include "natlib/far_locals.h"

#include <cstring>
#include <stdexcept>

#include "platform/pc.h"
#include "runtime/runtime.h"

namespace natlib {
namespace {

constexpr uint32_t kStackBytes = uint32_t{kLibraryDataSeg - kLocalStackSeg} * 16;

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
  if (size > kStackBytes - start) throw std::logic_error("the library's local stack overflowed");
  s.top = start + size;
  far_ = pc::make_far(static_cast<uint16_t>(kLocalStackSeg + start / 16), 0);
  std::memset(host(), 0, size);
}

FarLocal::~FarLocal() {
  rt::program_static<LocalStack>().top = previous_top_;
}

uint8_t* FarLocal::host() const {
  return pc::host_ptr(far_, size_ ? size_ : 1);
}

}  // namespace natlib
