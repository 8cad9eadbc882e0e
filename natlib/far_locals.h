// Where the library's own memory lies in the emulated PC.
//
// What DOS or a driver reads or writes for the library (a transfer area, a
// read buffer, a page-map save area, a name) must lie in the address space.
// The library's static data of that kind sits at kLibraryDataSeg. The
// buffers that a routine keeps on its stack (which DOS and the driver reach
// as well, the stack being in the address space) come from a stack of its
// own, segments kLocalStackSeg up to kLibraryDataSeg, taken and given back
// in LIFO order by FarLocal. Both lie in the program's own memory, below the
// run time's heap.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/memory.h"

namespace natlib {

constexpr uint16_t kLocalStackSeg = 0x1000;
constexpr uint16_t kLibraryDataSeg = 0x1E00;

// The library's static data in far memory.
constexpr pc::FarPtr kFileDta = pc::make_far(kLibraryDataSeg, 0x0000);    // 256 bytes
constexpr pc::FarPtr kEmptyName = pc::make_far(kLibraryDataSeg, 0x0100);  // one NUL

// The NUL-terminated text at a far address, never read past the address
// space nor beyond 65,535 bytes; empty for a null address.
std::string far_text(pc::FarPtr p);

// A zero-filled buffer in far memory for the length of a scope.
class FarLocal {
 public:
  explicit FarLocal(uint32_t size);
  ~FarLocal();
  FarLocal(const FarLocal&) = delete;
  FarLocal& operator=(const FarLocal&) = delete;

  pc::FarPtr far() const { return far_; }
  uint8_t* host() const;

 private:
  pc::FarPtr far_;
  uint32_t size_;
  uint32_t previous_top_;
};

}  // namespace natlib
