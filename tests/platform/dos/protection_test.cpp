#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/platform/dos/dos_fixture.h"

namespace dos_test {
namespace {

using namespace pc::dos;

TEST_F(DosTest, ReadOnlyIsHonouredByDosItselfAndReachesTheHostPermission) {
  write_host("LOCKED.TXT", "keep");
  ASSERT_TRUE(set_attributes("LOCKED.TXT", kAttrReadOnly).ok());
  struct stat st;
  ASSERT_EQ(stat(host("LOCKED.TXT").c_str(), &st), 0);
  // The write bits of owner, group and others must all go: a mode of 0644 has to become 0444.
  EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
  // Whoever runs the test (root in CI), DOS refuses every change.
  EXPECT_EQ(open("LOCKED.TXT", kOpenWrite).error(), kErrAccessDenied);
  EXPECT_EQ(open("LOCKED.TXT", kOpenReadWrite).error(), kErrAccessDenied);
  // Creating over an existing name would cut the file to nothing, so it counts as a change.
  EXPECT_EQ(create("LOCKED.TXT").error(), kErrAccessDenied);
  EXPECT_EQ(remove("LOCKED.TXT").error(), kErrAccessDenied);
  write_host("OTHER.TXT", "other");
  // A host rename silently replaces its target, which would lose the locked contents; the read
  // below shows that they survived.
  EXPECT_EQ(rename("OTHER.TXT", "LOCKED.TXT").error(), kErrAccessDenied);
  EXPECT_EQ(read_host("LOCKED.TXT"), "keep");
  Call reader = open("LOCKED.TXT", kOpenRead);
  EXPECT_TRUE(reader.ok());
  close(reader.r.ax);
  ASSERT_TRUE(set_attributes("LOCKED.TXT", 0).ok());
  EXPECT_TRUE(remove("LOCKED.TXT").ok());
}

TEST_F(DosTest, FileCreatedReadOnlyIsWritableThroughItsOwnHandleOnly) {
  Call c = create("NEWRO.TXT", kAttrReadOnly);
  ASSERT_TRUE(c.ok());
  // The attribute binds later opens, not the handle that create returned, so all four bytes still
  // go in.
  EXPECT_EQ(write(c.r.ax, "data").r.ax, 4);
  close(c.r.ax);
  EXPECT_EQ(read_host("NEWRO.TXT"), "data");
  // DOS adds the archive bit to a new file by itself: 01h | 20h = 21h.
  EXPECT_EQ(get_attributes("NEWRO.TXT").r.cx, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(open("NEWRO.TXT", kOpenWrite).error(), kErrAccessDenied);
}

TEST_F(DosTest, AttributesRefuseTheDirectoryAndVolumeBits) {
  write_host("F.TXT", "");
  EXPECT_EQ(set_attributes("F.TXT", kAttrDirectory).error(), kErrAccessDenied);
  EXPECT_EQ(create("V.TXT", kAttrVolume).error(), kErrAccessDenied);
  std::filesystem::create_directory(host("D"));
  EXPECT_EQ(get_attributes("D").r.cx, kAttrDirectory);
  EXPECT_EQ(open("D", kOpenRead).error(), kErrAccessDenied);
}

// A DOS path stays inside its drive: `..` stops at the root and a link
// that leads out of the drive's directory is not followed.
TEST_F(DosTest, NoPathLeavesItsDrive) {
  std::string outside = this->outside();
  std::filesystem::create_directory(outside);
  std::ofstream(outside + "/SECRET.TXT") << "secret";
  std::filesystem::create_directory(host("SUB"));
  std::filesystem::create_directory_symlink(outside, host("SUB/OUT"));
  std::filesystem::create_symlink(outside + "/SECRET.TXT", host("LINK.TXT"));
  std::filesystem::create_symlink(outside + "/NEW.TXT", host("DANGLE.TXT"));
  std::filesystem::create_directory_symlink(outside, host("a long way out"));
  std::string base = std::filesystem::path(outside).filename();
  EXPECT_EQ(open("..\\" + base + "\\SECRET.TXT", kOpenRead).error(), kErrPathNotFound);
  // The first `..` undoes SUB and the second would leave the root, so the depth has to be followed
  // through the whole path.
  EXPECT_EQ(open("\\SUB\\..\\..\\" + base + "\\SECRET.TXT", kOpenRead).error(), kErrPathNotFound);
  EXPECT_EQ(open("SUB\\OUT\\SECRET.TXT", kOpenRead).error(), kErrPathNotFound);
  EXPECT_EQ(open("a long way out\\SECRET.TXT", kOpenRead).error(), kErrPathNotFound);
  EXPECT_EQ(find_first("a long way out\\*.*", 0).error(), kErrPathNotFound);
  EXPECT_EQ(with_name(0x3B00, "SUB\\OUT").error(), kErrPathNotFound);
  EXPECT_EQ(create("SUB\\OUT\\NEW.TXT").error(), kErrPathNotFound);
  // The link is now the last part of the name instead of a directory on the way, so the code
  // changes to access denied.
  EXPECT_EQ(open("LINK.TXT", kOpenRead).error(), kErrAccessDenied);
  EXPECT_EQ(create("LINK.TXT").error(), kErrAccessDenied);
  // The target does not exist, so an existence test that follows links would call the name free,
  // and a host create would then make NEW.TXT outside the drive.
  EXPECT_EQ(create("DANGLE.TXT").error(), kErrAccessDenied);
  EXPECT_EQ(remove("LINK.TXT").error(), kErrAccessDenied);
  EXPECT_FALSE(find_first("LINK.TXT", 0).ok());
  // An error code alone would not show that a refused create had cut the file first.
  std::ifstream in(outside + "/SECRET.TXT");
  std::string s;
  in >> s;
  EXPECT_EQ(s, "secret");
  EXPECT_FALSE(std::filesystem::exists(outside + "/NEW.TXT"));
}

// DOS reads a name into 128 bytes: a longer one, or one that runs off the
// end of the address space, is a path not found for every service that
// takes a name, and nothing is made on the host.
TEST_F(DosTest, NameThatDosBufferCannotHoldIsPathNotFound) {
  // In AH: make, remove and change directory, create, open, delete, attributes, find first, rename
  // and create new.
  const uint16_t services[] = {0x3900, 0x3A00, 0x3B00, 0x3C00, 0x3D00,
                               0x4100, 0x4300, 0x4E00, 0x5600, 0x5B00};
  // With its closing NUL this needs 129 bytes, one more than the buffer has.
  std::string too_long(128, 'A');
  put_text(kName2, "NEW.TXT");
  for (uint16_t ax : services) {
    put_text(kName1, too_long);
    pc::Regs r;
    r.ax = ax;
    r.ds = r.es = kDataSeg;
    r.dx = kName1;
    r.di = kName2;
    EXPECT_EQ(int21(r).error(), kErrPathNotFound) << std::hex << ax;
    // At the end of a segment, with no NUL before it.
    uint8_t* top = pc::host_ptr(pc::make_far(0xFFFF, 0xFFA0), 0x60);
    // These 96 letters would fit the buffer, so length is not the reason here: the name reaches
    // FFFF:FFFF, the last address, without having ended.
    std::fill(top, top + 0x60, 'A');
    r.ax = ax;
    r.ds = r.es = 0xFFFF;
    r.dx = r.di = 0xFFA0;
    EXPECT_EQ(int21(r).error(), kErrPathNotFound) << std::hex << ax;
  }
  EXPECT_TRUE(std::filesystem::is_empty(root_));
}

TEST_F(DosTest, HostPipeIsNeitherOpenedNorCut) {
  ASSERT_EQ(mkfifo(host("PIPE.TXT").c_str(), 0666), 0);
  // A blocking host open of a pipe waits for the other end, so the file type has to be known
  // before the open or this test would hang.
  for (uint8_t mode : {kOpenRead, kOpenWrite, kOpenReadWrite})
    EXPECT_EQ(open("PIPE.TXT", mode).error(), kErrAccessDenied) << int{mode};
  EXPECT_EQ(create("PIPE.TXT").error(), kErrAccessDenied);
}

// Deleting a link takes the link away and leaves what it leads to as it
// was, read-only or not; a pipe is deleted without being opened.
TEST_F(DosTest, DeleteTakesALinkOrAPipeAwayAndLeavesWhatTheLinkLeadsTo) {
  write_host("LOCKED.TXT", "keep");
  ASSERT_TRUE(set_attributes("LOCKED.TXT", kAttrReadOnly).ok());
  std::filesystem::create_symlink(host("LOCKED.TXT"), host("ALIAS.TXT"));
  EXPECT_TRUE(remove("ALIAS.TXT").ok());
  EXPECT_FALSE(std::filesystem::is_symlink(host("ALIAS.TXT")));
  EXPECT_EQ(read_host("LOCKED.TXT"), "keep");
  EXPECT_EQ(get_attributes("LOCKED.TXT").r.cx, kAttrReadOnly);
  EXPECT_EQ(remove("LOCKED.TXT").error(), kErrAccessDenied);
  ASSERT_EQ(mkfifo(host("PIPE.TXT").c_str(), 0666), 0);
  EXPECT_TRUE(remove("PIPE.TXT").ok());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(host("PIPE.TXT"))));
}

TEST_F(DosTest, LinkInsideTheDriveIsFollowed) {
  std::filesystem::create_directory(host("REAL"));
  write_host("REAL/IN.TXT", "inside");
  std::filesystem::create_directory_symlink(host("REAL"), host("ALIAS"));
  Call c = open("ALIAS\\IN.TXT", kOpenRead);
  ASSERT_TRUE(c.ok());
  std::string got;
  read(c.r.ax, 10, &got);
  EXPECT_EQ(got, "inside");
}

TEST_F(DosTest, DotAndDotDotResolveInsideTheDrive) {
  std::filesystem::create_directories(host("A/B"));
  write_host("A/X.TXT", "x");
  EXPECT_TRUE(open("A\\B\\..\\X.TXT", kOpenRead).ok());
  EXPECT_TRUE(open("\\A\\.\\X.TXT", kOpenRead).ok());
  put_text(kName1, "A\\B");
  pc::Regs r;
  r.ax = 0x3B00;
  r.ds = kDataSeg;
  r.dx = kName1;
  ASSERT_TRUE(int21(r).ok());
  EXPECT_TRUE(open("..\\X.TXT", kOpenRead).ok());
  // From \A\B two steps reach the root and the third has nowhere to go. A climb merely held at the
  // root would give file not found, as no X.TXT lies there.
  EXPECT_EQ(open("..\\..\\..\\X.TXT", kOpenRead).error(), kErrPathNotFound);
  // Function 47h writes the current directory without drive letter or leading backslash; the
  // failed climb must not have moved it.
  r.ax = 0x4700;
  r.dx = 0;
  r.si = kName2;
  ASSERT_TRUE(int21(r).ok());
  EXPECT_EQ(text_at(kName2), "A\\B");
}

}  // namespace
}  // namespace dos_test
