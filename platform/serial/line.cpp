#include "platform/serial/line.h"

#include <map>

namespace pc {

int LineSettings::bits_per_second() const {
  return kUartBaseBitsPerSecond / (divisor == 0 ? 65'536 : divisor);
}

int LineSettings::half_bits_per_character() const {
  int stop_halves = stop_bits == 1 ? 2 : (data_bits == 5 ? 3 : 4);
  return 2 * (1 + data_bits + (parity == Parity::kNone ? 0 : 1)) + stop_halves;
}

int64_t LineSettings::bit_ns() const {
  int64_t d = divisor == 0 ? 65'536 : divisor;
  return d * 1'000'000'000 / kUartBaseBitsPerSecond;
}

int64_t LineSettings::character_ns() const {
  int64_t d = divisor == 0 ? 65'536 : divisor;
  return d * 1'000'000'000 * half_bits_per_character() / (2 * kUartBaseBitsPerSecond);
}

namespace {
std::map<std::string, LineBackendFactory>& registry() {
  static std::map<std::string, LineBackendFactory> r;
  return r;
}
}  // namespace

void register_line_backend(const std::string& scheme, LineBackendFactory factory) {
  registry()[scheme] = std::move(factory);
}

bool line_backend_registered(const std::string& scheme) {
  return registry().count(scheme) != 0;
}

const LineBackendFactory* find_line_backend(const std::string& scheme) {
  auto it = registry().find(scheme);
  return it == registry().end() ? nullptr : &it->second;
}

}  // namespace pc
