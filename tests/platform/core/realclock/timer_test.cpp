// The timer and the time of day on the real clock, held against the host's
// own clocks.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/pc.h"
#include "tests/platform/core/bios_ticks.h"
#include "tests/support/test_machine.h"

namespace {

using core_test::ticks;

TEST(Timer, TicksAdvanceOnTheRealClock) {
  auto m = testing_support::make_machine("[clock]\nmode = real\n");
  uint32_t t0 = ticks();
  timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  while (ticks() < t0 + 4) {
  }
  clock_gettime(CLOCK_MONOTONIC, &b);
  double seconds = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  EXPECT_GT(seconds, 3 * 0.0549);
  EXPECT_LT(seconds, 5 * 0.0549 + 0.05);
}

double host_seconds_since(const timespec& a) {
  timespec b;
  clock_gettime(CLOCK_MONOTONIC, &b);
  return (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
}

// The real clock never runs ahead of the host's by more than a slice, in a
// quiet wait and in code that is busy at every boundary alike.
TEST(Timer, RealClockKeepsToHostTimeInBusyAndQuietLoops) {
  auto m = testing_support::make_machine("[clock]\nmode = real\n");
  const std::pair<const char*, std::function<void()>> loops[] = {
      {"busy",
       [] {
         pc::Regs r;
         pc::int86(0x60, r);
       }},
      {"quiet", [] { pc::inp(0x3FF); }},
  };
  for (const auto& [what, step] : loops) {
    timespec a;
    clock_gettime(CLOCK_MONOTONIC, &a);
    int64_t until = m->clock().now_ns() + 100'000'000;
    while (m->clock().now_ns() < until)
      step();
    EXPECT_GE(host_seconds_since(a), 0.1 - 2 * pc::kRealLongSliceNs / 1e9) << what;
  }
}

// DOS's time of day on the real clock is the host's, to the hundredth, not
// the host's whole second. Several machines, as any one of them may start
// early in its second.
// A 50 ms wait keeps its length in host time also after the program has
// been waiting long enough for the host to sleep in its longer slices. Only
// the lower bound is held: a loaded host can make any wait longer.
TEST(Timer, ShortWaitAfterALongOneKeepsItsLengthOnTheRealClock) {
  auto m = testing_support::make_machine("[clock]\nmode = real\n");
  auto quiet_wait = [&](int64_t ns) {
    int64_t until = m->clock().now_ns() + ns;
    while (m->clock().now_ns() < until)
      pc::inp(0x3FF);
  };
  quiet_wait(pc::kRealLongQuietNs + 10'000'000);
  for (int i = 0; i < 10; ++i) {
    timespec a;
    clock_gettime(CLOCK_MONOTONIC, &a);
    quiet_wait(50'000'000);
    EXPECT_GE(host_seconds_since(a), 0.045) << i;
  }
}

// Time the machine lost while the process was not scheduled is caught up
// before the program's next wait, not during it: a wait that starts after
// such a stretch keeps its length in host time. The stretch is staged by
// sleeping outside the machine.
TEST(Timer, WaitAfterTheProcessStoodStillKeepsItsLengthOnTheRealClock) {
  auto m = testing_support::make_machine("[clock]\nmode = real\n");
  auto quiet_wait = [&](int64_t ns) {
    pc::inp(0x3FF);  // the wait starts by looking, as a program's does
    int64_t until = m->clock().now_ns() + ns;
    while (m->clock().now_ns() < until)
      pc::inp(0x3FF);
  };
  quiet_wait(10'000'000);
  for (int64_t stood_ms : {5, 20, 60}) {
    timespec still{0, stood_ms * 1'000'000};
    nanosleep(&still, nullptr);
    timespec a;
    clock_gettime(CLOCK_MONOTONIC, &a);
    quiet_wait(50'000'000);
    EXPECT_GE(host_seconds_since(a), 0.045) << stood_ms << " ms";
  }
}

TEST(Timer, RealClockStartsWhereTheHostClockStands) {
  constexpr int64_t kDay = 86'400'000;  // ms
  for (int i = 0; i < 5; ++i) {
    auto m = testing_support::make_machine("[clock]\nmode = real\n");
    pc::Regs r;
    r.ax = 0x2C00;
    pc::int86(0x21, r);
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm t;
    localtime_r(&now.tv_sec, &t);
    int64_t host_ms =
        (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) * 1000LL + now.tv_nsec / 1'000'000;
    int64_t dos_ms = (r.ch() * 3600 + r.cl() * 60 + r.dh()) * 1000LL + r.dl() * 10;
    int64_t apart = (host_ms - dos_ms + kDay) % kDay;
    EXPECT_LT(std::min(apart, kDay - apart), 100) << "host " << host_ms << " dos " << dos_ms;
  }
}

}  // namespace
