#pragma once

namespace pc {
class Machine;
void install_serial(Machine& m);
}  // namespace pc
