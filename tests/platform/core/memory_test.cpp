#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/core/memory.h"
#include "tests/support/test_machine.h"

namespace {

std::vector<uint8_t> contents(pc::Memory& mem) {
  const uint8_t* p = mem.linear_ptr(0, pc::Memory::kSize);
  return std::vector<uint8_t>(p, p + pc::Memory::kSize);
}

// The address space of a machine gone is handed to the next one: whatever
// the first wrote, by a word or through a host view, is gone, as in a
// fresh mapping, and one built while another still lives has its own.
TEST(Memory, TheNextAddressSpaceReadsZeroWhereverTheLastOneWasWritten) {
  const uint8_t* first;
  {
    pc::Memory mem;
    first = mem.linear_ptr(0);
    mem.write8(0x00400, 0x11);
    mem.write32(0x0FFFE, 0x22334455);  // across two blocks
    mem.write16(pc::Memory::kSize - 2, 0x6677);
    std::memset(mem.host(pc::make_far(0xB800, 0x0010), 0x3000), 0x88, 0x3000);
    *mem.linear_ptr(0x9FFFF) = 0x99;
  }
  pc::Memory next;
  EXPECT_EQ(next.linear_ptr(0), first);  // the same mapping, or the test shows nothing
  std::vector<uint8_t> bytes = contents(next);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
  next.write8(0x500, 1);
  pc::Memory other;
  EXPECT_NE(other.linear_ptr(0), next.linear_ptr(0));
  EXPECT_EQ(other.read8(0x500), 0);
}

// A machine booted after another has run and scribbled over its memory
// starts from the same memory as the first did.
TEST(Memory, AMachineBootedAfterAnotherStartsFromTheSameMemory) {
  std::vector<uint8_t> fresh;
  {
    auto m = testing_support::make_machine();
    fresh = contents(m->memory());
    m->wait_until(3'000'000'000);
    std::memset(m->memory().linear_ptr(0, pc::Memory::kSize), 0x5A, pc::Memory::kSize);
  }
  auto m = testing_support::make_machine();
  EXPECT_TRUE(contents(m->memory()) == fresh);
}

}  // namespace
