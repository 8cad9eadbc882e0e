// The tick timers on the emulated PC's BIOS tick count.
#include <gtest/gtest.h>

#include "comm/timeout.h"
#include "platform/pc.h"
#include "tests/comm/spine/short_pause.h"
#include "tests/support/test_machine.h"

namespace {

// Holds IRQ 0 off at the 8259, so the tick count stays where a test puts it.
void freeze_ticks() {
  pc::outp(0x21, pc::inp(0x21) | 0x01);
}
void set_ticks(uint32_t count) {
  pc::poke(0x0040, 0x006C, static_cast<uint16_t>(count));
  pc::poke(0x0040, 0x006E, static_cast<uint16_t>(count >> 16));
}
int64_t now_ns() {
  return pc::machine().clock().now_ns();
}

class Timers : public ::testing::Test {
 protected:
  void SetUp() override { timeforget(); }
  std::unique_ptr<pc::Machine> machine_ = testing_support::make_machine();
};

TEST_F(Timers, TimeoutsetConvertsMillisecondsToWholeTicks) {
  freeze_ticks();
  set_ticks(1000);
  struct Case {
    int32_t msecs;
    int32_t ticks;
  } cases[] = {{-5, 0},
               {0, 0},
               {1, 0},
               {54, 0},
               {55, 1},
               {100, 1},
               {110, 2},
               {1000, 18},
               {5000, 91},
               {30000, 546},
               {45000, 819},
               {65535, 1193},
               {3599597, 65536},
               {43200000, 786520},
               // Half a day or more is held to half a day.
               {43200055, 786520},
               {INT32_MAX, 786520}};
  for (const Case& c : cases) {
    int32_t d = timeoutset(c.msecs) - 1000;
    EXPECT_EQ(d, c.ticks) << c.msecs << " ms";
  }
}

TEST_F(Timers, DeadlineSetBeforeMidnightExpiresAfterTheReset) {
  freeze_ticks();
  set_ticks(1572900);
  int32_t d = timeoutset(30000);
  EXPECT_EQ(d, 406);
  struct Case {
    uint32_t count;
    int passed;
  } cases[] = {{1572900, 0}, {1573039, 0}, {0, 0}, {405, 0}, {406, 0}, {407, 1}, {5000, 1}};
  for (const Case& c : cases) {
    set_ticks(c.count);
    EXPECT_EQ(timeout(d), c.passed) << "count " << c.count;
  }
}

TEST_F(Timers, WaitOfMoreThanHalfADayDoesNotEndAtOnce) {
  freeze_ticks();
  for (uint32_t count : {0u, 1000000u, 1573039u}) {
    set_ticks(count);
    int32_t d = timeoutset(INT32_MAX);
    EXPECT_EQ(timeout(d), 0) << count;
    set_ticks((count + 786520) % 1573040);
    EXPECT_EQ(timeout(d), 0) << count << ": not before half a day";
    set_ticks((count + 786521) % 1573040);
    EXPECT_EQ(timeout(d), 1) << count;
  }
}

TEST_F(Timers, ExpiryWindowIsHalfADayEachWay) {
  freeze_ticks();
  struct Case {
    uint32_t count;
    int32_t deadline;
    int passed;
  } cases[] = {
      {1000, 1000, 0},  // equal to the count: not yet
      {1001, 1000, 1},  // just behind the count
      {0, 786520, 0},   // exactly half a day ahead: not yet
      {0, 786521, 1},   // further ahead counts as passed
      {786519, 0, 1},   // less than half a day behind: passed
      {786520, 0, 0},   // half a day behind or more: not yet
      {1573039, 5, 0},  // wrapped past midnight: not before it
  };
  for (const Case& c : cases) {
    set_ticks(c.count);
    EXPECT_EQ(timeout(c.deadline), c.passed) << c.count << " vs " << c.deadline;
  }
}

TEST_F(Timers, KeptDeadlineOncePassedStaysPassedHoweverLongAgo) {
  freeze_ticks();
  // A deadline of `msecs` set at the count `set` and tested `later` ticks
  // on, after the program waited on something else meanwhile.
  struct Case {
    int32_t msecs;
    uint32_t set;
    uint32_t later;
    int passed;
  } cases[] = {
      {250, 1000, 0, 0},  // 250 ms are 4 ticks
      {250, 1000, 4, 0},
      {250, 1000, 5, 1},
      {250, 1000, 786524, 1},   // half a day after it passed
      {250, 1000, 786525, 1},   // timeout has it ahead from here on
      {250, 1000, 1000000, 1},  // across midnight, far in the past
      {250, 1000, 1573039, 1},  // a tick short of a day
      {250, 1573038, 4, 0},     // the deadline itself wrapped past midnight
      {250, 1573038, 5, 1},
      {250, 1572900, 786600, 1},   // set before midnight, tested after it
      {250, 1000000, 786600, 1},   // set after noon, tested next morning
      {250, 1000000, 1573000, 1},  // and almost a day later
      {0, 1000, 0, 0},             // now: passes at the next tick
      {0, 1000, 1, 1},
      {0, 1000, 786521, 1},
      {43200000, 1000, 786520, 0},  // the longest wait, half a day
      {43200000, 1000, 786521, 1},
      {43200000, 1000, 1573039, 1},
  };
  for (const Case& c : cases) {
    set_ticks(c.set);
    int32_t d = timeoutset(c.msecs);
    set_ticks((c.set + c.later) % 1573040);
    EXPECT_EQ(timeoutwithin(d, c.msecs), c.passed)
        << c.msecs << " ms at " << c.set << ", " << c.later << " ticks on";
    // While it passed less than half a day ago the two tests agree.
    uint32_t ticks = (static_cast<uint32_t>(d) + 1573040 - c.set) % 1573040;
    if (c.later < ticks + 786520) {
      EXPECT_EQ(timeout(d), c.passed) << c.msecs << " ms at " << c.set << ", " << c.later;
    }
  }
}

// Machine time until timeout() on `d` returns 1.
int64_t wait_ns(int32_t d) {
  int64_t start = now_ns();
  while (!timeout(d)) {
  }
  return now_ns() - start;
}

constexpr int64_t kTickNs = 54'925'490;

TEST_F(Timers, DeadlineOfKTicksExpiresWithinKToKPlusOneTickPeriods) {
  for (int32_t ms : {0, 30, 55, 110, 1000}) {
    int64_t k = timeoutset(ms) - timeget();
    int64_t took = wait_ns(timeoutset(ms));
    EXPECT_GE(took, k * kTickNs - kTickNs / 100) << ms << " ms";
    EXPECT_LE(took, (k + 1) * kTickNs + kTickNs / 100) << ms << " ms";
  }
}

int64_t pause_ns(int16_t n) {
  int64_t start = now_ns();
  pause(n);
  return now_ns() - start;
}

TEST_F(Timers, PauseOfZeroOrLessReturnsAtOnce) {
  EXPECT_LT(pause_ns(0), 100'000);
  EXPECT_LT(pause_ns(-20), 100'000);
  EXPECT_LT(pause_ns(-32768), 100'000);
}

TEST_F(Timers, FirstShortPauseOnlyCalibrates) {
  int64_t first = pause_ns(10);
  EXPECT_GE(first, kTickNs);
  EXPECT_LE(first, 2 * kTickNs + kTickNs / 100);
  EXPECT_LT(pause_ns(10), 15'000'000);
}

TEST_F(Timers, LongPauseWaitsOnATickDeadline) {
  pause(1);  // calibrate, so that only the tick wait is measured below
  int64_t took = pause_ns(101);
  EXPECT_GE(took, kTickNs - kTickNs / 100);
  EXPECT_LE(took, 2 * kTickNs + kTickNs / 100);
}

TEST_F(Timers, CalibratedShortPauseLastsItsTimeOnTheVirtualClock) {
  spine_test::Measured m = spine_test::median_short_pause();
  EXPECT_NEAR(m.machine_ns, 50'000'000, 5'000'000);
  EXPECT_NEAR(pause_ns(100), 100'000'000, 10'000'000);  // still the calibrated loop
}

}  // namespace
