/*
 * Exercises the buffered streams of crt on a temporary drive C:, mostly by comparing the exact
 * bytes in the host file. Text mode turns LF into CR LF on the way out and back on the way in, and
 * ends at Ctrl-Z (1Ah); binary mode changes nothing. Written data may wait in the stream's buffer,
 * so a test closes the stream before it looks at the file. The last test ends the program through
 * crt::exit and expects the same flushing from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "dos_drive.h"
#include "platform/crt/crt.h"
#include "platform/dos/dos.h"

namespace {

class StreamTest : public ::testing::Test {
 protected:
  crt_test::DosDrive drive_;
};

TEST_F(StreamTest, TextStreamWritesLineFeedsAsCrLf) {
  crt::FILE* fp = crt::fopen("OUT.TXT", "w");
  ASSERT_NE(fp, nullptr);
  crt::fputs("one\n", fp);
  crt::fputc('\n', fp);
  crt::fputs("two", fp);
  EXPECT_EQ(crt::fclose(fp), 0);
  EXPECT_EQ(drive_.get("OUT.TXT"), "one\r\n\r\ntwo");
}

// What a file holds after one write through a stream of each mode.
struct WriteCase {
  const char* what;
  const char* before;  // null: no file yet
  const char* mode;
  std::string text;
  std::string after;
};

TEST_F(StreamTest, EachModeLeavesTheExpectedBytes) {
  const WriteCase cases[] = {
      {"binary writes bytes unchanged", nullptr, "wb", "a\nb\r\n\x1A", "a\nb\r\n\x1A"},
      {"w truncates", "a long earlier content\r\n", "w", "9\n", "9\r\n"},
      {"a appends", "old\r\n", "a", "new\n", "old\r\nnew\r\n"},
      {"a creates a missing file", nullptr, "a", "first\n", "first\r\n"},
      {"text a drops the Ctrl-Z that ended the file", "old\r\n\x1A", "a", "new\n",
       "old\r\nnew\r\n"},
      {"binary a keeps it", "old\x1A", "ab", "new\n", "old\x1Anew\n"},
  };
  // The cases share one file name, so each removes its file at the end; otherwise those that start
  // without a file would find the one before.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before != nullptr) drive_.put("CASE.TXT", c.before);
    crt::FILE* fp = crt::fopen("CASE.TXT", c.mode);
    ASSERT_NE(fp, nullptr);
    // fwrite counts the caller's bytes: "9\n" gives 2, though three reach the file.
    EXPECT_EQ(crt::fwrite(c.text.data(), 1, c.text.size(), fp), c.text.size());
    EXPECT_EQ(crt::fclose(fp), 0);
    EXPECT_EQ(drive_.get("CASE.TXT"), c.after);
    EXPECT_EQ(crt::remove("CASE.TXT"), 0);
  }
}

TEST_F(StreamTest, TextStreamReadsCrLfAsLineFeedAndEndsAtCtrlZ) {
  drive_.put("IN.TXT",
             "x\r\ny\r\r\nz\x1A"
             "after");
  crt::FILE* fp = crt::fopen("IN.TXT", "r");
  ASSERT_NE(fp, nullptr);
  char line[16];
  ASSERT_NE(crt::fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "x\n");
  // The file holds y CR CR LF here. The first CR is kept and the second joins the LF.
  ASSERT_NE(crt::fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "y\r\n");  // a CR not followed by LF is data
  ASSERT_NE(crt::fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "z");
  // Ctrl-Z ends the text for good: "after" is in the file but is never delivered.
  EXPECT_EQ(crt::fgets(line, sizeof line, fp), nullptr);
  EXPECT_EQ(crt::fgetc(fp), crt::kEof);
  EXPECT_NE(crt::feof(fp), 0);
  crt::fclose(fp);
}

TEST_F(StreamTest, CrLfSplitByTheBufferIsStillOneLineFeed) {
  // The stream reads 512 bytes at a time: put the CR last in the first read.
  std::string text(511, 'a');
  // 511 letters and the CR fill the first 512 bytes; the LF is the first byte of the next read.
  // The CR cannot be passed on until that byte is known.
  text += "\r\nb";
  drive_.put("SPLIT.TXT", text);
  crt::FILE* fp = crt::fopen("SPLIT.TXT", "r");
  ASSERT_NE(fp, nullptr);
  std::string got;
  // c is an int, so that the end marker stays distinct from a byte of data.
  for (int c; (c = crt::fgetc(fp)) != crt::kEof;)
    got += static_cast<char>(c);
  crt::fclose(fp);
  EXPECT_EQ(got, std::string(511, 'a') + "\nb");
}

TEST_F(StreamTest, AppendWritesAtTheEndAfterReading) {
  drive_.put("RW.TXT", "abc\r\n");
  crt::FILE* fp = crt::fopen("RW.TXT", "a+");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(crt::fseek(fp, 0, crt::kSeekSet), 0);
  EXPECT_EQ(crt::fgetc(fp), 'a');
  // After fgetc the position is 1, but an append stream writes at the end of the file wherever
  // reading has got to.
  crt::fputs("d\n", fp);
  crt::fclose(fp);
  EXPECT_EQ(drive_.get("RW.TXT"), "abc\r\nd\r\n");
}

TEST_F(StreamTest, FprintfGivesTheExpectedBytes) {
  crt::FILE* fp = crt::fopen("TRACE.TXT", "w");
  ASSERT_NE(fp, nullptr);
  // The result counts characters before translation: 8 for the time and 2 line feeds, while 12
  // bytes reach the file.
  EXPECT_EQ(crt::fprintf(fp, "%02d:%02d:%02d\n\n", 4, 1, 30), 10);
  // The precision cuts the name to 8 characters, but a width is only a minimum: the six digits of
  // 123456 are all printed in a field of 5.
  crt::fprintf(fp, "%-8.8s|%5ld|%02X\n", "QELCOMMXYZ", 123456L, 0xAB);
  crt::fclose(fp);
  EXPECT_EQ(drive_.get("TRACE.TXT"), "04:01:30\r\n\r\nQELCOMMX|123456|AB\r\n");
}

// Texts of each length around what is formatted without an allocation of
// its own come out whole.
TEST_F(StreamTest, FprintfWritesLongTextsWhole) {
  std::string expected;
  crt::FILE* fp = crt::fopen("LONG.TXT", "wb");
  ASSERT_NE(fp, nullptr);
  for (int width : {254, 255, 256, 257, 1000}) {
    // "%4d|" takes 5 characters, so the tail makes the whole text exactly width long. Below 1000
    // the number has three digits and a leading space, which expected adds by hand.
    std::string tail(static_cast<size_t>(width - 5), 'x');
    EXPECT_EQ(crt::fprintf(fp, "%4d|%s", width, tail.c_str()), width);
    expected += (width < 1000 ? " " : "") + std::to_string(width) + "|" + tail;
  }
  crt::fclose(fp);
  EXPECT_EQ(drive_.get("LONG.TXT"), expected);
}

TEST_F(StreamTest, MissingFileDoesNotOpenForReading) {
  EXPECT_EQ(crt::fopen("NONE.TXT", "r"), nullptr);
  EXPECT_EQ(crt::dos_error(), 2);
  EXPECT_FALSE(drive_.exists("NONE.TXT"));
}

// The read-fault hook: the reads before it pass, then a stream's read fails
// with its error flag set, and lifting the hook lets reads through again.
TEST_F(StreamTest, ReadFaultAfterTheGivenReadsIsAStreamError) {
  drive_.put("BIG.BIN", std::string(1500, 'x'));
  crt::FILE* fp = crt::fopen("BIG.BIN", "rb");
  ASSERT_NE(fp, nullptr);
  // Set after the open, so the one read let through is the first filling of the 512-byte buffer.
  // The second fails with DOS error 30, a read fault, and fread still hands over the 512 bytes it
  // had.
  crt::fail_reads_after(1);
  char buf[1500];
  EXPECT_EQ(crt::fread(buf, 1, sizeof buf, fp), 512u);  // one buffer's worth
  EXPECT_EQ(crt::ferror(fp), 1);
  EXPECT_EQ(crt::feof(fp), 0);
  EXPECT_EQ(crt::dos_error(), 30);
  crt::fail_reads_after(-1);
  crt::clearerr(fp);
  // The failed read has not moved the position: the remaining 988 bytes follow without a gap.
  EXPECT_EQ(crt::fread(buf, 1, sizeof buf, fp), 1500u - 512u);
  EXPECT_EQ(crt::ferror(fp), 0);
  crt::fclose(fp);
}

TEST_F(StreamTest, BadModeIsRefused) {
  for (const char* mode : {"", "x", "rw", "r+q"})
    EXPECT_EQ(crt::fopen("A.TXT", mode), nullptr) << mode;
  // A bad mode must be refused before anything is created, even if it contains a w.
  EXPECT_FALSE(drive_.exists("A.TXT"));
}

TEST_F(StreamTest, ReadsAndWritesFollowSeekAndTell) {
  crt::FILE* fp = crt::fopen("RW.TXT", "w+");
  ASSERT_NE(fp, nullptr);
  crt::fputs("hello\nworld\n", fp);
  // The position counts bytes in the file: 12 characters and the 2 added CRs. Likewise "hello"
  // with CR LF puts it at 7 after the first line, even if the buffer has read further ahead.
  EXPECT_EQ(crt::ftell(fp), 14);
  ASSERT_EQ(crt::fseek(fp, 0, crt::kSeekSet), 0);
  char line[16];
  ASSERT_NE(crt::fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "hello\n");
  EXPECT_EQ(crt::ftell(fp), 7);
  // A seek by nothing stands between reading and writing, as standard C requires for an update
  // stream. The W then replaces the byte at offset 7, not one at the end of what was buffered.
  ASSERT_EQ(crt::fseek(fp, 0, crt::kSeekCur), 0);
  crt::fputs("W", fp);
  crt::fclose(fp);
  EXPECT_EQ(drive_.get("RW.TXT"), "hello\r\nWorld\r\n");
}

TEST_F(StreamTest, BinaryRoundTripOfManyBlocks) {
  std::string bytes;
  // Steps of 7 pass through every byte value in 256 steps, line ends and Ctrl-Z included.
  for (int i = 0; i < 5000; ++i)
    bytes += static_cast<char>(i * 7);
  crt::FILE* fp = crt::fopen("DATA.BIN", "wb");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(crt::fwrite(bytes.data(), 128, 39, fp), 39u);  // 4992 bytes
  crt::fclose(fp);
  fp = crt::fopen("DATA.BIN", "rb");
  ASSERT_NE(fp, nullptr);
  std::string back(5000, '\0');
  // Forty blocks are asked for and 39 are there. The result counts whole blocks, and the
  // end-of-file flag tells why it is short.
  EXPECT_EQ(crt::fread(back.data(), 128, 40, fp), 39u);
  EXPECT_NE(crt::feof(fp), 0);
  crt::fclose(fp);
  EXPECT_EQ(back.substr(0, 4992), bytes.substr(0, 4992));
}

TEST_F(StreamTest, WritingAReadOnlyStreamIsAnError) {
  drive_.put("R.TXT", "r");
  crt::FILE* fp = crt::fopen("R.TXT", "r");
  ASSERT_NE(fp, nullptr);
  // The refused write sets the error flag, and the file keeps its content.
  EXPECT_EQ(crt::fputc('x', fp), crt::kEof);
  EXPECT_NE(crt::ferror(fp), 0);
  crt::fclose(fp);
  EXPECT_EQ(drive_.get("R.TXT"), "r");
}

TEST_F(StreamTest, ClosingEverythingFlushesWhatWasWritten) {
  crt::FILE* fp = crt::fopen("END.TXT", "w");
  ASSERT_NE(fp, nullptr);
  crt::fputs("last line\n", fp);
  // Returns how many streams it closed. fp is closed with them and must not be used or closed
  // again.
  EXPECT_EQ(crt::fcloseall(), 1);
  EXPECT_EQ(drive_.get("END.TXT"), "last line\r\n");
}

}  // namespace

namespace {

TEST(ProgramExitTest, ExitWritesOutTheStreamsBeforeDosEndsTheProgram) {
  crt_test::DosDrive drive;
  // Makes the end of the program arrive as a ProgramEnded exception carrying the exit code, so the
  // test lives on to look at the file.
  pc::set_program_end_throws(true);
  crt::FILE* fp = crt::fopen("QELCOMM.LOG", "w");
  ASSERT_NE(fp, nullptr);
  crt::fputs("0101 W Config file not found\n", fp);
  try {
    crt::exit(1);
  } catch (const pc::ProgramEnded& end) {
    EXPECT_EQ(end.code, 1);
  }
  // The stream was not closed by hand; the line is in the file because exit wrote the buffer out
  // before handing over to DOS.
  EXPECT_EQ(drive.get("QELCOMM.LOG"), "0101 W Config file not found\r\n");
}

}  // namespace
