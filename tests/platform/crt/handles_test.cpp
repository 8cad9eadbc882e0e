/*
 * Exercises the handle calls (open, read, write, lseek, close) on a drive C: that is a temporary
 * host directory. A test writes through crt and checks the bytes on the host, or puts a file there
 * and reads it through crt. Failing calls return -1, and in several tests dos_error() then has to
 * hold the DOS code for the reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "dos_drive.h"
#include "platform/crt/crt.h"

namespace {

class HandleTest : public ::testing::Test {
 protected:
  crt_test::DosDrive drive_;
};

TEST_F(HandleTest, OpeningAMissingFileGivesMinusOne) {
  EXPECT_EQ(crt::open("MISSING.DAT", crt::kORdOnly | crt::kOBinary), -1);
  // DOS tells a missing file (2) from a missing directory on the way to it (3).
  EXPECT_EQ(crt::dos_error(), 2);
  EXPECT_EQ(crt::open("NODIR\\MISSING.DAT", crt::kORdOnly | crt::kOBinary), -1);
  EXPECT_EQ(crt::dos_error(), 3);
}

TEST_F(HandleTest, BinaryHandleWritesAndReadsBytesUnchanged) {
  int h = crt::open("BLOCK.DAT", crt::kOWrOnly | crt::kOCreat | crt::kOTrunc | crt::kOBinary);
  ASSERT_GE(h, 0);
  // The pattern runs through 0 to 250 and so contains 0Ah, 0Dh and 1Ah, the bytes that text mode
  // treats specially. As it repeats every 251 bytes, a block of 256 or 512 put in the wrong place
  // would not match.
  std::string bytes(3000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i % 251);
  bytes[10] = '\n';
  EXPECT_EQ(crt::write(h, bytes.data(), 3000), 3000);
  EXPECT_EQ(crt::close(h), 0);
  EXPECT_EQ(drive_.get("BLOCK.DAT"), bytes);

  h = crt::open("BLOCK.DAT", crt::kORdOnly | crt::kOBinary);
  ASSERT_GE(h, 0);
  EXPECT_EQ(crt::filelength(h), 3000);
  std::string back(4000, '\0');
  // A request for more than is left returns what there is; only the next read returns 0 for the
  // end of the file.
  EXPECT_EQ(crt::read(h, back.data(), 4000), 3000);
  EXPECT_EQ(crt::read(h, back.data(), 4000), 0);
  EXPECT_EQ(back.substr(0, 3000), bytes);
  EXPECT_EQ(crt::lseek(h, 100, crt::kSeekSet), 100);
  EXPECT_EQ(crt::read(h, back.data(), 1), 1);
  EXPECT_EQ(back[0], bytes[100]);
  crt::close(h);
}

TEST_F(HandleTest, TextHandleTranslatesLineEnds) {
  int h = crt::open("T.TXT", crt::kOWrOnly | crt::kOCreat | crt::kOTrunc);
  ASSERT_GE(h, 0);
  // The count is of the caller's bytes: 3, although the added CR makes 4 in the file.
  EXPECT_EQ(crt::write(h, "a\nb", 3), 3);
  crt::close(h);
  EXPECT_EQ(drive_.get("T.TXT"), "a\r\nb");

  drive_.put("T.TXT",
             "a\r\nb\x1A"
             "c");
  h = crt::open("T.TXT", crt::kORdOnly | crt::kOText);
  ASSERT_GE(h, 0);
  char buf[8] = {};
  // Two translated bytes take three from the file, as CR LF counts as one.
  EXPECT_EQ(crt::read(h, buf, 2), 2);  // CR LF split across the request
  EXPECT_EQ(std::string(buf, 2), "a\n");
  EXPECT_EQ(crt::read(h, buf, 8), 1);
  EXPECT_EQ(buf[0], 'b');
  EXPECT_EQ(crt::read(h, buf, 8), 0);  // Ctrl-Z stays the end
  EXPECT_EQ(crt::read(h, buf, 8), 0);
  crt::close(h);
}

TEST_F(HandleTest, ExclusiveCreateRefusesAnExistingFile) {
  drive_.put("HERE.DAT", "keep");
  // Truncation is asked for as well, so the refusal (80, file exists) must come before the content
  // is touched.
  EXPECT_EQ(crt::open("HERE.DAT", crt::kOWrOnly | crt::kOCreat | crt::kOExcl | crt::kOTrunc), -1);
  EXPECT_EQ(crt::dos_error(), 80);
  EXPECT_EQ(drive_.get("HERE.DAT"), "keep");
}

TEST_F(HandleTest, AppendHandleWritesAtTheEnd) {
  drive_.put("A.DAT", "12");
  int h = crt::open("A.DAT", crt::kORdWr | crt::kOAppend | crt::kOBinary);
  ASSERT_GE(h, 0);
  // Append has to win over the seek: written at offset 0, the "3" would leave "32" in the file.
  crt::lseek(h, 0, crt::kSeekSet);
  crt::write(h, "3", 1);
  crt::close(h);
  EXPECT_EQ(drive_.get("A.DAT"), "123");
}

TEST_F(HandleTest, CreatedWithoutWritePermissionTheFileIsReadOnly) {
  int h = crt::open("RO.DAT", crt::kOWrOnly | crt::kOCreat | crt::kOBinary, crt::kSIRead);
  // The permission counts for later opens: opening the file again for writing is refused with 5,
  // access denied.
  ASSERT_GE(h, 0);
  EXPECT_EQ(crt::write(h, "x", 1), 1);  // the creating handle may still write
  crt::close(h);
  EXPECT_EQ(crt::open("RO.DAT", crt::kOWrOnly | crt::kOBinary), -1);
  EXPECT_EQ(crt::dos_error(), 5);
  EXPECT_EQ(drive_.get("RO.DAT"), "x");
}

TEST_F(HandleTest, BadHandlesAndNamesFailCleanly) {
  char buf[4];
  // A negative handle, a handle that is not open, a null name, a name of 200 characters and two
  // access modes at once: each gives -1 instead of a crash.
  EXPECT_EQ(crt::read(-1, buf, 4), -1);
  EXPECT_EQ(crt::write(99, buf, 4), -1);
  EXPECT_EQ(crt::close(99), -1);
  EXPECT_EQ(crt::open(nullptr, crt::kORdOnly), -1);
  EXPECT_EQ(crt::open(std::string(200, 'A').c_str(), crt::kORdOnly), -1);
  EXPECT_EQ(crt::open("X", crt::kORdOnly | crt::kOWrOnly), -1);
}

}  // namespace
