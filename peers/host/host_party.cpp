/*
 * Joins the host service to the simulated modem: call events and bytes go in to the service, and
 * its answers, hang-ups and timers come back out through the HostLink methods. A static
 * initializer registers a factory for these parties, so linking this code in is enough to install
 * it.
 */
#include "peers/host/host_party.h"

#include "platform/core/machine.h"

namespace peers::host {

namespace {

HostParty* current = nullptr;

// The host answers every number the modem dials unless [modem] sends it
// elsewhere.
const bool registered = [] {
  register_default_party([](pc::Machine& machine, int, const pc::MachineFile& file) {
    return std::make_unique<HostParty>(machine, read_host_config(file));
  });
  return true;
}();

}  // namespace

HostParty::HostParty(pc::Machine& machine, HostConfig config)
    : machine_(machine), service_(std::move(config), *this) {
  current = this;
}

// service_ is destroyed after this body and cancels its timers through cancel(), so the machine
// must outlive the party. A newer party may already be current and then stays so.
HostParty::~HostParty() {
  if (current == this) current = nullptr;
}

HostParty* current_host() {
  return current;
}

void HostParty::connected(Call& call) {
  call_ = &call;
  service_.carrier_up();
}

void HostParty::received(uint8_t byte) {
  service_.receive(byte);
}

void HostParty::ended() {
  call_ = nullptr;
  service_.carrier_down();
}

void HostParty::send(uint8_t byte) {
  if (call_) call_->send(&byte, 1);
}

// call_ is cleared before the call hangs up, so that nothing more is sent to it should it report
// back from within.
void HostParty::hang_up() {
  Call* call = call_;
  call_ = nullptr;
  if (call) call->hang_up();
}

int64_t HostParty::now_ns() const {
  return machine_.clock().now_ns();
}

HostLink::TimerId HostParty::after_ms(int64_t delay_ms, std::function<void()> fn) {
  // The event queue counts from 0; a timer id of 0 means none.
  return machine_.events().schedule(now_ns() + delay_ms * 1'000'000, std::move(fn)) + 1;
}

// Undoes the 1 that after_ms added: id 1 is event 0.
void HostParty::cancel(TimerId id) {
  if (id) machine_.events().cancel(id - 1);
}

}  // namespace peers::host
