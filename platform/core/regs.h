// The register set passed to a software interrupt, as `int86x` passed it.
#pragma once

#include <cstdint>

namespace pc {

// Masks for bits 0, 6 and 9 of the flags word, where the x86 keeps these flags.
constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;
constexpr uint16_t kFlagInterrupt = 0x0200;

// Every register starts at zero, so a caller fills in only what its function reads. The byte
// halves have no storage of their own: they are cut from the 16-bit word, so a later write to ax
// replaces an earlier set_ah.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0;

  static uint8_t hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
  static uint8_t lo(uint16_t r) { return static_cast<uint8_t>(r); }
  // The low half is kept: 0x1234 with v = 0x0E becomes 0x0E34.
  static void set_hi(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }
  static void set_lo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }

  uint8_t ah() const { return hi(ax); }
  uint8_t al() const { return lo(ax); }
  uint8_t bh() const { return hi(bx); }
  uint8_t bl() const { return lo(bx); }
  uint8_t ch() const { return hi(cx); }
  uint8_t cl() const { return lo(cx); }
  uint8_t dh() const { return hi(dx); }
  uint8_t dl() const { return lo(dx); }
  void set_ah(uint8_t v) { set_hi(ax, v); }
  void set_al(uint8_t v) { set_lo(ax, v); }
  void set_bh(uint8_t v) { set_hi(bx, v); }
  void set_bl(uint8_t v) { set_lo(bx, v); }
  void set_ch(uint8_t v) { set_hi(cx, v); }
  void set_cl(uint8_t v) { set_lo(cx, v); }
  void set_dh(uint8_t v) { set_hi(dx, v); }
  void set_dl(uint8_t v) { set_lo(dx, v); }

  bool carry() const { return (flags & kFlagCarry) != 0; }
  // Changes bit 0 alone; the other flags keep their values.
  void set_carry(bool on) {
    flags = static_cast<uint16_t>(on ? (flags | kFlagCarry) : (flags & ~kFlagCarry));
  }
};

}  // namespace pc
