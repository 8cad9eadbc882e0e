/*
 * Tests a buffer allocator that serves small sizes from the heap and larger ones from the
 * expanded-memory page frame, against an emulated driver. The fixture's alloc writes a handle word
 * and may save the page map in program memory. Release reads that word back, so a second alloc
 * before the release loses the first handle to the caller. Several tests make the driver refuse
 * one function by its number, then check the handle word, the registry, the driver's pages and the
 * heap. A last test covers text parameters copied to the heap and returned.
 */
#include <cstring>

#include "natlib/ems_buffers.h"
#include "natlib/text_params.h"
#include "platform/ems/ems.h"
#include "runtime/fatal.h"
#include "tests/natlib/core/drive_fixture.h"

namespace {

using namespace natlib_test;

class EmsBuffers : public DriveTest {
 protected:
  pc::ExpandedMemory* ems() { return machine_->find_device<pc::ExpandedMemory>(); }
  // The caller's handle word and its save area, in the program's own memory.
  static constexpr pc::FarPtr kHandleWord = pc::make_far(0x0900, 0x0000);
  static constexpr pc::FarPtr kArea = pc::make_far(0x0900, 0x0010);
  // Signed, so that the word FFFFh reads as -1, the mark of a heap buffer.
  int16_t handle_word() {
    return static_cast<int16_t>(pc::machine().memory().read16(pc::far_linear(kHandleWord)));
  }
  pc::FarPtr alloc(uint16_t size) { return natlib::ems_buffer_alloc(kHandleWord, size, kArea); }
  void release(pc::FarPtr buffer) { natlib::ems_buffer_free(buffer, handle_word(), kArea); }
  // Stands for a program using expanded memory itself: function 43h allocates one page, 44h maps
  // it at physical page 0, where the allocator's own buffer will go.
  uint16_t own_page() {
    pc::Regs r;
    r.ax = 0x4300;
    r.bx = 1;
    pc::int86(0x67, r);
    pc::Regs m;
    m.ax = 0x4400;
    m.dx = r.dx;
    pc::int86(0x67, m);
    return r.dx;
  }
};

// One byte decides the source: 3999 leaves -1 in the handle word, 4000 gives the start of the page
// frame. The registry entry must follow the handle, set while the buffer is out and 0 once it is
// freed.
TEST_F(EmsBuffers, FromTheHeapBelow4000BytesAndFromThePageFrameFrom4000) {
  pc::FarPtr small = alloc(3999);
  EXPECT_EQ(handle_word(), -1);
  EXPECT_GE(pc::far_seg(small), rt::kHeapFirstSeg);
  release(small);
  pc::FarPtr big = alloc(4000);
  EXPECT_EQ(big, pc::make_far(pc::kEmsFrameSeg, 0));
  int16_t h = handle_word();
  EXPECT_NE(h, -1);
  EXPECT_EQ(natlib::ems_registry_entry(0), h);
  EXPECT_EQ(ems()->handles(), std::vector<uint16_t>{static_cast<uint16_t>(h)});
  release(big);
  EXPECT_TRUE(ems()->handles().empty());
  EXPECT_EQ(natlib::ems_registry_entry(0), 0);
  EXPECT_EQ(rt::heap_stats().blocks, 0u);
}

TEST_F(EmsBuffers, FreeingPutsThePageMapBackAsItWas) {
  uint16_t mine = own_page();
  // Written through the frame, so the pattern lands in the test's own page. The 0x11 fill later
  // goes to the same addresses but to the buffer's page; reading 0x5A again shows that the first
  // page is back.
  std::memset(pc::host_ptr(pc::make_far(pc::kEmsFrameSeg, 0), 16), 0x5A, 16);
  pc::FarPtr big = alloc(16384);
  std::memset(pc::host_ptr(big, 16384), 0x11, 16384);
  release(big);
  EXPECT_EQ(ems()->mapping(0).handle, mine);
  EXPECT_EQ(*pc::host_ptr(pc::make_far(pc::kEmsFrameSeg, 15)), 0x5A);
}

TEST_F(EmsBuffers, PagesForASize) {
  // These sizes follow (size + 1) / 16384 + 1: 16382 gives 1, 16383 already 2, 65534 gives 4. A
  // size of 0 still takes a page.
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 1},     {16382, 1}, {16383, 2},
                                                 {32767, 3}, {65534, 4}, {65535, 1}};
  for (auto [size, pages] : cases)
    EXPECT_EQ(natlib::ems_pages_for(size), pages) << size;
}

TEST_F(EmsBuffers, FrameAddressOutsideTheFourPagesIsNull) {
  EXPECT_EQ(natlib::ems_frame_address(4), 0u);
  EXPECT_EQ(natlib::ems_frame_address(-1), 0u);
  // The last physical page starts at 3 * 16384 = C000h.
  EXPECT_EQ(natlib::ems_frame_address(3), pc::make_far(pc::kEmsFrameSeg, 0xC000));
}

TEST_F(EmsBuffers, NoExpandedMemoryStaysAllocatedWhenTheProgramEndsBetweenAllocAndFree) {
  alloc(8000);
  // Overwrites the handle word, so the caller no longer knows the first handle; the end of the
  // program must still free both pages.
  alloc(4096);
  EXPECT_EQ(ems()->pages_allocated(), 2u);
  EXPECT_THROW(pc::program_end(3), pc::ProgramEnded);
  EXPECT_EQ(ems()->pages_allocated(), 0u);
  EXPECT_TRUE(ems()->handles().empty());
}

TEST_F(EmsBuffers, AnEndOnTheRunTimesFatalErrorAlsoLeavesNoExpandedMemory) {
  alloc(4000);
  // A hundred blocks of 65535 bytes exceed conventional memory many times over, so the loop ends
  // in the fatal error.
  auto exhaust = [] {
    for (int i = 0; i < 100; ++i)
      rt::host_alloc(65535);
  };
  EXPECT_THROW(exhaust(), pc::ProgramEnded);
  EXPECT_EQ(rt::last_unrecoverable_error(),
            "  Unrecoverable error 5304: Conventional memory exhausted");
  EXPECT_EQ(ems()->pages_allocated(), 0u);
}

TEST_F(EmsBuffers, ARefusedMappingGivesAHeapBufferAndThePagesWaitForTheEnd) {
  // Function 44h, the mapping, fails only after the page has been allocated. The caller gets a
  // heap buffer, and its release leaves that page held until the program ends.
  ems()->set_refusal(0x44, pc::EMS_PHYSICAL_OUT_OF_RANGE);
  pc::FarPtr b = alloc(5000);
  EXPECT_EQ(handle_word(), -1);
  EXPECT_GE(pc::far_seg(b), rt::kHeapFirstSeg);
  EXPECT_EQ(natlib::ems_last_status(), static_cast<int8_t>(pc::EMS_PHYSICAL_OUT_OF_RANGE));
  release(b);
  EXPECT_EQ(ems()->pages_allocated(), 1u);
  EXPECT_THROW(pc::program_end(0), pc::ProgramEnded);
  EXPECT_EQ(ems()->pages_allocated(), 0u);
}

TEST_F(EmsBuffers, AHandleTheDriverWillNotFreeStaysRegisteredForTheEnd) {
  pc::FarPtr b = alloc(4000);
  int16_t h = handle_word();
  ems()->set_refusal(0x45, pc::EMS_INVALID_HANDLE);
  release(b);
  EXPECT_EQ(natlib::ems_registry_entry(0), h);
  EXPECT_EQ(natlib::ems_last_status(), static_cast<int8_t>(pc::EMS_INVALID_HANDLE));
  // Zero lifts the refusal, so that the cleanup at the end can free the handle that stayed
  // registered.
  ems()->set_refusal(0x45, 0);
  EXPECT_THROW(pc::program_end(0), pc::ProgramEnded);
  EXPECT_TRUE(ems()->handles().empty());
}

TEST_F(EmsBuffers, ADriverWithoutAPageFrameGivesANullBufferWithItsHandle) {
  // Function 41h reports the page frame's segment. Without it the pages exist but have no address,
  // so a caller must test the pointer as well as the handle word. Status 80h reads as -128 in a
  // signed byte.
  ems()->set_refusal(0x41, 0x80);
  EXPECT_EQ(alloc(4000), 0u);
  EXPECT_NE(handle_word(), -1);
  EXPECT_EQ(natlib::ems_last_status(), -128);
}

TEST_F(EmsBuffers, APageMapLargerThanTheSaveAreaKeepsTheBufferInTheHeap) {
  ems()->set_page_map_bytes(600);
  // Filled beyond the 600 bytes of the map, so that even a partial save would show.
  uint8_t* area = pc::host_ptr(kArea, 700);
  std::memset(area, 0xEE, 700);
  pc::FarPtr b = alloc(4000);
  EXPECT_EQ(handle_word(), -1);
  EXPECT_GE(pc::far_seg(b), rt::kHeapFirstSeg);
  EXPECT_TRUE(ems()->handles().empty());
  for (int i = 0; i < 700; ++i)
    ASSERT_EQ(area[i], 0xEE) << i;
  release(b);
}

TEST_F(EmsBuffers, ADriverBefore32ServesTheBufferButKeepsNoPageMap) {
  boot("[ems]\nversion = 3.0\n");
  uint8_t* area = pc::host_ptr(kArea, 512);
  std::memset(area, 0xEE, 512);
  pc::FarPtr b = alloc(4000);
  EXPECT_EQ(b, pc::make_far(pc::kEmsFrameSeg, 0));
  // Saving the page map by function 4Eh needs EMS 3.2, so a 3.0 driver leaves the area untouched.
  EXPECT_EQ(area[0], 0xEE);
  release(b);
  EXPECT_TRUE(ems()->handles().empty());
}

TEST(EmsAbsent, EveryBufferComesFromTheHeapAndTheDriverIsNotAskedAgain) {
  auto m = testing_support::make_machine("[ems]\npresent = no\n");
  pc::FarPtr b = natlib::ems_buffer_alloc(pc::make_far(0x0900, 0), 16384, pc::make_far(0x0900, 16));
  EXPECT_GE(pc::far_seg(b), rt::kHeapFirstSeg);
  EXPECT_EQ(natlib::ems_present(), 0);
  // A header appearing later is not looked for.
  pc::FarPtr v = m->vector(0x67);
  // The usual presence check compares these eight bytes at offset 0Ah of the INT 67h handler's
  // segment. A new check would now succeed; the answer stays 0 because the first one is
  // remembered.
  std::memcpy(pc::host_ptr(pc::make_far(pc::far_seg(v), 0x0A), 8), "EMMXXXX0", 8);
  EXPECT_EQ(natlib::ems_present(), 0);
  EXPECT_EQ(natlib::ems_version(), 0);
  EXPECT_EQ(natlib::ems_alloc_pages(1), -1);
}

void copies_first_param() {
  natlib::TextCopy c = natlib::param_text_copy(1);
  uint8_t* p = pc::host_ptr(c.block, c.length + 1u);
  EXPECT_EQ(p[c.length], 0);
  // An empty copy has just its NUL, which this write would destroy.
  if (c.length) p[0] = '*';
  natlib::return_text_free(c.block, c.length);
}

TEST(TextParams, CopyHoldsTheTextAndItsNulAndComesBackWithItsLength) {
  auto m = testing_support::make_machine();
  // The explicit length keeps the NUL inside the text: all four characters must come back, not the
  // two before it.
  std::vector<Arg> text{T(std::string("ab\0c", 4))};
  EXPECT_EQ(rt::call(copies_first_param, text), T(std::string("*b\0c", 4)));
  std::vector<Arg> number{N(12)};
  EXPECT_EQ(rt::call(copies_first_param, number), T(""));
  std::vector<Arg> none;
  EXPECT_EQ(rt::call(copies_first_param, none), T(""));
  EXPECT_EQ(rt::heap_stats().blocks, 0u);
}

}  // namespace
