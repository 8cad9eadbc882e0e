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
