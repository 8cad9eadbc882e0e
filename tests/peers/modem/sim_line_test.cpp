// The `sim` line as the machine file builds it.
#include "peers/modem/hayes_modem.h"
#include "tests/peers/modem/modem_fixture.h"

namespace modem_test {
namespace {

TEST(SimLine, MachineFileBuildsTheModemBehindComOne) {
  auto m = testing_support::make_machine(
      "[modem]\nanswers = busy, connect\nconnect_speed = 9600\ncarrier = no\n"
      "dial.5551234 = none\nprofile = ATE0 &D3\n");
  // The text has no [com1] section, yet port 1 is expected to have a modem.
  peers::HayesModem* modem = peers::find_modem(*m, 1);
  ASSERT_NE(modem, nullptr);
  EXPECT_EQ(modem->settings().answers,
            (std::vector<peers::Answer>{peers::Answer::kBusy, peers::Answer::kConnect}));
  EXPECT_EQ(modem->settings().connect_speed, 9600);
  EXPECT_FALSE(modem->settings().carrier_wired);
  // The dialled number picks its own dial. entry; 1 has none and falls back to the host.
  EXPECT_EQ(modem->settings().destination_for("5551234").kind, peers::Destination::Kind::kNone);
  EXPECT_EQ(modem->settings().destination_for("1").kind, peers::Destination::Kind::kHost);
  // The profile has already run by the time the machine is built: E0 turned the echo off and &D3
  // set the DTR mode, with no byte sent to the modem.
  EXPECT_FALSE(modem->registers().echo);
  EXPECT_EQ(modem->registers().dtr_mode, 3);
}

TEST(SimLine, BadModemKeysAreRefusedWithTheirName) {
  for (const char* keys :
       {"answers = connect, maybe\n", "answer_delay_ms = soon\n", "connect_speed = 50\n",
        "profile = ATDT123\n", "destination = udp:x:1\n", "dial.12x = host\n"}) {
    try {
      testing_support::make_machine(std::string("[modem]\n") + keys);
      ADD_FAILURE() << "accepted " << keys;
    } catch (const pc::MachineFileError& e) {
      // The key is the text before the first space, so "dial.12x = host" must give a message that
      // contains dial.12x.
      std::string key = std::string(keys).substr(0, std::string(keys).find(' '));
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
  }
}

// The station's one machine file keeps its [modem] and [host] sections when
// its port's line is another: they are still read, so a misspelt key or a
// bad value is still refused, and so is a section that nothing has.
TEST(SimLine, ModemAndHostSectionsAreCheckedWhenNoPortHasASimLine) {
  // These two lines put the section header third and its key fourth; the 6 in the messages below
  // therefore also counts two lines that make_machine places in front.
  const std::string no_sim = "[com1]\nline = none\n";
  auto m =
      testing_support::make_machine(no_sim + "[modem]\nanswers = busy\n[host]\nfaulty_calls = 1\n");
  EXPECT_EQ(peers::find_modem(*m, 1), nullptr);
  const struct {
    const char* sections;
    const char* message;
  } refused[] = {
      {"[modem]\nanswerz = busy\n", "test.machine:6: [modem] answerz: unknown key"},
      {"[modem]\nanswers = maybe\n", "test.machine:6: [modem] answers:"},
      {"[host]\nrefuse = always\n", "test.machine:6: [host] refuse:"},
      {"[host]\nfaulty_call = 1\n", "test.machine:6: [host] faulty_call: unknown key"},
      {"[modem]\n[hots]\n", "test.machine:6: [hots]: unknown section"},
  };
  for (const auto& c : refused) {
    try {
      testing_support::make_machine(no_sim + c.sections);
      ADD_FAILURE() << "accepted " << c.sections;
    } catch (const pc::MachineFileError& e) {
      // rfind from position 0 can match only at the start, so this is a prefix test: "answers:"
      // fixes file, line and key and leaves the rest of the wording open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(SimLine, NumberDialledOverTheNetworkNeedsTheRealClock) {
  // The text does not ask for the real clock, and the refusal must come while the machine is
  // built, before anything is dialled.
  EXPECT_THROW(testing_support::make_machine("[modem]\ndial.1 = tcp:127.0.0.1:9\n"),
               pc::MachineFileError);
}

}  // namespace
}  // namespace modem_test
