// A number dialled over the network: the simulated modem's call reaches a
// loopback listener, on the real clock.
#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>

#include "peers/modem/hayes_modem.h"
#include "peers/modem/tcp_party.h"
#include "tests/peers/modem/modem_fixture.h"
#include "tests/support/loopback_server.h"

namespace modem_test {
namespace {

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

// The program hears NO CARRIER for each dial; the person who started it is
// told once which number led where and why.
TEST(SimLine, NumberWhosePeerCannotBeReachedIsNoCarrierAndSaysWhy) {
  std::string port_number;
  {
    Listener closed;  // a port that nobody listens on once it is gone
    port_number = std::to_string(closed.port());
  }
  auto m = testing_support::make_machine(
      "[clock]\nmode = real\n[com1]\nuart = none\n[com2]\nline = scripted\n");
  pc::MachineFile file =
      pc::MachineFile::parse("[modem]\nanswer_delay_ms = 0\nprofile = E0 S6=0\n", "net.machine");
  std::map<std::string, std::unique_ptr<peers::RemoteParty>> parties;
  parties["host"] = std::make_unique<peers::TcpParty>(*m, "127.0.0.1", port_number);
  peers::HayesModem modem(*m, peers::read_modem_settings(file), std::move(parties));
  FakePort port(*m);
  modem.attach(port);
  modem.start();

  testing::internal::CaptureStderr();
  for (int dial = 0; dial < 2; ++dial) {
    for (char c : std::string("ATD42\r"))
      modem.transmit(static_cast<uint8_t>(c));
    m->wait_until(m->clock().now_ns() + 500 * kMs);
    EXPECT_FALSE(modem.connected());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "the simulated modem dialled 42, which leads to tcp:127.0.0.1:" + port_number +
                ", and that could not be reached: Connection refused\n");
  EXPECT_EQ(port.text, "\r\nNO CARRIER\r\n\r\nNO CARRIER\r\n");
}

}  // namespace
}  // namespace modem_test
