/*
 * Checks how FREADLINE cuts a file into lines and how FEOF tells an empty line from the end. Each
 * test writes its bytes to one file, opens it and reads on through the same handle, so every
 * expected line depends on what the reads before it consumed. The last test covers the stored
 * delimiter and line limit that such reads fall back on.
 */
#include "natlib/file_layer.h"
#include "tests/natlib/core/drive_fixture.h"

namespace {

using namespace natlib_test;

class FileLines : public DriveTest {
 protected:
  int open_with(const std::string& bytes) {
    write_host("LINES.TXT", bytes);
    return handle("C:\\LINES.TXT");
  }
  Value line(int h) { return call("FREADLINE", {N(h)}); }
  Value line(int h, int max) { return call("FREADLINE", {N(h), N(max)}); }
  bool at_end(int h) { return call("FEOF", {N(h)}).logical; }
};

TEST_F(FileLines, LinesComeWithoutTheirEndsThenEmptyAtTheEnd) {
  int h = open_with("abc\r\ndef\r\n");
  EXPECT_EQ(line(h), T("abc"));
  EXPECT_EQ(line(h), T("def"));
  EXPECT_TRUE(at_end(h));
  EXPECT_EQ(line(h), T(""));
}

TEST_F(FileLines, AnEmptyLineAndTheEndGiveEmptyTextThatFeofTellsApart) {
  int h = open_with("\r\nx");
  EXPECT_EQ(line(h), T(""));
  EXPECT_FALSE(at_end(h));
  EXPECT_EQ(line(h), T("x"));
  EXPECT_TRUE(at_end(h));
  EXPECT_EQ(line(h), T(""));
}

TEST_F(FileLines, A254CharacterLineComesWholeAndItsLfFollowsAsAnEmptyLine) {
  std::string body(254, 'q');
  int h = open_with(body + "\r\nnext\r\n");
  // The limit of 255 counts the CR: 254 characters and the CR fill the first read, and the LF left
  // over ends the next line at once.
  EXPECT_EQ(line(h), T(body));
  EXPECT_EQ(line(h), T(""));
  EXPECT_EQ(line(h), T("next"));
}

TEST_F(FileLines, ALongLineComesInPiecesOfLineMaxLessTheCrsDropped) {
  std::string body = std::string(255, 'a') + std::string(9, 'b') + "\r" + std::string(250, 'c');
  int h = open_with(body + "\n");
  EXPECT_EQ(line(h), T(std::string(255, 'a')));
  // This piece takes 255 bytes, 9 + CR + 245, and gives 254 characters because the CR is dropped
  // after counting.
  EXPECT_EQ(line(h), T(std::string(9, 'b') + std::string(245, 'c')));
  EXPECT_EQ(line(h), T(std::string(5, 'c')));
  EXPECT_TRUE(at_end(h));
}

TEST_F(FileLines, CrIsDroppedNulBecomesBlankAndALastLineWithoutLfIsRead) {
  int h = open_with(std::string("a\rb\0c\nlast", 10));
  EXPECT_EQ(line(h), T("ab c"));
  EXPECT_EQ(line(h), T("last"));
  EXPECT_TRUE(at_end(h));
}

TEST_F(FileLines, LineMaxParameterHoldsForOneCallOnly) {
  std::string body(600, 'z');
  int h = open_with(body + "\n" + body + "\n" + body + "\n" + std::string(3000, 'y') + "\n");
  EXPECT_EQ(line(h, 512).text.size(), 512u);
  EXPECT_EQ(line(h).text.size(), 88u);  // the rest of the first line
  EXPECT_EQ(line(h).text.size(), 255u);
  EXPECT_EQ(natlib::line_max_get(), 255);
  // A limit of 0 or below counts as 1 and one above 2048 as 2048. The second line is used up as
  // 255 + 1 + 344 = 600.
  EXPECT_EQ(line(h, 0).text.size(), 1u);
  EXPECT_EQ(line(h, 9999).text.size(), 344u);  // the second line's rest
  EXPECT_EQ(line(h, 2048).text.size(), 600u);
  EXPECT_EQ(line(h, 5000).text.size(), 2048u);
  EXPECT_EQ(line(h, -3).text.size(), 1u);
}

TEST_F(FileLines, FeofFollowsSeeksAndIsTrueForAHandleNotOpen) {
  int h = open_with("0123456789");
  EXPECT_FALSE(at_end(h));
  EXPECT_EQ(call("FSEEK", {N(h), N(0), N(2)}), N(10));
  EXPECT_TRUE(at_end(h));
  EXPECT_EQ(call("FSEEK", {N(h), N(-3), N(1)}), N(7));
  EXPECT_FALSE(at_end(h));
  EXPECT_EQ(call("FSEEK", {N(h), N(20)}), N(20));
  // Position 20 is past the ten bytes, not at their end, so FEOF is false; it also leaves the
  // position as it was.
  EXPECT_FALSE(at_end(h));
  EXPECT_EQ(call("FSEEK", {N(h), N(0), N(1)}), N(20));
  EXPECT_TRUE(at_end(99));
  EXPECT_EQ(ferror(), 6);
}

TEST_F(FileLines, SettersStoreOrOnlyQuery) {
  EXPECT_EQ(natlib::line_delimiter_set(-1), 10);
  EXPECT_EQ(natlib::line_delimiter_set(';'), 10);
  EXPECT_EQ(natlib::line_max_set(-1), 255);
  EXPECT_EQ(natlib::line_max_set(0), 255);
  // Each setter returns the value before it, so a stored limit shows in the next call: 0 became 1,
  // and 9000 became 2048.
  EXPECT_EQ(natlib::line_max_set(9000), 1);
  EXPECT_EQ(natlib::line_max_set(-5), 2048);
  // Here -2 only asks, because -1 is a value that can be stored.
  EXPECT_EQ(natlib::file_aux_setting_a_set(-2), 27);
  EXPECT_EQ(natlib::file_aux_setting_a_set(-1), 27);
  EXPECT_EQ(natlib::file_aux_setting_a_set(-2), -1);
  EXPECT_EQ(natlib::file_aux_setting_b_set(5), 1);
  int h = open_with("a;b\nc");
  EXPECT_EQ(line(h, 100), T("a"));
  // With ';' as the delimiter the LF no longer ends a line and is dropped from the text.
  EXPECT_EQ(line(h, 100), T("bc"));
}

}  // namespace
