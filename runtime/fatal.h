// The run time's unrecoverable errors: a message on standard output and the
// end of the program.
#pragma once

#include <string>

namespace rt {

// Writes "  Unrecoverable error <code>: <text>" as a line and ends the
// program (its exit procedures run through the terminate address).
[[noreturn]] void unrecoverable_error(int code, const char* text);

// The last message written by unrecoverable_error in this program; empty
// while none was.
const std::string& last_unrecoverable_error();

}  // namespace rt
