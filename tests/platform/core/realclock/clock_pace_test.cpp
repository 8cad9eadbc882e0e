// How long the real clock lets the host sleep once the machine's time has run
// ahead of the host's.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/core/clock.h"

namespace {

// Busy code, and code quiet for less than a slice, sleeps only until the
// host has caught up with the machine: a slice ahead would stop the program
// in the middle of its work (the answer to the block just received, which
// it prepares with reads only) and leave the machine that far behind. A wait
// that has lasted a slice sleeps a slice ahead, or until the next device
// event.
TEST(RealClockPace, BusyCodeSleepsUntilTheHostCatchesUpAWaitForASlice) {
  constexpr int64_t kAheadNs = 1'000'000;
  const struct {
    const char* what;
    int64_t quiet_for_ns;
    int64_t event_after_ns;  // the next device event after the machine's time
    int64_t until_ns;        // where the host's time should be after the sleep
  } cases[] = {
      {"busy", 0, INT64_MAX / 2, kAheadNs},
      {"busy, an event soon", 0, 300'000, kAheadNs},
      {"quiet for a moment", 80'000, INT64_MAX / 2, kAheadNs},
      {"quiet for a slice", pc::kRealSliceNs, INT64_MAX / 2, kAheadNs + pc::kRealSliceNs},
      {"quiet long", 300'000'000, INT64_MAX / 2, kAheadNs + pc::kRealLongSliceNs},
      {"quiet, an event soon", 3'000'000, 300'000, kAheadNs + 300'000},
  };
  for (const auto& c : cases) {
    pc::Clock clock(pc::ClockMode::kReal, 0);
    for (int64_t t = 0; t < kAheadNs; t += pc::kFineStepNs)
      clock.step(false, INT64_MAX);
    ASSERT_EQ(clock.now_ns(), kAheadNs);
    int64_t asked_ns = -1;
    const int64_t host_before = clock.host_elapsed_ns();
    ASSERT_LT(host_before, kAheadNs - pc::kRealLeadNs) << "the host was too slow to test this";
    clock.pace(c.quiet_for_ns, kAheadNs + c.event_after_ns, [&](int64_t ns) { asked_ns = ns; });
    const int64_t host_after = clock.host_elapsed_ns();
    ASSERT_GE(asked_ns, 0) << c.what;
    EXPECT_GE(host_after + asked_ns, c.until_ns) << c.what;
    EXPECT_LE(host_before + asked_ns, c.until_ns) << c.what;
  }
}

TEST(RealClockPace, NoSleepWithinTheLead) {
  pc::Clock clock(pc::ClockMode::kReal, 0);
  for (int64_t t = 0; t < pc::kRealLeadNs / 2; t += pc::kFineStepNs)
    clock.step(false, INT64_MAX);
  bool slept = false;
  clock.pace(0, INT64_MAX, [&](int64_t) { slept = true; });
  EXPECT_FALSE(slept);
}

}  // namespace
