#include "platform/keyboard/keyboard.h"

#include "platform/core/machine.h"

namespace pc {

void install_keyboard(Machine&) {}

}  // namespace pc
