// A fresh emulated PC for one test, on the virtual clock unless the test's
// machine text says otherwise.
#pragma once

#include <memory>
#include <string>

#include "platform/core/bios_timer.h"
#include "platform/core/machine.h"

namespace testing_support {

inline std::unique_ptr<pc::Machine> make_machine(const std::string& extra = "") {
  std::string text = extra;
  if (text.find("[clock]") == std::string::npos) text = "[clock]\nmode = virtual\n" + text;
  return pc::boot(pc::MachineFile::parse(text, "test.machine"));
}

// Puts the BIOS tick count at `count`, or moves it on by `ticks` at once,
// round midnight if need be, as a wait that long would have. The machine's
// clock stays where it is, so a test can show in a moment what the tick
// timers make of hours; neither touches the clock, so both are safe from a
// scheduled event.
inline void set_tick_count(pc::Machine& m, uint32_t count) {
  m.memory().write32(pc::kBiosDataSeg * 16 + pc::kBdaTickCount, count % pc::kTicksPerDay);
}
inline void skip_ticks(pc::Machine& m, uint32_t ticks) {
  const uint32_t now = m.memory().read32(pc::kBiosDataSeg * 16 + pc::kBdaTickCount);
  set_tick_count(m, now + ticks % pc::kTicksPerDay);
}

}  // namespace testing_support
