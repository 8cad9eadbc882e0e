/*
 * Puts keys into the BIOS keyboard ring through the native and its helper functions, then reads
 * the ring back from the BIOS data area at segment 0x40. The words at 0x1A and 0x1C hold head and
 * tail, those at 0x80 and 0x82 the start and end of the ring, and several tests set them by hand
 * to reach a wrap or a spoilt state. One test lets a typed key interrupt an insertion at many
 * moments. The last one counts the bells rung by BEEP.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "natlib/keyboard_stuff.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "tests/natlib/screen/screen_support.h"

namespace {

using namespace screen_test;

// The key words waiting in the BIOS ring, head first.
std::vector<uint16_t> waiting() {
  // Reads without removing anything. Equal head and tail mean an empty ring, and stepping onto the
  // end goes back to the start: with the usual ring, 0x3C + 2 is 0x3E, so the next word is at
  // 0x1E.
  std::vector<uint16_t> keys;
  uint16_t head = pc::peek(0x40, 0x1A), tail = pc::peek(0x40, 0x1C);
  uint16_t start = pc::peek(0x40, 0x80), end = pc::peek(0x40, 0x82);
  while (head != tail) {
    keys.push_back(pc::peek(0x40, head));
    head = static_cast<uint16_t>(head + 2 == end ? start : head + 2);
  }
  return keys;
}

class KeyboardStuffing : public ScreenTest {};

TEST_F(KeyboardStuffing, UsualRingTakesFifteenKeys) {
  // The usual ring from 0x1E to 0x3E has 16 words, but one stays free, since a completely filled
  // ring would have head equal to tail and look empty.
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(natlib::kbd_stuff_key('a', 0x1E), 1) << i;
  EXPECT_EQ(natlib::kbd_stuff_key('b', 0x30), 0);
  EXPECT_EQ(waiting().size(), 15u);
  call("__NSTUFF", {N(65)});  // dropped without a report
  EXPECT_EQ(waiting().size(), 15u);
}

TEST_F(KeyboardStuffing, InkeyCodesBecomeTheirKeyWords) {
  struct Case {
    double code;
    uint16_t word;
  };
  // Codes up to 255 mostly become the low byte, but 28 and 31 stand for extended keys and get a
  // scan code in the high byte. From 256 on the excess is the scan code: 286 - 256 = 30 gives
  // 0x1E00. Negative codes are function keys, whose scan codes are not continuous: -9 gives 0x44
  // and -10 gives 0x54.
  const Case cases[] = {{-1, 0x3C00},  {28, 0x3B00},  {13, 0x000D},  {65, 0x0041},
                        {286, 0x1E00}, {387, 0x8300}, {-9, 0x4400},  {-10, 0x5400},
                        {-47, 0x8C00}, {31, 0x8400},  {255, 0x00FF}, {511, 0xFF00}};
  for (const Case& c : cases) {
    call("__NSTUFF", {N(c.code)});
    EXPECT_EQ(natlib::kbd_last_key(), c.word) << c.code;
    natlib::kbd_flush();
  }
}

TEST_F(KeyboardStuffing, CodesThatNameNoKeyStoreNothing) {
  // -48 and 512 lie just outside the accepted range. 0 and 256 lie inside it but would yield the
  // key word 0.
  for (double code : {-48.0, -100.0, 512.0, 1000.0, 32767.0, -32768.0, 0.0, 256.0}) {
    call("__NSTUFF", {N(code)});
    EXPECT_EQ(waiting(), std::vector<uint16_t>{}) << code;
  }
  call("__NSTUFF");
  call("__NSTUFF", {T("A")});
  EXPECT_EQ(waiting(), std::vector<uint16_t>{});
}

TEST_F(KeyboardStuffing, LastKeyWrapsToTheRingsLastWord) {
  EXPECT_EQ(natlib::kbd_last_key(), 0);
  // Head and tail at the ring's last word: the next insertion wraps the tail.
  pc::poke(0x40, 0x1A, 0x3C);
  pc::poke(0x40, 0x1C, 0x3C);
  EXPECT_EQ(natlib::kbd_stuff_word(0x2C7A), 1);
  EXPECT_EQ(pc::peek(0x40, 0x1C), 0x1E);
  // The last key lies one word before the tail. With the tail wrapped to 0x1E, that step must lead
  // to 0x3C at the far end, not to 0x1C, which holds the tail pointer itself.
  EXPECT_EQ(natlib::kbd_last_key(), 0x2C7A);
}

TEST_F(KeyboardStuffing, RingWithItsTailOutsideTakesNoKeyAndWritesNothing) {
  struct Ring {
    uint16_t head, tail, start, end;
  };
  const Ring spoilt[] = {
      {0x1E, 0x3E, 0x1E, 0x3E},  // tail at the end
      {0x1E, 0x60, 0x1E, 0x3E},  // tail past the end
      {0x1E, 0x1C, 0x1E, 0x3E},  // tail before the start
      {0x3E, 0x3E, 0x3E, 0x1E},  // start after the end
  };
  for (const Ring& g : spoilt) {
    SCOPED_TRACE(g.tail);
    pc::poke(0x40, 0x1A, g.head);
    pc::poke(0x40, 0x1C, g.tail);
    pc::poke(0x40, 0x80, g.start);
    pc::poke(0x40, 0x82, g.end);
    // Read before the attempt, because a refused insertion must leave both this word and the tail
    // pointer as they were. A return value of 0 alone would not show that.
    uint16_t at_tail = pc::peek(0x40, g.tail);
    EXPECT_EQ(natlib::kbd_stuff_word(0x3C00), 0);
    EXPECT_EQ(pc::peek(0x40, g.tail), at_tail);
    EXPECT_EQ(pc::peek(0x40, 0x1C), g.tail);
  }
}

TEST_F(KeyboardStuffing, RepeatedKeyIsNotStuffedAgain) {
  natlib::kbd_stuff_unless_repeated(-1);
  // Compared with the last word in the ring, so this second -1 is dropped, while 13 differs and is
  // stored.
  natlib::kbd_stuff_unless_repeated(-1);
  natlib::kbd_stuff_unless_repeated(13);
  EXPECT_EQ(waiting(), (std::vector<uint16_t>{0x3C00, 0x000D}));
}

TEST_F(KeyboardStuffing, TextStopsAtTheCapacityAndFlushEmptiesTheRing) {
  // Twenty letters are offered and the return value is the number stored, 15.
  EXPECT_EQ(natlib::kbd_stuff_text(far_text("abcdefghijklmnopqrst")), 15);
  EXPECT_EQ(natlib::kbd_key_waiting(), 1);
  natlib::kbd_flush();
  EXPECT_EQ(natlib::kbd_key_waiting(), 0);
  EXPECT_EQ(waiting(), std::vector<uint16_t>{});
}

TEST_F(KeyboardStuffing, TypedKeyNeverTakesTheSlotOfAnInsertion) {
  // A key is typed at each microsecond across the insertion (its reads of
  // the data area are quiet boundaries, 20 us apart); both keys must be in
  // the ring, whatever point of the insertion the interrupt came at.
  for (int64_t delay = 0; delay <= 150'000; delay += 1000) {
    // A new machine for each delay, so that the ring starts empty and the typed key is timed from
    // a known moment.
    auto m = machine_with();
    pc::keyboard(*m).type_at(m->clock().now_ns() + delay, 0x1E61);
    natlib::kbd_stuff_word(0x3C00);
    m->wait_until(m->clock().now_ns() + 100'000);
    std::vector<uint16_t> keys = waiting();
    // Either key may come first, depending on where the interrupt fell. Sorting leaves only the
    // question whether both are there, with no word lost or overwritten.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x1E61, 0x3C00})) << "typed after " << delay << " ns";
  }
}

TEST_F(KeyboardStuffing, BeepRingsItsCountAndNothingForZeroOrLess) {
  struct Case {
    std::vector<Arg> args;
    size_t rings;
  };
  // No argument means one ring, but an argument that is not a number counts as zero.
  const Case cases[] = {{{}, 1},      {{N(3)}, 3},      {{N(0)}, 0},
                        {{N(-1)}, 0}, {{N(-32768)}, 0}, {{T("x")}, 0}};
  for (const Case& c : cases) {
    size_t before = pc::video_adapter(*machine).bells().size();
    call("BEEP", c.args);
    EXPECT_EQ(pc::video_adapter(*machine).bells().size() - before, c.rings);
  }
  natlib::console_bell();
  // The cases above rang 1 + 3 times, and console_bell adds the fifth. The blank cells show that
  // the bell was sounded and not drawn as a character.
  EXPECT_EQ(pc::video_adapter(*machine).bells().size(), 5u);
  EXPECT_EQ(chars(0, 0, 0, 3), (Rows{"    "}));
}

}  // namespace
