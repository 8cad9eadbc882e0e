/*
 * Drives the C runtime's time, delay and sound calls and measures the result on an emulated
 * machine's clock. Each test creates its machine first and holds it in `m`, because the crt:: and
 * pc:: calls take no machine argument. The tests then compare delays with that machine's seconds,
 * recorded tones or timer ticks.
 */
#include <gtest/gtest.h>

#include "platform/crt/crt.h"
#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

constexpr int64_t kMs = 1'000'000;

TEST(TimeTest, LocalTimeIsTheMachinesClock) {
  auto m = testing_support::make_machine("[clock]\nmode = virtual\nstart = 2026-12-21 04:01:30\n");
  std::time_t t = crt::time(nullptr);
  std::tm* tm = crt::localtime(&t);
  ASSERT_NE(tm, nullptr);
  // tm_year counts from 1900 and tm_mon from 0, so December 2026 reads as 126 and 11.
  EXPECT_EQ(tm->tm_year, 126);
  EXPECT_EQ(tm->tm_mon, 11);
  EXPECT_EQ(tm->tm_mday, 21);
  EXPECT_EQ(tm->tm_hour, 4);
  EXPECT_EQ(tm->tm_min, 1);
  EXPECT_EQ(tm->tm_sec, 30);
  crt::delay(2000);
  std::time_t later;
  crt::time(&later);
  EXPECT_EQ(later - t, 2);
}

// The completion beep's pattern: two pairs of 150 ms tones at 255 Hz with
// 500 ms of silence between the pairs.
TEST(SoundTest, TonesLastTheirDelayInMachineTime) {
  auto m = testing_support::make_machine();
  for (int pair = 0; pair < 2; ++pair) {
    if (pair == 1) crt::delay(500);
    for (int i = 0; i < 2; ++i) {
      crt::sound(255);
      crt::delay(150);
      crt::nosound();
    }
  }
  const auto& tones = m->tones();
  ASSERT_EQ(tones.size(), 4u);
  for (const pc::Tone& t : tones) {
    EXPECT_EQ(t.hz, 255);
    EXPECT_GE(t.end_ns - t.start_ns, 150 * kMs);
    EXPECT_LE(t.end_ns - t.start_ns, 150 * kMs + 1000);  // one fine step
  }
  EXPECT_LE(tones[1].start_ns - tones[0].end_ns, 2000);  // the two port writes
  EXPECT_GE(tones[2].start_ns - tones[1].end_ns, 500 * kMs);
  EXPECT_LE(tones[2].start_ns - tones[1].end_ns, 500 * kMs + 2000);
}

TEST(DelayTest, TimerInterruptsRunDuringADelay) {
  auto m = testing_support::make_machine();
  uint16_t before = pc::peek(0x40, 0x6C);
  int64_t start = m->clock().now_ns();
  crt::delay(1000);
  EXPECT_GE(m->clock().now_ns() - start, 1000 * kMs);
  // The cast to 16 bits keeps the difference right when the counter wraps: from 0xFFFA to 0x000C
  // is still 18.
  int ticks = static_cast<uint16_t>(pc::peek(0x40, 0x6C) - before);
  // The BIOS timer ticks about 18.2 times a second, so one second spans 18 or 19 ticks, depending
  // on where in a tick it begins.
  EXPECT_GE(ticks, 18);
  EXPECT_LE(ticks, 19);
}

}  // namespace
