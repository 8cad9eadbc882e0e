#include "platform/ems/ems.h"

#include "platform/core/machine.h"

namespace pc {

void install_ems(Machine&) {}

}  // namespace pc
