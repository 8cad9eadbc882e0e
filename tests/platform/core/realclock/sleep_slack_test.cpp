// The host's timer slack while the real clock sleeps: none for a sleep that
// ends a little before a device event, the process's own for a quiet wait's
// slices.
//
// The slack is what the last sleep left, so each case is a wait whose every
// sleep is of one kind: towards an event a little beyond the lead, or slices
// where no event comes for longer. A host that took the process away for the whole
// wait leaves no sleep to look at, and the wait is made again.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <functional>

#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

int slack() {
  return prctl(PR_GET_TIMERSLACK);
}

// Makes `wait` until the slack is `expected`, a few dozen times at most.
bool waits_until_slack_is(int expected, const std::function<void()>& wait) {
  for (int i = 0; i < 40 && slack() != expected; ++i)
    wait();
  return slack() == expected;
}

TEST(RealClockSleep, ShortSleepsHaveNoSlackAndAQuietWaitKeepsTheHosts) {
  const int own = slack();
  ASSERT_GT(own, 1) << "the process already runs without timer slack";
  auto m = testing_support::make_machine("[clock]\nmode = real\n");

  // A quiet wait for an event a little beyond the lead, within which the
  // machine would run on to it instead of sleeping.
  const auto wait_for_event = [&m] {
    const int64_t event = m->clock().now_ns() + pc::kRealLeadNs + 500'000;
    m->events().schedule(event, [] {});
    m->wait_until(event);
  };
  // A quiet wait of 20 ms that no device event comes into: it starts just
  // after a tick, and the next one is 55 ms away.
  const auto wait_slices = [&m] {
    m->wait_until(m->events().next_time() + 1);
    m->wait_until(m->clock().now_ns() + 20'000'000);
  };

  EXPECT_TRUE(waits_until_slack_is(1, wait_for_event));
  EXPECT_TRUE(waits_until_slack_is(own, wait_slices));
  EXPECT_TRUE(waits_until_slack_is(1, wait_for_event));

  // A machine that goes in the middle of its short sleeps leaves the process
  // as it found it.
  m.reset();
  EXPECT_EQ(slack(), own);
}

}  // namespace
