/*
 * Checks how names in a DOS call reach host entries: long host names, names that differ only in
 * case, volume labels, directories, devices and a trailing dot. Each test sets up the host
 * directory, makes the call through the fixture and looks at the error or at what then exists on
 * the host. One test follows a duplicated handle instead of a name.
 */
#include <gtest/gtest.h>

#include <set>

#include "tests/platform/dos/dos_fixture.h"

namespace dos_test {
namespace {

using namespace pc::dos;

// Host names that are not 8.3 names: reached when spelled exactly, never
// listed, and never made by DOS.
TEST_F(DosTest, LongHostNamesAreReachedByExactNameOnlyAndNeverCreated) {
  std::filesystem::create_directories(host("build-directory/deeper"));
  write_host("build-directory/deeper/a-long-name.text", "long");
  Call c = open("\\BUILD-DIRECTORY\\deeper\\A-LONG-NAME.TEXT", kOpenRead);
  ASSERT_TRUE(c.ok());
  std::string got;
  read(c.r.ax, 10, &got);
  EXPECT_EQ(got, "long");
  // The transfer area has room for an 8.3 name only, so a search skips the file even when its full
  // name is given.
  EXPECT_EQ(find_first("BUILD-DIRECTORY\\DEEPER\\*.*", 0).error(), kErrNoMoreFiles);
  EXPECT_EQ(find_first("BUILD-DIRECTORY\\DEEPER\\A-LONG-NAME.TEXT", 0).error(), kErrNoMoreFiles);
  // Each name breaks a different rule: a base over 8 characters, a second dot, an extension over
  // 3, a space and a plus sign.
  for (const char* bad : {"TOOLONGNAME.TXT", "A.B.C", "NAME.TEXT", "SP ACE.TXT", "PLUS+.TXT"})
    EXPECT_EQ(create(bad).error(), kErrPathNotFound) << bad;
  write_host("FROM.TXT", "");
  EXPECT_EQ(rename("FROM.TXT", "LONGERNAME.TXT").error(), kErrPathNotFound);
}

TEST_F(DosTest, HostNamesDifferingOnlyInCaseShowAsOneEntry) {
  write_host("twin.txt", "lower");
  // Needs a host file system that tells case apart; otherwise this would overwrite twin.txt and
  // leave one file.
  write_host("TWIN.TXT", "upper");
  Call c = find_first("*.*", 0);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(found_name(), "TWIN.TXT");
  EXPECT_EQ(find_next().error(), kErrNoMoreFiles);
  std::string got;
  read(open("twin.txt", kOpenRead).r.ax, 10, &got);
  EXPECT_EQ(got, "lower");  // the exact spelling wins
}

TEST_F(DosTest, RootOfADriveCarriesItsVolumeLabel) {
  std::filesystem::create_directories(host("disk"));
  boot("D = " + host("disk") + "\n");
  ASSERT_TRUE(find_first("D:\\*.*", kAttrVolume).ok());
  EXPECT_EQ(found_attr(), kAttrVolume);
  // The label comes from the name of the drive's host directory, in capitals.
  EXPECT_EQ(found_name(), "DISK");
  EXPECT_EQ(find_first("D:\\*.*", 0).error(), kErrNoMoreFiles);  // the label is no file
}

TEST_F(DosTest, DirectoriesAreMadeRemovedAndRenamedInPlace) {
  auto call = [&](uint16_t ax, const std::string& name) { return with_name(ax, name); };
  EXPECT_TRUE(call(0x3900, "NEWDIR").ok());
  EXPECT_TRUE(std::filesystem::is_directory(host("NEWDIR")));
  EXPECT_EQ(call(0x3900, "NEWDIR").error(), kErrAccessDenied);
  std::filesystem::create_directory(host("OTHER"));
  // OTHER\NEWDIR doesn't exist yet, so the refusal is about the change of directory and not about
  // a name in use.
  EXPECT_EQ(rename("NEWDIR", "OTHER\\NEWDIR").error(), kErrAccessDenied);  // no move
  EXPECT_TRUE(rename("NEWDIR", "RENAMED").ok());
  EXPECT_TRUE(call(0x3B00, "RENAMED").ok());
  // The current directory can't be removed. The change to the root below has to come first for the
  // later removal to succeed.
  EXPECT_EQ(call(0x3A00, "\\RENAMED").error(), kErrCurrentDirectory);
  EXPECT_TRUE(call(0x3B00, "\\").ok());
  // Closed at once, so the refusal below comes from the directory having an entry and not from an
  // open file.
  close(create("OTHER\\FILE.TXT").r.ax);
  EXPECT_EQ(call(0x3A00, "OTHER").error(), kErrAccessDenied);  // not empty
  EXPECT_TRUE(call(0x3A00, "RENAMED").ok());
  EXPECT_FALSE(std::filesystem::exists(host("RENAMED")));
}

TEST_F(DosTest, DuplicatedHandleSharesTheFilePointerAndOutlivesTheOriginal) {
  write_host("DUP.TXT", "abcdef");
  uint16_t h = open("DUP.TXT", kOpenRead).r.ax;
  pc::Regs r;
  r.ax = 0x4500;
  r.bx = h;
  Call dup = int21(r);
  ASSERT_TRUE(dup.ok());
  std::string got;
  read(h, 2, &got);
  close(h);
  // Both handles use one file pointer. The first read moved it to 2, so the duplicate goes on with
  // "cd" although the first handle is closed.
  read(dup.r.ax, 2, &got);
  EXPECT_EQ(got, "cd");
  r.ax = 0x4400;
  r.bx = 1;
  EXPECT_EQ(int21(r).r.dx & 0x80, 0x80);  // standard output is a device
}

TEST_F(DosTest, DeviceNamesOpenTheDeviceInAnyDirectory) {
  Call nul = create("SUB\\NUL.TXT");  // no such directory: the device all the same
  ASSERT_TRUE(nul.ok());
  EXPECT_EQ(write(nul.r.ax, "gone").r.ax, 4);
  // Reading NUL gives zero bytes, which is how a program sees the end of a file.
  EXPECT_EQ(read(nul.r.ax, 10).r.ax, 0);
  Call prn = open("prn", kOpenWrite);
  ASSERT_TRUE(prn.ok());
  EXPECT_EQ(write(prn.r.ax, "page").r.ax, 4);
  // Neither device leaves a file behind, not even under the name NUL.TXT.
  EXPECT_TRUE(std::filesystem::is_empty(root_));
}

TEST_F(DosTest, TrailingDotNamesTheNameWithoutIt) {
  write_host("QELCOMM", "x");
  EXPECT_TRUE(open("QELCOMM.", kOpenRead).ok());
  close(create("NEWNAME.").r.ax);
  EXPECT_TRUE(std::filesystem::exists(host("NEWNAME")));
}

}  // namespace
}  // namespace dos_test
