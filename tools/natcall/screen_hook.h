// What natcall shows of the text screen when asked (--screen): the screen
// part of the station supplies it.
#pragma once

#include <ostream>

namespace natcall {

// Before the calls: on a terminal, the BIOS bell rings the terminal's bell.
void attach_screen();
void show_screen(std::ostream& out);

}  // namespace natcall
