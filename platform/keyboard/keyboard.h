#pragma once

namespace pc {
class Machine;
void install_keyboard(Machine& m);
}  // namespace pc
