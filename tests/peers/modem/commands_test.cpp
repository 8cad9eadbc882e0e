// The command interpreter: echo, the result sets, the registers.
#include "tests/peers/modem/modem_fixture.h"

namespace modem_test {
namespace {

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct CommandCase {
  const char* name;
  const char* before;  // commands given first, their output discarded
  const char* typed;
  const char* expected;
};

class CommandResults : public ModemTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandResults, AnswerAsAHayesModemDoes) {
  const CommandCase& c = GetParam();
  type(c.before);
  wait(10 * kMs);
  // Reading the output also empties it, so the comparison below sees only what `typed` caused.
  said();
  type(c.typed);
  wait(10 * kMs);
  EXPECT_EQ(said(), c.expected);
}

// With echo on, the typed line comes back before the result, as in "AT\r" and then "\r\nOK\r\n". A
// backspace removes the "Y", which leaves a valid ATH0. "A/" acts without a CR and runs the last
// line again, hence two errors from one CR.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandResults,
    ::testing::Values(
        CommandCase{"EchoThenVerbalOk", "", "AT\r", "AT\r\r\nOK\r\n"},
        CommandCase{"LowerCasePrefix", "", "at e1\r", "at e1\r\r\nOK\r\n"},
        CommandCase{"InitialisationString", "ATE0\r", "ATE1L0Q0V1X4&C1&D2\r", "\r\nOK\r\n"},
        CommandCase{"EchoOffSendsOnlyTheResult", "ATE0\r", "ATZ\r", "\r\nOK\r\n"},
        CommandCase{"NumericResults", "ATE0V0\r", "ATH0\r", "0\r"},
        CommandCase{"QuietSaysNothing", "ATE0Q1\r", "ATH0\r", ""},
        CommandCase{"UnknownCommandIsAnError", "ATE0\r", "ATY\r", "\r\nERROR\r\n"},
        CommandCase{"OutOfRangeIsAnError", "ATE0\r", "ATX5\r", "\r\nERROR\r\n"},
        CommandCase{"RegisterReadBack", "ATE0S12=25\r", "ATS12?\r", "\r\n025\r\n\r\nOK\r\n"},
        CommandCase{"BackspaceEditsTheLine", "ATE0\r", "ATY\bH0\r", "\r\nOK\r\n"},
        CommandCase{"RepeatLastLine", "ATE0\r", "AT&D9\rA/", "\r\nERROR\r\n\r\nERROR\r\n"},
        CommandCase{"TextWithoutPrefixIsIgnored", "ATE0\r", "HELLO\r", ""},
        CommandCase{"OnlineWithoutCallHasNoCarrier", "ATE0\r", "ATO\r", "\r\nNO CARRIER\r\n"},
        CommandCase{"ResetRestoresEcho", "ATE0\r", "ATZ\rAT\r", "\r\nOK\r\nAT\r\r\nOK\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemTest, ProfileIsAppliedAtResetOverTheFactorySettings) {
  build("profile = E0 X3 &C0 &D0 S12=25\n");
  EXPECT_FALSE(modem->registers().echo);
  EXPECT_EQ(modem->registers().result_set, 3);
  EXPECT_EQ(modem->registers().dtr_mode, 0);
  EXPECT_EQ(modem->registers().s[12], 25);
  EXPECT_TRUE(port->cd()) << "&C0 keeps carrier detect on";
  // Both settings now differ from the profile, so the reset that follows has something to undo.
  type("ATE1&C1\r");
  EXPECT_FALSE(port->cd());
  // ATZ applies the profile again, while AT&F further down leaves it out and so turns echo on.
  type("ATZ\r");
  EXPECT_FALSE(modem->registers().echo);
  EXPECT_TRUE(port->cd());
  type("AT&F\r");
  EXPECT_TRUE(modem->registers().echo) << "&F returns to the factory settings";
}

TEST_F(ModemTest, OverlongCommandLineIsRefused) {
  type("ATE0\r");
  said();
  // Each "E" alone is a valid command, so only the length of the line can be the reason for the
  // error.
  type("AT" + std::string(300, 'E') + "\r");
  EXPECT_EQ(said(), "\r\nERROR\r\n");
}

}  // namespace
}  // namespace modem_test
