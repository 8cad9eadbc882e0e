#include "platform/serial/serial.h"

#include "platform/core/machine.h"

namespace pc {

void install_serial(Machine&) {}

}  // namespace pc
