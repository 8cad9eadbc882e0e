#include "platform/core/pic8259.h"

namespace pc {

void Pic8259Pair::set_source(int irq, int source, bool level) {
  if (irq < 0 || irq > 15 || source < 0 || source >= kMaxSources) return;
  uint32_t& set = sources_[irq];
  uint32_t before = set;
  if (level)
    set |= 1u << source;
  else
    set &= ~(1u << source);
  if ((before != 0) != (set != 0)) line_changed(irq, set != 0);
}

void Pic8259Pair::pulse(int irq) {
  if (irq < 0 || irq > 15) return;
  Chip& c = chip_[irq / 8];
  c.irr |= static_cast<uint8_t>(1u << (irq % 8));
  sync_cascade();
}

void Pic8259Pair::line_changed(int irq, bool level) {
  Chip& c = chip_[irq / 8];
  uint8_t bit = static_cast<uint8_t>(1u << (irq % 8));
  if (level) {
    c.lines |= bit;
    c.irr |= bit;
  } else {
    c.lines &= static_cast<uint8_t>(~bit);
    c.irr &= static_cast<uint8_t>(~bit);
  }
  sync_cascade();
}

// The slave's INT output is the master's IRQ 2 line, and it follows
// everything that decides whether the slave has a request to give: its
// requests, its mask and what it has in service. Kept in step after each of
// them changes, so a slave request unmasked late still reaches the master,
// and one masked again no longer stands at IRQ 2 in front of IRQ 3 to 7.
void Pic8259Pair::sync_cascade() {
  if (best_request(chip_[1]) >= 0)
    chip_[0].irr |= 0x04;
  else
    chip_[0].irr &= static_cast<uint8_t>(~0x04);
}

int Pic8259Pair::best_request(const Chip& c) const {
  // Asked at every boundary; mostly nothing is requested at all.
  if ((c.irr & ~c.imr) == 0) return -1;
  for (int i = 0; i < 8; ++i) {
    uint8_t bit = static_cast<uint8_t>(1u << i);
    if (c.isr & bit) return -1;  // fully nested: nothing of equal or lower priority
    if ((c.irr & bit) && !(c.imr & bit)) return i;
  }
  return -1;
}

int Pic8259Pair::requested_vector() const {
  int m = best_request(chip_[0]);
  if (m < 0) return -1;
  if (m == 2) {
    int s = best_request(chip_[1]);
    if (s < 0) return -1;
    return chip_[1].vector_base + s;
  }
  return chip_[0].vector_base + m;
}

int Pic8259Pair::acknowledge() {
  int m = best_request(chip_[0]);
  if (m < 0) return -1;
  if (m == 2) {
    int s = best_request(chip_[1]);
    if (s < 0) return -1;
    uint8_t bit = static_cast<uint8_t>(1u << s);
    chip_[1].isr |= bit;
    chip_[1].irr &= static_cast<uint8_t>(~bit);
    chip_[0].isr |= 0x04;
    sync_cascade();
    return chip_[1].vector_base + s;
  }
  uint8_t bit = static_cast<uint8_t>(1u << m);
  chip_[0].isr |= bit;
  chip_[0].irr &= static_cast<uint8_t>(~bit);
  return chip_[0].vector_base + m;
}

uint8_t Pic8259Pair::read(uint16_t port) const {
  const Chip& c = chip_[(port & 0x80) ? 1 : 0];
  if (port & 1) return c.imr;
  return c.read_isr ? c.isr : c.irr;
}

void Pic8259Pair::write(uint16_t port, uint8_t value) {
  Chip& c = chip_[(port & 0x80) ? 1 : 0];
  if (port & 1) {
    // ICW2, then ICW3 unless ICW1 said single, then ICW4 if ICW1 asked
    // for it; the next write after those is the mask again.
    if (c.icw_step == 1) {
      c.vector_base = value & 0xF8;
      c.icw_step = !(c.icw1 & 0x02) ? 2 : (c.icw1 & 0x01) ? 3 : 0;
    } else if (c.icw_step == 2) {
      c.icw_step = (c.icw1 & 0x01) ? 3 : 0;
    } else if (c.icw_step == 3) {
      c.icw_step = 0;
    } else {
      c.imr = value;
    }
    sync_cascade();
    return;
  }
  if (value & 0x10) {  // ICW1
    c.icw_step = 1;
    c.icw1 = value;
    c.imr = 0;
    c.isr = 0;
    c.read_isr = false;
    sync_cascade();
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) c.read_isr = (value & 0x01) != 0;
    return;
  }
  // OCW2
  if ((value & 0xE0) == 0x20) {  // non-specific EOI
    for (int i = 0; i < 8; ++i) {
      uint8_t bit = static_cast<uint8_t>(1u << i);
      if (c.isr & bit) {
        c.isr &= static_cast<uint8_t>(~bit);
        break;
      }
    }
  } else if ((value & 0xE0) == 0x60) {  // specific EOI
    c.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
  }
  sync_cascade();
}

}  // namespace pc
