// The far end of a call the simulated modem has connected: the party a
// number reaches (the simulated host service, a TCP peer). The modem owns
// the call; the party only sees bytes, at the connection's pace, and the
// end of the call from either side.
//
//   caller's UART <-> modem (command mode / data mode) <-> Call <-> RemoteParty
//
// Pacing. Bytes the caller sends in data mode reach `RemoteParty::received`
// one character time of the connection speed apart (10 bit times at the
// speed of the CONNECT response). Bytes the party hands to `Call::send` are
// queued and leave towards the caller at the same pace; `drained` tells the
// party when the queue is empty.
//
// Registration. peers/host registers the default party with
// `register_default_party` from a static initialiser; the modem builds one
// party per `sim` line when the machine is installed (the factory reads its
// own machine file keys there, and reaches outside the process only in
// `start`). The party lives as long as the machine, across every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pc {
class Machine;
class MachineFile;
}  // namespace pc

namespace peers {

// The modem's side of one connected call.
class Call {
 public:
  virtual ~Call() = default;
  virtual pc::Machine& machine() = 0;
  // The dialled number: the dial string's digits, #, * and A to D, in order.
  virtual const std::string& number() const = 0;
  // The connection speed in bits per second.
  virtual int speed_bps() const = 0;
  // Queues bytes towards the caller; they leave at the connection's pace.
  virtual void send(const uint8_t* data, size_t n) = 0;
  void send(const std::string& text) {
    send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Bytes queued towards the caller that have not left yet.
  virtual size_t send_queued() const = 0;
  // The party hangs up: once the bytes already queued have reached the
  // caller, carrier drops and the caller's modem says NO CARRIER. Nothing
  // sent after it is taken, and `RemoteParty::ended` is not called for it.
  virtual void hang_up() = 0;
  // False once the call has ended, from either side. A Call object outlives
  // its call (the modem keeps it), so a late call on it does nothing.
  virtual bool active() const = 0;
};

// What a number reaches.
class RemoteParty {
 public:
  virtual ~RemoteParty() = default;
  // Reach outside the process from here on.
  virtual void start() {}
  // A party that reaches a real connection cannot follow virtual time.
  virtual bool needs_real_clock() const { return false; }
  // The answer tone is due for a call to `number`; false leaves the line
  // dead (the caller's modem says NO CARRIER), as when a TCP peer cannot be
  // reached.
  virtual bool pick_up(const std::string& number) {
    (void)number;
    return true;
  }
  // A call has been connected; `call` carries it until `ended` or until
  // the party calls `call.hang_up()`.
  virtual void connected(Call& call) = 0;
  // A byte from the caller, at the connection's pace.
  virtual void received(uint8_t byte) = 0;
  // The queue towards the caller has become empty.
  virtual void drained() {}
  // The caller's side ended the call (DTR dropped, ATH, ATZ); the call is
  // no longer active.
  virtual void ended() = 0;
};

// Builds the party of the `sim` line of port `port` (1 to 4) in the install
// phase; reads its own keys and fails through MachineFile::fail for bad ones.
using RemotePartyFactory = std::function<std::unique_ptr<RemoteParty>(
    pc::Machine& machine, int port, const pc::MachineFile& file)>;

// Registers (or replaces) the party that numbers reach unless the [modem]
// section sends them elsewhere.
void register_default_party(RemotePartyFactory factory);
// The registered factory, or null (then such a number connects to a silent
// line).
const RemotePartyFactory* default_party();

}  // namespace peers
