/*
 * Works out character timing from the divisor and format, and keeps a process-wide table from
 * scheme name to factory and optional section reader.
 */
#include "platform/serial/line.h"

#include <map>

namespace pc {

namespace {
// A divisor latch of 0 divides by 65,536, as the chip's counter wraps.
int64_t counted_divisor(uint16_t divisor) {
  return divisor == 0 ? 65'536 : divisor;
}
}  // namespace

int LineSettings::bits_per_second() const {
  return static_cast<int>(kUartBaseBitsPerSecond / counted_divisor(divisor));
}

int LineSettings::half_bits_per_character() const {
  int stop_halves = stop_bits == 1 ? 2 : (data_bits == 5 ? 3 : 4);
  // 8N1 gives 2 * (1 + 8) + 2 = 20 half bits; five data bits with stop_bits 2 give 12 + 3 = 15.
  return 2 * (1 + data_bits + (parity == Parity::kNone ? 0 : 1)) + stop_halves;
}

int64_t LineSettings::bit_ns() const {
  return counted_divisor(divisor) * 1'000'000'000 / kUartBaseBitsPerSecond;
}

int64_t LineSettings::character_ns() const {
  // Dividing last keeps the rounding to one step: divisor 96 at 8N1 gives 8,333,333 ns, while ten
  // times bit_ns() would give 8,333,330.
  return counted_divisor(divisor) * 1'000'000'000 * half_bits_per_character() /
         (2 * kUartBaseBitsPerSecond);
}

namespace {
struct Registered {
  LineBackendFactory factory;
  LineSectionsReader read_sections;
};
std::map<std::string, Registered>& registry() {
  // Built on the first call, so a static initializer in another source file can already register a
  // scheme.
  static std::map<std::string, Registered> r;
  return r;
}
}  // namespace

void register_line_backend(const std::string& scheme, LineBackendFactory factory,
                           LineSectionsReader read_sections) {
  registry()[scheme] = Registered{std::move(factory), std::move(read_sections)};
}

bool line_backend_registered(const std::string& scheme) {
  return registry().count(scheme) != 0;
}

const LineBackendFactory* find_line_backend(const std::string& scheme) {
  auto it = registry().find(scheme);
  // The pointer survives the adding of other schemes, as map nodes do not move; registering the
  // same scheme again replaces the factory behind it.
  return it == registry().end() ? nullptr : &it->second.factory;
}

void read_unused_line_sections(Machine& machine, const MachineFile& file,
                               const std::set<std::string>& used) {
  for (const auto& [scheme, registered] : registry())
    if (registered.read_sections && !used.count(scheme)) registered.read_sections(machine, file);
}

}  // namespace pc
