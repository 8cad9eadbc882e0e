// What natcall shows of the text screen when asked (--screen): the screen
// part of the station supplies it.
#pragma once

#include <ostream>

namespace natcall {

void show_screen(std::ostream& out);

}  // namespace natcall
