/*
 * Stores the message before printing it and ending the program, so last_unrecoverable_error
 * returns the same line, without the CR LF that is added for the console.
 */
#include "runtime/fatal.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

struct FatalState {
  std::string last;
};

}  // namespace

void unrecoverable_error(int code, const char* text) {
  std::string line = "  Unrecoverable error " + std::to_string(code) + ": " + text;
  program_static<FatalState>().last = line;
  console_write(line + "\r\n");
  pc::program_end(1);
}

const std::string& last_unrecoverable_error() {
  return program_static<FatalState>().last;
}

}  // namespace rt
