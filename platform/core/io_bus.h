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
  std::vector<Range> ranges_;
};

}  // namespace pc
