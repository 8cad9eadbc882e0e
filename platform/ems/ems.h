#pragma once

namespace pc {
class Machine;
void install_ems(Machine& m);
}  // namespace pc
