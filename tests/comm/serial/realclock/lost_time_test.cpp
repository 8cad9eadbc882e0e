// Time the host takes from the process while the program polls its port at
// 115,200 bit/s: the machine catches up with it one character at a time, each
// taken by the interrupt handler before the next one enters RBR - also the
// one that entered inside the critical section of the poll (its look at the
// BIOS tick count) during which the host took the time.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/comm/serial/comm_fixture.h"

namespace {

using namespace comm_test;

TEST_F(CommPort, TimeLostWhileThePortIsPolledLosesNoCharacter) {
  boot("[clock]\nmode = real\n[com1]\nline = scripted\n");
  ASSERT_EQ(CommInit(1, 0), 0);
  CommSetBaud(1, 115200);
  CommSetFmt(1, "8N1");
  std::string sent;
  for (int i = 0; i < 1000; ++i)
    sent += static_cast<char>('A' + i % 26);
  far->deliver(std::vector<uint8_t>(sent.begin(), sent.end()));

  // Longer than the stretch the clock lets itself fall behind (4 ms), so
  // that each one is time the machine must catch up.
  const timespec taken{0, 6'000'000};
  std::string got;
  for (int round = 0; got.size() < sent.size() && round < 20'000; ++round) {
    if (round % 40 == 20) nanosleep(&taken, nullptr);
    timeget();  // the receiving loop looks at the time, as a wait does
    got += received();
  }
  EXPECT_EQ(got, sent);
  EXPECT_NE(CommGet(1, CI_ERROR), CE_OVERRUN);
  CommTerm(1, 0);
}

}  // namespace
