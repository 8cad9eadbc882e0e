// Time the host took from the process while the program had interrupts
// disabled. On a PC such a section lasts microseconds and nothing arrives in
// it; here the process may be descheduled in the middle of one, and the
// machine must not let the characters of that stretch pile into RBR with no
// interrupt between them.
#include <gtest/gtest.h>
#include <time.h>

#include <vector>

#include "tests/platform/serial/serial_fixture.h"

namespace {

using namespace serial_test;
using namespace pc;

TEST_F(ScriptedCom1, TimeLostInsideACriticalSectionIsCaughtUpOnlyAfterIt) {
  boot("[clock]\nmode = real\n[com1]\nline = scripted\n");
  set_divisor(12);  // 9,600 bit/s: a character takes 1.04 ms
  const int64_t t0 = now();
  far->deliver(std::vector<uint8_t>{'a', 'b', 'c'});
  cli();
  timespec stall{0, 20'000'000};
  nanosleep(&stall, nullptr);
  uint8_t lsr = reg(UART_LSR);
  EXPECT_EQ(lsr & LSR_DR, 0) << "a character arrived inside the critical section";
  EXPECT_EQ(lsr & LSR_OE, 0) << "characters overran inside the critical section";
  EXPECT_LT(now() - t0, 1'000'000);
  sti();
  EXPECT_GE(now() - t0, 3'000'000) << "the lost time was not caught up once interrupts were on";
}

}  // namespace
