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
// virtual clock see no host time in it. The host's time of the directory
// moves with each change all the same, as backup and sync tools expect.
class DirectoryStampTest : public FindTest {
 protected:
  static constexpr const char* kVirtual = "[clock]\nmode = virtual\nstart = 2000-01-01 10:00:00\n";
  static constexpr timespec kOld = {631152000, 0};  // 1990, long before the run

  void set_host_time(const std::string& dir) {
    timespec times[2] = {kOld, kOld};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  }
  time_t host_time(const std::string& dir) {
    struct stat st;
    EXPECT_EQ(stat(dir.c_str(), &st), 0) << dir;
    return st.st_mtime;
  }
  uint32_t stamp_found(const std::string& pattern, uint16_t attr) {
    EXPECT_TRUE(find_first(pattern, attr).ok()) << pattern;
    const uint8_t* dta = data(kDta, kDtaBytes);
    return uint32_t(dta[kDtaDate] | dta[kDtaDate + 1] << 8) << 16 |
           (dta[kDtaTime] | dta[kDtaTime + 1] << 8);
  }
  static uint32_t stamp_of(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    return uint32_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday) << 16 |
           (tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  }
  // Every kind of change DOS makes to the entries of `dir` ("" the root).
  void change_entries(const std::string& dir) {
    SCOPED_TRACE(dir);
    make(dir + "A.TXT", 0, "a");
    make(dir + "C.TXT", 0);
    EXPECT_TRUE(rename(dir + "A.TXT", dir + "B.TXT").ok());
    EXPECT_TRUE(remove(dir + "C.TXT").ok());
    EXPECT_TRUE(with_name(0x3900, dir + "SUB").ok());
    EXPECT_TRUE(with_name(0x3A00, dir + "SUB").ok());
  }
  // A host time as local date and time, in two-second steps as DOS keeps it.
  static std::string local_text(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    tm.tm_sec -= tm.tm_sec % 2;
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
  }
  std::string xattr(const std::string& path) {
    char buf[128] = {};
    ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
  }
};

TEST_F(DirectoryStampTest, ChangesInADirectoryMoveTheHostsTimeAndLeaveDosStamp) {
  boot(kVirtual);
  std::filesystem::create_directory(host("OLD"));
  for (const std::string& dir : {root_, host("OLD")})
    set_host_time(dir);
  const uint32_t old_stamp = stamp_found("OLD", kAttrDirectory);
  const uint32_t label_stamp = stamp_found("*.*", kAttrVolume);
  EXPECT_EQ(old_stamp, stamp_of(kOld.tv_sec));
  ASSERT_TRUE(with_name(0x3900, "NEW").ok());
  for (const char* dir : {"", "OLD\\", "NEW\\"})
    change_entries(dir);
  EXPECT_GT(host_time(host("OLD")), kOld.tv_sec);
  EXPECT_GT(host_time(root_), kOld.tv_sec);
  const uint32_t made = uint32_t((2000 - 1980) << 9 | 1 << 5 | 1) << 16 | (10 << 11);
  EXPECT_NE(host_time(host("NEW")) / 86400, 946720800 / 86400);  // the host's day, not 2000's
  for (int machine = 0; machine < 2; ++machine) {
    SCOPED_TRACE(machine ? "a new machine" : "the same machine");
    EXPECT_EQ(stamp_found("OLD", kAttrDirectory), old_stamp);
    EXPECT_EQ(stamp_found("*.*", kAttrVolume), label_stamp);
    EXPECT_EQ(stamp_found("NEW", kAttrDirectory) & 0xFFFFF800, made);
    EXPECT_EQ(stamp_found("NEW\\*.*", kAttrDirectory) & 0xFFFFF800, made);  // its "."
    boot(kVirtual);
  }
}

// Where the extended attribute cannot take the stamp, the machine keeps it
// for as long as it runs.
TEST_F(DirectoryStampTest, StampLastsTheMachineWhereTheHostKeepsNoExtendedAttributes) {
  boot(kVirtual);
  pc::dos::dos().use_xattrs = false;
  std::filesystem::create_directory(host("OLD"));
  set_host_time(host("OLD"));
  change_entries("OLD\\");
  EXPECT_GT(host_time(host("OLD")), kOld.tv_sec);
  EXPECT_EQ(stamp_found("OLD", kAttrDirectory), stamp_of(kOld.tv_sec));
  EXPECT_EQ(xattr(host("OLD")), "");
}

// The stamp rides behind the attributes an earlier build or Samba wrote,
// which keep what they said; attributes set later keep the stamp; a longer
// form of Samba's is left as it is.
TEST_F(DirectoryStampTest, StampJoinsTheAttributesAlreadyThere) {
  boot(kVirtual);
  const std::string samba("0x10\0\5\0\0\0\0\0\1\0\0\0\x10\0\0\0", 20);
  const std::string stamp = ";stamp=" + local_text(kOld.tv_sec);
  struct Case {
    const char* dir;
    std::string before;
    std::string after;
    uint8_t attr;
  };
  const Case cases[] = {
      {"PLAIN", "", "0x10" + stamp, kAttrDirectory},
      {"HIDDEN", "0x12", "0x12" + stamp, kAttrDirectory | kAttrHidden},
      {"SAMBA", samba, samba, kAttrDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::filesystem::create_directory(host(c.dir));
    if (!c.before.empty()) {
      ASSERT_EQ(
          setxattr(host(c.dir).c_str(), "user.DOSATTRIB", c.before.data(), c.before.size(), 0), 0);
    }
    set_host_time(host(c.dir));
    change_entries(std::string(c.dir) + "\\");
    EXPECT_EQ(xattr(host(c.dir)), c.after);
    EXPECT_EQ(get_attributes(c.dir).r.cx, c.attr);
    EXPECT_EQ(stamp_found(c.dir, kAttrDirectory | kAttrHidden), stamp_of(kOld.tv_sec));
  }
  ASSERT_TRUE(set_attributes("HIDDEN", 0).ok());
  EXPECT_EQ(xattr(host("HIDDEN")), "0x10" + stamp);
  EXPECT_EQ(stamp_found("HIDDEN", kAttrDirectory), stamp_of(kOld.tv_sec));
}

// Under the real clock the host's time of a directory is the machine's:
// DOS shows it, changes and all, and keeps nothing of its own.
TEST_F(DirectoryStampTest, RealClockShowsTheHostsTimeOfADirectory) {
  boot("[clock]\nmode = real\n");
  std::filesystem::create_directory(host("OLD"));
  set_host_time(host("OLD"));
  change_entries("OLD\\");
  const time_t now = host_time(host("OLD"));
  EXPECT_GT(now, kOld.tv_sec);
  EXPECT_EQ(stamp_found("OLD", kAttrDirectory), stamp_of(now));
  EXPECT_EQ(xattr(host("OLD")), "");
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
