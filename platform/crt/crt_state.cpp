/*
 * Finds the library's state among the current machine's devices, adding it when absent, and
 * discards leftover streams on destruction.
 */
#include "platform/crt/crt_state.h"

#include "platform/pc.h"

namespace crt::detail {

CrtState::~CrtState() {
  for (FILE* fp : streams)
    discard_stream(fp);
}

CrtState& state() {
  pc::Machine& m = pc::machine();
  if (auto* s = m.find_device<CrtState>()) return *s;
  return m.add_device(std::make_unique<CrtState>());
}

}  // namespace crt::detail
