// The simulated host as the party that the simulated modem's calls reach:
// the host service on the machine's clock, behind the modem's Call.
#pragma once

#include <cstdint>

#include "peers/host/host_service.h"
#include "peers/modem/remote.h"

namespace pc {
class Machine;
}

namespace peers::host {

class HostParty : public RemoteParty, public HostLink {
 public:
  HostParty(pc::Machine& machine, HostConfig config);
  ~HostParty() override;

  // RemoteParty
  void connected(Call& call) override;
  void received(uint8_t byte) override;
  void ended() override;

  // HostLink
  void send(uint8_t byte) override;
  void hang_up() override;
  int64_t now_ns() const override;
  TimerId after_ms(int64_t delay_ms, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  HostService& service() { return service_; }

 private:
  pc::Machine& machine_;
  Call* call_ = nullptr;
  HostService service_;
};

// The host party of the current machine (the last one built), for tests to
// look at what the service heard and stored; null when there is none.
HostParty* current_host();

}  // namespace peers::host
