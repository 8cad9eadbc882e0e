/*
 * Drives the tick from one self-renewing event. Each run pulses IRQ 0 and books the next; the
 * handler on vector 8 advances the count in BIOS memory. The schedule keeps its own tick number,
 * so rewriting that count does not shift it.
 */
#include "platform/core/bios_timer.h"

#include "platform/core/machine.h"

namespace pc {

namespace {

// One tick is 65,536 periods of the 3,579,545/3 Hz timer input.
constexpr int64_t kTickNumer = 196'608'000'000'000;  // 65,536 x 3 x 1e9
constexpr int64_t kTickDenom = 3'579'545;

class SystemTimer : public Device {
 public:
  explicit SystemTimer(Machine& m) : m_(m) {
    int64_t day_ns = m.clock().local_ns_of_day();
    // The count is the number of whole ticks since midnight.
    int64_t k = static_cast<int64_t>(static_cast<__int128>(day_ns) * kTickDenom / kTickNumer);
    m.memory().write32(kBiosDataSeg * 16 + kBdaTickCount, static_cast<uint32_t>(k % kTicksPerDay));
    start_day_ns_ = day_ns;
    next_tick_ = k + 1;
    m.set_vector(0x08, m.register_native([this](Regs&) { irq0(); }));
    schedule();
  }

 private:
  void schedule() {
    // Worked out from the tick's number, not the last event, so rounding never adds up: a start at
    // 1 s gives k = 18, and tick 19 comes 43.6 ms later.
    int64_t at = tick_time_ns(next_tick_) - start_day_ns_;
    m_.events().schedule(at, [this] {
      m_.pic().pulse(0);
      ++next_tick_;
      schedule();
    });
  }

  void irq0() {
    Memory& mem = m_.memory();
    uint32_t addr = kBiosDataSeg * 16 + kBdaTickCount;
    uint32_t count = mem.read32(addr) + 1;
    if (count >= kTicksPerDay) {
      count = 0;
      mem.write8(kBiosDataSeg * 16 + kBdaMidnight, 1);
    }
    mem.write32(addr, count);
    Regs r;
    m_.call_far(m_.vector(0x1C), r);
    m_.io().write(0x20, 0x20);
  }

  Machine& m_;
  int64_t start_day_ns_ = 0;
  int64_t next_tick_ = 0;
};

}  // namespace

int64_t tick_time_ns(int64_t k) {
  // The product outgrows 64 bits from k = 46,913, some 43 minutes into the day, hence the 128-bit
  // step.
  return static_cast<int64_t>(static_cast<__int128>(k) * kTickNumer / kTickDenom);
}

void install_timer(Machine& m) {
  m.add_device(std::make_unique<SystemTimer>(m));
}

}  // namespace pc
