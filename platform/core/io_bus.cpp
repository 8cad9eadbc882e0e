#include "platform/core/io_bus.h"

#include <algorithm>

namespace pc {

void IoBus::claim(uint16_t first, uint16_t count, PortHandler handler) {
  release(first, count);
  ranges_.push_back({first, count, std::move(handler)});
}

void IoBus::release(uint16_t first, uint16_t count) {
  std::erase_if(ranges_, [&](const Range& r) { return r.first == first && r.count == count; });
}

const IoBus::Range* IoBus::find(uint16_t port) const {
  for (const Range& r : ranges_)
    if (port >= r.first && port - r.first < r.count) return &r;
  return nullptr;
}

uint8_t IoBus::read(uint16_t port) const {
  const Range* r = find(port);
  return (r && r->handler.read) ? r->handler.read(port) : 0xFF;
}

void IoBus::write(uint16_t port, uint8_t value) const {
  const Range* r = find(port);
  if (r && r->handler.write) r->handler.write(port, value);
}

}  // namespace pc
