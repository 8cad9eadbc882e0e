// The host's timer slack while the real clock sleeps: none for the short
// sleeps of the pacing, the process's own for a quiet wait's slices.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

TEST(RealClockSleep, ShortSleepsHaveNoSlackAndAQuietWaitKeepsTheHosts) {
  const int own = prctl(PR_GET_TIMERSLACK);
  ASSERT_GT(own, 1) << "the process already runs without timer slack";
  auto m = testing_support::make_machine("[clock]\nmode = real\n");

  // Busy code runs the machine ahead of the host and then waits for it.
  const int64_t busy_until = m->clock().now_ns() + 5'000'000;
  while (m->clock().now_ns() < busy_until)
    m->boundary(true);
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK), 1);

  // A quiet wait of 300 ms has long reached its slices.
  m->wait_until(m->clock().now_ns() + 300'000'000);
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK), own);

  // And a machine that goes in the middle of its short sleeps leaves the
  // process as it found it.
  m->boundary(true);
  const int64_t again_until = m->clock().now_ns() + 5'000'000;
  while (m->clock().now_ns() < again_until)
    m->boundary(true);
  ASSERT_EQ(prctl(PR_GET_TIMERSLACK), 1);
  m.reset();
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK), own);
}

}  // namespace
