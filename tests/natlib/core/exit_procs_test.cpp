/*
 * Tests what happens as a program ends: registered routines run in order, and the timer vector is
 * put back. Recorder routines append their ids to a shared list, which is read after the end has
 * been thrown as an exception. A last test covers zero-filled memory blocks.
 */
#include "natlib/exit_procs.h"
#include "natlib/memory_blocks.h"
#include "tests/natlib/core/drive_fixture.h"

namespace {

using namespace natlib_test;

class ExitProcs : public DriveTest {
 protected:
  // The PSP keeps the terminate address as offset at 0Ah and segment at 0Ch.
  pc::FarPtr terminate_address() {
    uint16_t psp = pc::far_seg(natlib::psp_address());
    return pc::make_far(pc::peek(psp, 0x0C), pc::peek(psp, 0x0A));
  }
  pc::FarPtr recorder(int id) {
    return pc::native_routine([this, id](pc::Regs&) { ran.push_back(id); });
  }
  void end_program() { EXPECT_THROW(pc::program_end(0), pc::ProgramEnded); }
  std::vector<int> ran;
};

TEST_F(ExitProcs, RunInRegistrationOrderThenTheTerminateAddressFoundBefore) {
  pc::FarPtr parent = terminate_address();
  natlib::exit_proc_register(recorder(1));
  // The first registration puts the library's handler in the PSP and saves the address it
  // replaces, which must still be reached after the routines.
  EXPECT_EQ(terminate_address(), natlib::exit_proc_handler());
  EXPECT_EQ(natlib::exit_proc_saved_terminate(), parent);
  natlib::exit_proc_register(recorder(2));
  end_program();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(pc::program_has_ended());
}

TEST_F(ExitProcs, TheTwentySixthRegistrationIsDropped) {
  // The table takes 25 routines; one more is ignored without disturbing those before it.
  for (int i = 1; i <= 26; ++i)
    natlib::exit_proc_register(recorder(i));
  end_program();
  std::vector<int> first_25;
  for (int i = 1; i <= 25; ++i)
    first_25.push_back(i);
  EXPECT_EQ(ran, first_25);
}

TEST_F(ExitProcs, AProgramThatRegistersNothingKeepsItsTerminateAddress) {
  pc::FarPtr before = terminate_address();
  write_host("S.TXT", "small");
  // File and text natives must not hook the terminate address as a side effect.
  call("FCOPY", {T("C:\\S.TXT"), T("C:\\T.TXT")});
  call("ENCRYPT", {T("abc")});
  call("FREADLINE", {N(handle("C:\\S.TXT"))});
  EXPECT_EQ(terminate_address(), before);
}

TEST_F(ExitProcs, TheTimerVectorFoundAtTheFirstSaveIsPutBackAtTheEnd) {
  pc::FarPtr first = pc::native_routine([](pc::Regs&) {});
  pc::FarPtr clock = pc::native_routine([](pc::Regs&) {});
  pc::FarPtr other = pc::native_routine([](pc::Regs&) {});
  machine_->set_vector(0x1C, first);
  natlib::timer_vector_save();
  machine_->set_vector(0x1C, clock);  // started
  machine_->set_vector(0x1C, first);  // stopped
  machine_->set_vector(0x1C, other);  // something else hooked it
  // This second save finds another handler in place but must not replace the saved one; otherwise
  // the end would restore that handler instead of the first.
  natlib::timer_vector_save();        // started again
  machine_->set_vector(0x1C, clock);
  end_program();
  EXPECT_EQ(machine_->vector(0x1C), first);
}

TEST_F(ExitProcs, BlocksAreZeroFilledAndFreeingNullDoesNothing) {
  pc::FarPtr b = natlib::block_alloc(300);
  const uint8_t* p = pc::host_ptr(b, 300);
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(p[i], 0);
  natlib::block_free(0);
  // Still one block: freeing null neither released the live block nor upset the count.
  EXPECT_EQ(rt::heap_stats().blocks, 1u);
  natlib::block_free(b);
  EXPECT_EQ(rt::heap_stats().blocks, 0u);
}

}  // namespace
