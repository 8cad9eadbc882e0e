#include "natlib/text_params.h"

#include <cstring>

#include "platform/pc.h"
#include "runtime/runtime.h"

namespace natlib {

TextCopy param_text_copy(int n) {
  uint16_t length = rt::param_text_len(n);
  pc::FarPtr source = rt::param_text(n);
  // A text of 65,535 bytes has no room for its NUL in a 16-bit block size.
  if (length == 0xFFFF) length = 0xFFFE;
  pc::FarPtr block = rt::host_alloc(static_cast<uint16_t>(length + 1));
  uint8_t* to = pc::host_ptr(block, length + 1u);
  if (source)
    std::memcpy(to, pc::host_ptr(source, length + 1u), length + 1u);
  else
    to[0] = 0;
  to[length] = 0;
  return {block, length};
}

void return_text_free(pc::FarPtr block, uint16_t length) {
  rt::return_text_len(block, length);
  rt::host_free(block);
}

}  // namespace natlib
