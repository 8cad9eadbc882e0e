/*
 * Exercises the expanded memory driver as a program would, with LIM functions on int 67h, and then
 * uses the device object to see mappings and bytes that are no longer in the page frame. lim()
 * prepares the function number, and the fixture builds allocation and mapping on it. A page has to
 * be allocated before it is mapped, because mapping needs the handle. Tests of other versions or
 * of an absent driver start their own machine from text instead of using the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ems/ems.h"
#include "platform/pc.h"
#include "tests/support/test_machine.h"

namespace {

pc::Regs lim(uint8_t ah, uint8_t al = 0) {
  pc::Regs r;
  r.set_ah(ah);
  r.set_al(al);
  return r;
}

// Detects the driver as programs do: the segment of the int 67h vector is taken as the driver's,
// and the eight bytes at offset 0Ah, the name field of a DOS device header, are compared. The
// vector's offset plays no part.
bool header_shows_driver() {
  pc::FarPtr v = pc::machine().vector(0x67);
  const uint8_t* name = pc::host_ptr(pc::make_far(pc::far_seg(v), 0x0A), 8);
  return std::memcmp(name, "EMMXXXX0", 8) == 0;
}

class Ems : public ::testing::Test {
 protected:
  std::unique_ptr<pc::Machine> machine = testing_support::make_machine();
  pc::ExpandedMemory& ems = *machine->find_device<pc::ExpandedMemory>();

  // A refused allocation is recorded as a test failure, but DX is still returned.
  uint16_t allocate(uint16_t pages) {
    pc::Regs r = lim(0x43);
    r.bx = pages;
    pc::int86(0x67, r);
    EXPECT_EQ(r.ah(), 0);
    return r.dx;
  }
  // Hands the status back unchecked, so that the caller decides whether a refusal matters.
  uint8_t map(uint16_t handle, uint16_t logical, uint8_t physical) {
    pc::Regs r = lim(0x44, physical);
    r.bx = logical;
    r.dx = handle;
    pc::int86(0x67, r);
    return r.ah();
  }
  // Physical pages lie 16 KB apart in the frame: page 1 starts at offset 4000h, page 3 at C000h.
  uint8_t* frame(int physical) {
    return pc::host_ptr(pc::make_far(pc::kEmsFrameSeg, static_cast<uint16_t>(physical * 0x4000)),
                        0x4000);
  }
};

TEST_F(Ems, DriverHeaderNamesTheDeviceBehindTheVector) {
  EXPECT_TRUE(header_shows_driver());
  EXPECT_NE(pc::far_seg(machine->vector(0x67)), pc::kNativeSeg);
  pc::Regs r = lim(0x46);
  pc::int86(0x67, r);
  EXPECT_EQ(r.ah(), 0);
  // The version is packed with one digit in each half of the byte: 4.0 is 40h and 3.2 is 32h.
  EXPECT_EQ(r.al(), 0x40);
  r = lim(0x41);
  pc::int86(0x67, r);
  EXPECT_EQ(r.bx, pc::kEmsFrameSeg);
}

TEST(EmsAbsent, NoHeaderAndNoDevice) {
  auto m = testing_support::make_machine("[ems]\npresent = no\n");
  EXPECT_FALSE(header_shows_driver());
  EXPECT_EQ(m->find_device<pc::ExpandedMemory>(), nullptr);
}

TEST(EmsVersion, ComesFromTheMachineFile) {
  auto m = testing_support::make_machine("[ems]\nversion = 3.2\n");
  pc::Regs r = lim(0x46);
  pc::int86(0x67, r);
  EXPECT_EQ(r.al(), 0x32);
  EXPECT_THROW(testing_support::make_machine("[ems]\nversion = 5.1\n"), pc::MachineFileError);
}

TEST_F(Ems, MappedPagesKeepTheirContentsWhenMappedOutAndBack) {
  uint16_t h = allocate(2);
  ASSERT_EQ(map(h, 0, 0), 0);
  std::memset(frame(0), 0x11, 0x4000);
  // The same window now shows logical page 1, so the 11h bytes must be kept for page 0 while it is
  // out of sight.
  ASSERT_EQ(map(h, 1, 0), 0);
  EXPECT_EQ(frame(0)[0], 0);  // a fresh page
  frame(0)[5] = 0x22;
  ASSERT_EQ(map(h, 0, 0), 0);
  EXPECT_EQ(frame(0)[0x3FFF], 0x11);
  // Page 1 is mapped out by now, so its byte is read through the device, not the frame.
  EXPECT_EQ(ems.logical_byte(h, 1, 5), 0x22);
  EXPECT_EQ(ems.mapping(0).handle, h);
  EXPECT_EQ(ems.mapping(0).logical, 0);
}

struct Refusal {
  uint8_t ah, al;
  uint16_t bx, dx;
  uint8_t status;
};

TEST_F(Ems, RefusesWhatItCannotDoWithLimStatusCodes) {
  uint16_t h = allocate(1);
  // One page is already taken, so asking for the full total passes the test against the total and
  // fails on what is free. The handle owns only logical page 0, which makes 1 the first bad one;
  // physical page 4 is likewise one past the end.
  const Refusal cases[] = {
      {0x43, 0, 0, 0, pc::EMS_ZERO_PAGES},
      {0x43, 0, pc::kEmsTotalPages + 1, 0, pc::EMS_MORE_THAN_TOTAL},
      {0x43, 0, pc::kEmsTotalPages, 0, pc::EMS_MORE_THAN_FREE},
      {0x44, 0, 0, 77, pc::EMS_INVALID_HANDLE},
      {0x44, 4, 0, h, pc::EMS_PHYSICAL_OUT_OF_RANGE},
      {0x44, 0, 1, h, pc::EMS_LOGICAL_OUT_OF_RANGE},
      {0x45, 0, 0, 77, pc::EMS_INVALID_HANDLE},
      {0x4E, 7, 0, 0, pc::EMS_INVALID_SUBFUNCTION},
      {0x60, 0, 0, 0, pc::EMS_UNDEFINED_FUNCTION},
  };
  for (const Refusal& c : cases) {
    pc::Regs r = lim(c.ah, c.al);
    r.bx = c.bx;
    r.dx = c.dx;
    pc::int86(0x67, r);
    EXPECT_EQ(r.ah(), c.status) << std::hex << int{c.ah};
  }
  // A refused call must neither leave a new handle behind nor release the existing one.
  EXPECT_EQ(ems.handles(), std::vector<uint16_t>{h});
}

TEST_F(Ems, DeallocationUnmapsAndFreesThePages) {
  uint16_t h = allocate(3);
  EXPECT_EQ(ems.pages_allocated(), 3u);
  map(h, 2, 1);
  pc::Regs r = lim(0x45);
  r.dx = h;
  pc::int86(0x67, r);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_TRUE(ems.handles().empty());
  EXPECT_EQ(ems.pages_allocated(), 0u);
  // FFFFh marks a physical page with nothing mapped. Left at the old handle, the window would
  // point at freed pages.
  EXPECT_EQ(ems.mapping(1).handle, 0xFFFF);
}

TEST_F(Ems, PageMapSavedAndRestored) {
  uint16_t a = allocate(1), b = allocate(1);
  map(a, 0, 0);
  frame(0)[0] = 0xAA;
  pc::FarPtr area = pc::make_far(0x1000, 0);
  // Subfunction 0 saves the map at ES:DI and subfunction 1 loads it from DS:SI, hence the same
  // segment in ES here and in DS later.
  pc::Regs save = lim(0x4E, 0x00);
  save.es = 0x1000;
  pc::int86(0x67, save);
  ASSERT_EQ(save.ah(), 0);
  map(b, 0, 0);
  frame(0)[0] = 0xBB;
  pc::Regs restore = lim(0x4E, 0x01);
  restore.ds = pc::far_seg(area);
  pc::int86(0x67, restore);
  ASSERT_EQ(restore.ah(), 0);
  EXPECT_EQ(ems.mapping(0).handle, a);
  EXPECT_EQ(frame(0)[0], 0xAA);
  // The restore switches the mapping and copies no contents, so b keeps what was written through
  // the shared window.
  EXPECT_EQ(ems.logical_byte(b, 0, 0), 0xBB);
  pc::Regs size = lim(0x4E, 0x03);
  pc::int86(0x67, size);
  EXPECT_EQ(size.al(), 16);
}

TEST(EmsOldDriver, HasNoPageMapFunctionsBefore32) {
  auto m = testing_support::make_machine("[ems]\nversion = 3.0\n");
  pc::Regs r = lim(0x4E, 0x03);
  pc::int86(0x67, r);
  EXPECT_EQ(r.ah(), pc::EMS_UNDEFINED_FUNCTION);
}

struct MapSizeCase {
  uint16_t asked;
  uint8_t status;
  uint8_t reported;
};

TEST_F(Ems, PageMapSizeIsReportedAsSetButNeverBelowItsOwnEntries) {
  // A setting of 4 is raised to the 16 bytes that the map needs. 600 does not fit in AL, where it
  // would read as 88, so the query is refused.
  const MapSizeCase cases[] = {
      {4, 0, 16}, {16, 0, 16}, {200, 0, 200}, {600, pc::EMS_INVALID_SUBFUNCTION, 0}};
  for (const MapSizeCase& c : cases) {
    ems.set_page_map_bytes(c.asked);
    pc::Regs size = lim(0x4E, 0x03);
    pc::int86(0x67, size);
    EXPECT_EQ(size.ah(), c.status) << c.asked;
    if (c.status == 0) {
      EXPECT_EQ(size.al(), c.reported) << c.asked;
    }
  }
}

}  // namespace
