#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>

#include "tests/platform/dos/dos_fixture.h"

namespace dos_test {
namespace {

using namespace pc::dos;

// What function 59h must answer: the code in AX, the class in BH, the action in BL and the locus
// in CH. {32, 10, 2, 2} thus means AX 32, BH 10, BL 2, CH 2.
struct Expected {
  uint16_t code;
  uint8_t error_class, action, locus;
};

// Each kind of failure, then what function 59h reports for it.
TEST_F(DosTest, ExtendedErrorGivesClassActionAndLocusOfEachFailure) {
  // D: names the same host directory as C:, so the rename in the table fails because the drive
  // letters differ, although the host could do it.
  boot("D = " + root_ + "\n");
  write_host("RO.TXT", "");
  set_attributes("RO.TXT", kAttrReadOnly);
  write_host("S.TXT", "");
  // This handle stays open on purpose: its deny-all mode is what makes the later open of S.TXT a
  // sharing violation.
  open("S.TXT", kOpenRead | kShareDenyAll);
  struct Case {
    const char* what;
    // Kept as a callable and run inside the loop, because 59h tells of the latest failure: another
    // failing call in between would replace it.
    std::function<Call()> fail;
    Expected want;
  };
  const Case cases[] = {
      {"file not found", [&] { return open("NONE.TXT", kOpenRead); }, {2, 8, 3, 2}},
      {"path not found", [&] { return open("NODIR\\X.TXT", kOpenRead); }, {3, 8, 3, 2}},
      {"access denied", [&] { return open("RO.TXT", kOpenWrite); }, {5, 3, 3, 2}},
      {"invalid handle", [&] { return close(17); }, {6, 7, 4, 1}},
      {"invalid access", [&] { return open("RO.TXT", 7); }, {12, 7, 4, 1}},
      {"not same device", [&] { return rename("RO.TXT", "D:\\X.TXT"); }, {17, 13, 3, 2}},
      {"no more files", [&] { return find_first("*.NONE", 0); }, {18, 8, 3, 2}},
      {"sharing violation", [&] { return open("S.TXT", kOpenRead); }, {32, 10, 2, 2}},
      {"invalid function", [&] { return seek(5, 0, 3); }, {1, 7, 4, 1}},
  };
  for (const Case& c : cases) {
    Call failed = c.fail();
    EXPECT_TRUE(failed.r.carry()) << c.what;
    EXPECT_EQ(failed.r.ax, c.want.code) << c.what;
    Call info = extended_error();
    EXPECT_EQ(info.r.ax, c.want.code) << c.what;
    EXPECT_EQ(info.r.bh(), c.want.error_class) << c.what;
    EXPECT_EQ(info.r.bl(), c.want.action) << c.what;
    EXPECT_EQ(info.r.ch(), c.want.locus) << c.what;
  }
  // Too many open files: every handle taken.
  while (open("RO.TXT", kOpenRead).ok()) {
  }
  // The open that ended the loop is now the latest failure. The read-only attribute allows
  // reading, so it is the lack of handles that stops the loop.
  Call info = extended_error();
  EXPECT_EQ(info.r.ax, kErrTooManyOpenFiles);
  EXPECT_EQ(info.r.bh(), kClassOutOfResource);
  EXPECT_EQ(info.r.bl(), kActionAbort);
  EXPECT_EQ(info.r.ch(), kLocusUnknown);
}

TEST_F(DosTest, BeforeVersionThreeThereIsNoExtendedErrorOnlyTheCodeInAx) {
  boot("version = 2.11\n");
  pc::Regs r;
  r.ax = 0x3000;
  Call v = int21(r);
  // The major number is in AL and the minor in AH, so 2.11 comes back as AX 0B02h.
  EXPECT_EQ(v.r.al(), 2);
  EXPECT_EQ(v.r.ah(), 11);
  Call failed = open("NONE.TXT", kOpenRead);
  EXPECT_TRUE(failed.r.carry());
  EXPECT_EQ(failed.r.ax, kErrFileNotFound);
  r = pc::Regs{};
  r.ax = 0x5900;
  // Marker values: a DOS that knew the function would overwrite BX and CH with class, action and
  // locus.
  r.bx = 0x1234;
  r.cx = 0x5678;
  Call info = int21(r);
  EXPECT_EQ(info.r.ax, 0x5900);  // AL 0: a function this DOS does not know
  EXPECT_EQ(info.r.bx, 0x1234);
  EXPECT_EQ(info.r.cx, 0x5678);
  write_host("A.TXT", "");
  // The sharing bits came with DOS 3.0; before that they only make the access byte invalid.
  EXPECT_EQ(open("A.TXT", kOpenRead | kShareDenyWrite).error(), kErrInvalidAccess);
  r = pc::Regs{};
  r.ax = 0x6200;  // came with 3.0 as well
  r.bx = 0x1234;
  EXPECT_EQ(int21(r).r.bx, 0x1234);
}

TEST(DosMachineFile, VersionAndDrivesAreCheckedWhenTheMachineIsBuilt) {
  struct Case {
    const char* text;
    int major, minor;  // 0: refused
  };
  // The minor number counts in hundredths, so 3.3 means 3.30 and gives AH 30, while 6.221 has a
  // digit too many. 2.10 and 8.0 lie outside the accepted versions. The drive rows are refused for
  // a relative, empty or missing directory and for a name of two letters.
  const Case cases[] = {
      {"", 6, 22},
      {"version = 3.3\n", 3, 30},
      {"version = 7.10\n", 7, 10},
      {"version = 2.11\n", 2, 11},
      {"version = 2.10\n", 0, 0},
      {"version = 8.0\n", 0, 0},
      {"version = 6.221\n", 0, 0},
      {"version = six\n", 0, 0},
      {"C = relative/dir\n", 0, 0},
      {"C =\n", 0, 0},
      {"C = /no/such/directory\n", 0, 0},
      {"CD = /tmp\n", 0, 0},
  };
  for (const Case& c : cases) {
    std::string text = std::string("[dos]\n") + c.text;
    if (c.major == 0) {
      EXPECT_THROW(testing_support::make_machine(text), pc::MachineFileError) << c.text;
      continue;
    }
    auto m = testing_support::make_machine(text);
    pc::Regs r;
    r.ax = 0x3000;
    pc::int86(0x21, r);
    EXPECT_EQ(r.al(), c.major) << c.text;
    EXPECT_EQ(r.ah(), c.minor) << c.text;
  }
  try {
    testing_support::make_machine("[dos]\nversion = 9.9\n");
    FAIL() << "version 9.9 was taken";
  } catch (const pc::MachineFileError& e) {
    EXPECT_NE(std::string(e.what()).find("test.machine:4: [dos] version"), std::string::npos)
        << e.what();
  }
}

TEST_F(DosTest, DateAndTimeComeFromTheMachineClock) {
  boot("");  // the virtual clock starts at 2026-12-21 04:01:30, a Monday
  pc::Regs r;
  r.ax = 0x2A00;
  Call d = int21(r);
  EXPECT_EQ(d.r.cx, 2026);
  EXPECT_EQ(d.r.dh(), 12);
  EXPECT_EQ(d.r.dl(), 21);
  // Weekdays count from Sunday as 0, so Monday is 1.
  EXPECT_EQ(d.r.al(), 1);
  r.ax = 0x2C00;
  Call t = int21(r);
  EXPECT_EQ(t.r.ch(), 4);
  EXPECT_EQ(t.r.cl(), 1);
  EXPECT_EQ(t.r.dh(), 30);
}

// Packs a date as DOS stores it: years since 1980 from bit 9, the month from bit 5, the day below.
// 2001-02-03 gives 21 << 9 | 2 << 5 | 3 = 2A43h. A year before 1980 has no valid form.
uint16_t stamp_date(int y, int mo, int d) {
  return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d);
}
// Packs a time: hours from bit 11, minutes from bit 5, then seconds halved. 04:05:06 gives 4 << 11
// | 5 << 5 | 3 = 20A3h. An odd second would lose its last unit, so the round trip uses an even
// one.
uint16_t stamp_time(int h, int mi, int s) {
  return static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2));
}

TEST_F(DosTest, FileDateAndTimeAreKeptInTheHostModificationTime) {
  uint16_t h = create("STAMP.TXT").r.ax;
  write(h, "x");
  pc::Regs r;
  r.ax = 0x5701;
  r.bx = h;
  r.dx = stamp_date(2001, 2, 3);
  r.cx = stamp_time(4, 5, 6);
  ASSERT_TRUE(int21(r).ok());
  write(h, "y");  // the set date and time hold through later writes
  ASSERT_TRUE(find_first("STAMP.TXT", 0).ok());
  const uint8_t* dta = data(kDta, kDtaBytes);
  EXPECT_EQ(dta[kDtaDate] | dta[kDtaDate + 1] << 8, stamp_date(2001, 2, 3));
  EXPECT_EQ(dta[kDtaTime] | dta[kDtaTime + 1] << 8, stamp_time(4, 5, 6));
  close(h);  // after the set: close keeps it
  struct stat st;
  ASSERT_EQ(stat(host("STAMP.TXT").c_str(), &st), 0);
  struct tm tm;
  localtime_r(&st.st_mtime, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2001);
  EXPECT_EQ(tm.tm_mon + 1, 2);
  EXPECT_EQ(tm.tm_mday, 3);
  EXPECT_EQ(tm.tm_hour, 4);
  EXPECT_EQ(tm.tm_min, 5);
  EXPECT_EQ(tm.tm_sec, 6);
  h = open("STAMP.TXT", kOpenRead).r.ax;
  Call got = stamp(h);
  EXPECT_EQ(got.r.dx, stamp_date(2001, 2, 3));
  EXPECT_EQ(got.r.cx, stamp_time(4, 5, 6));
}

TEST_F(DosTest, WrittenFileIsStampedWithTheMachineClockWhenClosed) {
  uint16_t h = create("NEW.TXT").r.ax;
  write(h, "x");
  close(h);
  h = open("NEW.TXT", kOpenRead).r.ax;
  Call got = stamp(h);
  EXPECT_EQ(got.r.dx, stamp_date(2026, 12, 21));
  // The shift leaves only the hour, so minutes that pass on the clock during the calls do not
  // matter.
  EXPECT_EQ(got.r.cx >> 11, 4);
}

// Runs on the virtual clock repeat: a file DOS makes, cuts or writes carries
// the machine's time, never the host's, whether or not it was written.
TEST_F(DosTest, EveryStampDosPutsOnAFileComesFromTheMachineClock) {
  boot("[clock]\nmode = virtual\nstart = 2000-01-01 10:00:00\n");
  write_host("OLD.TXT", "previous contents");
  write_host("OLD2.TXT", "previous contents");
  auto stamp_of_handle = [this](uint16_t h) {
    Call got = stamp(h);
    EXPECT_EQ(got.r.dx, stamp_date(2000, 1, 1));
    EXPECT_EQ(got.r.cx >> 11, 10);
  };
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"NEW.TXT", [this] { close(create("NEW.TXT").r.ax); }},
      {"ONLY.TXT", [this] { close(with_name(0x5B00, "ONLY.TXT").r.ax); }},
      {"OLD.TXT", [this] { close(create("OLD.TXT").r.ax); }},
      {"WRITTEN.TXT",
       [this] {
         uint16_t h = create("WRITTEN.TXT").r.ax;
         write(h, "x");
         close(h);
       }},
      {"OPEN.TXT",
       [&] {  // asked while still open, after a write
         uint16_t h = create("OPEN.TXT").r.ax;
         write(h, "x");
         stamp_of_handle(h);
         close(h);
       }},
      {"OLD2.TXT",
       [&] {  // cut by a write of no bytes
         uint16_t h = open("OLD2.TXT", kOpenWrite).r.ax;
         write(h, "");
         stamp_of_handle(h);
         close(h);
       }},
      {"FOUND.TXT",
       [&] {  // found while open, after a write
         uint16_t h = create("FOUND.TXT").r.ax;
         write(h, "x");
         ASSERT_TRUE(find_first("FOUND.TXT", 0).ok());
         const uint8_t* dta = data(kDta, kDtaBytes);
         EXPECT_EQ(dta[kDtaDate] | dta[kDtaDate + 1] << 8, stamp_date(2000, 1, 1));
         EXPECT_EQ(dta[kDtaTime + 1] >> 3, 10);
         close(h);
       }},
      {"TWO.TXT",
       [&] {  // asked through another handle while the first is open and written
         uint16_t h = create("TWO.TXT").r.ax;
         write(h, "x");
         uint16_t other = open("TWO.TXT", kOpenRead).r.ax;
         stamp_of_handle(other);
         close(other);
         close(h);
       }},
      {"LEFT.TXT",
       [&] {  // written and never closed: the machine goes with it open
         uint16_t h = create("LEFT.TXT").r.ax;
         write(h, "x");
         boot("[clock]\nmode = virtual\nstart = 2000-01-01 10:00:00\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    struct stat st;
    ASSERT_EQ(stat(host(c.name).c_str(), &st), 0);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2000);
    EXPECT_EQ(tm.tm_hour, 10);
    ASSERT_TRUE(find_first(c.name, 0).ok());
    const uint8_t* dta = data(kDta, kDtaBytes);
    EXPECT_EQ(dta[kDtaDate] | dta[kDtaDate + 1] << 8, stamp_date(2000, 1, 1));
    EXPECT_EQ(dta[kDtaTime + 1] >> 3, 10);
  }
}

TEST_F(DosTest, VectorsAreReadAndWrittenInTheTable) {
  pc::Regs r;
  r.ax = 0x2560;
  r.ds = 0x1234;
  r.dx = 0x5678;
  int21(r);
  EXPECT_EQ(machine_->vector(0x60), pc::make_far(0x1234, 0x5678));
  // A vector takes four bytes, offset first: number 60h has its offset at 0:180h and its segment
  // at 0:182h.
  EXPECT_EQ(pc::peek(0, 0x60 * 4), 0x5678);
  r = pc::Regs{};
  r.ax = 0x3560;
  Call got = int21(r);
  EXPECT_EQ(got.r.es, 0x1234);
  EXPECT_EQ(got.r.bx, 0x5678);
}

TEST_F(DosTest, DosStartsInTheHostWorkingDirectoryWhenItLiesOnADrive) {
  std::filesystem::create_directories(host("here/Deep"));
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(host("here/Deep"));
  boot("");
  // The working directory belongs to the whole process and matters only while boot() runs, so it
  // is put back before anything else happens.
  std::filesystem::current_path(before);
  close(create("REL.TXT").r.ax);
  EXPECT_TRUE(std::filesystem::exists(host("here/Deep/REL.TXT")));
  boot("");  // the host stands outside the drive: the root of C:
  close(create("ROOT.TXT").r.ax);
  EXPECT_TRUE(std::filesystem::exists(host("ROOT.TXT")));
  // Entered through a link from outside the drive, the host still stands
  // in the drive's directory.
  std::filesystem::create_directory_symlink(host("here"), outside() + "_link");
  // This path's text starts outside the drive although the directory lies inside it, so comparing
  // unresolved paths would wrongly choose the root.
  std::filesystem::current_path(outside() + "_link/Deep");
  boot("");
  std::filesystem::current_path(before);
  std::filesystem::remove(outside() + "_link");
  close(create("LINKED.TXT").r.ax);
  EXPECT_TRUE(std::filesystem::exists(host("here/Deep/LINKED.TXT")));
}

TEST_F(DosTest, TransferAreaAndDriveAreTheProgramsToSet) {
  pc::Regs r;
  r.ax = 0x2F00;
  Call dta = int21(r);
  EXPECT_EQ(dta.r.es, kDataSeg);
  EXPECT_EQ(dta.r.bx, kDta);
  r.ax = 0x1900;
  // Drives count from A: as 0, so 2 is C:.
  EXPECT_EQ(int21(r).r.al(), 2);
  boot("D = " + root_ + "\n");
  r.ax = 0x0E00;
  r.dx = 3;
  int21(r);
  r.ax = 0x1900;
  EXPECT_EQ(int21(r).r.al(), 3);
  r.ax = 0x0E00;
  r.dx = 5;  // F: is not mapped: the drive stays
  int21(r);
  r.ax = 0x1900;
  EXPECT_EQ(int21(r).r.al(), 3);
}

}  // namespace
}  // namespace dos_test
