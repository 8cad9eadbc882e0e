#pragma once

namespace pc {
class Machine;
void install_dos(Machine& m);
}  // namespace pc
