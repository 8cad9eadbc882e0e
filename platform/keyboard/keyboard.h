// The keyboard as the BIOS keeps it: the keyboard controller's data port
// (60h), the BIOS keyboard interrupt (IRQ 1, vector 09h) that puts each
// typed key into the key-word ring in the BIOS data area, and the keyboard
// services 00h, 01h and 02h of int 16h (10h to 12h alike) that take keys
// out of it.
//
// The ring (segment 0040h): head at 001Ah (next word to read), tail at
// 001Ch (where the next word goes), start at 0080h and end at 0082h (one
// past the last word); the usual buffer is 001Eh to 003Dh, 16 words, of
// which 15 can hold keys. A key word has the scan code in its high byte and
// the character in its low byte.
//
// A test types a key at a chosen moment with `type_at`: the controller then
// latches the word and raises IRQ 1, and the BIOS handler stores it at the
// tail, as a real key press would between any two steps of the program.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/core/machine.h"

namespace pc {

constexpr uint16_t kBdaShiftFlags = 0x0017;
constexpr uint16_t kBdaKbdHead = 0x001A;
constexpr uint16_t kBdaKbdTail = 0x001C;
constexpr uint16_t kBdaKbdStart = 0x0080;
constexpr uint16_t kBdaKbdEnd = 0x0082;
constexpr uint16_t kKbdDefaultStart = 0x001E;
constexpr uint16_t kKbdDefaultEnd = 0x003E;

class Keyboard : public Device {
 public:
  explicit Keyboard(Machine& m);
  ~Keyboard() override;

  // The key with this key word is pressed at `at_ns` on the machine's clock.
  void type_at(int64_t at_ns, uint16_t key_word);
  // Keys that arrived while the ring was full (the BIOS drops them).
  const std::vector<uint16_t>& dropped() const { return dropped_; }

 private:
  void press(uint16_t key_word);
  void irq1();
  void int16(Regs& r);
  bool take(uint16_t& word, bool remove);

  Machine& m_;
  std::deque<uint16_t> latched_;
  std::vector<uint16_t> dropped_;
};

Keyboard& keyboard(Machine& m);

void install_keyboard(Machine& m);

}  // namespace pc
