// The PC/AT's two 8259A interrupt controllers, as the BIOS leaves them set
// up: edge triggered, fully nested, master vectors 08h-0Fh, slave vectors
// 70h-77h, the slave cascaded on the master's IRQ 2.
//
// A request line is the OR of every source wired to it (COM1 and COM3 share
// IRQ 4), so a device raises and lowers its own source and the controller
// sees the line. A rising edge sets the line's bit in the request register
// (IRR); a line that falls before the request was taken withdraws it. The
// highest-priority request that is not masked (IMR) and has a higher priority
// than every request in service (ISR) is delivered: its ISR bit is set, its
// IRR bit cleared. An end-of-interrupt command clears the highest ISR bit
// (non-specific, 20h) or the named one (specific, 60h+n). OCW3 selects
// whether port 20h/A0h reads IRR or ISR. Initialisation command words are
// accepted and their vector base kept; nothing else of them is modelled.
#pragma once

#include <cstdint>
#include <map>

namespace pc {

class Pic8259Pair {
 public:
  // Drives one source of an IRQ line (0-15); `source` (0-31) tells apart
  // the devices that share a line. Anything else is ignored.
  void set_source(int irq, int source, bool level);
  // A short pulse on a line, as the timer's output gives.
  void pulse(int irq);

  // The vector of the request that would be delivered now, or -1.
  int pending_vector() const {
    // Asked at every boundary; mostly nothing is requested at all.
    return (chip_[0].irr & ~chip_[0].imr) == 0 ? -1 : requested_vector();
  }
  // Takes the request that `pending_vector` named: sets ISR, clears IRR.
  int acknowledge();

  uint8_t read(uint16_t port) const;
  void write(uint16_t port, uint8_t value);

  uint8_t imr(int chip) const { return chip_[chip].imr; }
  uint8_t isr(int chip) const { return chip_[chip].isr; }
  uint8_t irr(int chip) const { return chip_[chip].irr; }

 private:
  struct Chip {
    uint8_t irr = 0, isr = 0, imr = 0;
    uint8_t lines = 0;
    uint8_t vector_base = 0;
    bool read_isr = false;
    int icw_step = 0;  // 1-3: the data port takes ICW2-ICW4 next; 0: the mask
    uint8_t icw1 = 0;
  };
  static constexpr int kMaxSources = 32;
  void line_changed(int irq, bool level);
  void sync_cascade();
  // Highest-priority deliverable request of a chip (0-7), or -1.
  int best_request(const Chip& c) const;
  int requested_vector() const;

  Chip chip_[2] = {{.vector_base = 0x08}, {.vector_base = 0x70}};
  std::map<int, uint32_t> sources_;  // irq -> bit set of raised sources
};

}  // namespace pc
