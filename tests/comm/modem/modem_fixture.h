// The modem control on COM1 of a fresh machine (virtual clock), with the
// built-in modem record, over either the simulated modem or a scripted
// line that a test makes misbehave.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "comm/comm.h"
#include "comm/config.h"
#include "comm/modem.h"
#include "comm/timeout.h"
#include "peers/modem/hayes_modem.h"
#include "peers/modem/remote.h"
#include "platform/pc.h"
#include "platform/serial/scripted_line.h"
#include "tests/comm/serial/comm_helpers.h"
#include "tests/support/test_machine.h"

namespace modem_test {

constexpr int64_t kMs = 1'000'000;
// One timer tick in nanoseconds (18.2065 Hz).
constexpr int64_t kTickNs = 54'925'490;

// The built-in modem record, as the program starts with it.
inline const MODEM_DATA& builtin_modem() {
  static const MODEM_DATA md = cfg.modem;
  return md;
}

// A dialled party that echoes each line it gets back in capitals, and
// keeps what it got.
class EchoParty : public peers::RemoteParty {
 public:
  void connected(peers::Call& c) override { call = &c; }
  void received(uint8_t b) override {
    got += static_cast<char>(b);
    if (b == '\r') {
      std::string reply;
      for (char c : got.substr(line_start))
        reply += static_cast<char>(std::toupper(c));
      line_start = got.size();
      call->send(reply);
    }
  }
  void ended() override { ++ends; }

  peers::Call* call = nullptr;
  std::string got;
  size_t line_start = 0;
  int ends = 0;
};

// The party the next machine's modem reaches, for the test to look at.
inline EchoParty*& current_party() {
  static EchoParty* p = nullptr;
  return p;
}

// The byte events of a trace dump in order, "<" and the byte for one sent,
// ">" and the byte for one received, read from the hex columns.
inline std::string trace_events(const std::string& dump) {
  std::string events;
  size_t at = 0;
  while ((at = dump.find("< ", at)) != std::string::npos) {
    size_t sent_end = dump.find("\r\n", at);
    size_t recv = sent_end + 2;
    size_t recv_end = dump.find("\r\n", recv);
    if (sent_end == std::string::npos || recv_end == std::string::npos) break;
    std::string sent = dump.substr(at, sent_end - at);
    std::string got = dump.substr(recv, recv_end - recv);
    for (size_t col = 10; col + 2 <= 58; col += 3) {
      if (col + 2 <= sent.size() && sent[col] != ' ') {
        events += '<';
        events += static_cast<char>(std::stoi(sent.substr(col, 2), nullptr, 16));
      }
      if (col + 2 <= got.size() && got[col] != ' ') {
        events += '>';
        events += static_cast<char>(std::stoi(got.substr(col, 2), nullptr, 16));
      }
    }
    at = recv_end;
  }
  return events;
}

// The bytes of one direction of trace_events: '<' sent, '>' received.
inline std::string trace_side(const std::string& events, char side) {
  std::string out;
  for (size_t i = 0; i + 1 < events.size(); i += 2)
    if (events[i] == side) out += events[i + 1];
  return out;
}

class ModemControl : public ::testing::Test {
 protected:
  void SetUp() override {
    builtin_modem();
    std::string tmpl = (std::filesystem::temp_directory_path() / "modem-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    peers::register_default_party([](pc::Machine&, int, const pc::MachineFile&) {
      auto p = std::make_unique<EchoParty>();
      current_party() = p.get();
      return std::unique_ptr<peers::RemoteParty>(std::move(p));
    });
    md = builtin_modem();
  }
  void TearDown() override {
    CommReset();
    m.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // COM1 on the simulated modem with these [modem] keys.
  void boot_sim(const std::string& modem_keys = "", const std::string& more = "") {
    boot("[com1]\nline = sim\n[modem]\n" + modem_keys + more);
    modem = peers::find_modem(*m, 1);
    party = current_party();
  }
  // COM1 on a scripted line.
  void boot_scripted() {
    boot("[com1]\nline = scripted\n");
    far = pc::scripted_line(*m, 1);
  }
  void boot(const std::string& text) {
    CommReset();
    m.reset();
    m = testing_support::make_machine("[dos]\nC = " + dir + "\n" + text);
    timeforget();
    pause(10);  // calibrates the short delays, so later pauses are exact
    ModemDataReset(&md);
  }
  // Opens the port as the logon step does: 2400 bit/s, 8N1.
  void open_port(uint16_t trace_entries = 0) {
    CommSet(1, CI_TBUFSZ, trace_entries);
    ASSERT_EQ(CommInit(1, 0), 0);
    CommSetBaud(1, 2400);
    CommSetFmt(1, "8N1");
  }
  // Polls ModemStatus until it leaves `state` or `limit_ms` pass.
  int poll_while(int state, int64_t limit_ms) {
    int64_t end = now() + limit_ms * kMs;
    int s;
    while ((s = ModemStatus(&md)) == state && now() < end) {
    }
    return s;
  }
  int64_t now() const { return m->clock().now_ns(); }
  void wait_ms(int64_t ms) { m->wait_until(now() + ms * kMs); }
  std::string received() { return comm_test::received_now(1); }
  std::string file(const std::string& name) const { return comm_test::host_file(dir + "/" + name); }

  std::string dir;
  std::unique_ptr<pc::Machine> m;
  MODEM_DATA md{};
  pc::ScriptedLine* far = nullptr;
  peers::HayesModem* modem = nullptr;
  EchoParty* party = nullptr;
};

}  // namespace modem_test
