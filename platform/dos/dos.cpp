/*
 * Defines `install_dos` as an empty call that leaves the machine untouched.
 */
#include "platform/dos/dos.h"

#include "platform/core/machine.h"

namespace pc {

void install_dos(Machine&) {}

}  // namespace pc
