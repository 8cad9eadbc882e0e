#include "natlib/keyboard_stuff.h"

#include <array>

#include "natlib/screen_state.h"
#include "platform/pc.h"

namespace natlib {

namespace {

constexpr uint16_t kHead = 0x1A;
constexpr uint16_t kTail = 0x1C;
constexpr uint16_t kStart = 0x80;
constexpr uint16_t kEnd = 0x82;

struct KeyboardModule {
  uint16_t initialised = 0;
  uint16_t capacity = 0;
};

KeyboardModule& module() {
  return rt::program_static<KeyboardModule>();
}

struct KeyCode {
  int16_t code;
  uint16_t value;  // 256 + scan code; these keys have character 0
};

constexpr std::array<KeyCode, 65> kKeyCodes = [] {
  std::array<KeyCode, 65> t{};
  size_t i = 0;
  auto add = [&](int code, int scan) {
    t[i++] = {static_cast<int16_t>(code), static_cast<uint16_t>(256 + scan)};
  };
  add(28, 0x3B);  // F1
  for (int k = 0; k < 9; ++k)
    add(-1 - k, 0x3C + k);  // F2 to F10
  for (int k = 0; k < 10; ++k)
    add(-10 - k, 0x54 + k);  // Shift+F1 to F10
  for (int k = 0; k < 10; ++k)
    add(-20 - k, 0x5E + k);  // Ctrl+F1 to F10
  for (int k = 0; k < 10; ++k)
    add(-30 - k, 0x68 + k);  // Alt+F1 to F10
  for (int k = 0; k < 8; ++k)
    add(-40 - k, 0x85 + k);  // F11, F12 and shifted
  const int keys[][2] = {{1, 0x47},   {5, 0x48},  {18, 0x49}, {19, 0x4B}, {4, 0x4D},  {6, 0x4F},
                         {24, 0x50},  {3, 0x51},  {22, 0x52}, {7, 0x53},  {26, 0x73}, {2, 0x74},
                         {387, 0x83}, {23, 0x75}, {30, 0x76}, {29, 0x77}, {31, 0x84}};
  for (const auto& k : keys)
    add(k[0], k[1]);
  return t;
}();

uint16_t bda(uint16_t off) {
  return pc::peek(pc::kBiosDataSeg, off);
}

}  // namespace

void kbd_init() {
  KeyboardModule& k = module();
  k.capacity = static_cast<uint16_t>((bda(kEnd) - bda(kStart)) / 2 - 1);
  k.initialised = 1;
}

uint16_t kbd_stuff_key(uint8_t character, uint8_t scan) {
  if (!module().initialised) kbd_init();
  // The three steps must not interleave with the BIOS keyboard interrupt,
  // which appends at the same tail: interrupts stay off across them and
  // come back as they were.
  bool was_enabled = pc::machine().interrupt_flag();
  pc::cli();
  uint16_t start = bda(kStart), end = bda(kEnd);
  uint16_t tail = bda(kTail);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next == end) next = start;
  // A tail outside the ring (a data area some program spoilt) would make
  // the store land anywhere in the BIOS data segment, so such a ring takes
  // no key, as a full one.
  bool tail_in_ring = tail >= start && tail + 2u <= end;
  uint16_t stored = 0;
  if (tail_in_ring && next != bda(kHead)) {
    pc::poke(pc::kBiosDataSeg, tail, static_cast<uint16_t>(scan << 8 | character));
    pc::poke(pc::kBiosDataSeg, kTail, next);
    stored = 1;
  }
  if (was_enabled) pc::sti();
  return stored;
}

uint16_t kbd_stuff_word(uint16_t word) {
  return kbd_stuff_key(static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8));
}

uint16_t kbd_stuff_text(pc::FarPtr text) {
  if (!module().initialised) kbd_init();
  uint16_t stored = 0;
  for (uint32_t i = 0; text && stored < module().capacity; ++i) {
    uint8_t ch = far_byte(text, i);
    if (ch == 0 || !kbd_stuff_key(ch, 0)) break;
    ++stored;
  }
  return stored;
}

uint16_t kbd_last_key() {
  if (!module().initialised) kbd_init();
  uint16_t head = bda(kHead), tail = bda(kTail);
  if (head == tail) return 0;
  uint16_t at =
      tail == bda(kStart) ? static_cast<uint16_t>(bda(kEnd) - 2) : static_cast<uint16_t>(tail - 2);
  return pc::peek(pc::kBiosDataSeg, at);
}

uint16_t kbd_key_waiting() {
  pc::Regs r;
  r.ax = 0x0100;
  pc::int86(0x16, r);
  return (r.flags & pc::kFlagZero) ? 0 : 1;
}

void kbd_flush() {
  while (kbd_key_waiting()) {
    pc::Regs r;
    r.ax = 0x0000;
    pc::int86(0x16, r);
  }
}

uint16_t inkey_to_bios_key(int16_t code) {
  int value = code;
  bool listed = false;
  for (const KeyCode& k : kKeyCodes) {
    if (k.code == code) {
      value = k.value;
      listed = true;
      break;
    }
  }
  // A code the table does not name and that is no character (0 to 255) or
  // scan code (256 to 511) stands for no key at all.
  if (!listed && (value < 0 || value > 511)) return 0;
  if (value >= 256) return static_cast<uint16_t>((value - 256) * 256);
  return static_cast<uint16_t>(value);
}

void kbd_stuff_unless_repeated(int16_t code) {
  uint16_t w = inkey_to_bios_key(code);
  if (w != 0 && w != kbd_last_key()) kbd_stuff_word(w);
}

// The BIOS stores key word 0 only for Ctrl+Break. A code that turns into it
// (0 and 256, which a missing or non-numeric parameter also reads as, and
// every code that names no key) is not stored, so that it cannot pass for a
// break in the run time's keyboard reading.
void __NSTUFF() {
  uint16_t w = inkey_to_bios_key(rt::param_int(1));
  if (w != 0) kbd_stuff_word(w);
}

void console_bell() {
  pc::Regs r;
  r.ax = 0x0E07;
  pc::int86(0x10, r);
}

// A count of 0 or below asks for no ring: the loop counts down from the
// count, so a count that is not positive rings nothing rather than 65,536
// times.
void BEEP() {
  int16_t count = rt::param_info(0) == 0 ? 1 : rt::param_int(1);
  for (int16_t i = 0; i < count; ++i)
    console_bell();
}

rt::NativeFamily keyboard_natives() {
  static constexpr std::array<rt::NativeEntry, 2> kNatives{{
      {"__NSTUFF", __NSTUFF},
      {"BEEP", BEEP},
  }};
  return kNatives;
}

}  // namespace natlib
