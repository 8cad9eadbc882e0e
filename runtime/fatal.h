// The run time's unrecoverable errors: a message on standard output and the
// end of the program.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rt {

// Writes "  Unrecoverable error <code>: <text>" as a line and ends the
// program (its exit procedures run through the terminate address).
[[noreturn]] void unrecoverable_error(int code, const char* text);

// The last message written by unrecoverable_error in this program; empty
// while none was.
const std::string& last_unrecoverable_error();

// The program has ended; unwinds to whoever started it.
class ProgramEnded : public std::runtime_error {
 public:
  explicit ProgramEnded(uint8_t code) : std::runtime_error("program ended"), exit_code(code) {}
  uint8_t exit_code;
};

}  // namespace rt
