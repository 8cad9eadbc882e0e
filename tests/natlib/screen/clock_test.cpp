/*
 * Starts the CLOCK12 native on an emulated PC and reads back the eight text cells, attributes and
 * interrupt vector it leaves behind. Time reaches the clock in two ways: tick_at plants a BIOS
 * tick count and raises interrupt 0x1C by hand, which gives exact values, while wait_until lets
 * the machine's own timer run. The cells are then read from the screen and compared as text. The
 * later tests follow the 0x1C vector through start, second start, stop and program end, where the
 * order of hooking decides what may be put back.
 */
#include <gtest/gtest.h>

#include "natlib/clock12.h"
#include "natlib/screen_state.h"
#include "platform/core/bios_timer.h"
#include "platform/dos/dos.h"
#include "tests/natlib/screen/screen_support.h"

namespace {

using namespace screen_test;

// Ticks per hour and per minute as the expected values count them. Sixty minutes make 60 * 1,092 =
// 65,520 ticks, 24 fewer than an hour, so the last 24 ticks of an hour divide to minute 60 and
// need a carry.
constexpr uint32_t kHour = 65'544;
constexpr uint32_t kMinute = 1'092;

std::string clock_cells() {
  return chars(0, 72, 0, 79)[0];
}

// One tick of the clock's handler with the BIOS count at `t`, with
// interrupts held off so that no timer tick of the machine comes between.
void tick_at(pc::Machine& m, uint32_t t) {
  // Interrupts must stay off from the write to the end of the handler, or a real tick could
  // advance the count and draw a different time. Interrupt 0x1C is raised directly, so the planted
  // count is what the handler finds.
  pc::cli();
  m.memory().write32(pc::kBiosDataSeg * 16u + pc::kBdaTickCount, t);
  pc::Regs r;
  pc::int86(0x1C, r);
  pc::sti();
}

class Clock : public ScreenTest {};

TEST_F(Clock, WorkedTickValuesGiveTheTimeOfDay) {
  struct Case {
    uint32_t t;
    const char* shown;
  };
  // The values around 65,520 test the carry out of minute 60: 9 hours + 65,519 is still minute 59,
  // one tick more is 10 00. The same carry must turn 11 into 12 00 pm, 23 into 12 00 am and 12
  // into 1 00 pm.
  const Case cases[] = {
      {0, "12 00 am"},
      {kHour * 13 + kMinute * 5, " 1 05 pm"},
      {kHour * 9 + 65'520, "10 00 am"},
      {kHour * 11 + 65'520, "12 00 pm"},
      {kHour * 23 + 65'520, "12 00 am"},
      {kHour * 12 + 65'520, " 1 00 pm"},
      {kHour * 9 + 65'519, " 9 59 am"},
      {kHour * 12, "12 00 pm"},
  };
  for (const Case& c : cases) {
    call("CLOCK12", {N(0), N(72)});  // restarts the blink phase: the first tick shows no colon
    tick_at(*machine, c.t);
    EXPECT_EQ(clock_cells(), c.shown) << c.t;
    EXPECT_EQ(attrs(0, 72, 0, 79, {{'.', 0x07}}), (Rows{"........"}));
  }
}

TEST_F(Clock, ColonBlinksEveryEighteenTicksOnTheTimerTick) {
  std::string colon;
  // Captured by value in the handler below, which must pass the tick on to whatever was hooked
  // before it. The clock is started afterwards and so chains to this handler.
  pc::FarPtr previous = machine->vector(0x1C);
  // Hooked before the clock, so it runs right after the clock's cells.
  machine->set_vector(0x1C, machine->register_native([&, previous](pc::Regs& r) {
    colon += static_cast<char>(pc::peekb(0xB800, 2 * 74));
    pc::machine().call_far(previous, r);
  }));
  call("CLOCK12", {N(0), N(72)});
  // One sample is added per timer tick, so the loop advances the machine by a millisecond at a
  // time until 40 ticks have been seen: 18 blank, 18 with the colon, then the first 4 of the next
  // blank phase.
  while (colon.size() < 40)
    machine->wait_until(machine->clock().now_ns() + 1'000'000);
  EXPECT_EQ(colon.substr(0, 40), std::string(18, ' ') + std::string(18, ':') + "    ");
}

TEST(ClockOnTheMinute, TextChangesWhenTheMinuteTurns) {
  auto m = testing_support::make_machine("[clock]\nmode = virtual\nstart = 2026-12-21 16:01:58\n");
  call("CLOCK12", {N(0), N(72), N(0x1E)});
  // 200 ms covers about three ticks at some 18.2 a second, enough for a first drawing at 16:01:58.
  // The further 3 seconds carry the time past 16:02:00.
  m->wait_until(m->clock().now_ns() + 200'000'000);
  std::string before = clock_cells();
  m->wait_until(m->clock().now_ns() + 3'000'000'000);
  std::string after = clock_cells();
  before[2] = after[2] = '_';  // the blinking colon
  EXPECT_EQ(before, " 4_01 pm");
  EXPECT_EQ(after, " 4_02 pm");
  EXPECT_EQ(attrs(0, 72, 0, 79, {{'y', 0x1E}}), (Rows{"yyyyyyyy"}));
}

TEST_F(Clock, RedrawsItsCellsAtEveryTick) {
  call("CLOCK12", {N(0), N(72)});
  machine->wait_until(machine->clock().now_ns() + 100'000'000);
  std::string shown = clock_cells();
  call("PRINT", {N(0), N(72), T("xxxxxxxx"), N(0x4F)});
  // A tick comes about every 55 ms, so 60 ms holds at least one redraw over the x's. The
  // comparison starts at the fourth cell because the colon before it may have changed phase.
  machine->wait_until(machine->clock().now_ns() + 60'000'000);
  EXPECT_EQ(clock_cells().substr(3), shown.substr(3));
  EXPECT_EQ(attrs(0, 72, 0, 79, {{'.', 0x07}}), (Rows{"........"}));
}

TEST(ClockWithSnowCheck, TakesTheFlagAtTheStartAndWaitsBeforeItsCells) {
  auto m = machine_with("adapter = cga");
  natlib::snow_check_set(1);
  call("CLOCK12", {N(0), N(72)});
  EXPECT_EQ(natlib::clock_settings().retrace_wait, 1);
  // Machine time serves as the evidence of waiting: eight cells with a poll before each must cost
  // more than 8 * 1,000 ns.
  int64_t before = m->clock().now_ns();
  tick_at(*m, kHour * 13 + kMinute * 5);
  EXPECT_GT(m->clock().now_ns() - before, 8 * 1'000);  // the status port polled per cell
  EXPECT_EQ(clock_cells(), " 1 05 pm");
  natlib::snow_check_set(0);  // taken only at the next start
  EXPECT_EQ(natlib::clock_settings().retrace_wait, 1);
  call("CLOCK12", {N(0), N(72)});
  EXPECT_EQ(natlib::clock_settings().retrace_wait, 0);
}

TEST_F(Clock, AnswersWhetherItRunsAndTakesItsAttribute) {
  EXPECT_EQ(call("CLOCK12"), L(false));
  struct Case {
    std::vector<Arg> args;
    uint8_t attr;
  };
  // A missing attribute and -1 both give 0x07. 368 is 0x170, of which the low byte 0x70 is kept,
  // and a text in that position counts as 0.
  const Case cases[] = {
      {{N(0), N(72)}, 0x07},
      {{N(0), N(72), N(-1)}, 0x07},
      {{N(0), N(72), N(368)}, 0x70},
      {{N(0), N(72), T("x")}, 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("CLOCK12", c.args), L(true));
    tick_at(*machine, 0);
    EXPECT_EQ(pc::peekb(0xB800, 2 * 79 + 1), c.attr);
  }
  // Without arguments CLOCK12 is a query: it answers false before the first start above and true
  // here, and does not start the clock itself.
  EXPECT_EQ(call("CLOCK12"), L(true));
}

TEST_F(Clock, SecondStartHooksOnceAndMovesTheClock) {
  pc::FarPtr found = machine->vector(0x1C);
  call("CLOCK12", {N(0), N(72)});
  pc::FarPtr hooked = machine->vector(0x1C);
  EXPECT_NE(hooked, found);
  call("CLOCK12", {N(2), N(10)});
  // A second start must leave the vector alone. Hooking again would record the clock's own handler
  // as the previous one, and the handler would then chain to itself.
  EXPECT_EQ(machine->vector(0x1C), hooked);
  EXPECT_EQ(natlib::clock_settings().previous, found);
  tick_at(*machine, kHour * 13 + kMinute * 5);
  EXPECT_EQ(chars(2, 10, 2, 17), (Rows{" 1 05 pm"}));
  call("UNCLOCK12");
  EXPECT_EQ(machine->vector(0x1C), found);
  EXPECT_EQ(call("CLOCK12"), L(false));
  call("UNCLOCK12");  // not running: nothing
  EXPECT_EQ(machine->vector(0x1C), found);
}

TEST_F(Clock, StaysHookedWhenAnotherHandlerHookedTheTickAfterIt) {
  call("CLOCK12", {N(0), N(72)});
  // This handler does not chain, but the vector now belongs to it. Restoring the older vector
  // would cut it out, so UNCLOCK12 has to leave the hook in place and CLOCK12 still reports a
  // running clock.
  pc::FarPtr later = machine->register_native([](pc::Regs&) {});
  machine->set_vector(0x1C, later);
  call("UNCLOCK12");
  EXPECT_EQ(machine->vector(0x1C), later);
  EXPECT_EQ(call("CLOCK12"), L(true));
}

TEST_F(Clock, ProgramEndPutsBackTheVectorFoundAtTheFirstStart) {
  pc::FarPtr found = machine->vector(0x1C);
  call("CLOCK12", {N(0), N(72)});
  call("UNCLOCK12");
  pc::FarPtr other = machine->register_native([](pc::Regs&) {});
  machine->set_vector(0x1C, other);
  call("CLOCK12", {N(0), N(72)});
  // Makes program_end throw, so that the test survives it and can look at the vector afterwards.
  pc::set_program_end_throws(true);
  EXPECT_THROW(pc::program_end(0), pc::ProgramEnded);
  // The second start found `other`, yet the end of the program restores `found`: the vector for
  // program end is remembered once, at the first start, and neither UNCLOCK12 nor a restart
  // replaces it.
  EXPECT_EQ(machine->vector(0x1C), found);
}

}  // namespace
