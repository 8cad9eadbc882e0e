// Splitting and joining DOS paths, and finding files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/path.h"
#include "platform/crt/crt.h"
#include "tests/comm/spine/spine_machine.h"

namespace spine_test {
namespace {

// Trailing blanks are dropped before joining. A blank directory adds no backslash, which would
// turn a name in the current directory into one in the root; a bare "C:" does get one and so means
// the root of the drive.
TEST(Pathadd, JoinsWithExactlyOneBackslash) {
  struct Case {
    const char* dir;
    const char* joined;
  } cases[] = {
      {"C:\\STORE", "C:\\STORE\\QELCOMM.RET"},
      {"C:\\", "C:\\QELCOMM.RET"},
      {"C:\\STORE   ", "C:\\STORE\\QELCOMM.RET"},
      {"", "QELCOMM.RET"},
      {"    ", "QELCOMM.RET"},
      {"C:", "C:\\QELCOMM.RET"},
      {"\\", "\\QELCOMM.RET"},
  };
  for (const Case& c : cases) {
    char buf[FILENAME_ROOM];
    strcpy(buf, c.dir);
    pathadd(buf, "QELCOMM.RET");
    EXPECT_STREQ(buf, c.joined) << '"' << c.dir << '"';
  }
}

TEST(Pathbuild, TakesAtMostSixtyThreeCharactersOfTheDirectory) {
  char dir[100];
  // Reading on to a zero would run past the array, so the limit has to end the copy. The result
  // has 63 + 1 + 11 = 75 characters.
  memset(dir, 'D', sizeof dir);  // no terminating zero
  char out[FILENAME_ROOM];
  pathbuild(out, dir, "QELCOMM.LOG");
  EXPECT_EQ(std::string(out), std::string(63, 'D') + "\\QELCOMM.LOG");
}

// The extension begins at the last dot of the name itself: "A.B.C" becomes "A.B.$$$", and a name
// without a dot gets the extension appended.
TEST(Pathtemp, NamesTheWorkFileBesideTheFile) {
  struct Case {
    const char* name;
    const char* work;
  } cases[] = {
      {"QELIN.ASC", "QELIN.$$$"},
      {"C:\\STORE\\QELCOMM.RET", "C:\\STORE\\QELCOMM.$$$"},
      {"C:\\ST.ORE\\DECISION", "C:\\ST.ORE\\DECISION.$$$"},  // a dot of the directory
      {"C:QELIN.ASC", "C:QELIN.$$$"},
      {"A.B.C", "A.B.$$$"},
  };
  for (const Case& c : cases) {
    char out[FILENAME_ROOM];
    EXPECT_STREQ(pathtemp(out, c.name), c.work) << c.name;
  }
  // A name that leaves no room for the extension.
  const std::string longest(FILENAME_ROOM - 1, 'D');
  char out[FILENAME_ROOM];
  // ".$$$" and the closing zero take 5 bytes, so a name without a dot may have at most
  // FILENAME_ROOM - 5 characters. Anything longer gives a null pointer, which callers have to
  // check.
  EXPECT_EQ(pathtemp(out, longest.c_str()), nullptr);
  EXPECT_STREQ(pathtemp(out, longest.substr(0, FILENAME_ROOM - 5).c_str()),
               (longest.substr(0, FILENAME_ROOM - 5) + ".$$$").c_str());
}

class PathsepTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    // pathsep looks on the drive to tell a file from a directory, so the files named in the cases
    // must exist, one in STORE and one in the root.
    write_host(c("STORE/QELCOMM.EXE"), "MZ");
    write_host(c("QELCOMM.EXE"), "MZ");
  }
};

// A name with wildcards is split off without a search. Any other name that matches no file is
// taken as part of the directory, with "*.*" for the name, so a missing program file comes back as
// a directory.
TEST_F(PathsepTest, SplitsDirectoryAndNameInCapitals) {
  struct Case {
    const char* spec;
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\STORE\\QELCOMM.EXE", "C:\\STORE", "QELCOMM.EXE"},
      {"c:\\store\\qelcomm.exe", "C:\\STORE", "QELCOMM.EXE"},
      {"C:\\QELCOMM.EXE", "C:\\", "QELCOMM.EXE"},
      {"\\QELCOMM.EXE", "\\", "QELCOMM.EXE"},
      {"C:QELCOMM.EXE", "C:", "QELCOMM.EXE"},
      {"qelcomm.exe", "", "QELCOMM.EXE"},
      {"C:\\STORE\\*.ASC", "C:\\STORE", "*.ASC"},  // a pattern, though nothing matches
      {"C:\\STORE\\QELCOMM.?XE", "C:\\STORE", "QELCOMM.?XE"},
      {"C:\\STORE", "C:\\STORE", "*.*"},  // no file of that name: a directory
      {"c:\\store\\missing.exe", "C:\\STORE\\MISSING.EXE", "*.*"},
  };
  for (const Case& c : cases) {
    char path[80];
    char name[80];
    pathsep(path, name, c.spec);
    EXPECT_STREQ(path, c.path) << c.spec;
    EXPECT_STREQ(name, c.name) << c.spec;
  }
}

TEST_F(PathsepTest, NameMayBeOmitted) {
  char path[80];
  pathsep(path, nullptr, "C:\\STORE\\QELCOMM.EXE");
  EXPECT_STREQ(path, "C:\\STORE");
}

TEST_F(PathsepTest, FileexistsSeesHiddenAndReadOnlyFilesButNoDirectory) {
  write_host(c("STORE/HIDDEN.DAT"), "x");
  write_host(c("STORE/RDONLY.DAT"), "x");
  write_host(c("STORE/SYSTEM.DAT"), "x");
  // These must succeed, as files without the attributes would be found in any case and prove
  // nothing.
  ASSERT_TRUE(set_dos_attributes("C:\\STORE\\HIDDEN.DAT", crt::FA_HIDDEN));
  ASSERT_TRUE(set_dos_attributes("C:\\STORE\\RDONLY.DAT", crt::FA_RDONLY));
  ASSERT_TRUE(set_dos_attributes("C:\\STORE\\SYSTEM.DAT", crt::FA_SYSTEM));
  fs::create_directories(c("STORE/SUB"));
  // A pattern counts as existing when at least one file matches, and a missing directory simply
  // gives 0.
  struct Case {
    const char* spec;
    int exists;
  } cases[] = {
      {"C:\\STORE\\HIDDEN.DAT", 1}, {"C:\\STORE\\RDONLY.DAT", 1}, {"c:\\store\\system.dat", 1},
      {"C:\\STORE\\SUB", 0},        {"C:\\STORE\\NONE.DAT", 0},   {"C:\\STORE\\*.DAT", 1},
      {"C:\\STORE\\*.ASC", 0},      {"C:\\NODIR\\X.DAT", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fileexists(c.spec), c.exists) << c.spec;
}

}  // namespace
}  // namespace spine_test
