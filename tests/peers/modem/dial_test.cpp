// Dialling: its time, the answers per attempt and their result codes.
#include "tests/peers/modem/modem_fixture.h"

namespace modem_test {
namespace {

// The moment the last byte of `text` reached the computer, or -1.
int64_t time_of(const FakePort& p, const std::string& text) {
  // `times` has one entry for each byte of `text`, so the same index serves both. A text of three
  // characters found at 10 gives times[12]. Only the first occurrence counts, and the text
  // searched for must not be empty.
  size_t at = p.text.find(text);
  if (at == std::string::npos) return -1;
  return p.times[at + text.size() - 1];
}

TEST_F(ModemTest, DialTakesTheDialStringsTimeThenConnectsWithCarrier) {
  build("answer_delay_ms = 3000\nconnect_speed = 2400\n");
  type("ATE0\r");
  // The dial command in the pieces the program sends it in.
  type("ATDT");
  wait(250 * kMs);
  type("9,5551234");
  wait(250 * kMs);
  // Dialling starts at the CR, so the pauses between the pieces of the command do not count.
  int64_t cr = now();
  type("\r");
  EXPECT_TRUE(modem->dialing());
  // Dial tone 2 s, eight tone digits of 190 ms, a comma of 2 s, then the
  // answer 3 s later.
  int64_t dialled = cr + 2 * kSecond + 8 * 190 * kMs + 2 * kSecond;
  // The sum is 5.52 s after the CR, which puts the connection at 8.52 s, within the 12 s waited
  // below.
  EXPECT_EQ(modem->dialled_at_ns(), dialled);
  wait(12 * kSecond);
  ASSERT_TRUE(modem->connected());
  EXPECT_TRUE(modem->data_mode());
  EXPECT_NE(port->text.find("\r\nCONNECT 2400\r\n"), std::string::npos);
  EXPECT_EQ(port->times[port->text.find("CONNECT")], dialled + 3 * kSecond);
  ASSERT_FALSE(port->status_changes.empty());
  // Carrier detect must change at the same moment as the CONNECT text arrives, since a program may
  // watch either one.
  EXPECT_EQ(port->status_changes.back().first, dialled + 3 * kSecond);
  EXPECT_TRUE(port->cd());
  // The number is joined from the separate pieces, and the comma is left out because it is a pause
  // and not a digit.
  EXPECT_EQ(modem->last_number(), "95551234");
  EXPECT_EQ(party->connects, 1);
  EXPECT_EQ(party->numbers, std::vector<std::string>{"95551234"});
}

TEST_F(ModemTest, PulseDigitsCountTheirPulsesAndTheModeCarriesOver) {
  type("ATE0\r");
  said();
  // The zero is sent as ten pulses, so the whole takes 2 + 0.9 + 0.7 + 1 + 0.7 = 5.3 s.
  type("ATDP90;");
  int64_t cr = now();
  type("\r");
  // 9 and 10 pulses of 100 ms, each digit with 700 ms after it.
  EXPECT_EQ(modem->dialled_at_ns(),
            cr + 2 * kSecond + 900 * kMs + 700 * kMs + 1000 * kMs + 700 * kMs);
  wait(10 * kSecond);
  EXPECT_EQ(said(), "\r\nOK\r\n") << "a ';' returns to command mode after dialling";
  EXPECT_TRUE(modem->off_hook());
  // The ";" left the line off the hook, so it is put down before the next number is dialled.
  type("ATH\r");
  EXPECT_FALSE(modem->off_hook());
  type("ATD1");
  cr = now();
  type("\r");
  // One pulse and its pause make 2.8 s in all; a tone digit of 190 ms would end at 2.19 s.
  EXPECT_EQ(modem->dialled_at_ns(), cr + 2 * kSecond + 100 * kMs + 700 * kMs)
      << "without T or P the last mode stays";
}

// `keys` holds configuration lines for the machine, and the length of `results` sets how many
// times the test dials.
struct AnswerCase {
  const char* name;
  const char* keys;
  std::vector<const char*> results;  // one per attempt
};

class Answers : public ModemTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, EachAttemptGetsItsAnswer) {
  build(GetParam().keys);
  type("ATE0\r");
  said();
  for (const char* expected : GetParam().results) {
    type("ATDT1234\r");
    // The wait has to outlast the dialling and the longest time without an answer among the cases.
    wait(30 * kSecond);
    EXPECT_EQ(said(), expected);
    // While a call is up, the next ATDT would be sent as data. Raising and dropping DTR ends the
    // call, and what the modem says about that is discarded.
    if (modem->connected()) {
      set_dtr(true);
      set_dtr(false);
      said();
    }
  }
}

// The X setting decides which results have a code of their own, and the others become NO CARRIER:
// X0 knows neither busy nor dial tone and leaves the speed out of CONNECT, X2 adds the dial tone
// and X3 busy. In the last case S7 allows 10 s but the answer needs 20 s, so the modem gives up
// first.
INSTANTIATE_TEST_SUITE_P(
    Attempts, Answers,
    ::testing::Values(AnswerCase{"ListInOrderLastRepeats",
                                 "answers = busy, no answer, no carrier, error, connect\n",
                                 {"\r\nBUSY\r\n", "\r\nNO ANSWER\r\n", "\r\nNO CARRIER\r\n",
                                  "\r\nERROR\r\n", "\r\nCONNECT 2400\r\n", "\r\nCONNECT 2400\r\n"}},
                      AnswerCase{"NoDialtone", "answers = no dialtone\n", {"\r\nNO DIALTONE\r\n"}},
                      AnswerCase{"SilentSaysNothing", "answers = silent\n", {""}},
                      AnswerCase{"X0HasNeitherSpeedNorBusy",
                                 "answers = busy, no dialtone, connect\nprofile = X0\n",
                                 {"\r\nNO CARRIER\r\n", "\r\nNO CARRIER\r\n", "\r\nCONNECT\r\n"}},
                      AnswerCase{"X2KnowsTheDialToneOnly",
                                 "answers = no dialtone, busy\nprofile = X2\n",
                                 {"\r\nNO DIALTONE\r\n", "\r\nNO CARRIER\r\n"}},
                      AnswerCase{"X3KnowsBusyOnly",
                                 "answers = busy, no dialtone\nprofile = X3\n",
                                 {"\r\nBUSY\r\n", "\r\nNO CARRIER\r\n"}},
                      AnswerCase{
                          "NumericConnectSpeed", "connect_speed = 9600\nprofile = V0\n", {"12\r"}},
                      AnswerCase{"LateAnswerIsNoCarrierAtS7",
                                 "answer_delay_ms = 20000\nprofile = S7=10\n",
                                 {"\r\nNO CARRIER\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemTest, NoDialtoneComesBeforeAnyDigit) {
  build("answers = no dialtone\n");
  type("ATE0\r");
  said();
  // The four commas alone would take 8 s, so a result after 2 s proves that nothing of the number
  // was dialled.
  type("ATDT9,,,,5551234");
  int64_t cr = now();
  type("\r");
  wait(20 * kSecond);
  EXPECT_EQ(time_of(*port, "NO DIALTONE\r\n") - cr, 2 * kSecond)
      << "the dial tone wait of S6, then the result's characters";
}

TEST_F(ModemTest, ACharacterWhileDiallingAbandonsTheCall) {
  type("ATE0\r");
  said();
  // The LF arrives when dialling has already begun and must not be taken for the key that abandons
  // it.
  type("ATD5551234\r\n");
  EXPECT_TRUE(modem->dialing()) << "a LF after the CR does not count";
  wait(1 * kSecond);
  type("x");
  EXPECT_FALSE(modem->dialing());
  EXPECT_FALSE(modem->off_hook());
  EXPECT_EQ(said(), "\r\nNO CARRIER\r\n");
  // This goes past the time when the call would have been answered, to show that no answer of the
  // abandoned call comes in later.
  wait(20 * kSecond);
  EXPECT_FALSE(modem->connected());
  EXPECT_EQ(party->connects, 0);
}

TEST_F(ModemTest, PartyThatCannotBeReachedLeavesTheLineDead) {
  type("ATE0\r");
  said();
  // The refusal comes from the party itself and not from the list of answers; the caller sees NO
  // CARRIER.
  party->answer = false;
  type("ATD1\r");
  wait(20 * kSecond);
  EXPECT_EQ(said(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(port->cd());
}

}  // namespace
}  // namespace modem_test
