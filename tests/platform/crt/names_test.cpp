/*
 * Checks the calls that work on file names, and the interrupt vector calls, on a machine whose
 * drive C: is a fresh host directory. Tests put files there from the host side, act on them by DOS
 * name, and compare the outcome with the host directory or with what a DOS search reports.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dos_drive.h"
#include "platform/crt/crt.h"
#include "platform/pc.h"

namespace {

class NamesTest : public ::testing::Test {
 protected:
  // Sets DOS attributes the way a program would, through function 43h.
  void set_attributes(const char* name, uint8_t attrib) {
    // DOS takes the name as a zero-terminated string at DS:DX, so it is first copied into machine
    // memory at 0800:0100.
    char* p = reinterpret_cast<char*>(pc::host_ptr(pc::make_far(0x0800, 0x0100), 64));
    std::snprintf(p, 64, "%s", name);
    pc::Regs r;
    r.ax = 0x4301;
    r.cx = attrib;
    r.ds = 0x0800;
    r.dx = 0x0100;
    pc::int86(0x21, r);
    // A failed assertion here returns from this helper only; the calling test goes on.
    ASSERT_FALSE(r.carry());
  }
  crt_test::DosDrive drive_;
};

TEST_F(NamesTest, RemoveDeletesAFileAndReportsAMissingOne) {
  drive_.put("QELCOMM.TBK", "old");
  EXPECT_EQ(crt::remove("QELCOMM.TBK"), 0);
  EXPECT_FALSE(drive_.exists("QELCOMM.TBK"));
  EXPECT_EQ(crt::remove("QELCOMM.TBK"), -1);
  EXPECT_EQ(crt::dos_error(), 2);
}

// An existing target makes the rename fail and leaves both files as they were, unlike the POSIX
// call, which would replace the target.
TEST_F(NamesTest, RenameMovesTheFileAndKeepsAnExistingTarget) {
  drive_.put("QELCOMM.TRC", "trace");
  EXPECT_EQ(crt::rename("QELCOMM.TRC", "QELCOMM.TBK"), 0);
  EXPECT_FALSE(drive_.exists("QELCOMM.TRC"));
  EXPECT_EQ(drive_.get("QELCOMM.TBK"), "trace");

  drive_.put("NEW.TRC", "new");
  EXPECT_EQ(crt::rename("NEW.TRC", "QELCOMM.TBK"), -1);
  EXPECT_EQ(drive_.get("QELCOMM.TBK"), "trace");
  EXPECT_EQ(drive_.get("NEW.TRC"), "new");
  EXPECT_EQ(crt::rename("GONE.TRC", "X.TRC"), -1);
}

// Write permission clears read-only, and read permission alone sets it. The helper replaces the
// whole attribute set beforehand, so the results can be compared exactly: hidden alone, then
// hidden with read-only.
TEST_F(NamesTest, ChmodSetsOrClearsReadOnlyAndKeepsTheOtherAttributes) {
  drive_.put("QELIN.$$$", "left");
  set_attributes("QELIN.$$$", crt::FA_RDONLY | crt::FA_HIDDEN);
  EXPECT_EQ(crt::remove("QELIN.$$$"), -1);
  EXPECT_EQ(crt::chmod("QELIN.$$$", crt::kSIRead | crt::kSIWrite), 0);
  crt::ffblk blk{};
  ASSERT_EQ(crt::findfirst("QELIN.$$$", &blk, crt::FA_HIDDEN), 0);
  EXPECT_EQ(blk.ff_attrib, crt::FA_HIDDEN);
  EXPECT_EQ(crt::chmod("QELIN.$$$", crt::kSIRead), 0);
  ASSERT_EQ(crt::findfirst("QELIN.$$$", &blk, crt::FA_HIDDEN), 0);
  EXPECT_EQ(blk.ff_attrib, crt::FA_HIDDEN | crt::FA_RDONLY);
  EXPECT_EQ(crt::chmod("NONE.$$$", crt::kSIWrite), -1);
  EXPECT_EQ(crt::dos_error(), 2);
}

TEST_F(NamesTest, FindFirstFillsTheFindBuffer) {
  drive_.put("QELOUT.ASC", "12345");
  crt::ffblk blk{};
  ASSERT_EQ(crt::findfirst("qelout.asc", &blk, 0), 0);
  EXPECT_STREQ(blk.ff_name, "QELOUT.ASC");
  int32_t size = blk.ff_fsize;  // a packed field: no reference to it
  EXPECT_EQ(size, 5);
  EXPECT_EQ(blk.ff_attrib & (crt::FA_DIREC | crt::FA_HIDDEN), 0);
  EXPECT_EQ(crt::findfirst("NONE.ASC", &blk, 0), -1);
}

TEST_F(NamesTest, FindFirstAdmitsHiddenFilesOnlyWhenAsked) {
  drive_.put("QELOUT.ASC", "x");
  set_attributes("QELOUT.ASC", crt::FA_HIDDEN);
  crt::ffblk blk{};
  EXPECT_EQ(crt::findfirst("QELOUT.ASC", &blk, 0), -1);
  ASSERT_EQ(crt::findfirst("QELOUT.ASC", &blk, crt::FA_RDONLY | crt::FA_HIDDEN | crt::FA_SYSTEM),
            0);
  EXPECT_EQ(blk.ff_attrib & crt::FA_HIDDEN, int{crt::FA_HIDDEN});
}

TEST_F(NamesTest, FindNextGoesThroughEveryMatch) {
  for (const char* n : {"A.ASC", "B.ASC", "C.ASC", "D.TXT"})
    drive_.put(n, n);
  std::set<std::string> found;
  crt::ffblk blk{};
  // The search position travels in blk, so findnext must get the same buffer that findfirst
  // filled.
  for (int r = crt::findfirst("*.ASC", &blk, 0); r == 0; r = crt::findnext(&blk))
    found.insert(blk.ff_name);
  EXPECT_EQ(found, (std::set<std::string>{"A.ASC", "B.ASC", "C.ASC"}));
}

// DOS searches write to the current transfer area, so findfirst must leave the program's own
// address, 0900:0040, in force afterwards.
TEST_F(NamesTest, SearchLeavesTheProgramsTransferAreaInPlace) {
  pc::Regs r;
  r.set_ah(0x1A);
  r.ds = 0x0900;
  r.dx = 0x0040;
  pc::int86(0x21, r);
  drive_.put("F.ASC", "f");
  crt::ffblk blk{};
  ASSERT_EQ(crt::findfirst("F.ASC", &blk, 0), 0);
  // Cleared so that ES:BX can hold the expected address only if function 2Fh returned it.
  r = pc::Regs{};
  r.set_ah(0x2F);
  pc::int86(0x21, r);
  EXPECT_EQ(r.es, 0x0900);
  EXPECT_EQ(r.bx, 0x0040);
}

TEST_F(NamesTest, VectorsGoThroughDos) {
  pc::FarPtr handler = pc::native_routine([](pc::Regs&) {});
  crt::setvect(0x60, handler);
  // Looks at the machine's vector as well, so setvect and getvect cannot pass by agreeing only
  // with each other.
  EXPECT_EQ(drive_.machine().vector(0x60), handler);
  EXPECT_EQ(crt::getvect(0x60), handler);
}

}  // namespace
