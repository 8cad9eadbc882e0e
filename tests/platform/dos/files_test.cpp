/*
 * Exercises the handle and name calls of int 21h on a temporary drive C: and checks each result
 * from two sides: the registers the program sees and the files the host sees. Tests prepare files
 * with write_host or with DOS calls, act through the fixture's wrappers, then compare error codes,
 * pointers and host contents. Handles left open matter in many tests, since they decide sharing,
 * deletion and the number of handles left.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "tests/platform/dos/dos_fixture.h"

namespace dos_test {
namespace {

using namespace pc::dos;

TEST_F(DosTest, CreatedFileIsWrittenSeekedAndReadBack) {
  Call c = create("DATA.TXT");
  ASSERT_TRUE(c.ok());
  uint16_t h = c.r.ax;
  // Handles 0 to 4 are the standard devices, so a program's first own handle is 5 or above.
  EXPECT_GE(h, 5);
  EXPECT_EQ(write(h, "hello world").r.ax, 11);
  std::string got;
  EXPECT_EQ(seek(h, 0, 0).r.ax, 0);
  ASSERT_TRUE(read(h, 5, &got).ok());
  EXPECT_EQ(got, "hello");
  Call end = seek(h, -5, 2);
  // Five back from the end of 11 bytes is 6. The new position comes back in dx:ax, so dx holds a
  // zero high word.
  EXPECT_EQ(end.r.ax, 6);
  EXPECT_EQ(end.r.dx, 0);
  read(h, 100, &got);
  EXPECT_EQ(got, "world");
  // The read of "world" stopped at 11, so three back is 8. That leaves three bytes for the next
  // read, and the one after it returns 0 without an error.
  EXPECT_EQ(seek(h, -3, 1).r.ax, 8);
  EXPECT_EQ(read(h, 100).r.ax, 3);
  EXPECT_EQ(read(h, 100).r.ax, 0);  // at the end
  EXPECT_TRUE(close(h).ok());
  EXPECT_EQ(read_host("DATA.TXT"), "hello world");
}

TEST_F(DosTest, SeekBeyondEndThenWriteExtendsAndWriteOfNoBytesCutsAtThePointer) {
  uint16_t h = create("F.BIN").r.ax;
  write(h, "0123456789");
  seek(h, 4, 0);
  // Writing zero bytes sets the file's length to the pointer, so ten bytes become four.
  EXPECT_TRUE(write(h, "").ok());
  EXPECT_EQ(seek(h, 0, 2).r.ax, 4);
  // The pointer may pass the end, and the file grows only at the write: bytes 4 and 5 are filled
  // with zeros and X lands at 6, giving 7 bytes.
  seek(h, 6, 0);
  write(h, "X");
  close(h);
  // The explicit length is needed because a string built from the literal alone would stop at its
  // first zero.
  EXPECT_EQ(read_host("F.BIN"), std::string("0123\0\0X", 7));
}

TEST_F(DosTest, CreateCutsAnExistingFileToLengthZero) {
  write_host("OLD.TXT", "previous contents");
  uint16_t h = create("OLD.TXT").r.ax;
  EXPECT_EQ(seek(h, 0, 2).r.ax, 0);
  close(h);
  EXPECT_EQ(read_host("OLD.TXT"), "");
}

TEST_F(DosTest, CreateNewRefusesAnExistingFile) {
  write_host("HERE.TXT", "kept");
  EXPECT_EQ(with_name(0x5B00, "HERE.TXT").error(), kErrFileExists);
  EXPECT_EQ(read_host("HERE.TXT"), "kept");
  EXPECT_TRUE(with_name(0x5B00, "FRESH.TXT").ok());
}

// A create that fails leaves every file as it was and makes none: DOS takes
// the handle before it touches the directory.
TEST_F(DosTest, CreateThatFailsLeavesTheTargetAsItWasAndMakesNoFile) {
  // What is done to the drive or the handle table before the create, so that the create fails for
  // that one reason.
  enum Setup { kNothing, kHandlesFull, kReadOnly, kOpenDenyWrite };
  struct Case {
    const char* what;
    uint16_t ax;
    const char* name;
    uint16_t attr;
    Setup setup;
    uint16_t error;
  };
  // Each row is a create call, the state it meets and the error it must give. The checks after the
  // call are the same for all rows: KEEP.TXT keeps its bytes and time, and no new name appears.
  const Case cases[] = {
      {"cut, handles full", 0x3C00, "KEEP.TXT", 0, kHandlesFull, kErrTooManyOpenFiles},
      {"new, handles full", 0x3C00, "NEW.TXT", 0, kHandlesFull, kErrTooManyOpenFiles},
      {"new read-only, handles full", 0x3C00, "NEW.TXT", kAttrReadOnly, kHandlesFull,
       kErrTooManyOpenFiles},
      {"5Bh, handles full", 0x5B00, "NEW.TXT", 0, kHandlesFull, kErrTooManyOpenFiles},
      {"5Bh on an existing file", 0x5B00, "KEEP.TXT", 0, kNothing, kErrFileExists},
      {"read-only target", 0x3C00, "KEEP.TXT", 0, kReadOnly, kErrAccessDenied},
      {"target open deny-write", 0x3C00, "KEEP.TXT", 0, kOpenDenyWrite, kErrSharingViolation},
      {"directory that isn't there", 0x3C00, "NOWHERE\\NEW.TXT", 0, kNothing, kErrPathNotFound},
      {"not an 8.3 name", 0x3C00, "NEWFILENAME.TXT", 0, kNothing, kErrPathNotFound},
      {"a directory", 0x3C00, "SUB", 0, kNothing, kErrAccessDenied},
      {"volume attribute", 0x3C00, "NEW.TXT", kAttrVolume, kNothing, kErrAccessDenied},
  };
  const timespec kept = {946720800, 0};  // an even second, long before the run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine starts with free handles. Without it, the handles used up by one row would
    // make the following rows fail with the wrong error.
    boot("");
    for (const auto& e : std::filesystem::directory_iterator(root_))
      std::filesystem::remove_all(e.path());
    std::filesystem::create_directory(host("SUB"));
    write_host("KEEP.TXT", "8 bytes!");
    write_host("FILL.TXT", "");
    timespec times[2] = {kept, kept};
    // The time is set after the contents, since writing the file would replace it with the
    // present.
    ASSERT_EQ(utimensat(AT_FDCWD, host("KEEP.TXT").c_str(), times, 0), 0);
    if (c.setup == kHandlesFull) {
      // Opens until DOS refuses and closes nothing, so the table is still full when the create
      // comes.
      while (open("FILL.TXT", kOpenRead).ok()) {
      }
    }
    if (c.setup == kReadOnly) {
      ASSERT_TRUE(set_attributes("KEEP.TXT", kAttrReadOnly).ok());
    }
    if (c.setup == kOpenDenyWrite) {
      ASSERT_TRUE(open("KEEP.TXT", kShareDenyWrite).ok());
    }
    EXPECT_EQ(with_name(c.ax, c.name, c.attr).error(), c.error);
    EXPECT_EQ(read_host("KEEP.TXT"), "8 bytes!");
    struct stat st;
    ASSERT_EQ(stat(host("KEEP.TXT").c_str(), &st), 0);
    // The contents alone wouldn't reveal a file that was cut and written back; its unchanged time
    // does.
    EXPECT_EQ(st.st_mtime, kept.tv_sec);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_))
      names.insert(e.path().lexically_relative(root_).string());
    // The walk is recursive, so it would also find a file made inside SUB.
    EXPECT_EQ(names, (std::set<std::string>{"FILL.TXT", "KEEP.TXT", "SUB"}));
  }
}

TEST_F(DosTest, OpenModeDecidesWhatTheHandleMayDo) {
  write_host("A.TXT", "abc");
  uint16_t ro = open("A.TXT", kOpenRead).r.ax;
  EXPECT_EQ(write(ro, "x").error(), kErrAccessDenied);
  EXPECT_TRUE(read(ro, 3).ok());
  uint16_t wo = open("A.TXT", kOpenWrite).r.ax;
  EXPECT_EQ(read(wo, 3).error(), kErrAccessDenied);
  EXPECT_TRUE(write(wo, "x").ok());
  // The low bits hold the access mode, where 0, 1 and 2 are read, write and both, so 3 is refused.
  // In 0x52 the access is a valid 2, but bits 4 to 6 give sharing mode 5, one past the last.
  EXPECT_EQ(open("A.TXT", 3).error(), kErrInvalidAccess);
  EXPECT_EQ(open("A.TXT", 0x52).error(), kErrInvalidAccess);  // sharing mode 5
  write_host("B.TXT", "b");
  // The no-inherit bit shares the mode byte with the sharing bits. The checks below show that
  // deny-write still takes effect with it set.
  Call kept = open("B.TXT", kOpenRead | kShareDenyWrite | kOpenNoInherit);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(open("B.TXT", kOpenWrite | kShareDenyNone).error(), kErrSharingViolation);
  EXPECT_TRUE(read(kept.r.ax, 1).ok());
}

TEST_F(DosTest, SharingModesRefuseAConflictingOpen) {
  write_host("S.TXT", "abc");
  ASSERT_TRUE(open("S.TXT", kOpenRead | kShareDenyWrite).ok());
  EXPECT_EQ(open("S.TXT", kOpenWrite | kShareDenyNone).error(), kErrSharingViolation);
  // Passes because the first handle denies only writing and this one only reads.
  EXPECT_TRUE(open("S.TXT", kOpenRead | kShareDenyNone).ok());
  // Refused from the other side: the new open wants to deny reading, but the first handle already
  // reads.
  EXPECT_EQ(open("S.TXT", kOpenRead | kShareDenyRead).error(), kErrSharingViolation);
  EXPECT_EQ(open("S.TXT", kOpenRead).error(), kErrSharingViolation);  // compatibility
}

TEST_F(DosTest, CompatibilityOpensMixOnlyWithEachOther) {
  write_host("C.TXT", "abc");
  ASSERT_TRUE(open("C.TXT", kOpenReadWrite).ok());
  EXPECT_TRUE(open("C.TXT", kOpenRead).ok());
  EXPECT_EQ(open("C.TXT", kOpenRead | kShareDenyNone).error(), kErrSharingViolation);
  // A copy onto its own source: the source open deny-none, the target created.
  write_host("SRC.TXT", "source");
  ASSERT_TRUE(open("SRC.TXT", kOpenRead | kShareDenyNone).ok());
  // The refusal has to come before the file is cut, or the copy would destroy its own source.
  EXPECT_EQ(create("SRC.TXT").error(), kErrSharingViolation);
  EXPECT_EQ(read_host("SRC.TXT"), "source");
  // A read-only file read in compatibility mode counts as deny-write.
  write_host("RO.TXT", "ro");
  set_attributes("RO.TXT", kAttrReadOnly);
  ASSERT_TRUE(open("RO.TXT", kOpenRead).ok());
  EXPECT_TRUE(open("RO.TXT", kOpenRead | kShareDenyNone).ok());
}

TEST_F(DosTest, NamesMatchWithoutRegardToCaseAndNewNamesKeepTheProgramsSpelling) {
  write_host("MixedCase.Txt", "m");
  std::string got;
  for (const char* name : {"MIXEDCASE.TXT", "mixedcase.txt", "c:\\MiXeDcAsE.tXt"}) {
    Call c = open(name, kOpenRead);
    ASSERT_TRUE(c.ok()) << name;
    read(c.r.ax, 10, &got);
    EXPECT_EQ(got, "m");
    close(c.r.ax);
  }
  close(create("NewFile.Dat").r.ax);
  EXPECT_TRUE(std::filesystem::exists(host("NewFile.Dat")));
  std::filesystem::create_directory(host("Sub"));
  // The existing directory keeps its host spelling, so the file lands in Sub although the program
  // wrote SUB. Only the new last part takes the program's spelling.
  close(create("SUB\\inner.txt").r.ax);
  EXPECT_TRUE(std::filesystem::exists(host("Sub/inner.txt")));
}

TEST_F(DosTest, HandlesAreCheckedAndLimitedToTwentyPerProgram) {
  // 19 is the last of the twenty handles but isn't open, while 200 lies outside the table. Both
  // give the same error.
  EXPECT_EQ(close(19).error(), kErrInvalidHandle);
  EXPECT_EQ(read(200, 1).error(), kErrInvalidHandle);
  write_host("M.TXT", "");
  // Handles 5 to 19 are free at the start, so fifteen opens of the same file fill the table.
  for (int i = 5; i < kHandlesPerProgram; ++i)
    ASSERT_TRUE(open("M.TXT", kOpenRead).ok()) << i;
  EXPECT_EQ(open("M.TXT", kOpenRead).error(), kErrTooManyOpenFiles);
  EXPECT_TRUE(close(7).ok());
  EXPECT_EQ(close(7).error(), kErrInvalidHandle);
  // DOS hands out the lowest free handle, which is the 7 just closed.
  EXPECT_EQ(open("M.TXT", kOpenRead).r.ax, 7);
}

// The drive comes from the name the file was opened by, also where one
// drive's host directory begins with the other's.
TEST_F(DosTest, DeviceInformationNamesTheDriveOfTheOpenFile) {
  std::filesystem::create_directories(host("E"));
  std::filesystem::create_directories(host("EX"));
  write_host("EX/F.TXT", "f");
  write_host("E/G.TXT", "g");
  // D: is the directory E, whose path is also the beginning of EX's path. Matching host paths by
  // plain text would place C:\EX\F.TXT on D:.
  boot("D = " + host("E") + "\n");
  for (auto [name, drive] : {std::pair{"C:\\EX\\F.TXT", 2}, {"D:\\G.TXT", 3}}) {
    Call c = open(name, kOpenRead);
    ASSERT_TRUE(c.ok()) << name;
    pc::Regs r;
    r.ax = 0x4400;
    r.bx = c.r.ax;
    // The low bits number the drive from A = 0, so C is 2 and D is 3. Bit 6 is set while the file
    // hasn't been written.
    EXPECT_EQ(int21(r).r.dx, 0x40 | drive) << name;
  }
}

TEST_F(DosTest, MissingNamesGiveFileOrPathNotFound) {
  EXPECT_EQ(open("NONE.TXT", kOpenRead).error(), kErrFileNotFound);
  // The error tells which part of the name failed: a last part that isn't there is file not found,
  // a directory or drive that isn't there is path not found.
  EXPECT_EQ(open("NODIR\\NONE.TXT", kOpenRead).error(), kErrPathNotFound);
  EXPECT_EQ(create("NODIR\\NEW.TXT").error(), kErrPathNotFound);
  EXPECT_EQ(open("Q:\\X.TXT", kOpenRead).error(), kErrPathNotFound);
  EXPECT_EQ(open("", kOpenRead).error(), kErrPathNotFound);
  EXPECT_EQ(remove("NONE.TXT").error(), kErrFileNotFound);
}

TEST_F(DosTest, DeleteAndRenameWorkByNameAndRenameNeverReplaces) {
  write_host("ONE.TXT", "1");
  write_host("TWO.TXT", "2");
  // The host's own rename would silently replace TWO.TXT, so DOS has to check for the target
  // first.
  EXPECT_EQ(rename("ONE.TXT", "TWO.TXT").error(), kErrAccessDenied);
  EXPECT_EQ(read_host("TWO.TXT"), "2");
  EXPECT_TRUE(rename("one.txt", "Three.Txt").ok());
  EXPECT_EQ(read_host("Three.Txt"), "1");
  EXPECT_FALSE(std::filesystem::exists(host("ONE.TXT")));
  EXPECT_EQ(rename("THREE.TXT", "D:\\THREE.TXT").error(), kErrPathNotFound);
  EXPECT_TRUE(remove("TWO.TXT").ok());
  EXPECT_FALSE(std::filesystem::exists(host("TWO.TXT")));
}

TEST_F(DosTest, FileThatIsOpenIsNotDeletedOrRenamed) {
  // The handle stays open on purpose. After the close the same remove succeeds, which shows that
  // the handle was the cause.
  uint16_t h = create("BUSY.TXT").r.ax;
  EXPECT_EQ(remove("BUSY.TXT").error(), kErrAccessDenied);
  EXPECT_EQ(rename("BUSY.TXT", "IDLE.TXT").error(), kErrAccessDenied);
  close(h);
  EXPECT_TRUE(remove("BUSY.TXT").ok());
}

}  // namespace
}  // namespace dos_test
