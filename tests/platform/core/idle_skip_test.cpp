#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

uint32_t ticks() {
  pc::cli();
  uint32_t lo = pc::peek(0x40, 0x6C);
  uint32_t hi = pc::peek(0x40, 0x6E);
  pc::sti();
  return lo | (hi << 16);
}

struct Wait {
  int64_t end_ns;
  uint32_t end_tick;
  long polls;
};

// A program's wait: poll the tick count until it has moved `n` ticks on,
// and a byte of memory that an event sets at `event_ns`; both must be seen.
Wait wait_for(bool skip, uint32_t n, int64_t event_ns) {
  auto m = testing_support::make_machine();
  m->set_idle_skip(skip);
  m->events().schedule(event_ns, [&m] { m->memory().write8(0x500, 1); });
  uint32_t until = ticks() + n;
  bool seen = false;
  int64_t seen_ns = 0;
  long polls = 0;
  while (ticks() < until || !seen) {
    ++polls;
    if (!seen && pc::peekb(0, 0x500) == 1) {
      seen = true;
      seen_ns = m->clock().now_ns();
    }
  }
  // The event is seen as soon after its time as when stepped.
  EXPECT_GE(seen_ns, event_ns);
  EXPECT_LE(seen_ns, event_ns + 100'000);
  return {m->clock().now_ns(), ticks(), polls};
}

TEST(IdleSkip, AWaitEndsAtTheSameTickAndSeesEventsOnTimeInFarFewerPolls) {
  Wait stepped = wait_for(false, 91, 1'234'567'891);
  Wait skipped = wait_for(true, 91, 1'234'567'891);
  EXPECT_EQ(skipped.end_tick, stepped.end_tick);
  // Both end within a few steps after the tick edge.
  EXPECT_NEAR(static_cast<double>(skipped.end_ns), static_cast<double>(stepped.end_ns), 100'000);
  EXPECT_LT(skipped.polls * 100, stepped.polls);
}

TEST(IdleSkip, InterruptsDisabledKeepTheSteps) {
  auto m = testing_support::make_machine();
  m->set_idle_skip(true);
  int64_t next = m->events().next_time();
  pc::cli();
  for (int i = 0; i < 20; ++i)
    pc::peek(0x40, 0x6C);
  // 20 quiet boundaries of at most one quiet step each, not a jump.
  EXPECT_LE(m->clock().now_ns(), 20 * pc::kQuietStepNs);
  EXPECT_LT(m->clock().now_ns(), next);
  pc::sti();
}

}  // namespace
