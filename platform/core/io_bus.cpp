#include "platform/core/io_bus.h"

#include <algorithm>
#include <iterator>

namespace pc {

void IoBus::claim(uint16_t first, uint16_t count, PortHandler handler) {
  release(first, count);
  ranges_.push_back({first, count, std::move(handler)});
  indexed_ = false;
}

void IoBus::release(uint16_t first, uint16_t count) {
  std::erase_if(ranges_, [&](const Range& r) { return r.first == first && r.count == count; });
  indexed_ = false;
}

// The first range that holds a port answers for it, as the search found it;
// with more ranges than an entry can name, the search does.
void IoBus::index_ports() const {
  indexed_ = true;
  std::fill(std::begin(index_), std::end(index_), uint8_t{0});
  if (ranges_.size() >= 0xFF) return;
  for (size_t i = ranges_.size(); i-- > 0;) {
    const Range& r = ranges_[i];
    for (uint32_t p = r.first; p < uint32_t{r.first} + r.count && p < kIndexedPorts; ++p)
      index_[p] = static_cast<uint8_t>(i + 1);
  }
}

const IoBus::Range* IoBus::find(uint16_t port) const {
  if (!indexed_) index_ports();
  if (port < kIndexedPorts && ranges_.size() < 0xFF)
    return index_[port] ? &ranges_[index_[port] - 1] : nullptr;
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
