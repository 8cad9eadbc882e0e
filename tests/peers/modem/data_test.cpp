// Data mode: the bytes of a call both ways, the escape with its guard
// times, and the end of the call from either side.
#include "tests/peers/modem/modem_fixture.h"

namespace modem_test {
namespace {

TEST_F(ModemTest, BytesPassBothWaysAtTheConnectionsPace) {
  build("connect_speed = 1200\n");
  type("ATE0\r");
  connect();
  int64_t start = now();
  modem->transmit('a');
  modem->transmit('b');
  wait(100 * kMs);
  // A character takes ten bits on the line: 10 / 1200 s, or 8,333,333 ns after the integer
  // division. The second byte waits for the first and so arrives after twice that time.
  const int64_t char_1200 = 10 * kSecond / 1200;
  EXPECT_EQ(party->got, "ab");
  EXPECT_EQ(party->got_times, (std::vector<int64_t>{start + char_1200, start + 2 * char_1200}));

  start = now();
  party->call->send("hello");
  EXPECT_EQ(party->call->send_queued(), 5u);
  wait(100 * kMs);
  EXPECT_EQ(said(), "hello");
  // The five characters go out one after another, so the last one arrives five character times
  // after the start.
  EXPECT_EQ(port->times.back(), start + 5 * char_1200);
  EXPECT_EQ(party->call->send_queued(), 0u);
}

struct EscapeCase {
  const char* name;
  int64_t before_ms;   // silence before the first +
  int64_t between_ms;  // between the +s
  const char* after;   // typed right after the third +
  bool escapes;
};

class Escape : public ModemTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(Escape, NeedsTheGuardTimeBeforeAndAfter) {
  const EscapeCase& c = GetParam();
  type("ATE0\r");
  connect();
  type("x", 0);
  wait(c.before_ms * kMs);
  type("+", c.between_ms * kMs);
  type("+", c.between_ms * kMs);
  type("+", 0);
  type(c.after, 10 * kMs);
  // The wait outlasts the guard time after the third "+", so the modem has decided by the time the
  // checks run.
  wait(1500 * kMs);
  EXPECT_EQ(modem->data_mode(), !c.escapes);
  EXPECT_TRUE(modem->connected()) << "the call stays up in command mode";
  EXPECT_EQ(said(), c.escapes ? "\r\nOK\r\n" : "");
  // Only four characters are compared, because one case sends another "x" behind them.
  EXPECT_EQ(party->got.substr(0, 4), "x+++") << "the escape characters reach the line too";
}

// Each failing case breaks one condition of the first: 900 ms of silence before is too short where
// 1050 is enough, 1100 ms between the characters is too long, and a byte right after the third
// leaves no silence behind it.
INSTANTIATE_TEST_SUITE_P(GuardTimes, Escape,
                         ::testing::Values(EscapeCase{"AsTheProgramSendsIt", 1050, 55, "", true},
                                           EscapeCase{"TooSoonAfterData", 900, 55, "", false},
                                           EscapeCase{"PlusesTooFarApart", 1050, 1100, "", false},
                                           EscapeCase{"DataRightAfter", 1050, 55, "x", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemTest, AfterTheEscapeOnlineReturnsAndHangUpEndsTheCall) {
  type("ATE0\r");
  connect();
  // The guard time must pass after the connection as well, or the first "+" would count as
  // ordinary data.
  wait(1100 * kMs);
  type("+++", 50 * kMs);
  wait(1100 * kMs);
  ASSERT_EQ(said(), "\r\nOK\r\n");
  party->call->send("lost");
  wait(100 * kMs);
  EXPECT_EQ(said(), "") << "what the party sends in command mode is dropped";
  type("ATO\r");
  EXPECT_EQ(said(), "\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(modem->data_mode());
  // Going back online starts data mode anew, so the escape needs its full silence again.
  wait(1100 * kMs);
  type("+++", 50 * kMs);
  wait(1100 * kMs);
  // The result of the second escape is taken away here, so that the next check sees only the
  // answer to ATH0.
  said();
  type("ATH0\r");
  EXPECT_EQ(said(), "\r\nOK\r\n");
  EXPECT_FALSE(modem->connected());
  EXPECT_FALSE(port->cd());
  // A hang-up from the modem's side is reported to the party, and only once.
  EXPECT_EQ(party->ends, 1);
  EXPECT_FALSE(party->call->active());
}

struct DtrCase {
  const char* name;
  const char* profile;
  bool connected_after;
  bool data_mode_after;
  const char* said;
};

// Carrier detect and the party's end of call both follow from whether the call survives, so the
// case holds no separate values for them.
class DtrDrop : public ModemTest, public ::testing::WithParamInterface<DtrCase> {};

TEST_P(DtrDrop, FollowsTheAmpersandDSetting) {
  build(std::string("profile = E0 ") + GetParam().profile + "\n");
  // The modem reacts to DTR going from on to off, so the line has to be on first.
  set_dtr(true);
  connect();
  set_dtr(false);
  wait(10 * kMs);
  EXPECT_EQ(modem->connected(), GetParam().connected_after);
  EXPECT_EQ(modem->data_mode(), GetParam().data_mode_after);
  EXPECT_EQ(port->cd(), GetParam().connected_after);
  EXPECT_EQ(party->ends, GetParam().connected_after ? 0 : 1);
  EXPECT_EQ(said(), GetParam().said);
}

// &D1 keeps the call and only leaves data mode, while &D2 and &D3 both end it; the reset of &D3
// does so without a result code.
INSTANTIATE_TEST_SUITE_P(Modes, DtrDrop,
                         ::testing::Values(DtrCase{"Ignored", "&D0", true, true, ""},
                                           DtrCase{"CommandMode", "&D1", true, false, "\r\nOK\r\n"},
                                           DtrCase{"HangUp", "&D2", false, false,
                                                   "\r\nNO CARRIER\r\n"},
                                           DtrCase{"Reset", "&D3", false, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemTest, CableWithoutCarrierDetectNeverRaisesIt) {
  // &C0 would otherwise hold carrier detect on even without a call, so this shows that the cable
  // setting wins over the profile.
  build("carrier = no\nprofile = &C0\n");
  EXPECT_FALSE(port->cd());
  connect();
  EXPECT_FALSE(port->cd());
  EXPECT_TRUE(modem->data_mode());
}

TEST_F(ModemTest, PartyHangUpDeliversWhatItSentThenNoCarrier) {
  type("ATE0\r");
  connect();
  party->call->send("+SESSION TERMINATED\r");
  // The hang-up takes effect only after the queued bytes: 20 characters at 2400 bits per second
  // need about 83 ms. Text sent after it is discarded, so "late" never arrives.
  party->call->hang_up();
  EXPECT_TRUE(modem->connected()) << "its last bytes are still on the way";
  party->call->send("late");
  wait(1 * kSecond);
  EXPECT_EQ(said(), "+SESSION TERMINATED\r\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem->connected());
  EXPECT_FALSE(port->cd());
  EXPECT_EQ(party->ends, 0) << "the party is not told of its own hang-up";
  type("AT\r");
  EXPECT_EQ(said(), "\r\nOK\r\n") << "back in command mode";
}

}  // namespace
}  // namespace modem_test
