#include <gtest/gtest.h>

#include <vector>

#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

// A device for these tests: raising its IRQ line when told to.
struct Line {
  int irq;
  void raise() { pc::machine().pic().set_source(irq, 7, true); }
  void lower() { pc::machine().pic().set_source(irq, 7, false); }
};

TEST(Interrupts, InstalledHandlerRunsAndChainsToThePreviousVector) {
  auto m = testing_support::make_machine();
  std::vector<std::string> calls;
  pc::FarPtr first = m->register_native([&](pc::Regs&) { calls.push_back("first"); });
  m->set_vector(0x60, first);
  pc::FarPtr previous = m->vector(0x60);
  pc::FarPtr second = m->register_native([&](pc::Regs& r) {
    calls.push_back("second");
    pc::machine().call_far(previous, r);
  });
  m->set_vector(0x60, second);
  pc::Regs r;
  pc::int86(0x60, r);
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));
}

TEST(InterruptsDeathTest, NativeRoutinesNeverShareAnAddress) {
  auto m = testing_support::make_machine();
  EXPECT_DEATH(
      {
        for (int i = 0; i <= 0x10000 / 4; ++i)
          m->register_native([](pc::Regs&) {});
      },
      "no room for another native routine");
}

TEST(Interrupts, RequestIsHeldBackByCliUntilSti) {
  auto m = testing_support::make_machine();
  int delivered = 0;
  m->set_vector(0x0B, m->register_native([&](pc::Regs&) {
    ++delivered;
    pc::outp(0x20, 0x20);
  }));
  pc::outp(0x21, static_cast<uint8_t>(pc::inp(0x21) & ~0x08));  // unmask IRQ 3
  Line line{3};
  pc::cli();
  line.raise();
  pc::inp(0x3FF);
  pc::inp(0x3FF);
  EXPECT_EQ(delivered, 0);
  pc::sti();
  EXPECT_EQ(delivered, 1);
  line.lower();
}

TEST(Interrupts, MaskedLineWaitsAndLowerPriorityWaitsForEndOfInterrupt) {
  auto m = testing_support::make_machine();
  std::vector<int> order;
  bool nested_seen = false;
  Line irq3{3}, irq4{4};
  m->set_vector(0x0B, m->register_native([&](pc::Regs&) {
    order.push_back(3);
    irq3.lower();
    pc::sti();
    // IRQ 4 has a lower priority and must not come in before our EOI.
    pc::inp(0x3FF);
    nested_seen = !order.empty() && order.back() == 4;
    pc::outp(0x20, 0x20);
  }));
  m->set_vector(0x0C, m->register_native([&](pc::Regs&) {
    order.push_back(4);
    irq4.lower();
    pc::outp(0x20, 0x20);
  }));
  pc::outp(0x21, 0xFF);
  pc::cli();
  irq3.raise();
  irq4.raise();
  pc::sti();
  EXPECT_TRUE(order.empty());
  pc::outp(0x21, static_cast<uint8_t>(0xFF & ~0x18));
  EXPECT_EQ(order, (std::vector<int>{3, 4}));
  EXPECT_FALSE(nested_seen);
}

// The slave reaches the master through IRQ 2 only while it has a request to
// give: a request the slave masks again no longer holds up IRQ 3 to 7, and
// one the slave unmasks late is still delivered.
TEST(Interrupts, CascadeFollowsTheSlavesMask) {
  auto m = testing_support::make_machine();
  std::vector<int> seen;
  for (int irq : {4, 12}) {
    auto vec = static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8);
    m->set_vector(vec, m->register_native([&seen, irq](pc::Regs&) {
      seen.push_back(irq);
      Line{irq}.lower();
      if (irq >= 8) pc::outp(0xA0, 0x20);
      pc::outp(0x20, 0x20);
    }));
  }
  pc::outp(0x21, static_cast<uint8_t>(0xFF & ~0x14));  // IRQ 2 and 4
  pc::outp(0xA1, 0x00);
  pc::cli();
  Line{12}.raise();
  pc::outp(0xA1, 0x10);
  Line{4}.raise();
  pc::sti();
  EXPECT_EQ(seen, (std::vector<int>{4}));
  pc::outp(0xA1, 0x00);
  EXPECT_EQ(seen, (std::vector<int>{4, 12}));
  pc::outp(0xA1, 0x10);
  Line{12}.raise();
  EXPECT_EQ(seen.size(), 2u);
  pc::outp(0xA1, 0x00);
  EXPECT_EQ(seen, (std::vector<int>{4, 12, 12}));
}

// A request that comes in while the program polls quietly is handled at
// the fine step: the handler's own port reads follow each other as closely
// as any busy code's, not at the pace of the wait it interrupted.
TEST(Interrupts, HandlerInAQuietWaitTakesFineSteps) {
  auto m = testing_support::make_machine();
  int64_t between = -1;
  m->set_vector(0x0B, m->register_native([&](pc::Regs&) {
    int64_t before = pc::machine().clock().now_ns();
    pc::inp(0x3FF);
    between = pc::machine().clock().now_ns() - before;
    Line{3}.lower();
    pc::outp(0x20, 0x20);
  }));
  pc::outp(0x21, static_cast<uint8_t>(0xFF & ~0x08));  // IRQ 3 alone
  m->events().schedule(m->clock().now_ns() + 500'000, [] { Line{3}.raise(); });
  while (between < 0)
    pc::inp(0x3FF);
  EXPECT_EQ(between, pc::kFineStepNs);
}

// An initialisation sends ICW3 only in cascade mode and ICW4 only when ICW1
// asks for it; the write after the last one is the mask again.
TEST(Interrupts, InitialisationTakesTheWordsItsFirstWordAnnounces) {
  struct Case {
    std::vector<uint8_t> words;  // ICW2 onwards, for the data port
    uint8_t icw1;
  } cases[] = {
      {{0x50, 0x04, 0x01}, 0x11},  // cascade, ICW4
      {{0x50, 0x04}, 0x10},        // cascade, no ICW4
      {{0x50, 0x01}, 0x13},        // single, ICW4
      {{0x50}, 0x12},              // single, no ICW4
  };
  for (const Case& c : cases) {
    auto m = testing_support::make_machine();
    pc::Pic8259Pair& pic = m->pic();
    pic.write(0x20, c.icw1);
    for (uint8_t w : c.words)
      pic.write(0x21, w);
    pic.write(0x21, static_cast<uint8_t>(~0x10));  // only IRQ 4
    EXPECT_EQ(pic.imr(0), static_cast<uint8_t>(~0x10)) << int{c.icw1};
    pic.set_source(4, 0, true);
    EXPECT_EQ(pic.pending_vector(), 0x54) << int{c.icw1};
  }
}

TEST(Interrupts, SharedLineStaysUpWhileAnySourceHoldsIt) {
  auto m = testing_support::make_machine();
  pc::Pic8259Pair& pic = m->pic();
  pic.write(0x21, 0xFF);
  pic.set_source(4, 0, true);
  pic.set_source(4, 1, true);
  pic.set_source(4, 0, false);
  EXPECT_EQ(pic.irr(0) & 0x10, 0x10);
  pic.set_source(4, 1, false);
  EXPECT_EQ(pic.irr(0) & 0x10, 0);
  pic.set_source(4, 32, true);  // no such source: ignored
  EXPECT_EQ(pic.irr(0) & 0x10, 0);
}

}  // namespace
