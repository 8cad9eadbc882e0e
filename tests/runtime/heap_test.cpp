/*
 * Blocks are taken from the emulated conventional memory and given back, and heap_stats shows
 * whether the books balance afterwards. Misuse is reported as a ContractViolation at the free,
 * whereas running out of memory ends the program.
 */
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "runtime/fatal.h"
#include "runtime/runtime.h"
#include "tests/support/test_machine.h"

namespace {

class Heap : public ::testing::Test {
 protected:
  std::unique_ptr<pc::Machine> machine = testing_support::make_machine();
};

TEST_F(Heap, BlocksAreFarAddressesInConventionalMemory) {
  pc::FarPtr a = rt::host_alloc_zeroed(100);
  pc::FarPtr b = rt::host_alloc(100);
  for (pc::FarPtr p : {a, b}) {
    EXPECT_GE(pc::far_seg(p), rt::kHeapFirstSeg);
    EXPECT_LT(pc::far_seg(p), rt::kHeapEndSeg);
    EXPECT_EQ(pc::far_off(p), 0);
  }
  EXPECT_NE(a, b);
  const uint8_t* z = pc::host_ptr(a, 100);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(z[i], 0) << i;
  rt::host_free(a);
  rt::host_free(b);
  // Freeing the null address is allowed and changes nothing.
  rt::host_free(0);
  EXPECT_EQ(rt::heap_stats().blocks, 0u);
  EXPECT_EQ(rt::heap_stats().free_paras, uint32_t{rt::kHeapEndSeg - rt::kHeapFirstSeg});
}

TEST_F(Heap, FreedRunsJoinSoTheWholeHeapCanBeTakenAgain) {
  std::vector<pc::FarPtr> blocks;
  for (int i = 0; i < 8; ++i)
    blocks.push_back(rt::host_alloc(60000));
  // Blocks 2, 6 and 4 are freed after both their neighbours in allocation order, so joining is
  // tried on both sides.
  for (size_t i : {1, 0, 3, 2, 5, 7, 6, 4})
    rt::host_free(blocks[i]);
  for (int i = 0; i < 8; ++i)
    rt::host_alloc(60000);
  EXPECT_EQ(rt::heap_stats().blocks, 8u);
}

TEST_F(Heap, WritingPastABlockIsCaughtWhenItIsFreed) {
  pc::FarPtr a = rt::host_alloc(10);
  // Index 10 is the first byte past the block; the write itself passes and the damage shows only
  // at the free.
  pc::host_ptr(a, 11)[10] = 1;
  EXPECT_THROW(rt::host_free(a), rt::ContractViolation);
}

TEST_F(Heap, FreeingWhatIsNoBlockIsCaught) {
  pc::FarPtr a = rt::host_alloc(10);
  EXPECT_THROW(rt::host_free(a + 2), rt::ContractViolation);
  rt::host_free(a);
  EXPECT_THROW(rt::host_free(a), rt::ContractViolation);
}

TEST_F(Heap, ExhaustionReportsError5304AndEndsTheProgram) {
  // 100 blocks of 65535 bytes come to over 6 MB, far beyond real-mode memory, so the loop cannot
  // finish. Throwing instead of exiting keeps the test process alive.
  pc::set_program_end_throws(true);
  bool ended = false;
  try {
    for (int i = 0; i < 100; ++i)
      rt::host_alloc(65535);
  } catch (const pc::ProgramEnded& e) {
    EXPECT_EQ(e.code, 1);
    ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(rt::last_unrecoverable_error(),
            "  Unrecoverable error 5304: Conventional memory exhausted");
}

}  // namespace
