// The built-in configuration record, byte by byte as a file would hold it,
// and the text table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "comm/config.h"
#include "comm/text.h"

namespace {

// Views the record as plain bytes, so that the tests check the layout of the file and not the
// names of the fields.
const unsigned char* raw() {
  return reinterpret_cast<const unsigned char*>(&cfg);
}
// Reads no further than the width, because a field that is filled completely has no closing zero.
std::string text_at(size_t offset, size_t width) {
  const char* p = reinterpret_cast<const char*>(raw() + offset);
  return std::string(p, strnlen(p, width));
}
// Puts a little-endian number together from its highest byte down: 60 09 00 00 gives 0x0960, which
// is 2400. Two-byte values are widened with their sign, so FF FF is -1 and not 65535.
int32_t le(size_t offset, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | raw()[offset + i];
  return bytes == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
}

TEST(BuiltInRecord, HoldsTheDefaultsAtTheirOffsets) {
  // The \x1A is the end-of-file character of DOS, at which TYPE stops, so only the readable line
  // of the file is shown.
  EXPECT_EQ(text_at(0, 32), "QEEMCF11 QEL E-Mail config\r\n\x1A");
  EXPECT_EQ(text_at(32, 9), "QTEST1");
  EXPECT_EQ(text_at(41, 9), "TESTQ001");
  // Only the length is checked, since the digits differ between installations.
  EXPECT_EQ(text_at(50, 9).size(), 5u);  // the installation's five digits
  EXPECT_EQ(text_at(179, 9), "QELKORIM");
  EXPECT_EQ(le(220, 4), 2400);
  EXPECT_EQ(text_at(224, 4), "8N1");
  // Offsets written as 354 + n count from the start of the modem's part. From 354 + 690 on follow
  // entries of 20 bytes, 16 of text and 4 of number: the fourth has its text at 60 and its number
  // at 76, and the fifth has the number 0 at 96.
  struct Word {
    size_t offset;
    int bytes;
    int32_t value;
  } words[] = {{228, 2, 3},
               {230, 2, 10},
               {238, 4, 3000},
               {242, 4, 1000},
               {246, 4, 45000},
               {250, 4, 45000},
               {254, 4, 45000},
               {258, 2, 4},
               {260, 2, 40},
               {344, 2, 1000},
               {346, 2, 8},
               {348, 2, 1},
               {350, 2, 20},
               {354 + 30, 2, 1},
               {354 + 32, 2, 50},
               {354 + 34, 2, 250},
               {354 + 36, 2, 65},
               {354 + 88, 2, 2000},
               {354 + 130, 2, 1000},
               {354 + 256, 2, 750},
               {354 + 298, 2, 1000},
               {354 + 690 + 16, 4, 1200},
               {354 + 690 + 76, 4, 9600},
               {354 + 690 + 96, 4, 0}};
  for (const Word& w : words)
    EXPECT_EQ(le(w.offset, w.bytes), w.value) << "offset " << w.offset;
  EXPECT_EQ(text_at(326, 16), "LPT1");
  EXPECT_EQ(text_at(354, 30), "Generic Hayes compatible");
  EXPECT_EQ(text_at(354 + 48, 32), "ATZ\r");
  EXPECT_EQ(text_at(354 + 80, 8), "OK\r");
  EXPECT_EQ(text_at(354 + 90, 32), "ATE1L0Q0V1X4&C1&D2\r");
  EXPECT_EQ(text_at(354 + 132, 32), "ATDT");
  EXPECT_EQ(text_at(354 + 174, 32), "\r");
  EXPECT_EQ(text_at(354 + 216, 32), "ATH0\r");
  EXPECT_EQ(text_at(354 + 248, 8), "OK\r\n");
  EXPECT_EQ(text_at(354 + 258, 32), "+++");
  EXPECT_EQ(text_at(354 + 594, 12), "BUSY");
  EXPECT_EQ(text_at(354 + 642, 12), "ERROR");
  EXPECT_EQ(text_at(354 + 690 + 60, 16), "CONNECT 9600");
}

TEST(BuiltInRecord, UnusedBytesOfTextFieldsAndReservedRoomAreZero) {
  // Past the 29 characters of the header and the 6 of the id, every byte is
  // zero, as are the two rooms of the other programs.
  for (size_t i = 29; i < 32; ++i)
    EXPECT_EQ(raw()[i], 0) << i;
  // The id begins at 32 and its 6 characters end at 37, which leaves 38 to 40 of its 9 bytes.
  for (size_t i = 38; i < 41; ++i)
    EXPECT_EQ(raw()[i], 0) << i;
  // The two long ranges, of 120 and 256 bytes, stop at the first wrong byte instead of reporting
  // each one.
  for (size_t i = 59; i < 179; ++i)
    ASSERT_EQ(raw()[i], 0) << i;
  for (size_t i = 1306; i < 1562; ++i)
    ASSERT_EQ(raw()[i], 0) << i;
}

TEST(CfgText, CopyStopsAtTheFieldsEndWhenTheFileLeftNoZero) {
  char field[9];
  memset(field, 'X', sizeof field);
  // The copy needs one byte more than the field, for the zero that a full field lacks.
  char out[sizeof field + 1];
  EXPECT_STREQ(cfgtext(out, field), "XXXXXXXXX");
  // Behind the zero the field still holds two X from before, which must not appear in the copy.
  strcpy(field, "QTEST1");
  EXPECT_STREQ(cfgtext(out, field), "QTEST1");
}

TEST(TextTable, FileNamesAreCapitalsWithoutDirectory) {
  // The set holds both separators, the colon of a drive and all small letters, so one search
  // covers directory, drive and case.
  for (const char* name : {TEXT.CONFIG_FILE, TEXT.SENDFILE, TEXT.RECVFILE, TEXT.TRACEFILE,
                           TEXT.TRACEFILEBAK, TEXT.LOG_FILENAME, TEXT.RETURN_FILENAME}) {
    std::string s = name;
    EXPECT_EQ(s.find_first_of("\\:/abcdefghijklmnopqrstuvwxyz"), std::string::npos) << s;
  }
}

TEST(TextTable, HostLinesEndInCrAndAwaitedAnswersHaveNoLineEnd) {
  for (const char* line :
       {TEXT.KORIM_LOGON, TEXT.KORIM_SEND, TEXT.KORIM_EOF, TEXT.KORIM_SELECT, TEXT.KORIM_LOGOFF}) {
    std::string s = line;
    // The return must be the last character and no line feed may occur anywhere in the line.
    EXPECT_EQ(s.back(), '\r') << s;
    EXPECT_EQ(s.find('\n'), std::string::npos) << s;
  }
  for (const char* answer :
       {TEXT.KORIM_READY, TEXT.KORIM_DOCS, TEXT.KORIM_NODOCS, TEXT.KORIM_SESSTERM,
        TEXT.KORIM_INVALID_ID, TEXT.KORIM_INVALID_PSW, TEXT.KORIM_NOTFOUND})
    EXPECT_EQ(std::string(answer).find_first_of("\r\n"), std::string::npos) << answer;
}

TEST(TextTable, MessagesAndIdentifiers) {
  // Messages are found by their index, so an entry added or lost in the table would shift all
  // those after it. Checking 5, 10 and 61 shows such a shift, 61 being the last valid index.
  EXPECT_STREQ(LOGMSG[5], "0001 I --------- QELCOMM startup ---------");
  EXPECT_STREQ(LOGMSG[10], "%s");
  EXPECT_STREQ(LOGMSG[61], "3502 I Install complete");
  EXPECT_STREQ(progid, "QELCOMM");
  EXPECT_EQ(strlen(TEXT.ENCRYPTKEY), 15u);
  EXPECT_EQ(strlen(TEXT.BLANK), 63u);
}

// The status line holds "STATUS: " and 51 characters; every status text the
// dialogue shows stays within the 30 of the longest.
TEST(TextTable, EveryStatusTextFitsTheStatusLine) {
  // The longest length is kept as well, so that the test also notices when the limit of 30 is no
  // longer reached and the figure has become out of date.
  size_t longest = 0;
  for (const char* status :
       {TEXT.LGON_INIT,      TEXT.LGON_DIALING, TEXT.LGON_WAITANS,    TEXT.LGON_SENDLOGON,
        TEXT.LGON_WAITREADY, TEXT.FS_FILESEND,  TEXT.FS_FILESENT,     TEXT.FR_FILERECV,
        TEXT.FR_FILERCVD,    TEXT.FR_NODECS,    TEXT.LGOF_SENDLOGOFF, TEXT.LGOF_WAITTERM,
        TEXT.LGOF_HANGUP,    TEXT.MDM_TIMEOUT,  TEXT.MDM_NODIALTONE,  TEXT.MDM_NOCARRIER,
        TEXT.MDM_NOANSWER,   TEXT.MDM_BUSY,     TEXT.MDM_ERROR,       TEXT.MDM_CONNECT}) {
    EXPECT_LE(strlen(status), 30u) << status;
    longest = std::max(longest, strlen(status));
  }
  EXPECT_EQ(longest, strlen("Application decisions received"));
}

}  // namespace
