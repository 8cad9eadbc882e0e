#include "platform/core/user_notice.h"

#include <cstdio>
#include <vector>

namespace pc {

namespace {

// One program per process, so the lines are the process's. They are never
// destroyed: they are written again at the process's exit, after static
// objects made later than that exit handler have gone.
std::vector<std::string>& told() {
  static auto* lines = new std::vector<std::string>;
  return *lines;
}
bool behind_picture = false;

void write_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

void tell_user(const std::string& line) {
  told().push_back(line);
  if (!behind_picture) write_line(line);
}

void user_notices_behind_picture() {
  behind_picture = true;
}

void user_notices_below_picture() {
  if (!behind_picture) return;
  behind_picture = false;
  for (const std::string& line : told())
    write_line(line);
}

}  // namespace pc
