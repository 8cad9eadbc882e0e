// The `sim` line as the machine file builds it, and a number dialled over
// the network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "peers/modem/hayes_modem.h"
#include "peers/modem/tcp_party.h"
#include "tests/peers/modem/modem_fixture.h"
#include "tests/support/loopback_server.h"

namespace modem_test {
namespace {

TEST(SimLine, MachineFileBuildsTheModemBehindComOne) {
  auto m = testing_support::make_machine(
      "[modem]\nanswers = busy, connect\nconnect_speed = 9600\ncarrier = no\n"
      "dial.5551234 = none\nprofile = ATE0 &D3\n");
  peers::HayesModem* modem = peers::find_modem(*m, 1);
  ASSERT_NE(modem, nullptr);
  EXPECT_EQ(modem->settings().answers,
            (std::vector<peers::Answer>{peers::Answer::kBusy, peers::Answer::kConnect}));
  EXPECT_EQ(modem->settings().connect_speed, 9600);
  EXPECT_FALSE(modem->settings().carrier_wired);
  EXPECT_EQ(modem->settings().destination_for("5551234").kind, peers::Destination::Kind::kNone);
  EXPECT_EQ(modem->settings().destination_for("1").kind, peers::Destination::Kind::kHost);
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
      std::string key = std::string(keys).substr(0, std::string(keys).find(' '));
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
  }
}

TEST(SimLine, NumberDialledOverTheNetworkNeedsTheRealClock) {
  EXPECT_THROW(testing_support::make_machine("[modem]\ndial.1 = tcp:127.0.0.1:9\n"),
               pc::MachineFileError);
}

// A loopback listener standing for the far modem's network.
using Listener = testing_support::LoopbackServer;

TEST(SimLine, NumberDialledOverTheNetworkCarriesTheCall) {
  Listener net;
  auto m = testing_support::make_machine(
      "[clock]\nmode = real\n[com1]\nuart = none\n[com2]\nline = scripted\n");
  // The modem under test sits on a stand-in port so that the test sees its
  // bytes without a program driving the UART.
  pc::MachineFile file = pc::MachineFile::parse(
      "[modem]\nanswer_delay_ms = 0\nprofile = E0 S6=0\ndial.42 = tcp:127.0.0.1:" +
          std::to_string(net.port()) + "\n",
      "net.machine");
  std::map<std::string, std::unique_ptr<peers::RemoteParty>> parties;
  parties["tcp:127.0.0.1:" + std::to_string(net.port())] =
      std::make_unique<peers::TcpParty>(*m, "127.0.0.1", std::to_string(net.port()));
  peers::HayesModem modem(*m, peers::read_modem_settings(file), std::move(parties));
  FakePort port(*m);
  modem.attach(port);
  modem.start();

  auto run_for = [&](int64_t ns) { m->wait_until(m->clock().now_ns() + ns); };
  for (char c : std::string("ATD42\r"))
    modem.transmit(static_cast<uint8_t>(c));
  run_for(500 * kMs);  // two tone digits
  ASSERT_TRUE(modem.connected()) << port.text;
  ASSERT_TRUE(net.accept_peer());
  EXPECT_EQ(port.text, "\r\nCONNECT 2400\r\n");

  modem.transmit('h');
  modem.transmit('i');
  run_for(50 * kMs);
  char buf[8] = {};
  EXPECT_EQ(recv(net.peer(), buf, sizeof buf, 0), 2);
  EXPECT_STREQ(buf, "hi");

  ASSERT_EQ(send(net.peer(), "ok", 2, 0), 2);
  run_for(100 * kMs);
  EXPECT_EQ(port.text.substr(port.text.size() - 2), "ok");

  net.hang_up();
  run_for(100 * kMs);
  EXPECT_FALSE(modem.connected());
  EXPECT_EQ(port.text.substr(port.text.size() - 14), "\r\nNO CARRIER\r\n");
}

}  // namespace
}  // namespace modem_test
