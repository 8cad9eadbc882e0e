#pragma once

namespace pc {
class Machine;
void install_video(Machine& m);
}  // namespace pc
