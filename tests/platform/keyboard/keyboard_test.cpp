/*
 * Follows a key from the moment it is typed to the program that reads it. type_at() sets a key for
 * a time on the machine's clock, IRQ 1 brings it into the BIOS ring buffer, and int 16h takes it
 * out. read_key() waits while the clock moves on; key_waiting() only looks and leaves the key in
 * the ring.
 */
#include <gtest/gtest.h>

#include "platform/keyboard/keyboard.h"
#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

uint16_t read_key() {
  pc::Regs r;
  r.ax = 0x0000;
  pc::int86(0x16, r);
  return r.ax;
}

// The zero flag means an empty buffer; the caller's word is then left as it was.
bool key_waiting(uint16_t* word) {
  pc::Regs r;
  r.ax = 0x0100;
  pc::int86(0x16, r);
  if (r.flags & pc::kFlagZero) return false;
  *word = r.ax;
  return true;
}

TEST(Keyboard, BufferStartsEmptyInTheUsualPlace) {
  auto m = testing_support::make_machine();
  // Head and tail are equal, which means empty. The ring runs from 1Eh up to 3Eh: 32 bytes, or 16
  // words.
  EXPECT_EQ(pc::peek(0x40, 0x1A), 0x1E);
  EXPECT_EQ(pc::peek(0x40, 0x1C), 0x1E);
  EXPECT_EQ(pc::peek(0x40, 0x80), 0x1E);
  EXPECT_EQ(pc::peek(0x40, 0x82), 0x3E);
  uint16_t w;
  EXPECT_FALSE(key_waiting(&w));
}

TEST(Keyboard, TypedKeyArrivesThroughIrq1AtItsMoment) {
  auto m = testing_support::make_machine();
  int64_t at = m->clock().now_ns() + 5'000'000;
  pc::keyboard(*m).type_at(at, 0x1E61);
  uint16_t w = 0;
  EXPECT_FALSE(key_waiting(&w));
  EXPECT_EQ(read_key(), 0x1E61);  // waits for it
  EXPECT_GE(m->clock().now_ns(), at);
  EXPECT_FALSE(key_waiting(&w));
}

TEST(Keyboard, KeysTypedTogetherAllArriveInOrder) {
  auto m = testing_support::make_machine();
  int64_t at = m->clock().now_ns() + 1'000;
  for (uint16_t k : {0x1E61, 0x3062, 0x2E63})
    pc::keyboard(*m).type_at(at, k);
  EXPECT_EQ(read_key(), 0x1E61);
  EXPECT_EQ(read_key(), 0x3062);
  EXPECT_EQ(read_key(), 0x2E63);
}

// As equal pointers mean empty, one of the 16 slots must stay free and only 15 keys fit.
TEST(Keyboard, FullRingDropsTheSixteenthKey) {
  auto m = testing_support::make_machine();
  for (int i = 0; i < 16; ++i)
    pc::keyboard(*m).type_at(m->clock().now_ns() + 1'000, static_cast<uint16_t>(0x0241 + i));
  m->wait_until(m->clock().now_ns() + 1'000'000);
  EXPECT_EQ(pc::keyboard(*m).dropped(), (std::vector<uint16_t>{0x0241 + 15}));
  uint16_t w = 0;
  ASSERT_TRUE(key_waiting(&w));
  EXPECT_EQ(w, 0x0241);
}

TEST(Keyboard, ReadingWrapsFromTheEndOfTheRingToItsStart) {
  auto m = testing_support::make_machine();
  // Twenty keys are more than the 16 slots, so both pointers pass the end of the ring.
  for (int round = 0; round < 20; ++round) {
    pc::keyboard(*m).type_at(m->clock().now_ns() + 1'000, static_cast<uint16_t>(0x1000 + round));
    EXPECT_EQ(read_key(), 0x1000 + round);
  }
}

}  // namespace

namespace {

TEST(Keyboard, WaitingForAKeyLeavesTheCallersInterruptFlag) {
  auto m = testing_support::make_machine();
  pc::keyboard(*m).type_at(m->clock().now_ns() + 1'000'000, 0x1C0D);
  // With interrupts off the key could never arrive, so the wait has to let them in and then
  // restore the caller's flag.
  pc::cli();
  EXPECT_EQ(read_key(), 0x1C0D);
  EXPECT_FALSE(m->interrupt_flag());
  pc::sti();
}

}  // namespace
