/*
 * Checks what the trace ring records and how CommTrace prints it. An entry is 16 bits, with a sent
 * byte in the high half and a received one in the low half, so one index keeps both directions in
 * order. The dump prints groups of up to 16 entries as a pair of lines, sent above received, then
 * the time. Dumping empties the ring. The last tests cover CI_TRACEHOLD, which keeps bytes out of
 * the record while they still go out on the line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/comm/serial/comm_fixture.h"

namespace {

using namespace comm_test;

class CommTraceDump : public CommPort {
 protected:
  void SetUp() override {
    CommPort::SetUp();
    CommSet(1, CI_TBUFSZ, 8192);
    ASSERT_EQ(CommInit(1, 0), 0);
    CommSetBaud(1, 115200);
  }
  // The dump as the trace file holds it.
  std::string dump() {
    crt::FILE* fp = crt::fopen("TEST.TRC", "w");
    EXPECT_NE(fp, nullptr);
    EXPECT_EQ(CommTrace(1, fp), 0);
    // Closed before the host file is read, so that buffered text has reached it.
    crt::fclose(fp);
    return file("TEST.TRC");
  }
  std::string time_line() {
    struct tm t = pc::local_tm(m->clock().local_time());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d\r\n\r\n", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
  }
  // The entries from index 0 up to the write index, which a dump or a wrap sets back to 0.
  std::vector<uint16_t> entries() { return {pd().tbuf, pd().tbuf + pd().tin}; }
};

TEST_F(CommTraceDump, ByteSentThenAnswerReceivedDumpsAsTwoAlignedLines) {
  CommSend(1, "A", 1);
  wait_ms(1);
  far->deliver("OK\r");
  wait_ms(1);
  std::string text = dump();
  // A line is a 10-character prefix, 16 hex columns of three, a space, then one text character per
  // entry. Entry 0 was sent and entries 1 to 3 received, so each line is blank where the other has
  // a byte, and the CR shows as a dot.
  std::string sent = "< 00000:  41" + std::string(47, ' ') + "A   ";
  std::string recv = ">      :  " + std::string(3, ' ') + "4F 4B 0D" + std::string(39, ' ') + "OK.";
  ASSERT_EQ(sent.size(), 63u);
  ASSERT_EQ(recv.size(), 63u);
  EXPECT_EQ(text, sent + "\r\n" + recv + "\r\n" + time_line());
  EXPECT_EQ(pd().tin, 0);
}

TEST_F(CommTraceDump, EmptyRingWritesOnlyTheTimeLine) {
  EXPECT_EQ(dump(), time_line());
}

TEST_F(CommTraceDump, PortWithoutRingWritesNothing) {
  CommSet(1, CI_TBUFSZ, 0);
  // Without a ring not even the time line is written, unlike the empty ring above.
  EXPECT_EQ(dump(), "");
}

TEST_F(CommTraceDump, SeventeenEntriesMakeTwoGroups) {
  far->deliver("0123456789ABCDEFG");
  wait_ms(3);
  ASSERT_EQ(pd().tin, 17);
  std::string text = dump();
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 6u);  // two pairs, the time, the blank line
  EXPECT_EQ(lines[0].substr(0, 10), "< 00000:  ");
  EXPECT_EQ(lines[0].size(), 10u + 48 + 1 + 16);
  EXPECT_EQ(lines[1].substr(10, 6), "30 31 ");
  EXPECT_EQ(lines[1].substr(59), "0123456789ABCDEF");
  // The label is the decimal index of the group's first entry. The text part is as long as the
  // group, here one character.
  EXPECT_EQ(lines[2], "< 00016:  " + std::string(48 + 1 + 1, ' '));
  EXPECT_EQ(lines[3], ">      :  47" + std::string(47, ' ') + "G");
  EXPECT_EQ(lines[5], "");
}

TEST_F(CommTraceDump, NulShowsBlankAndBytesOutsidePrintableShowAsDots) {
  CommSend(1, "\0", 1);
  wait_ms(1);
  far->deliver({0x80, 0x7F, 0x20});
  wait_ms(1);
  std::string text = dump();
  // A sent NUL makes an entry of 0, which looks like two empty halves. It prints as blanks but
  // still takes a column, so the received bytes start in the second one.
  std::string sent = "< 00000:  " + std::string(48 + 1 + 4, ' ');
  std::string recv = ">      :  " + std::string(3, ' ') + "80 7F 20" + std::string(39, ' ') + ".. ";
  EXPECT_EQ(text, sent + "\r\n" + recv + "\r\n" + time_line());
}

TEST_F(CommTraceDump, FullRingWrapsToIndexZeroAndDumpShowsOnlyTheEntriesSince) {
  // Three more than the 8,192 entries: the last three land in slots 0 to 2, and the older ones
  // behind them are not dumped. Nobody reads the port here, so recording goes on although the
  // receive ring is long full.
  std::vector<uint8_t> bytes(8195, 'x');
  bytes[8192] = 'a';
  bytes[8193] = 'b';
  bytes[8194] = 'c';
  far->deliver(bytes);
  wait_ms(800);
  ASSERT_EQ(pd().tin, 3);
  std::string text = dump();
  EXPECT_EQ(text.substr(0, 10), "< 00000:  ");
  std::string recv = ">      :  61 62 63" + std::string(41, ' ') + "abc";
  EXPECT_NE(text.find(recv + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("00016"), std::string::npos);
}

TEST_F(CommTraceDump, HeldBytesAreSentButNeverRecorded) {
  CommSetBaud(1, 1200);  // slow enough that the secret waits in the ring
  CommSend(1, "+LOGON A,B,", 11);
  CommSet(1, CI_TRACEHOLD, 1);
  EXPECT_EQ(CommGet(1, CI_TRACEHOLD), 1);
  CommSend(1, "SECRET", 6);
  // The hold is lifted while SECRET still waits in the ring. Its bytes stay unrecorded, so the
  // hold belongs to a byte from the moment it is queued, not to the moment it is sent.
  CommSet(1, CI_TRACEHOLD, 0);
  CommSend(1, "\r", 1);
  wait_ms(200);
  EXPECT_EQ(far->sent_text(), "+LOGON A,B,SECRET\r");
  std::string recorded;
  for (uint16_t e : entries())
    recorded += static_cast<char>(e >> 8);
  EXPECT_EQ(recorded, "+LOGON A,B,\r");
}

TEST_F(CommTraceDump, HoldCoversDirectSendsAndEndsAtReopen) {
  CommSet(1, CI_TRACEHOLD, 1);
  CommSendSlow(1, "pw", 2, 0);
  wait_ms(1);
  EXPECT_EQ(pd().tin, 0);
  EXPECT_EQ(far->sent_text(), "pw");
  // A re-open ends the hold, so a forgotten one cannot silence the trace of the next session.
  ASSERT_EQ(CommInit(1, 0), 0);
  EXPECT_EQ(CommGet(1, CI_TRACEHOLD), 0);
  CommSend(1, "k", 1);
  wait_ms(1);
  EXPECT_EQ(entries(), (std::vector<uint16_t>{'k' << 8}));
}

}  // namespace
