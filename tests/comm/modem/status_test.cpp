// Responses and the call's states: what the modem says, and carrier detect.
#include "tests/comm/modem/modem_fixture.h"

namespace modem_test {
namespace {

// CTS and DSR are up in both values, so going from one to the other changes carrier detect alone.
constexpr uint8_t kReady = pc::kLineCts | pc::kLineDsr;
constexpr uint8_t kCarrier = kReady | pc::kLineCd;

// `baud` is what `md.baud` must hold after the wait: the speed of the CONNECT text that matched,
// or 0 when none did.
struct ResponseCase {
  const char* name;
  const char* said;
  const char* awaited;  // null: none
  int result;
  int32_t baud;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class Responses : public ModemControl, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(Responses, AreRecognisedByTheirTexts) {
  boot_scripted();
  open_port();
  // Set by hand because ModemResponse returns MST_ERROR without it, and ModemInit would send its
  // own commands and wait for their answers first.
  md.init = 1;
  far->deliver(GetParam().said);
  EXPECT_EQ(ModemResponse(&md, GetParam().awaited, 500, 1), GetParam().result);
  EXPECT_EQ(int32_t{md.baud}, GetParam().baud);
}

// Failure texts and CONNECT count even while "OK\r" is awaited, and an echo ahead of the awaited
// text does not hide it. A text needs no line end to match, as "NO ANSWER" shows. A CONNECT whose
// speed is not in the record matches nothing: the wait runs out and the speed stays 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, Responses,
    ::testing::Values(
        ResponseCase{"Connect2400", "\r\nCONNECT 2400\r\n", nullptr, MST_CONNECT, 2400},
        ResponseCase{"Connect1200", "\r\nCONNECT 1200\r\n", "OK\r", MST_CONNECT, 1200},
        ResponseCase{"NoCarrier", "\r\nNO CARRIER\r\n", nullptr, MST_NOCARRIER, 0},
        ResponseCase{"Busy", "\r\nBUSY\r\n", "OK\r", MST_BUSY, 0},
        ResponseCase{"NoAnswer", "NO ANSWER", nullptr, MST_NOANSWER, 0},
        ResponseCase{"NoDialtone", "NO DIALTONE", nullptr, MST_NODIALTONE, 0},
        ResponseCase{"Expected", "ATZ\r\r\nOK\r\n", "OK\r", 0, 0},
        ResponseCase{"ErrorInPlaceOfOk", "\r\nERROR\r\n", "OK\r", MST_ERROR, 0},
        ResponseCase{"Nothing", "", "OK\r", MST_TIMEOUT, 0},
        ResponseCase{"SpeedWithoutItsText", "CONNECT 300\r", nullptr, MST_TIMEOUT, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemControl, ResponseWaitLastsItsTimeAndKeepsTheReceiveWait) {
  boot_scripted();
  open_port();
  md.init = 1;
  // Differs from the 1,000 ms waited below, so a receive wait left changed by ModemResponse would
  // show.
  CommSet(1, CI_RTIMOUT, 700);
  int64_t start = now();
  EXPECT_EQ(ModemResponse(&md, "OK\r", 1000, 1), MST_TIMEOUT);
  int64_t waited_ms = (now() - start) / kMs;
  EXPECT_GE(waited_ms, 1000 - 55);
  EXPECT_LE(waited_ms, 1000 + 2 * 55);
  EXPECT_EQ(CommGet(1, CI_RTIMOUT), 700);
  start = now();
  ModemResponse(&md, "OK\r", 0, 1);
  EXPECT_LE(now() - start, kTickNs + kMs) << "a zero wait reads for up to one tick";
}

TEST_F(ModemControl, ResponseSplitOverPollsIsStillRecognised) {
  boot_scripted();
  open_port();
  ModemInit(&md);
  ASSERT_EQ(ModemDial(&md, "1"), 0);
  far->deliver("\r\nCONN");
  wait_ms(20);
  // This poll may already take the first half out of the receive buffer, so the text read so far
  // has to be kept from one ModemStatus call to the next.
  EXPECT_EQ(ModemStatus(&md), MST_DIALING);
  far->deliver("ECT 2400\r\n");
  EXPECT_EQ(poll_while(MST_DIALING, 1000), MST_CONNECT);
  EXPECT_EQ(int32_t{md.baud}, 2400);
  EXPECT_EQ(md.cmdmode, 1) << "not online until the call is confirmed";
  EXPECT_EQ(ModemStatus(&md), MST_CONNECTED);
  EXPECT_EQ(md.cmdmode, 0);
}

TEST_F(ModemControl, CarrierEdgesDecideTheCall) {
  boot_scripted();
  // Must come before ModemInit, which notes the carrier in `md.prevcarr`; the later rise counts as
  // an edge only against a noted 0.
  far->set_status(kReady);
  open_port();
  ModemInit(&md);
  EXPECT_EQ(md.prevcarr, 0);
  ASSERT_EQ(ModemDial(&md, "1"), 0);
  EXPECT_EQ(ModemStatus(&md), MST_DIALING);
  far->set_status(kCarrier);
  wait_ms(1);
  EXPECT_EQ(ModemStatus(&md), MST_CONNECTED) << "carrier alone confirms the call";
  EXPECT_EQ(md.cmdmode, 0);
  EXPECT_EQ(ModemStatus(&md), MST_CONNECTED);
  far->set_status(kReady);
  wait_ms(1);
  EXPECT_EQ(ModemStatus(&md), MST_IDLE);
  EXPECT_EQ(md.cmdmode, 1);
  EXPECT_EQ(md.prevcarr, 0);
}

// With carrier noted as 1 at the start there is no rise to see, so the CONNECT text has to confirm
// the call. The fall still ends it.
TEST_F(ModemControl, CarrierAlreadyOnAtInitConfirmsNothing) {
  boot_scripted();
  far->set_status(kCarrier);
  open_port();
  ModemInit(&md);
  EXPECT_EQ(md.prevcarr, 1);
  ASSERT_EQ(ModemDial(&md, "1"), 0);
  EXPECT_EQ(ModemStatus(&md), MST_DIALING) << "no rising edge";
  far->deliver("CONNECT 2400\r\n");
  EXPECT_EQ(poll_while(MST_DIALING, 1000), MST_CONNECT);
  EXPECT_EQ(ModemStatus(&md), MST_CONNECTED);
  far->set_status(kReady);
  wait_ms(1);
  EXPECT_EQ(ModemStatus(&md), MST_IDLE);
}

TEST_F(ModemControl, CableWithoutCarrierDetectStaysConnectedAfterTheCallEnds) {
  boot_sim("carrier = no\nanswer_delay_ms = 1000\n");
  open_port();
  ASSERT_EQ(ModemInit(&md), 0);
  ASSERT_EQ(ModemDial(&md, "1"), 0);
  EXPECT_EQ(poll_while(MST_DIALING, 20'000), MST_CONNECT);
  EXPECT_EQ(ModemStatus(&md), MST_CONNECTED);
  // `call` is null until the party has been reached, so this works only after the connection
  // above.
  party->call->hang_up();
  wait_ms(100);
  EXPECT_FALSE(modem->connected());
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(ModemStatus(&md), MST_CONNECTED);
  // The text is still there after fifty polls: once connected, ModemStatus leaves received bytes
  // to the program, which would otherwise lose data from the line.
  EXPECT_NE(received().find("NO CARRIER"), std::string::npos)
      << "only the modem's words tell of the loss";
}

TEST_F(ModemControl, FailureAnswersEndTheDialWait) {
  boot_sim("answers = busy, no answer, no carrier, no dialtone\nanswer_delay_ms = 500\n");
  open_port();
  ASSERT_EQ(ModemInit(&md), 0);
  // Same order as the `answers` key, as each dial uses up the next answer. There is no new
  // ModemInit between dials: a failed call leaves the modem ready for another.
  for (int expected : {MST_BUSY, MST_NOANSWER, MST_NOCARRIER, MST_NODIALTONE}) {
    ASSERT_EQ(ModemDial(&md, "1"), 0);
    EXPECT_EQ(poll_while(MST_DIALING, 20'000), expected);
    EXPECT_EQ(ModemStatus(&md), expected) << "the state stays";
  }
}

TEST_F(ModemControl, NothingIsDoneBeforeInitOrAfterTerm) {
  boot_scripted();
  open_port();
  EXPECT_EQ(ModemStatus(&md), MST_ERROR);
  EXPECT_EQ(ModemCmd(&md, "AT\r", "OK\r", 100), MST_ERROR);
  EXPECT_EQ(ModemResponse(&md, "OK\r", 100, 1), MST_ERROR);
  EXPECT_EQ(ModemDial(&md, "1"), MST_ERROR);
  ModemInit(&md);
  ModemTerm(&md);
  EXPECT_EQ(md.status, MST_IDLE);
  // The field and the result differ here: ModemTerm leaves `md.status` idle, yet the call reports
  // an error because the record is no longer initialised.
  EXPECT_EQ(ModemStatus(&md), MST_ERROR);
  wait_ms(20);
  far->clear_sent();
  // Taken after the opening and initialisation have made their own control changes, so growth from
  // here on could come only from ModemHangup.
  size_t controls = far->control_history().size();
  ModemHangup(&md);
  wait_ms(20);
  EXPECT_EQ(far->sent_text(), "");
  EXPECT_EQ(far->control_history().size(), controls) << "DTR untouched";
}

}  // namespace
}  // namespace modem_test
