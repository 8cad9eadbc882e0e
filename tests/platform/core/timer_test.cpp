/*
 * Checks the BIOS tick count: where it starts for a given time of day, how fast it runs, and what
 * happens at midnight and on interrupt 1Ch. There is no sleeping here; the tests poll ticks() in a
 * loop, and the machine's time moves on as they look.
 */
#include <gtest/gtest.h>

#include "platform/core/bios_timer.h"
#include "platform/pc.h"
#include "tests/platform/core/bios_ticks.h"
#include "tests/support/test_machine.h"

namespace {

using core_test::ticks;

TEST(Timer, CountStartsAtTheTimeOfDay) {
  auto m = testing_support::make_machine("[clock]\nmode = virtual\nstart = 2026-12-21 04:01:30\n");
  // 14,490 s after midnight at 1,193,182/65,536 ticks a second: 263,812.5.
  EXPECT_EQ(ticks(), 263812u);
}

TEST(Timer, TicksAdvanceAtEighteenPointTwoHertzOnTheVirtualClock) {
  auto m = testing_support::make_machine();
  uint32_t t0 = ticks();
  int64_t start = m->clock().now_ns();
  while (ticks() < t0 + 182) {
  }
  double seconds = (m->clock().now_ns() - start) / 1e9;
  // 182 ticks at 18.2065 Hz are 9.996 s. The tolerance of 0.06 s is a little more than one tick
  // (0.055 s), since the start may fall anywhere within a tick.
  EXPECT_NEAR(seconds, 182 / 18.2065, 0.06);
}

TEST(Timer, CountResetsAtMidnightAndSetsTheFlag) {
  auto m = testing_support::make_machine("[clock]\nmode = virtual\nstart = 2026-12-21 23:59:59\n");
  EXPECT_EQ(pc::peekb(0x40, 0x70), 0);
  uint32_t last = ticks();
  while (true) {
    uint32_t t = ticks();
    if (t < last) break;
    last = t;
  }
  EXPECT_EQ(last, pc::kTicksPerDay - 1);
  EXPECT_LE(ticks(), 1u);
  EXPECT_EQ(pc::peekb(0x40, 0x70), 1);
}

TEST(Timer, InterruptOneChIsCalledEveryTick) {
  auto m = testing_support::make_machine();
  int calls = 0;
  pc::FarPtr old = m->vector(0x1C);
  m->set_vector(0x1C, m->register_native([&](pc::Regs& r) {
    ++calls;
    // The new handler passes the call on to the one it replaced.
    pc::machine().call_far(old, r);
  }));
  uint32_t t0 = ticks();
  while (ticks() < t0 + 10) {
  }
  EXPECT_EQ(calls, 10);
}

}  // namespace
