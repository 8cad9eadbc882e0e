/*
 * Checks the library's file copy and its file-list test on a temporary drive C:. Test files are
 * written and read back on the host side, while the work between goes through natives called by
 * name or, where chunk sizes and stopping matter, through the copy on open handles. FCOPY opens
 * and closes its own files, so the last close decides the error code a test sees afterwards. The
 * handle copy leaves both files open, so its own error code survives and the test closes the
 * target before reading it.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "natlib/file_copy.h"
#include "natlib/file_layer.h"
#include "platform/ems/ems.h"
#include "tests/natlib/core/drive_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

using namespace natlib_test;

class FileCopy : public DriveTest {
 protected:
  void stamp(const std::string& rel, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host(rel).c_str(), times, 0), 0);
  }
  // Gives 0 for a file that is not there, which can never equal kWhen.
  time_t mtime(const std::string& rel) {
    struct stat st;
    return ::stat(host(rel).c_str(), &st) == 0 ? st.st_mtime : 0;
  }
  // An even second, as DOS's stamps hold them.
  static constexpr time_t kWhen = 1700000000;
};

// Shared by both progress functions, which are plain functions and carry no state of their own; a
// test clears it before it copies.
std::vector<uint16_t> chunks_seen;
uint16_t note_chunk(uint16_t chunk, pc::FarPtr, int32_t total, int32_t remaining) {
  EXPECT_EQ(total, 10000);
  // The remaining count still includes the chunk being announced: at the last one of 10000 bytes
  // it must be at least 1808.
  EXPECT_GE(remaining, chunk);
  chunks_seen.push_back(chunk);
  return chunk;
}
uint16_t stop_at_second(uint16_t chunk, pc::FarPtr, int32_t, int32_t) {
  chunks_seen.push_back(chunk);
  // The first call lets its chunk through; the second finds two entries and answers 0, which stops
  // the copy.
  return chunks_seen.size() < 2 ? chunk : 0;
}

TEST_F(FileCopy, TenThousandBytesGoIn4096And4096And1808WithTheStampCarried) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i)
    bytes.push_back(static_cast<char>(i * 7));
  write_host("SRC.BIN", bytes);
  stamp("SRC.BIN", kWhen);
  EXPECT_EQ(call("FCOPY", {T("C:\\SRC.BIN"), T("C:\\DST.BIN")}), N(10000));
  EXPECT_EQ(read_host("DST.BIN"), bytes);
  EXPECT_EQ(mtime("DST.BIN"), kWhen);
  EXPECT_EQ(ferror(), 0);

  chunks_seen.clear();
  // The same copy again on open handles, since FCOPY takes no progress function to report its
  // chunks.
  int from = handle("C:\\SRC.BIN", 0);
  int to = static_cast<int>(call("FCREATE", {T("C:\\DST2.BIN")}).number);
  EXPECT_EQ(natlib::file_copy_handles(static_cast<int16_t>(from), static_cast<int16_t>(to),
                                      natlib::COPY_ALL, note_chunk),
            10000);
  EXPECT_EQ(chunks_seen, (std::vector<uint16_t>{4096, 4096, 1808}));
  // The copy must give back the expanded memory it took for its buffer.
  EXPECT_TRUE(machine_->find_device<pc::ExpandedMemory>()->handles().empty());
}

// DOS holds the blocks back and writes them together: a copy of several
// times what it holds, and not a whole number of blocks, comes out whole; on
// a disk that fills in the middle it fails and leaves no target.
TEST_F(FileCopy, ALargeCopyComesOutWholeAndOneThatFillsTheDiskLeavesNoTarget) {
  std::string bytes;
  // The i / 977 term shifts the pattern by one every 977 bytes, so that blocks swapped or written
  // twice do not look alike as they would with a plain 256-byte cycle.
  for (int i = 0; i < 300'001; ++i)
    bytes.push_back(static_cast<char>(i * 131 + i / 977));
  write_host("BIG.BIN", bytes);
  stamp("BIG.BIN", kWhen);
  EXPECT_EQ(call("FCOPY", {T("C:\\BIG.BIN"), T("C:\\COPY.BIN")}), N(300'001));
  EXPECT_EQ(read_host("COPY.BIN"), bytes);
  EXPECT_EQ(mtime("COPY.BIN"), kWhen);
  // In blocks of 4096 the file is 73 whole ones and 993 bytes; the first limit falls inside the
  // 25th block, the second 8 bytes before the end of the 73rd.
  for (rlim_t room : {100'000, 299'000}) {
    SCOPED_TRACE(room);
    testing_support::FileSizeLimit full(room);
    EXPECT_EQ(call("FCOPY", {T("C:\\BIG.BIN"), T("C:\\FULL.BIN")}), N(-1));
    EXPECT_FALSE(exists("FULL.BIN"));
  }
}

TEST_F(FileCopy, AnEmptyFileCopiesAsAnEmptyFileWithItsStamp) {
  write_host("E.TXT", "");
  stamp("E.TXT", kWhen);
  // An empty copy is a success with count 0, distinct from the -1 of a failure.
  EXPECT_EQ(call("FCOPY", {T("C:\\E.TXT"), T("C:\\E2.TXT")}), N(0));
  EXPECT_TRUE(exists("E2.TXT"));
  EXPECT_EQ(read_host("E2.TXT"), "");
  EXPECT_EQ(mtime("E2.TXT"), kWhen);
}

TEST_F(FileCopy, AMissingSourceLeavesTheTargetAlone) {
  write_host("T.TXT", "keep");
  EXPECT_EQ(call("FCOPY", {T("C:\\NONE.TXT"), T("C:\\T.TXT")}), N(-1));
  // Code 2 is DOS's "file not found". It is still there to read because no source was opened, so
  // no later close replaces it.
  EXPECT_EQ(ferror(), 2);
  EXPECT_EQ(read_host("T.TXT"), "keep");
}

TEST_F(FileCopy, ATargetThatCannotBeCreatedFailsAndClosingTheSourceClearsTheCode) {
  write_host("S.TXT", "s");
  EXPECT_EQ(call("FCOPY", {T("C:\\S.TXT"), T("C:\\NODIR\\T.TXT")}), N(-1));
  EXPECT_EQ(ferror(), 0);
}

// The source takes the last handle: the target, which DOS cannot open for
// want of one, is neither cut nor made.
TEST_F(FileCopy, ATargetThatFindsNoHandleIsLeftAsItWas) {
  write_host("SRC.TXT", "source");
  write_host("KEEP.TXT", "8 bytes!");
  write_host("FILL.TXT", "");
  // DOS gives a program 20 handles by default and its standard devices hold five; 14 more leave
  // exactly one, which the source takes.
  for (int i = 0; i < 14; ++i)
    handle("C:\\FILL.TXT", 0);
  for (const char* target : {"KEEP.TXT", "NEW.TXT"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(call("FCOPY", {T("C:\\SRC.TXT"), T(std::string("C:\\") + target)}), N(-1));
    EXPECT_EQ(ferror(), 0);  // closing the source went well
  }
  EXPECT_EQ(read_host("KEEP.TXT"), "8 bytes!");
  EXPECT_FALSE(exists("NEW.TXT"));
  EXPECT_EQ(read_host("SRC.TXT"), "source");
}

TEST_F(FileCopy, ACopyThatFailsWhileCopyingLeavesNoTarget) {
  // A driver that cannot tell its page frame leaves the copy without a
  // buffer once the target exists.
  machine_->find_device<pc::ExpandedMemory>()->set_refusal(0x41, 0x80);
  write_host("S.BIN", std::string(5000, 's'));
  EXPECT_EQ(call("FCOPY", {T("C:\\S.BIN"), T("C:\\T.BIN")}), N(-1));
  EXPECT_FALSE(exists("T.BIN"));
  EXPECT_EQ(ferror(), 0);  // closing both and deleting the target went well
  EXPECT_TRUE(machine_->find_device<pc::ExpandedMemory>()->handles().empty());
}

TEST_F(FileCopy, WithoutAWorkBufferTheHandleCopyFailsWithInsufficientMemory) {
  machine_->find_device<pc::ExpandedMemory>()->set_refusal(0x41, 0x80);
  write_host("S.BIN", std::string(5000, 's'));
  int from = handle("C:\\S.BIN", 0);
  int to = static_cast<int>(call("FCREATE", {T("C:\\T.BIN")}).number);
  EXPECT_EQ(natlib::file_copy_handles(static_cast<int16_t>(from), static_cast<int16_t>(to),
                                      natlib::COPY_ALL, nullptr),
            natlib::COPY_FAILED);
  // Code 8 is DOS's "insufficient memory"; no close follows the failure here, so it is not
  // cleared.
  EXPECT_EQ(ferror(), 8);
  EXPECT_TRUE(machine_->find_device<pc::ExpandedMemory>()->handles().empty());
}

TEST_F(FileCopy, ACopyOntoItsOwnSourceIsRefusedAndTheSourceKept) {
  write_host("SELF.TXT", "precious");
  EXPECT_EQ(call("FCOPY", {T("C:\\SELF.TXT"), T("c:\\self.txt")}), N(-1));
  // The same file by another spelling: NODIR does not exist, yet the path still comes down to
  // SELF.TXT, so comparing the names as typed would miss it.
  EXPECT_EQ(call("FCOPY", {T("C:\\SELF.TXT"), T("C:\\NODIR\\..\\SELF.TXT")}), N(-1));
  EXPECT_EQ(ferror(), 5);
  EXPECT_EQ(read_host("SELF.TXT"), "precious");
}

TEST_F(FileCopy, ProgressCanStopTheCopy) {
  chunks_seen.clear();
  write_host("S.BIN", std::string(9000, 's'));
  int from = handle("C:\\S.BIN", 0);
  int to = static_cast<int>(call("FCREATE", {T("C:\\T.BIN")}).number);
  EXPECT_EQ(natlib::file_copy_handles(static_cast<int16_t>(from), static_cast<int16_t>(to), 9000,
                                      stop_at_second),
            natlib::COPY_STOPPED);
  // Closing comes before the host looks at the file, because DOS may still hold written blocks
  // back.
  call("FCLOSE", {N(to)});
  // Progress is asked before a chunk is written, so the refused second chunk leaves just the first
  // 4096 bytes.
  EXPECT_EQ(read_host("T.BIN").size(), 4096u);
}

TEST_F(FileCopy, ACountBeyondTheSourceIsCutToWhatIsLeft) {
  write_host("S.BIN", "0123456789");
  int from = handle("C:\\S.BIN", 0);
  int to = static_cast<int>(call("FCREATE", {T("C:\\T.BIN")}).number);
  // The copy starts at the source's current position: from offset 4 of 10 bytes, 6 are left of the
  // 100 asked for.
  call("FSEEK", {N(from), N(4)});
  EXPECT_EQ(
      natlib::file_copy_handles(static_cast<int16_t>(from), static_cast<int16_t>(to), 100, nullptr),
      6);
  EXPECT_EQ(
      natlib::file_copy_handles(static_cast<int16_t>(from), static_cast<int16_t>(to), 0, nullptr),
      0);
  call("FCLOSE", {N(to)});
  EXPECT_EQ(read_host("T.BIN"), "456789");
}

class FileList : public DriveTest {
 protected:
  void SetUp() override {
    // The base class goes first, as the files below need its drive.
    DriveTest::SetUp();
    write_host("A.TXT", "a");
    write_host("B.TXT", "b");
    std::filesystem::create_directory(host("SUB"));
  }
  bool isfile(const std::string& list, int attr = 0) {
    return call("ISFILE", {T(list), N(attr)}).logical;
  }
};

TEST_F(FileList, EveryNameMustMatchWhateverTheSeparators) {
  EXPECT_TRUE(isfile("C:\\A.TXT C:\\B.TXT"));
  EXPECT_TRUE(isfile(" ;C:\\A.TXT,, ;C:\\B.TXT; "));
  EXPECT_TRUE(isfile("C:\\*.TXT"));
  EXPECT_FALSE(isfile("C:\\A.TXT C:\\C.TXT"));
  // The missing name stands first here and last above, so neither a first nor a last match may
  // decide for the whole list.
  EXPECT_FALSE(isfile("C:\\C.TXT C:\\A.TXT"));
  EXPECT_FALSE(isfile(""));
  EXPECT_FALSE(isfile(" ;, ,"));
  // Called directly because isfile() can pass only text; a number answers false.
  EXPECT_EQ(call("ISFILE", {N(3)}), L(false));
}

TEST_F(FileList, ADirectoryMatchesOnlyWithTheDirectoryAttribute) {
  EXPECT_FALSE(isfile("C:\\SUB"));
  // 16 is the directory bit of a DOS attribute byte.
  EXPECT_TRUE(isfile("C:\\SUB", 16));
}

TEST_F(FileList, TheProgramsOwnTransferAreaIsNotDisturbed) {
  pc::Regs set;
  // Function 1Ah sets the transfer area to DS:DX, and 2Fh below returns it in ES:BX.
  set.ax = 0x1A00;
  set.ds = 0x0900;
  set.dx = 0x0040;
  pc::int86(0x21, set);
  std::memset(pc::host_ptr(pc::make_far(0x0900, 0x0040), 128), 0xAB, 128);
  EXPECT_TRUE(isfile("C:\\A.TXT"));
  EXPECT_FALSE(isfile("C:\\NONE.TXT"));
  pc::Regs get;
  get.ax = 0x2F00;
  pc::int86(0x21, get);
  EXPECT_EQ(pc::make_far(get.es, get.bx), pc::make_far(0x0900, 0x0040));
  // A DOS search puts the found name at offset 1Eh of the transfer area; the mark still there
  // shows that the search wrote elsewhere.
  EXPECT_EQ(*pc::host_ptr(pc::make_far(0x0900, 0x0040 + 0x1E)), 0xAB);
}

TEST_F(FileList, ANameThatFillsTheNameBufferReachesDosAndALongerOneDoesNot) {
  std::string longest = "C:\\" + std::string(252, 'A');  // 255 characters and the NUL
  EXPECT_FALSE(isfile(longest));
  // An error code shows that DOS was asked; the name one character longer is turned down before
  // that and leaves 0.
  EXPECT_NE(ferror(), 0);
  EXPECT_FALSE(isfile(longest + "A"));
  EXPECT_EQ(ferror(), 0);
}

TEST_F(FileList, ANameTooLongForTheNameBufferMatchesNothing) {
  std::string long_name = "C:\\" + std::string(300, 'A');
  EXPECT_FALSE(isfile("C:\\A.TXT " + long_name));
  EXPECT_EQ(ferror(), 0);
  // The overlong name is neither skipped nor cut short: it makes the list false even with an
  // existing file after it.
  EXPECT_FALSE(isfile(long_name + " C:\\A.TXT"));
}

}  // namespace
