// How long the real clock lets the host sleep, for a machine whose time
// stands at 10 ms, against where host time stands.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/core/clock.h"

namespace {

constexpr int64_t kNowNs = 10'000'000;
constexpr int64_t kNothingDue = INT64_MAX / 2;

pc::Clock clock_at_now(pc::ClockMode mode = pc::ClockMode::kReal) {
  pc::Clock clock(mode, 0);
  while (clock.now_ns() < kNowNs)
    clock.step(true, kNowNs);
  return clock;
}

// A polling program sleeps until a little before the next device event, or
// for a slice when none comes sooner; one that is answering what it was given
// or busy is not held up within the lead, and then sleeps until the host has
// come most of the way. The machine never sleeps while behind the host, and
// runs on to an event within the lead instead of waking for it.
TEST(RealClockPace, APollingProgramSleepsToTheNextEventAnAnsweringOneRunsOn) {
  constexpr int64_t kAheadNs = 30'000;
  const struct {
    const char* what;
    bool polling;
    int64_t quiet_for_ns;
    int64_t ahead_ns;        // the machine's time less host time
    int64_t event_after_ns;  // the next device event after the machine's time
    int64_t sleep_ns;        // what the host may sleep
  } cases[] = {
      {"answering, within the lead", false, 0, pc::kRealLeadNs, 50'000, 0},
      {"busy, beyond the lead", false, 0, pc::kRealLeadNs + 100'000, kNothingDue,
       pc::kRealLeadNs + 100'000 - pc::kRealWakeEarlyNs},
      {"polling, behind the host", true, 0, -300'000, kNothingDue, 0},
      {"polling, level with the host", true, 0, 0, kNothingDue, 0},
      {"polling, an event within the lead", true, 0, kAheadNs, pc::kRealLeadNs - 40'000, 0},
      {"polling, nothing due", true, 0, kAheadNs, kNothingDue, kAheadNs + pc::kRealSliceNs},
      {"polling long, nothing due", true, pc::kRealLongQuietNs + 1, kAheadNs, kNothingDue,
       kAheadNs + pc::kRealLongSliceNs},
      {"polling, an event just past the lead", true, 0, kAheadNs, pc::kRealLeadNs + 500'000,
       kAheadNs + pc::kRealLeadNs + 500'000 - pc::kRealWakeEarlyNs},
      {"polling, an event a slice past the lead", true, 0, kAheadNs,
       pc::kRealLeadNs + pc::kRealSliceNs, kAheadNs + pc::kRealSliceNs},
  };
  const pc::Clock clock = clock_at_now();
  ASSERT_EQ(clock.now_ns(), kNowNs);
  for (const auto& c : cases) {
    EXPECT_EQ(
        clock.host_sleep(c.polling, c.quiet_for_ns, kNowNs + c.event_after_ns, kNowNs - c.ahead_ns),
        c.sleep_ns)
        << c.what;
  }
}

TEST(RealClockPace, TheVirtualClockNeverSleeps) {
  const pc::Clock clock = clock_at_now(pc::ClockMode::kVirtual);
  EXPECT_EQ(clock.host_sleep(true, 0, kNothingDue, 0), 0);
  EXPECT_EQ(clock.host_sleep(false, 0, kNothingDue, 0), 0);
}

}  // namespace
