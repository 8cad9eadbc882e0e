// What the library keeps for one machine: its open streams, the modes of
// the handles it opened, the console's window and colour, and the heap's
// and the reads' test hooks. It hangs on the machine as a device, made at first use, so a
// fresh machine starts the library afresh and whatever a program left open
// goes with its machine.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/core/machine.h"
#include "platform/crt/crt.h"

namespace crt::detail {

struct HandleMode {
  bool text = true;
  bool append = false;
};

struct ConsoleState {
  bool ready = false;
  int left = 1, top = 1, right = 80, bottom = 25;  // screen coordinates, 1-based
  uint8_t attr = 0x07;
  bool mirror = false;
  bool mirror_decided = false;
  bool mirror_started = false;
  // Per screen row, the columns changed since the terminal was last drawn
  // (lo > hi: none).
  std::vector<int> dirty_lo, dirty_hi;
};

struct HeapHooks {
  long limit_bytes = -1;
  long allocations_left = -1;
};

struct ReadHook {
  long reads_left = -1;
};

class CrtState : public pc::Device {
 public:
  ~CrtState() override;

  std::vector<FILE*> streams;
  std::map<int, HandleMode> handles;
  ConsoleState console;
  HeapHooks heap;
  ReadHook read;
};

// The state of the current machine.
CrtState& state();

// Frees a stream's memory without touching DOS (the machine is going).
void discard_stream(FILE* fp);

}  // namespace crt::detail
