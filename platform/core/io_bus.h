// The I/O port space. A device claims a range of ports; a port that nobody
// claims reads 0xFF and ignores writes, like an empty slot on the bus.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

struct PortHandler {
  std::function<uint8_t(uint16_t port)> read;
  std::function<void(uint16_t port, uint8_t value)> write;
};

class IoBus {
 public:
  void claim(uint16_t first, uint16_t count, PortHandler handler);
  void release(uint16_t first, uint16_t count);
  uint8_t read(uint16_t port) const;
  void write(uint16_t port, uint8_t value) const;

 private:
  struct Range {
    uint16_t first, count;
    PortHandler handler;
  };
  const Range* find(uint16_t port) const;
  void index_ports() const;
  std::vector<Range> ranges_;
  // For each port of the PC's I/O space below 400h (all that its devices
  // decode), the place of its range in ranges_ plus one, 0 for none: a port
  // access is a look-up, not a search of every range. Made again at the
  // first access after a claim or release (a machine's devices claim their
  // ports one after another as it is built, and release them as it goes).
  static constexpr uint16_t kIndexedPorts = 0x400;
  mutable uint8_t index_[kIndexedPorts] = {};
  mutable bool indexed_ = true;
};

}  // namespace pc
