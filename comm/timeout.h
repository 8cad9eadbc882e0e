// Module TIMEOUT: the program's only notion of time for waiting. Deadlines
// are counts of BIOS timer ticks since midnight (0 to 1,573,039), read from
// the tick count at 0040:006C; a delay either runs a calibrated busy loop
// (up to 100 ms) or busy-waits on a deadline. Nothing here sleeps, yields,
// reprograms the timer or hooks an interrupt.
//
// Call only from the main line with interrupts enabled: the tick count is
// read with interrupts disabled and they are enabled again afterwards.
#pragma once

#include <cstdint>

// Ticks in a day; the BIOS resets the count to 0 when it reaches this.
constexpr int32_t TICKS_PER_DAY = 0x1800B0;
// Half a day of ticks: the window of the expiry test.
constexpr int32_t TICKS_HALF_DAY = TICKS_PER_DAY / 2;  // 786,520

// The BIOS tick count.
int32_t timeget();
// The deadline `msecs` milliseconds from now (now itself for 0 or less, half
// a day from now for half a day or more).
int32_t timeoutset(int32_t msecs);
// 1 once the tick count has moved beyond the deadline `canc`, else 0. Its
// window of half a day each way holds only while the deadline is tested
// within half a day of passing: true of a deadline set for a wait and
// polled by it, not of one kept while the program waits on others.
int timeout(int32_t canc);
// The expiry test for a deadline kept while the program waits on others
// and tested afterwards, however long that took: `canc` came from
// timeoutset(`msecs`), and lies ahead only while it is no further off than
// that. Agrees with timeout while the deadline is still fresh.
int timeoutwithin(int32_t canc, int32_t msecs);
// Blocks for about `n` milliseconds; returns at once for 0 or less.
void pause(int16_t n);

// Forgets the delay calibration, so that the next short pause measures
// again. The program never needs it (it runs on one machine); a test that
// builds a fresh machine, possibly on another clock, does.
void timeforget();
