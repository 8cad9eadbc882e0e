/*
 * Drives the byte paths of an open COM1: what the interrupt service puts into the receive ring,
 * what CommRecv takes out, and how CommSend and CommSendSlow bring bytes to the transmitter. A
 * test plays the far end through `far`, lets virtual time pass with wait_ms so the service can
 * run, then compares results with the port's record from pd(). Waits are chosen from the character
 * time, ten bits at the set speed, so a changed speed needs changed waits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/commint.h"
#include "tests/comm/serial/comm_fixture.h"

namespace {

using namespace comm_test;

// A port opened at 115,200 bit/s, where a character takes about 87 microseconds. Tests that need
// to catch bytes still queued lower the speed first.
class CommData : public CommPort {
 protected:
  void SetUp() override {
    CommPort::SetUp();
    ASSERT_EQ(CommInit(1, 0), 0);
    CommSetBaud(1, 115200);
  }
};

TEST_F(CommData, ReceiveRingKeepsOneSlotFreeAndDropsTheNextByte) {
  // 76 bytes more than the 1,024-byte ring has slots. At 87 microseconds each they take about 96
  // ms, so the burst is over before the 200 ms wait ends.
  std::vector<uint8_t> burst(1100);
  for (size_t i = 0; i < burst.size(); ++i)
    burst[i] = static_cast<uint8_t>(i);
  far->deliver(burst);
  wait_ms(200);
  // Equal indexes mean an empty ring, so one slot stays unused and 1,023 bytes fit. The count is
  // read before received(), which drains the ring.
  EXPECT_EQ(CommGet(1, CI_RCOUNT), 1023);
  EXPECT_EQ(CommGet(1, CI_ERROR), CE_RXOVER);
  std::string got = received();
  ASSERT_EQ(got.size(), 1023u);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(got[i]), burst[i]);
}

TEST_F(CommData, RingOfOneByteHoldsNothing) {
  CommTerm(1, 1);
  // Ring sizes can be changed just while the port is closed, hence the CommTerm before. With one
  // slot, the index after a write would equal the read index again, so the first byte already
  // overflows.
  CommSet(1, CI_RBUFSZ, 1);
  ASSERT_EQ(CommInit(1, 0), 0);
  CommSetBaud(1, 115200);
  far->deliver("a");
  wait_ms(5);
  EXPECT_EQ(received(), "");
  EXPECT_EQ(pd().error, CE_RXOVER);
}

TEST_F(CommData, ReceiveWithoutWaitTakesWhatIsThere) {
  char buf[80];
  EXPECT_EQ(CommRecv(1, buf, 80), 0);
  far->deliver("hello");
  wait_ms(5);
  int64_t t0 = now();
  EXPECT_EQ(CommRecv(1, buf, 80), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_LT(now() - t0, 1'000'000);
  far->deliver("xyz");
  wait_ms(5);
  EXPECT_EQ(CommRecv(1, buf, 2), 2);
  // A count of zero or below takes nothing: the 'z' left by the two-byte read is still there for
  // the last call.
  EXPECT_EQ(CommRecv(1, buf, 0), 0);
  EXPECT_EQ(CommRecv(1, buf, -3), 0);
  EXPECT_EQ(CommRecv(1, buf, 80), 1);
  EXPECT_EQ(buf[0], 'z');
}

// The wait is for each further byte: three come, then silence; the call
// returns 18 to 19 tick periods after the third byte was taken.
TEST_F(CommData, ReceiveWaitGivesUpOneTimeoutAfterTheLastByte) {
  CommSet(1, CI_RTIMOUT, 1000);
  CommSetBaud(1, 1200);
  far->deliver("abc");
  char buf[10];
  int64_t t0 = now();
  int n = CommRecv(1, buf, 10);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // At 1,200 bit/s a character lasts 8.33 ms, so the third arrives 25 ms after the start. The
  // 1,000 ms limit is about 18.2 ticks of 54.9 ms, and the bounds leave a tenth of a tick on
  // either side.
  int64_t third = t0 + 3 * 8'333'333;
  double ticks = static_cast<double>(now() - third) / 54'925'490.0;
  EXPECT_GE(ticks, 17.9);
  EXPECT_LE(ticks, 19.1);
}

// A faulty byte is stored as the error character, or as received when that is 0. Parity alone
// counts just with CO_PARITYERR, but once framing or overrun has made the byte an error, a parity
// fault decides the code even with the option off.
TEST_F(CommData, LineErrorsAreCountedSubstitutedOrPassedAsSet) {
  struct Case {
    const char* what;
    uint8_t faults;
    uint8_t errchar;
    uint16_t options;
    char stored;
    uint16_t error;
  } cases[] = {
      {"framing with ?", pc::kLineFramingError, '?', 0, '?', CE_FRAMING},
      {"framing kept", pc::kLineFramingError, 0, 0, 'A', CE_FRAMING},
      {"overrun", pc::kLineOverrun, '?', 0, '?', CE_OVERRUN},
      {"parity not counted", pc::kLineParityError, '?', 0, 'A', 0},
      {"parity counted", pc::kLineParityError, '#', CO_PARITYERR, '#', CE_PARITY},
      {"parity with framing", pc::kLineParityError | pc::kLineFramingError, '?', 0, '?', CE_PARITY},
      {"parity with overrun", pc::kLineParityError | pc::kLineOverrun, '?', 0, '?', CE_PARITY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, or the code left by the overrun case would show in the parity case
    // that expects 0.
    CommSet(1, CI_ERROR, 0);
    CommSet(1, CI_ERRCHAR, c.errchar);
    CommSet(1, CI_OPTIONS, c.options);
    far->deliver({'A'}, c.faults);
    wait_ms(2);
    EXPECT_EQ(received(), std::string(1, c.stored));
    EXPECT_EQ(CommGet(1, CI_ERROR), c.error);
  }
}

TEST_F(CommData, RealOverrunOfAnUnreadRbrIsCounted) {
  pc::cli();  // the service cannot run: the second byte lands on the first
  far->deliver("12");
  m->wait_until(now() + 1'000'000);
  pc::sti();
  // One byte comes out for two sent: the first was overwritten in RBR, and the second is stored as
  // the error character because it carries the overrun.
  EXPECT_EQ(received(), "?");
  EXPECT_EQ(pd().error, CE_OVERRUN);
}

TEST_F(CommData, XonXoffAreTakenOutOnlyWithTheOption) {
  CommSet(1, CI_TBUFSZ, 64);
  CommSet(1, CI_OPTIONS, CO_XONXOFF);
  far->deliver({'a', 0x13});
  wait_ms(2);
  EXPECT_EQ(pd().flags & PF_XOFF, PF_XOFF);
  far->deliver({0x11, 'b'});
  wait_ms(2);
  EXPECT_EQ(pd().flags & PF_XOFF, 0);
  EXPECT_EQ(received(), "ab");
  // The trace ring records the line, not the data stream: XOFF and XON appear in it although the
  // reader never gets them. Received bytes sit in the low half of an entry.
  EXPECT_EQ(std::vector<uint16_t>(pd().tbuf, pd().tbuf + pd().tin),
            (std::vector<uint16_t>{'a', 0x13, 0x11, 'b'}));
  CommSet(1, CI_OPTIONS, 0);
  far->deliver({0x13, 0x11});
  wait_ms(2);
  EXPECT_EQ(received(), "\x13\x11");
  EXPECT_EQ(pd().flags & PF_XOFF, 0);
}

TEST_F(CommData, SendStartsTheTransmitterDirectlyAndQueuesTheRest) {
  CommSetBaud(1, 1200);
  ASSERT_EQ(CommSend(1, "ABCDE", 5), 0);
  // A went straight to the shift register and B into THR behind it; the
  // rest waits in the ring for the service.
  EXPECT_EQ(pd().sout, 0);
  EXPECT_EQ(pd().sin, 3);
  EXPECT_EQ(CommGet(1, CI_SCOUNT), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pd().sbuf), 3), "CDE");
  EXPECT_EQ(CommGet(1, CI_TXIDLE), 0);
  wait_ms(5 * 9);
  EXPECT_EQ(far->sent_text(), "ABCDE");
  EXPECT_EQ(CommGet(1, CI_TXIDLE), 1);
  const auto& t = far->sent_times();
  // Gaps of one character time show that the service refills THR before the shift register runs
  // dry.
  for (size_t i = 1; i < t.size(); ++i)
    EXPECT_NEAR(static_cast<double>(t[i] - t[i - 1]), 8'333'333, 30'000);
  EXPECT_EQ(CommSend(1, "x", 0), 0);
  EXPECT_EQ(CommSend(1, "x", -1), 0);
}

TEST_F(CommData, SendTimesOutWhenTheRingStaysFullAndKeepsWhatFitted) {
  CommTerm(1, 1);
  // Four slots hold three bytes. With 0 and 1 in the UART and 2, 3 and 4 queued, the send waits
  // for room for 5 and gives up, since no slot frees within 100 ms at this speed.
  CommSet(1, CI_SBUFSZ, 4);
  CommSet(1, CI_STIMOUT, 100);
  ASSERT_EQ(CommInit(1, 0), 0);
  CommSetBaud(1, 50);  // 200 ms a character
  int64_t t0 = now();
  EXPECT_EQ(CommSend(1, "0123456789", 10), CE_TIMEOUT);
  EXPECT_EQ(pd().error, CE_TIMEOUT);
  EXPECT_GE(now() - t0, 54'000'000);
  EXPECT_EQ(CommGet(1, CI_SCOUNT), 3);  // 0 and 1 on their way, 2 3 4 queued
  CommSet(1, CI_STIMOUT, 30000);
  wait_ms(1200);
  EXPECT_EQ(far->sent_text(), "01234");
}

TEST_F(CommData, SendFlushDropsWhatIsQueued) {
  CommSetBaud(1, 1200);
  CommSend(1, "ABCDE", 5);
  // The flush reaches the ring but not the UART, so A and B still go out. The 50 ms wait is longer
  // than the 42 ms that five characters need, so C, D and E would have shown.
  CommSet(1, CI_SFLUSH, 0);
  wait_ms(50);
  EXPECT_EQ(far->sent_text(), "AB");
  far->deliver("xyz");
  wait_ms(30);
  CommSet(1, CI_RFLUSH, 0);
  EXPECT_EQ(received(), "");
}

TEST_F(CommData, SlowSendBypassesTheRingAndPausesBeforeEachByte) {
  CommSetBaud(1, 9600);
  ASSERT_EQ(CommSendSlow(1, "AT\r", 3, 20), 0);
  // The bytes go straight to the UART, so the ring index never moves. The 5 ms wait lets the last
  // byte, about 1 ms at 9,600 bit/s, leave the shift register.
  EXPECT_EQ(pd().sin, 0);
  wait_ms(5);
  ASSERT_EQ(far->sent_text(), "AT\r");
  const auto& t = far->sent_times();
  for (size_t i = 1; i < t.size(); ++i) {
    double gap_ms = static_cast<double>(t[i] - t[i - 1]) / 1e6;
    EXPECT_GT(gap_ms, 18.0);  // the calibrated pause, within its 10%
    EXPECT_LT(gap_ms, 22.0);
  }
}

TEST_F(CommData, SlowSendTimesOutWhileTheRingDoesNotEmpty) {
  CommSetBaud(1, 50);
  CommSend(1, "ABCDEFGH", 8);
  CommSet(1, CI_STIMOUT, 100);
  // A slow send must first see the ring empty, or its byte would overtake queued ones. Six bytes
  // at 200 ms each cannot drain within the 100 ms limit.
  EXPECT_EQ(CommSendSlow(1, "x", 1, 0), CE_TIMEOUT);
  EXPECT_EQ(pd().error, CE_TIMEOUT);
}

// A NUL held for the service while the transmitter is busy still goes out.
TEST_F(CommData, DirectSendOfANulWhileBusyIsSent) {
  CommSetBaud(1, 1200);
  CommSend(1, "AB", 2);  // shift register and THR both full
  pc::cli();
  SndChr(&pd(), 0);
  pc::sti();
  // The flag, not the byte's value, says that something is held; a test for a nonzero byte would
  // lose the NUL.
  EXPECT_EQ(pd().flags & PF_FORCEOUT, PF_FORCEOUT);
  wait_ms(40);
  EXPECT_EQ(far->sent(), (std::vector<uint8_t>{'A', 'B', 0}));
  EXPECT_EQ(pd().flags & PF_FORCEOUT, 0);
}

TEST_F(CommData, ByteOperationsOnAClosedPortTouchNothing) {
  CommTerm(1, 1);
  char b[4];
  // Sends report the closed port as an error code, while CommRecv returns a byte count and so
  // answers 0.
  EXPECT_EQ(CommSend(1, "x", 1), CE_NOPORT);
  EXPECT_EQ(CommSendSlow(1, "x", 1, 0), CE_NOPORT);
  EXPECT_EQ(CommRecv(1, b, 4), 0);
}

}  // namespace
