// A whole call against the simulated modem: initialisation, dialling,
// bytes both ways online, the trace of both directions, and the hang-up.
#include <cstring>

#include "tests/comm/modem/modem_fixture.h"

namespace modem_test {
namespace {

// Connects as the logon step does and returns the state reached (0 when
// the call has not got anywhere within two minutes).
int call(MODEM_DATA& md, pc::Machine& m) {
  if (ModemInit(&md) != 0) return -1;
  if (ModemDial(&md, "9,5551234") != 0) return -2;
  int64_t end = m.clock().now_ns() + 120'000 * kMs;
  int s;
  while ((s = ModemStatus(&md)) != MST_CONNECTED && (s < MST_TIMEOUT || s > MST_ERROR))
    if (m.clock().now_ns() > end) return 0;
  return s;
}

TEST_F(ModemControl, CallRunsFromInitToHangUpWithBothDirectionsTraced) {
  boot_sim("connect_speed = 2400\n");
  open_port(8192);
  ASSERT_EQ(call(md, *m), MST_CONNECTED);
  EXPECT_EQ(md.cmdmode, 0);
  EXPECT_EQ(md.prevcarr, 1);
  EXPECT_TRUE(modem->data_mode());
  EXPECT_EQ(modem->last_number(), "95551234");

  wait_ms(100);  // the rest of the CONNECT response
  received();
  ASSERT_EQ(CommSend(1, "hello\r", 6), 0);
  std::string reply;
  int64_t end = now() + 2000 * kMs;
  while (reply.find('\r') == std::string::npos && now() < end) {
    wait_ms(1);
    reply += received();
  }
  EXPECT_EQ(party->got, "hello\r");
  EXPECT_EQ(reply, "HELLO\r");
  EXPECT_EQ(ModemStatus(&md), MST_CONNECTED);

  crt::FILE* fp = crt::fopen("C:\\TRACE.TXT", "w");
  ASSERT_NE(fp, nullptr);
  CommTrace(1, fp);
  crt::fclose(fp);
  std::string trace = file("TRACE.TXT");
  // Each command character shows on the sent line with its echo one
  // column later on the received line; online, the line sent and the
  // party's reply follow each other.
  EXPECT_EQ(trace.find("< 00000:  41    54    5A    0D   "), 0u) << trace;
  EXPECT_NE(trace.find("\r\n>      :     41    54    5A    0D 0D 0A 4F 4B 0D 0A"),
            std::string::npos)
      << trace;
  std::string events = trace_events(trace);
  EXPECT_NE(events.find(">C>O>N>N>E>C>T> >2>4>0>0"), std::string::npos) << events;
  EXPECT_NE(events.find("<h<e<l<l<o<\r>H>E>L>L>O>\r"), std::string::npos) << events;

  ModemHangup(&md);
  EXPECT_EQ(md.status, MST_IDLE);
  EXPECT_EQ(md.prevcarr, 0);
  EXPECT_EQ(md.cmdmode, 1);
  EXPECT_FALSE(modem->connected());
  EXPECT_EQ(party->ends, 1);
  EXPECT_EQ(ModemStatus(&md), MST_IDLE);
  ModemTerm(&md);
  CommTerm(1, 0);
}

TEST_F(ModemControl, HangUpDropsDtrAndGivesTheCommandOnce) {
  boot_sim();
  open_port();
  ASSERT_EQ(call(md, *m), MST_CONNECTED);
  int64_t start = now();
  ModemHangup(&md);
  EXPECT_FALSE(modem->connected()) << "dropping DTR hung up (&D2)";
  EXPECT_EQ(party->got, "") << "the hang-up command went to the modem, not down the line";
  // 333 ms with DTR down, 333 ms after the re-open, then "ATH0" CR and OK:
  // no escape was needed.
  EXPECT_LT(now() - start, 2000 * kMs);
  EXPECT_EQ(md.status, MST_IDLE);
}

TEST_F(ModemControl, HangUpRetriesAfterAnEscapeWhenTheModemStaysOnline) {
  boot_sim();
  // A modem set up to ignore DTR.
  std::strcpy(md.init2.cmd, "ATE1Q0V1X4&C1&D0\r");
  open_port();
  ASSERT_EQ(call(md, *m), MST_CONNECTED);
  ModemHangup(&md);
  EXPECT_EQ(party->got.substr(0, 5), "ATH0\r") << "the first command went down the line";
  EXPECT_NE(party->got.find("+++"), std::string::npos);
  EXPECT_FALSE(modem->connected()) << "the second, after the escape, hung up";
  EXPECT_EQ(party->ends, 1);
  EXPECT_EQ(md.status, MST_IDLE);
  EXPECT_EQ(md.prevcarr, 0);
}

// The re-open after dropping DTR finds no UART: the port is closed, so the
// hang-up command is not given through it (nor its escape, with its guard
// pause); the dropped DTR has to do, and the modem is idle all the same.
TEST_F(ModemControl, HangUpWhoseReopenFailsLeavesThePortClosedAndTheModemIdle) {
  boot_scripted();
  open_port();
  md.init = 1;
  md.status = MST_CONNECTED;
  md.cmdmode = 0;
  md.prevcarr = 1;
  m->io().release(0x3F8, 8);
  int64_t start = now();
  ModemHangup(&md);
  EXPECT_EQ(portdata[0].rbuf, nullptr);
  EXPECT_EQ(md.status, MST_IDLE);
  EXPECT_LT(now() - start, 500 * kMs) << "333 ms with DTR down and nothing after";
}

TEST_F(ModemControl, RedialWhileOnlineEscapesFirst) {
  boot_sim("answers = connect\ncarrier = no\n");
  open_port();
  ASSERT_EQ(call(md, *m), MST_CONNECTED);
  party->call->hang_up();  // the host drops the line; no CD shows it
  wait_ms(100);
  received();
  ASSERT_EQ(ModemDial(&md, "5551234"), 0);
  EXPECT_EQ(md.cmdmode, 1);
  int s = poll_while(MST_DIALING, 120'000);
  if (s == MST_WAITANS) s = poll_while(MST_WAITANS, 120'000);
  EXPECT_EQ(s, MST_CONNECT);
  EXPECT_EQ(modem->dial_attempts(), 2);
}

}  // namespace
}  // namespace modem_test
