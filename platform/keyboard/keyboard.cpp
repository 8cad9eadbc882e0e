#include "platform/keyboard/keyboard.h"

#include <stdexcept>

namespace pc {

namespace {
constexpr int kKeyboardIrq = 1;
constexpr int64_t kNextScanNs = 1'000;  // the controller sends the next byte soon after
}  // namespace

Keyboard::Keyboard(Machine& m) : m_(m) {
  Memory& mem = m_.memory();
  uint32_t bda = kBiosDataSeg * 16u;
  mem.write16(bda + kBdaKbdHead, kKbdDefaultStart);
  mem.write16(bda + kBdaKbdTail, kKbdDefaultStart);
  mem.write16(bda + kBdaKbdStart, kKbdDefaultStart);
  mem.write16(bda + kBdaKbdEnd, kKbdDefaultEnd);
  m_.io().claim(0x60, 1,
                {[this](uint16_t) -> uint8_t {
                   return latched_.empty() ? 0 : static_cast<uint8_t>(latched_.front() >> 8);
                 },
                 nullptr});
  m_.io().claim(0x64, 1,
                {[this](uint16_t) -> uint8_t { return latched_.empty() ? 0x1C : 0x1D; }, nullptr});
  m_.set_vector(0x09, m_.register_native([this](Regs&) { irq1(); }));
  m_.set_vector(0x16, m_.register_native([this](Regs& r) { int16(r); }));
}

Keyboard::~Keyboard() {
  m_.io().release(0x60, 1);
  m_.io().release(0x64, 1);
}

void Keyboard::type_at(int64_t at_ns, uint16_t key_word) {
  m_.events().schedule(at_ns, [this, key_word] { press(key_word); });
}

void Keyboard::press(uint16_t key_word) {
  latched_.push_back(key_word);
  if (latched_.size() == 1) m_.pic().pulse(kKeyboardIrq);
}

// The BIOS keyboard interrupt: take the key the controller latched, append
// it at the tail unless the ring is full, end the interrupt. The latch holds
// the whole key word, so the BIOS's translation of the scan code that port
// 60h shows is not modelled.
void Keyboard::irq1() {
  if (latched_.empty()) {
    m_.io().write(0x20, 0x20);
    return;
  }
  uint16_t word = latched_.front();
  latched_.pop_front();
  Memory& mem = m_.memory();
  uint32_t bda = kBiosDataSeg * 16u;
  uint16_t tail = mem.read16(bda + kBdaKbdTail);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= mem.read16(bda + kBdaKbdEnd)) next = mem.read16(bda + kBdaKbdStart);
  if (next == mem.read16(bda + kBdaKbdHead)) {
    dropped_.push_back(word);
  } else {
    mem.write16(bda + tail, word);
    mem.write16(bda + kBdaKbdTail, next);
  }
  if (!latched_.empty())
    m_.events().schedule(m_.clock().now_ns() + kNextScanNs,
                         [this] { m_.pic().pulse(kKeyboardIrq); });
  m_.io().write(0x20, 0x20);
}

bool Keyboard::take(uint16_t& word, bool remove) {
  Memory& mem = m_.memory();
  uint32_t bda = kBiosDataSeg * 16u;
  uint16_t head = mem.read16(bda + kBdaKbdHead);
  if (head == mem.read16(bda + kBdaKbdTail)) return false;
  word = mem.read16(bda + head);
  if (remove) {
    uint16_t next = static_cast<uint16_t>(head + 2);
    if (next >= mem.read16(bda + kBdaKbdEnd)) next = mem.read16(bda + kBdaKbdStart);
    mem.write16(bda + kBdaKbdHead, next);
  }
  return true;
}

void Keyboard::int16(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10: {
      uint16_t word = 0;
      // The BIOS waits with interrupts enabled until a key arrives; its
      // IRET gives the caller its own interrupt flag back.
      bool was_enabled = m_.interrupt_flag();
      while (!take(word, true))
        m_.set_interrupt_flag(true);
      if (!was_enabled) m_.set_interrupt_flag(false);
      r.ax = word;
      break;
    }
    case 0x01:
    case 0x11: {
      uint16_t word = 0;
      if (take(word, false)) {
        r.ax = word;
        r.flags = static_cast<uint16_t>(r.flags & ~kFlagZero);
      } else {
        r.flags |= kFlagZero;
      }
      break;
    }
    case 0x02:
    case 0x12:
      r.set_al(m_.memory().read8(kBiosDataSeg * 16u + kBdaShiftFlags));
      break;
    default:
      break;
  }
}

Keyboard& keyboard(Machine& m) {
  Keyboard* k = m.find_device<Keyboard>();
  if (!k) throw std::logic_error("the machine has no keyboard");
  return *k;
}

void install_keyboard(Machine& m) {
  m.add_device(std::make_unique<Keyboard>(m));
}

}  // namespace pc
