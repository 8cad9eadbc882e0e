// The calibrated short pause on the real clock. The calibration counts loop
// iterations against host-paced time, so other work on the host during the
// measurement would skew it: this test runs alone (see CMakeLists.txt).
#include <gtest/gtest.h>

#include "comm/timeout.h"
#include "platform/pc.h"
#include "tests/comm/spine/short_pause.h"
#include "tests/support/test_machine.h"

namespace {

TEST(RealClockTimers, CalibratedShortPauseLastsItsTimeOnTheRealClock) {
  auto machine = testing_support::make_machine("[clock]\nmode = real\n");
  timeforget();
  spine_test::Measured m = spine_test::median_short_pause();
  EXPECT_NEAR(m.machine_ns, 50'000'000, 5'000'000);
  // In a quiet wait the machine's time lies between its longest slice behind
  // the host's and, at the tick that it wakes a little early for, that much
  // ahead of it: the host waited as long, less both.
  EXPECT_GE(m.host_ns, m.machine_ns - pc::kRealLongSliceNs - pc::kRealWakeEarlyNs);
}

}  // namespace
