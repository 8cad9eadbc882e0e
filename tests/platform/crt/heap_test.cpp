/*
 * Checks the crt heap and its two test hooks, one that makes allocations fail after a given count
 * and one that caps the bytes outstanding. A failing allocation returns null, and a new machine
 * starts with the count hook lifted.
 */
#include <gtest/gtest.h>

#include "platform/crt/crt.h"
#include "tests/support/test_machine.h"

namespace {

TEST(HeapTest, AllocationsFailAfterTheGivenCount) {
  auto m = testing_support::make_machine();
  // malloc and calloc draw on the same count: two succeed, then both fail until -1 lifts the hook.
  crt::fail_allocations_after(2);
  void* a = crt::malloc(10);
  void* b = crt::calloc(4, 4);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(crt::malloc(1), nullptr);
  EXPECT_EQ(crt::calloc(1, 1), nullptr);
  crt::fail_allocations_after(-1);
  void* c = crt::malloc(1);
  EXPECT_NE(c, nullptr);
  crt::free(a);
  crt::free(b);
  crt::free(c);
}

TEST(HeapTest, LimitCountsTheBytesOutstanding) {
  auto m = testing_support::make_machine();
  // The limit covers bytes already in use, hence the sum. Of the 100 spare bytes 60 are taken, so
  // another 60 fails; after the free exactly 100 fits, and 101 does not.
  crt::set_allocation_limit(static_cast<long>(crt::bytes_allocated()) + 100);
  void* a = crt::malloc(60);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(crt::malloc(60), nullptr);
  crt::free(a);
  void* b = crt::malloc(100);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(crt::realloc(b, 101), nullptr);  // and b stays as it was
  crt::free(b);
}

TEST(HeapTest, FreshMachineStartsWithoutHooks) {
  {
    auto m = testing_support::make_machine();
    // The hook is still set when this machine goes.
    crt::fail_allocations_after(0);
    EXPECT_EQ(crt::malloc(1), nullptr);
  }
  auto m = testing_support::make_machine();
  void* p = crt::malloc(1);
  EXPECT_NE(p, nullptr);
  crt::free(p);
}

TEST(HeapTest, CallocZeroFillsAndRefusesAnOverflowingSize) {
  auto m = testing_support::make_machine();
  auto* p = static_cast<unsigned char*>(crt::calloc(16, 2));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(p[i], 0);
  crt::free(p);
  // Multiplied without a check, the size would wrap round.
  EXPECT_EQ(crt::calloc(SIZE_MAX / 2, 4), nullptr);
  crt::free(nullptr);
}

}  // namespace
