// The tick timers and delays.
//
// A short delay must be finer than a tick, so it counts iterations of a loop
// against a calibration: `timeinit` counts how many iterations of "read a
// BIOS data word with interrupts disabled, compare, count" fit one tick
// period, and `pauseshort` runs the same loop over a word that does not
// change. The two loops must cost the same per iteration, which is why
// `timedummy` and `timeget` are the one read, on two addresses.
#include "comm/timeout.h"

#include "platform/pc.h"

namespace {

// Loop iterations in 10 ms; 0 until the first short pause calibrates it.
int32_t CpuCount = 0;

// A 32-bit BIOS data word, its two halves read with interrupts disabled so
// that the timer interrupt cannot change it between them.
int32_t biosread(uint16_t offset) {
  pc::cli();
  uint16_t lo = pc::peek(0x0040, offset);
  uint16_t hi = pc::peek(0x0040, static_cast<uint16_t>(offset + 2));
  pc::sti();
  return static_cast<int32_t>((uint32_t{hi} << 16) | lo);
}

// Same work as timeget, but over 0040:0008, a BIOS word that stays put while
// the program runs; its value only ends the delay loop early if it changes.
int32_t timedummy() {
  return biosread(0x0008);
}

// Counts the iterations of one whole tick period, starting at a tick edge,
// and keeps 95% of the share of 10 ms (549 tenths of a millisecond a tick).
void timeinit() {
  int32_t t0 = timeget();
  int32_t t;
  do {
    t = timeget();
  } while (t == t0);
  int32_t count = 0;
  while (count < INT32_MAX && timeget() == t)
    ++count;
  CpuCount = static_cast<int32_t>(int64_t{count} * 95 / 549);
}

// A calibrated busy delay of 1 to 100 ms. The call that calibrates does not
// delay besides: the measurement already lasts one to two tick periods.
void pauseshort(int16_t n) {
  if (CpuCount <= 0) {
    timeinit();
    return;
  }
  int32_t lim = static_cast<int32_t>(int64_t{CpuCount} * n / 10);
  int32_t t = timedummy();
  int32_t count = 0;
  while (count < lim && timedummy() == t)
    ++count;
}

// Ticks in `msecs` milliseconds, truncated; 0 for 0 or less.
int32_t msticks(int32_t msecs) {
  if (msecs <= 0) return 0;
  // In three steps so that nothing overflows 32 bits: 3,599,597 ms are
  // 65,536 ticks, 14,061 ms are 256 ticks, a tick is 5,492,549 / 100,000 ms.
  int32_t q1 = msecs / 3599597;
  int32_t r1 = msecs % 3599597;
  int32_t x = q1 * 65536;
  int32_t q2 = r1 / 14061;
  int32_t r2 = r1 % 14061;
  x += q2 * 256;
  x += (r2 * 100000) / 5492549;
  // A wait of half a day or more (43,200,000 ms; the configuration's
  // time-outs are 32-bit and could ask for it) is held to half a day: the
  // longest distance the expiry test tells from a deadline already
  // passed, so such a wait lasts that long instead of ending at once.
  return x > TICKS_HALF_DAY ? TICKS_HALF_DAY : x;
}

}  // namespace

int32_t timeget() {
  return biosread(0x006C);
}

int32_t timeoutset(int32_t msecs) {
  int32_t d = timeget() + msticks(msecs);
  if (d >= TICKS_PER_DAY) d -= TICKS_PER_DAY;
  return d;
}

int timeout(int32_t canc) {
  // Half a day on either side: a deadline set before midnight expires after
  // the reset, and one that wrapped past midnight does not expire before it.
  int32_t x = canc - timeget();
  if ((x > -TICKS_HALF_DAY && x < 0) || x > TICKS_HALF_DAY) return 1;
  return 0;
}

int timeoutwithin(int32_t canc, int32_t msecs) {
  // The tick count tells neither how many midnights have passed nor when the
  // deadline was set, but the caller knows how far ahead it was set: no
  // more than `msecs`. Measured forward round the day's circle, a deadline
  // that still lies ahead is at most that far off; one that lies further
  // has passed, however long ago. Only a test a whole number of days after
  // the deadline was set, and within its own length of it, still reads it
  // as ahead, and then for no longer than that length.
  int64_t ahead = (int64_t{canc} - timeget()) % TICKS_PER_DAY;
  if (ahead < 0) ahead += TICKS_PER_DAY;
  return ahead > msticks(msecs) ? 1 : 0;
}

void pause(int16_t n) {
  if (n <= 0) return;
  if (n <= 100) {
    pauseshort(n);
    return;
  }
  int32_t d = timeoutset(n);
  while (!timeout(d)) {
  }
}

void timeforget() {
  CpuCount = 0;
}
