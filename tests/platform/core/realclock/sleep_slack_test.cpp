// The host's timer slack while the real clock sleeps: none for a sleep
// shorter than a slice, the process's own for a quiet wait's slices.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

TEST(RealClockSleep, ShortSleepsHaveNoSlackAndAQuietWaitKeepsTheHosts) {
  const int own = prctl(PR_GET_TIMERSLACK);
  ASSERT_GT(own, 1) << "the process already runs without timer slack";
  auto m = testing_support::make_machine("[clock]\nmode = real\n");

  // A quiet wait of 300 ms has long reached its slices.
  m->wait_until(m->clock().now_ns() + 300'000'000);
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK), own);

  // Busy code keeps to the host by looking, not sleeping; a quiet wait that
  // has lasted a slice and ends at an event less than a slice away sleeps
  // to it.
  const auto short_sleep = [&m] {
    const int64_t busy_until = m->clock().now_ns() + 3'000'000;
    while (m->clock().now_ns() < busy_until)
      m->boundary(true);
    const int64_t event = m->clock().now_ns() + pc::kRealSliceNs + 1'000'000;
    m->events().schedule(event, [] {});
    m->wait_until(event);
  };
  short_sleep();
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK), 1);

  // And a machine that goes in the middle of its short sleeps leaves the
  // process as it found it.
  m->wait_until(m->clock().now_ns() + 300'000'000);
  short_sleep();
  ASSERT_EQ(prctl(PR_GET_TIMERSLACK), 1);
  m.reset();
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK), own);
}

}  // namespace
