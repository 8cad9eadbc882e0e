// A number that the modem dials over the network: the call is a TCP
// connection to HOST:PORT, opened when the answer is due (an unreachable
// peer leaves the line dead: NO CARRIER, and standard error says why) and
// closed when either side hangs up. Bytes pass unchanged both ways. A real connection cannot follow
// virtual time, so a modem with such a number needs the real clock.
#pragma once

#include <string>
#include <vector>

#include "peers/modem/remote.h"
#include "platform/core/machine.h"

namespace peers {

class TcpParty : public RemoteParty, public pc::Pollable {
 public:
  TcpParty(pc::Machine& m, std::string host, std::string port);
  ~TcpParty() override;
  TcpParty(const TcpParty&) = delete;
  TcpParty& operator=(const TcpParty&) = delete;

  bool needs_real_clock() const override { return true; }
  bool pick_up(const std::string& number) override;
  void connected(Call& call) override { call_ = &call; }
  void received(uint8_t byte) override;
  void ended() override { close_connection(); }

  int poll_fd() const override;
  void poll_ready() override;

 private:
  void close_connection();
  void flush();

  pc::Machine& m_;
  std::string host_;
  std::string port_;
  int fd_ = -1;
  Call* call_ = nullptr;
  std::vector<uint8_t> pending_;
  bool retry_scheduled_ = false;
  pc::EventQueue::Id retry_event_ = 0;
  bool told_unreachable_ = false;
};

}  // namespace peers
