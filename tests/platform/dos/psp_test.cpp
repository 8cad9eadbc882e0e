#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/dos/dos_fixture.h"

namespace dos_test {
namespace {

using namespace pc::dos;

pc::FarPtr terminate_address() {
  return pc::make_far(pc::peek(kPspSeg, kPspTerminate + 2), pc::peek(kPspSeg, kPspTerminate));
}
void set_terminate_address(pc::FarPtr p) {
  pc::poke(kPspSeg, kPspTerminate, pc::far_off(p));
  pc::poke(kPspSeg, kPspTerminate + 2, pc::far_seg(p));
}

TEST_F(DosTest, PrefixHoldsItsFieldsWhereProgramsLookForThem) {
  pc::Regs r;
  r.ax = 0x6200;
  EXPECT_EQ(int21(r).r.bx, kPspSeg);
  r.ax = 0x5100;
  EXPECT_EQ(int21(r).r.bx, kPspSeg);
  EXPECT_EQ(pc::peekb(kPspSeg, 0), 0xCD);
  EXPECT_EQ(pc::peekb(kPspSeg, 1), 0x20);
  EXPECT_EQ(pc::peek(kPspSeg, kPspParent), kParentPspSeg);
  EXPECT_EQ(pc::peek(kPspSeg, kPspEnvironment), kEnvSeg);
  EXPECT_EQ(terminate_address(), machine_->vector(0x22));
  EXPECT_TRUE(machine_->is_native(terminate_address()));
  pc::set_program_command("C:\\RUN\\PROG", " one two");
  EXPECT_EQ(pc::peekb(kPspSeg, kPspCommandTail), 8);
  std::string tail(reinterpret_cast<const char*>(pc::host_ptr(pc::make_far(kPspSeg, 0x81), 9)), 9);
  EXPECT_EQ(tail, " one two\r");
}

// A tail longer than the prefix's 127 bytes and a name longer than the
// environment are cut; neither reaches the memory behind them.
TEST_F(DosTest, LongCommandTailAndNameStayInsideTheirAreas) {
  pc::pokeb(kPspSeg + 0x10, 0, 0x5A);
  pc::set_program_command(std::string(3000, 'N'), std::string(200, 't'));
  EXPECT_EQ(pc::peekb(kPspSeg, kPspCommandTail), 126);
  EXPECT_EQ(pc::peekb(kPspSeg, 0xFF), 0x0D);
  EXPECT_EQ(pc::peekb(kPspSeg + 0x10, 0), 0x5A);
  EXPECT_EQ(pc::peekb(kPspSeg, 0), 0xCD);  // the prefix right behind the environment
  EXPECT_EQ(pc::peekb(kEnvSeg, kEnvBytes - 1), 0);
}

// A library's exit handler stands at PSP:0Ah: at the end of the program it
// runs (after DOS has closed the program's files) and chains on to the
// address it replaced, which reaches the parent with the exit code.
TEST_F(DosTest, ProgramEndRunsTheHandlerAtTheTerminateAddressWhichChainsOn) {
  uint16_t h = create("OPEN.TXT").r.ax;
  std::vector<std::string> events;
  pc::FarPtr saved = terminate_address();
  pc::FarPtr handler = pc::native_routine([&](pc::Regs& r) {
    events.push_back(close(h).error() == kErrInvalidHandle ? "handler, files closed"
                                                           : "handler, files open");
    pc::machine().call_far(saved, r);
    events.push_back("returned");  // never: the parent does not come back
  });
  set_terminate_address(handler);
  try {
    pc::program_end(3);
    FAIL() << "program_end returned";
  } catch (const pc::ProgramEnded& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_EQ(events, std::vector<std::string>{"handler, files closed"});
  EXPECT_TRUE(pc::program_has_ended());
  EXPECT_EQ(pc::program_exit_code(), 3);
}

TEST_F(DosTest, FunctionFourCAndInterruptTwentyEndTheProgram) {
  pc::Regs r;
  r.ax = 0x4C05;
  EXPECT_THROW(
      {
        try {
          int21(r);
        } catch (const pc::ProgramEnded& e) {
          EXPECT_EQ(e.code, 5);
          throw;
        }
      },
      pc::ProgramEnded);
  boot("");
  r = pc::Regs{};
  try {
    pc::int86(0x20, r);
    FAIL() << "int 20h returned";
  } catch (const pc::ProgramEnded& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST_F(DosTest, TerminateAddressThatNamesNoRoutineStillReachesTheParent) {
  set_terminate_address(pc::make_far(0x1234, 0x0000));
  EXPECT_THROW(pc::program_end(9), pc::ProgramEnded);
  EXPECT_EQ(pc::program_exit_code(), 9);
}

TEST_F(DosTest, EndDuringTheEndGoesStraightToTheParent) {
  int runs = 0;
  set_terminate_address(pc::native_routine([&](pc::Regs&) {
    ++runs;
    pc::program_end(4);  // a fatal error inside an exit procedure
  }));
  try {
    pc::program_end(2);
  } catch (const pc::ProgramEnded& e) {
    EXPECT_EQ(e.code, 2);
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace dos_test
