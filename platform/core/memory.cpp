#include "platform/core/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

namespace pc {

namespace {

// One mapping kept from the last machine that went, all zero.
struct Spare {
  std::mutex lock;
  uint8_t* map = nullptr;
  size_t mapped = 0;
};

Spare& spare() {
  static Spare* s = new Spare;  // never destroyed: a machine may go at exit
  return *s;
}

}  // namespace

Memory::Memory() {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t open = (kSize + page - 1) / page * page;
  {
    Spare& s = spare();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.map != nullptr) {
      map_ = s.map;
      mapped_ = s.mapped;
      s.map = nullptr;
    }
  }
  if (map_ == nullptr) {
    mapped_ = page + open + page;
    void* p = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    map_ = static_cast<uint8_t*>(p);
    if (mprotect(map_ + page, open, PROT_READ | PROT_WRITE) != 0) {
      munmap(map_, mapped_);
      throw std::bad_alloc();
    }
  }
  bytes_ = map_ + page + (open - kSize);  // the end against the guard after it
}

Memory::~Memory() {
  for (uint32_t b = 0; b < kSize / kBlock; ++b)
    if (dirty_[b]) std::memset(bytes_ + b * kBlock, 0, kBlock);
  Spare& s = spare();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.map == nullptr) {
      s.map = map_;
      s.mapped = mapped_;
      return;
    }
  }
  munmap(map_, mapped_);
}

}  // namespace pc
