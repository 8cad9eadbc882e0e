// The status box, read back from video memory.
#include <gtest/gtest.h>

#include <string>

#include "comm/statwin.h"
#include "platform/crt/crt.h"
#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

// Row `row` (1-based, as the screen counts in the box's description) from
// column `from` to `to`, characters only; frame characters drawn as ASCII:
// '#' for a corner, '=' for a horizontal edge, '|' for a vertical edge.
std::string screen_row(int row, int from, int to) {
  std::string s;
  for (int col = from; col <= to; ++col) {
    unsigned char c =
        pc::peekb(pc::kColourVideoSeg, static_cast<uint16_t>(((row - 1) * 80 + col - 1) * 2));
    switch (c) {
      case 0xC9:
      case 0xBB:
      case 0xC8:
      case 0xBC:
        s += '#';
        break;
      case 0xCD:
        s += '=';
        break;
      case 0xBA:
        s += '|';
        break;
      default:
        s += static_cast<char>(c);
    }
  }
  return s;
}
uint8_t attr_at(int row, int col) {
  return pc::peekb(pc::kColourVideoSeg, static_cast<uint16_t>(((row - 1) * 80 + col - 1) * 2 + 1));
}

std::string inner(const std::string& text) {
  return "|" + text + std::string(63 - text.size(), ' ') + "|";
}
const std::string kEdge = "#" + std::string(63, '=') + "#";

// The flag that says the box is drawn lives as long as the program, so one
// test follows a run's status texts from the first on.
TEST(StatusBox, DrawnOnceThenOnlyTheStatusLineIsRewritten) {
  auto machine = testing_support::make_machine();
  crt::set_terminal_mirror(false);

  Status_Win("Application decisions received");
  EXPECT_EQ(screen_row(8, 9, 73), kEdge);
  EXPECT_EQ(screen_row(9, 9, 73), inner(""));
  EXPECT_EQ(screen_row(10, 9, 73), inner(""));
  EXPECT_EQ(screen_row(11, 9, 73), inner(" STATUS: Application decisions received"));
  EXPECT_EQ(screen_row(12, 9, 73), kEdge);
  EXPECT_EQ(screen_row(11, 74, 80), std::string(7, ' '));  // the status row cleared to the edge
  EXPECT_EQ(attr_at(8, 9), 0x0F);
  EXPECT_EQ(attr_at(11, 11), 0x0F);

  // A mark on the frame shows whether a later call draws the box again.
  pc::pokeb(pc::kColourVideoSeg, ((8 - 1) * 80 + 20 - 1) * 2, 'X');
  Status_Win("Dialing...");
  EXPECT_EQ(screen_row(11, 9, 73), inner(" STATUS: Dialing..."));
  EXPECT_EQ(screen_row(11, 11, 28), "STATUS: Dialing...");
  EXPECT_EQ(screen_row(8, 20, 20), "X");

  // A text past the 51 characters of the line's buffer is cut there and
  // leaves the frame whole.
  Status_Win(std::string(70, 'A').c_str());
  EXPECT_EQ(screen_row(11, 9, 73), inner(" STATUS: " + std::string(51, 'A')));
}

}  // namespace
