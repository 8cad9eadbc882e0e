// The program's heap. Blocks come from the host's allocator with a small
// header that remembers their size, so the library can count the bytes
// outstanding and refuse an allocation the way a full DOS heap did (a null
// result), which is how the hooks let a test run a program's "not enough
// memory" paths. The hooks belong to the current machine, so a fresh
// machine starts with none.
#include <cstdlib>
#include <cstring>

#include "platform/core/machine.h"
#include "platform/crt/crt.h"
#include "platform/crt/crt_state.h"

namespace crt {

namespace {

struct alignas(std::max_align_t) Header {
  size_t size;
};

size_t g_outstanding = 0;

bool hooks_allow(size_t size, size_t freed_with_it) {
  if (!pc::Machine::exists()) return true;
  detail::HeapHooks& hooks = detail::state().heap;
  if (hooks.allocations_left == 0) return false;
  if (hooks.limit_bytes >= 0 &&
      g_outstanding - freed_with_it + size > static_cast<size_t>(hooks.limit_bytes))
    return false;
  if (hooks.allocations_left > 0) --hooks.allocations_left;
  return true;
}

Header* header_of(void* p) {
  return static_cast<Header*>(p) - 1;
}

}  // namespace

void* malloc(size_t size) {
  if (size > SIZE_MAX - sizeof(Header) || !hooks_allow(size, 0)) return nullptr;
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (h == nullptr) return nullptr;
  h->size = size;
  g_outstanding += size;
  return h + 1;
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = malloc(count * size);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}

void* realloc(void* p, size_t size) {
  if (p == nullptr) return malloc(size);
  if (size == 0) {
    free(p);
    return nullptr;
  }
  Header* old = header_of(p);
  size_t old_size = old->size;
  if (size > SIZE_MAX - sizeof(Header) || !hooks_allow(size, old_size)) return nullptr;
  auto* h = static_cast<Header*>(std::realloc(old, sizeof(Header) + size));
  if (h == nullptr) return nullptr;  // the old block stays valid
  h->size = size;
  g_outstanding = g_outstanding - old_size + size;
  return h + 1;
}

void free(void* p) {
  if (p == nullptr) return;
  Header* h = header_of(p);
  g_outstanding -= h->size;
  std::free(h);
}

void set_allocation_limit(long bytes) {
  detail::state().heap.limit_bytes = bytes < 0 ? -1 : bytes;
}

void fail_allocations_after(long n) {
  detail::state().heap.allocations_left = n < 0 ? -1 : n;
}

void reset_allocation_hooks() {
  detail::state().heap = detail::HeapHooks{};
}

size_t bytes_allocated() {
  return g_outstanding;
}

}  // namespace crt
