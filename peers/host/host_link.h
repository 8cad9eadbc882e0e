// What the simulated host service needs of the line it answers on: a way to
// send bytes to the caller, to drop the carrier, and timers. The simulated
// modem provides one for the host it connects in-process (on the machine's
// clock); the stand-alone host process provides one over a TCP socket.
#pragma once

#include <cstdint>
#include <functional>

namespace peers::host {

class HostLink {
 public:
  using TimerId = uint64_t;
  virtual ~HostLink() = default;
  // One byte towards the caller.
  virtual void send(uint8_t byte) = 0;
  // The host hangs up: the caller's modem loses the carrier.
  virtual void hang_up() = 0;
  virtual int64_t now_ns() const = 0;
  // Runs `fn` once, `delay_ms` from now; ids are never 0.
  virtual TimerId after_ms(int64_t delay_ms, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;
};

}  // namespace peers::host
