// The system timer (8253 channel 0 as the BIOS programs it: 1,193,182 Hz
// divided by 65,536, IRQ 0 at 18.2065 Hz) and the BIOS's IRQ 0 handler: it
// advances the tick count at 0040:006C, resets it after 1,573,040 ticks
// (0x1800B0, one day) and sets the midnight flag at 0040:0070, calls
// interrupt 1Ch and ends the interrupt. The count starts at the local time
// of day at which the machine starts.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint16_t kBdaTickCount = 0x006C;
constexpr uint16_t kBdaMidnight = 0x0070;

// Nanoseconds from midnight to the k-th tick of the day.
int64_t tick_time_ns(int64_t k);

void install_timer(Machine& m);

}  // namespace pc
