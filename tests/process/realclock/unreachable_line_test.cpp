// A call whose line cannot be reached, started on a terminal: the program
// sees a modem that never answers and ends with result 2, as before; the
// person who started it is told which line and why, below the status box,
// where the box's drawing can no longer clear it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/process/call.h"
#include "tests/support/loopback_server.h"

namespace process_test {
namespace {

TEST(Call, LineThatCannotBeReachedIsToldBelowTheStatusBoxAndTheCallEndsWithTwo) {
  std::string address;
  {
    testing_support::LoopbackServer closed;  // nobody listens once it is gone
    address = closed.address();
  }
  Call call;
  call.on_terminal = true;
  call.machine = "[clock]\nmode = real\n[com1]\nline = tcp:" + address + "\n";
  call.no_modem_answers();
  ASSERT_EQ(call.run(60), 0) << call.terminal_text;
  EXPECT_EQ(call.ret(), "2\r\n");
  const std::string told =
      "COM1: the line tcp:" + address + " could not be reached: Connection refused\r\n";
  const std::string below_the_box = "\x1b[0m\x1b[12;1H\r\n" + told;
  const std::string& shown = call.terminal_text;
  ASSERT_GE(shown.size(), below_the_box.size()) << shown;
  EXPECT_EQ(shown.substr(shown.size() - below_the_box.size()), below_the_box);
  // Once, below the box: the line is reached for when the program first
  // uses the port, behind the box already drawn.
  EXPECT_EQ(shown.find(told), shown.size() - told.size());
}

}  // namespace
}  // namespace process_test
