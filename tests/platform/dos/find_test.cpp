/*
 * Runs find-first and find-next over directories the tests fill, and checks which entries appear
 * and what the transfer area says about them. Files are mostly made through DOS, so that their
 * attributes are stored the way DOS stores them, then read back by search, by attribute call or
 * straight from the host. Several tests boot a second machine on the same directory to separate
 * what lives on the host from what lives in the machine.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <set>

#include "platform/dos/dos_state.h"
#include "tests/platform/dos/dos_fixture.h"

namespace dos_test {
namespace {

using namespace pc::dos;

class FindTest : public DosTest {
 protected:
  // Collects every match of one search and also requires it to end with "no more files", so a
  // wrong path can't pass as an empty result. The set drops order and would hide an entry listed
  // twice.
  std::set<std::string> all(const std::string& pattern, uint16_t attr) {
    std::set<std::string> names;
    Call c = find_first(pattern, attr);
    while (c.ok()) {
      names.insert(found_name());
      c = find_next();
    }
    EXPECT_EQ(c.error(), kErrNoMoreFiles);
    return names;
  }
  // Creates a file with its attributes and closes it again, since an open file could not be
  // renamed or deleted later. Bytes can be written even to a read-only file here, because the
  // handle from the create may still write.
  void make(const std::string& name, uint16_t attr, const std::string& bytes = "") {
    Call c = create(name, attr);
    ASSERT_TRUE(c.ok()) << name;
    if (!bytes.empty()) write(c.r.ax, bytes);
    close(c.r.ax);
  }
};

TEST_F(FindTest, AttributesAdmitHiddenSystemAndDirectoriesOnlyWhenAsked) {
  make("vis.txt", 0);
  make("HID.TXT", kAttrHidden);
  make("SYS.TXT", kAttrSystem);
  make("RO.TXT", kAttrReadOnly);
  std::filesystem::create_directory(host("SUBDIR"));
  using S = std::set<std::string>;
  // Only hidden, system and directory entries need asking for. Read-only and archive files are
  // listed with attribute 0 too, and names come back in capitals.
  EXPECT_EQ(all("*.*", 0), (S{"RO.TXT", "VIS.TXT"}));
  EXPECT_EQ(all("*.*", kAttrHidden), (S{"HID.TXT", "RO.TXT", "VIS.TXT"}));
  EXPECT_EQ(all("*.*", kAttrHidden | kAttrSystem), (S{"HID.TXT", "RO.TXT", "SYS.TXT", "VIS.TXT"}));
  EXPECT_EQ(all("*.*", kAttrDirectory), (S{"RO.TXT", "SUBDIR", "VIS.TXT"}));
  // An empty subdirectory still lists its two dot entries, which the root's listing above doesn't
  // have.
  EXPECT_EQ(all("SUBDIR\\*.*", kAttrDirectory), (S{".", ".."}));
  EXPECT_EQ(find_first("SUBDIR", 0).error(), kErrNoMoreFiles);  // a directory is not a file
}

TEST_F(FindTest, AttributesPersistOnTheHostFile) {
  make("KEEP.TXT", kAttrHidden | kAttrSystem);
  char buf[16] = {};
  ssize_t n = getxattr(host("KEEP.TXT").c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  // Hidden 0x02 and system 0x04, plus the archive bit 0x20 that DOS adds to a new file, make 0x26.
  EXPECT_STREQ(buf, "0x26");
  boot("");  // a new machine reads them back from the file
  EXPECT_EQ(get_attributes("KEEP.TXT").r.cx, kAttrHidden | kAttrSystem | kAttrArchive);
  ASSERT_TRUE(find_first("KEEP.TXT", kAttrHidden | kAttrSystem).ok());
  EXPECT_EQ(found_attr(), kAttrHidden | kAttrSystem | kAttrArchive);
}

// Where the host file system keeps no extended attributes, DOS keeps them
// for as long as the machine runs; read-only still reaches the host.
TEST_F(FindTest, AttributesLastTheMachineWhereTheHostKeepsNoExtendedAttributes) {
  // The switch belongs to the running machine, so it has to be set again after the boot below.
  pc::dos::dos().use_xattrs = false;
  make("HID.TXT", kAttrHidden);
  make("RO.TXT", kAttrReadOnly);
  EXPECT_EQ(getxattr(host("HID.TXT").c_str(), "user.DOSATTRIB", nullptr, 0), -1);
  EXPECT_EQ(all("*.*", 0), std::set<std::string>{"RO.TXT"});
  EXPECT_EQ(get_attributes("HID.TXT").r.cx, kAttrHidden | kAttrArchive);
  EXPECT_EQ(open("RO.TXT", kOpenWrite).error(), kErrAccessDenied);
  boot("");
  pc::dos::dos().use_xattrs = false;
  EXPECT_EQ(get_attributes("RO.TXT").r.cx, kAttrReadOnly | kAttrArchive);  // from the permission
}

TEST_F(FindTest, TransferAreaHoldsAttributeTimeDateSizeAndName) {
  make("sized.dat", 0, std::string(1234, 'x'));
  ASSERT_TRUE(find_first("SIZED.DAT", 0).ok());
  uint8_t* dta = data(kDta, kDtaBytes);
  EXPECT_EQ(dta[kDtaAttribute], kAttrArchive);
  // The size is stored low byte first: 1234 is 0x04D2, so the bytes are D2 and 04.
  EXPECT_EQ(dta[kDtaFileSize] | dta[kDtaFileSize + 1] << 8, 1234);
  EXPECT_EQ(found_name(), "SIZED.DAT");
  Call got = stamp(open("SIZED.DAT", kOpenRead).r.ax);
  EXPECT_EQ(dta[kDtaTime] | dta[kDtaTime + 1] << 8, got.r.cx);
  EXPECT_EQ(dta[kDtaDate] | dta[kDtaDate + 1] << 8, got.r.dx);
}

// DOS stamps a directory when it makes it and never again: files made,
// renamed and deleted in it leave its stamp as it was, and runs on the
// virtual clock see no host time in it.
TEST_F(FindTest, DirectoriesKeepTheirStampWhenTheirEntriesChange) {
  boot("[clock]\nmode = virtual\nstart = 2000-01-01 10:00:00\n");
  std::filesystem::create_directory(host("OLD"));
  const timespec kept = {631152000, 0};  // 1990, long before the run
  for (const std::string& dir : {root_, host("OLD")}) {
    // OLD is created before this loop, because making an entry changes the time of the root that
    // holds it.
    timespec times[2] = {kept, kept};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  }
  auto stamp_found = [this](const std::string& pattern, uint16_t attr) {
    EXPECT_TRUE(find_first(pattern, attr).ok()) << pattern;
    const uint8_t* dta = data(kDta, kDtaBytes);
    // Packs the date above the time, so one comparison covers both.
    return uint32_t(dta[kDtaDate] | dta[kDtaDate + 1] << 8) << 16 |
           (dta[kDtaTime] | dta[kDtaTime + 1] << 8);
  };
  uint32_t old_stamp = stamp_found("OLD", kAttrDirectory);
  uint32_t label_stamp = stamp_found("*.*", kAttrVolume);
  ASSERT_TRUE(with_name(0x3900, "NEW").ok());
  // The same changes are made in the root, in a directory from before the run and in one DOS has
  // just made. An empty prefix means the root.
  for (const char* dir : {"", "OLD\\", "NEW\\"}) {
    SCOPED_TRACE(dir);
    std::string d = dir;
    make(d + "A.TXT", 0, "a");
    make(d + "C.TXT", 0);
    EXPECT_TRUE(rename(d + "A.TXT", d + "B.TXT").ok());
    EXPECT_TRUE(remove(d + "C.TXT").ok());
    EXPECT_TRUE(with_name(0x3900, d + "SUB").ok());
    EXPECT_TRUE(with_name(0x3A00, d + "SUB").ok());
  }
  EXPECT_EQ(stamp_found("OLD", kAttrDirectory), old_stamp);
  EXPECT_EQ(stamp_found("*.*", kAttrVolume), label_stamp);
  struct stat st;
  ASSERT_EQ(stat(host("OLD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kept.tv_sec);
  // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 20,
  // 1 and 1 give 0x2821. Hour 10 from bit 11 gives 0x5000. The mask 0xFFFFF800 drops minutes and
  // seconds, which depend on how far the clock has run.
  const uint32_t made = uint32_t((2000 - 1980) << 9 | 1 << 5 | 1) << 16 | (10 << 11);
  EXPECT_EQ(stamp_found("NEW", kAttrDirectory) & 0xFFFFF800, made);
  EXPECT_EQ(stamp_found("NEW\\*.*", kAttrDirectory) & 0xFFFFF800, made);  // its "."
}

TEST_F(FindTest, WildcardsMatchBaseAndExtensionApart) {
  for (const char* n : {"ABC.TXT", "ABD.TXT", "ABC", "XABC.DOC", "ABC.TX"})
    make(n, 0);
  write_host("a-much-longer-name.txt", "");  // not an 8.3 name: never listed
  using S = std::set<std::string>;
  EXPECT_EQ(all("*.TXT", 0), (S{"ABC.TXT", "ABD.TXT"}));
  EXPECT_EQ(all("AB?.TXT", 0), (S{"ABC.TXT", "ABD.TXT"}));
  // Without a dot the extension is blank, so "*" finds only the name that has none.
  EXPECT_EQ(all("*", 0), (S{"ABC"}));
  EXPECT_EQ(all("ABC.*", 0), (S{"ABC", "ABC.TX", "ABC.TXT"}));
  // A question mark also matches the blank after a short extension, so TX fits "TX?".
  EXPECT_EQ(all("*.TX?", 0), (S{"ABC.TX", "ABC.TXT", "ABD.TXT"}));
  EXPECT_EQ(all("*.*", 0).size(), 5u);
}

TEST_F(FindTest, NothingFoundIsNoMoreFilesAndAMissingDirectoryIsPathNotFound) {
  EXPECT_EQ(find_first("*.XYZ", 0).error(), kErrNoMoreFiles);
  EXPECT_EQ(find_first("NODIR\\*.*", 0).error(), kErrPathNotFound);
  // The root has no name to search for, which gives a different error from a pattern that matches
  // nothing.
  EXPECT_EQ(find_first("C:\\", 0).error(), kErrFileNotFound);
  make("ONLY.TXT", 0);
  ASSERT_TRUE(find_first("*.TXT", 0).ok());
  EXPECT_EQ(find_next().error(), kErrNoMoreFiles);
  // A finished search stays finished when it is asked again.
  EXPECT_EQ(find_next().error(), kErrNoMoreFiles);
}

}  // namespace
}  // namespace dos_test
