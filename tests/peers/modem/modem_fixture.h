// A simulated modem wired to a stand-in for the UART, so that a test sends
// it bytes at chosen moments and sees what it answers and when.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "peers/modem/hayes_modem.h"
#include "peers/modem/modem_settings.h"
#include "platform/core/machine.h"
#include "platform/core/machine_file.h"
#include "platform/serial/line.h"
#include "tests/support/test_machine.h"

namespace modem_test {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;
// One character at 2400 bit/s, 8N1.
constexpr int64_t kCharNs = 10 * kSecond / 2400;

// The UART side: keeps every byte the modem sends with its time, and every
// change of the status lines.
class FakePort : public pc::LinePort {
 public:
  explicit FakePort(pc::Machine& m) : m_(m) {}
  pc::Machine& machine() override { return m_; }
  int port_number() const override { return 1; }
  void receive(uint8_t byte, uint8_t) override {
    text += static_cast<char>(byte);
    times.push_back(m_.clock().now_ns());
  }
  size_t receive_queued() const override { return 0; }
  void set_status_lines(uint8_t lines) override {
    status = lines;
    status_changes.push_back({m_.clock().now_ns(), lines});
  }
  uint8_t status_lines() const override { return status; }
  pc::ControlLines control_lines() const override { return control; }
  pc::LineSettings settings() const override { return {}; }

  bool cd() const { return (status & pc::kLineCd) != 0; }

  std::string text;
  std::vector<int64_t> times;
  uint8_t status = 0;
  std::vector<std::pair<int64_t, uint8_t>> status_changes;
  pc::ControlLines control;

 private:
  pc::Machine& m_;
};

// A dialled party that records what it is told and answers as the test
// says.
class RecordingParty : public peers::RemoteParty {
 public:
  void connected(peers::Call& c) override {
    call = &c;
    ++connects;
  }
  void received(uint8_t byte) override {
    got += static_cast<char>(byte);
    got_times.push_back(call->machine().clock().now_ns());
  }
  void ended() override { ++ends; }
  bool pick_up(const std::string& number) override {
    numbers.push_back(number);
    return answer;
  }

  peers::Call* call = nullptr;
  int connects = 0;
  int ends = 0;
  bool answer = true;
  std::string got;
  std::vector<int64_t> got_times;
  std::vector<std::string> numbers;
};

class ModemTest : public ::testing::Test {
 protected:
  // A modem with the given [modem] keys and a recording party as the host.
  void build(const std::string& modem_keys = "") {
    machine = testing_support::make_machine("[com1]\nline = none\n");
    pc::MachineFile file = pc::MachineFile::parse("[modem]\n" + modem_keys, "modem-test.machine");
    auto settings = peers::read_modem_settings(file);
    std::map<std::string, std::unique_ptr<peers::RemoteParty>> parties;
    auto p = std::make_unique<RecordingParty>();
    party = p.get();
    parties["host"] = std::move(p);
    modem = std::make_unique<peers::HayesModem>(*machine, settings, std::move(parties));
    port = std::make_unique<FakePort>(*machine);
    modem->attach(*port);
    modem->start();
  }

  void SetUp() override { build(); }
  void TearDown() override {
    modem.reset();
    port.reset();
    machine.reset();
  }

  int64_t now() const { return machine->clock().now_ns(); }
  void wait(int64_t ns) { machine->wait_until(now() + ns); }

  // Sends text one character time apart, as a 2400 bit/s line does.
  void type(const std::string& s, int64_t gap_ns = kCharNs) {
    for (char c : s) {
      modem->transmit(static_cast<uint8_t>(c));
      wait(gap_ns);
    }
  }
  // What the modem said since the last call.
  std::string said() {
    std::string s = port->text.substr(seen_);
    seen_ = port->text.size();
    return s;
  }
  void set_dtr(bool on) {
    port->control.dtr = on;
    modem->control_changed(port->control);
  }
  // Dials and waits for the answer; the modem then says CONNECT.
  void connect() {
    type("ATD1\r");
    wait(20 * kSecond);
    ASSERT_TRUE(modem->connected());
    said();
  }

  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<FakePort> port;
  std::unique_ptr<peers::HayesModem> modem;
  RecordingParty* party = nullptr;
  size_t seen_ = 0;
};

}  // namespace modem_test
