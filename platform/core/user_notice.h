// Lines for the person who started the program, on standard error: what
// the platform has to say that the program has no way to (a line whose far
// end cannot be reached, and why).
//
// The program's console may be shown on the same terminal (platform/crt),
// whose first drawing clears it and whose later drawings would be broken by
// a line written among them. So while the console is shown there, a line
// waits, and when the program ends every line, those the first drawing
// cleared as well, is written again below the picture.
#pragma once

#include <string>

namespace pc {

// Writes `line` and a newline on standard error, or keeps it while the
// terminal shows the console.
void tell_user(const std::string& line);
// The terminal that standard error writes to shows the console from now on.
void user_notices_behind_picture();
// The program has ended and the cursor stands below the picture: every line
// told so far, again (once).
void user_notices_below_picture();

}  // namespace pc
