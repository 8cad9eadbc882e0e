// The real-mode address space: 1 MiB plus the 64 KiB above it that a
// segment of FFFFh reaches. A far address is a 32-bit value with the segment
// in the high word and the offset in the low word, as a C compiler for DOS
// stores a far pointer, so a number that names a far address means here what
// it meant on the PC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

using FarPtr = uint32_t;

constexpr FarPtr make_far(uint16_t seg, uint16_t off) {
  return (uint32_t{seg} << 16) | off;
}
constexpr uint16_t far_seg(FarPtr p) {
  return static_cast<uint16_t>(p >> 16);
}
constexpr uint16_t far_off(FarPtr p) {
  return static_cast<uint16_t>(p & 0xFFFF);
}
constexpr uint32_t far_linear(FarPtr p) {
  return uint32_t{far_seg(p)} * 16 + far_off(p);
}

// Fixed places in the address space.
constexpr uint16_t kBiosDataSeg = 0x0040;
constexpr uint16_t kMonoVideoSeg = 0xB000;
constexpr uint16_t kColourVideoSeg = 0xB800;
constexpr uint16_t kBiosRomSeg = 0xF000;

class Memory {
 public:
  static constexpr uint32_t kSize = 0x110000;  // FFFF:FFFF is 0x10FFEF

  // Mapped straight from the system rather than allocated and filled: the
  // pages come zeroed and a machine pays only for those it touches (a fresh
  // machine per test or fuzz input), and an allocator that guards its blocks
  // (the address sanitizer) has no megabyte to poison and quarantine per
  // machine. An inaccessible page on either side stands guard instead: a
  // host access that runs off either end of the address space faults.
  //
  // The mapping of the last machine to go is kept for the next one, its
  // written blocks cleared: all zero again, as a fresh mapping is, without
  // the system calls and page faults of a new one per machine.
  Memory();
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Host view of `len` bytes at a linear address; null when the range does not
  // lie inside the address space.
  uint8_t* linear_ptr(uint32_t linear, size_t len = 1) {
    if (linear > kSize || len > kSize - linear) return nullptr;
    written(linear, len);
    return bytes_ + linear;
  }
  uint8_t* host(FarPtr p, size_t len = 1) { return linear_ptr(far_linear(p), len); }

  uint8_t read8(uint32_t linear) const { return linear < kSize ? bytes_[linear] : 0xFF; }
  uint16_t read16(uint32_t linear) const {
    if (linear < kSize - 1)
      return static_cast<uint16_t>(bytes_[linear] | (bytes_[linear + 1] << 8));
    return static_cast<uint16_t>(read8(linear) | (read8(linear + 1) << 8));
  }
  uint32_t read32(uint32_t linear) const {
    return uint32_t{read16(linear)} | (uint32_t{read16(linear + 2)} << 16);
  }
  void write8(uint32_t linear, uint8_t v) {
    if (linear < kSize) {
      bytes_[linear] = v;
      dirty_[linear / kBlock] = true;
    }
  }
  void write16(uint32_t linear, uint16_t v) {
    write8(linear, static_cast<uint8_t>(v));
    write8(linear + 1, static_cast<uint8_t>(v >> 8));
  }
  void write32(uint32_t linear, uint32_t v) {
    write16(linear, static_cast<uint16_t>(v));
    write16(linear + 2, static_cast<uint16_t>(v >> 16));
  }

 private:
  // The blocks that may hold something other than zero: those written, and
  // every one a host view was handed out for (it may be written through).
  static constexpr uint32_t kBlock = 4096;
  static_assert(kSize % kBlock == 0);
  void written(uint32_t linear, size_t len) {
    uint32_t last = len == 0 ? linear : static_cast<uint32_t>(linear + len - 1);
    for (uint32_t b = linear / kBlock; b <= last / kBlock && b < kSize / kBlock; ++b)
      dirty_[b] = true;
  }

  size_t mapped_ = 0;
  uint8_t* map_ = nullptr;
  uint8_t* bytes_ = nullptr;
  bool dirty_[kSize / kBlock] = {};
};

}  // namespace pc
