#include "tools/natcall/screen_hook.h"

namespace natcall {

// Until the screen is drawn from video memory here, the request is answered
// plainly rather than ignored.
void show_screen(std::ostream& out) {
  out << "(this natcall does not show the screen)\n";
}

}  // namespace natcall
