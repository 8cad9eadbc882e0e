// The programs of other makes that some tests put at the far end of a line:
// lrzsz's sx and rx, python3 with its xmodem module, socat. Each is looked
// for as the shell that runs it would look: along PATH (the python module
// in the first python3 there that has it, which the tests then run).
// scripts/setup installs all of them.
//
// A test that needs one that is missing fails at once with one message that
// names it and scripts/setup: skipped, it would test nothing while the run
// stayed green.
//
//   REQUIRE_TOOL(testing_support::Tool::kSocat);
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

// The executable files named `program` in the directories of PATH, in
// PATH's order.
inline std::vector<std::string> along_path(const std::string& program) {
  std::vector<std::string> found;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t from = 0;
  for (;;) {
    size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    std::string file = (dir.empty() ? "." : dir) + "/" + program;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      found.push_back(file);
    if (colon == std::string::npos) return found;
    from = colon + 1;
  }
}

inline bool on_path(const std::string& program) {
  return !along_path(program).empty();
}

// The first python3 along PATH that imports the module xmodem, "" when none
// does. Debian's python3-xmodem is the system python3's, and a python3 of
// the user's own (a virtual environment, say) may stand before it.
inline const std::string& python3_with_xmodem() {
  static const std::string found = [] {
    for (const std::string& python : along_path("python3"))
      if (std::system(("'" + python + "' -c 'import xmodem' > /dev/null 2>&1").c_str()) == 0)
        return python;
    return std::string();
  }();
  return found;
}

enum class Tool { kLrzsz, kPythonXmodem, kSocat };

// "" when `tool` is there; otherwise the one line a test that needs it
// fails with.
inline std::string missing(Tool tool) {
  const std::string install = " not found along PATH: scripts/setup installs it";
  switch (tool) {
    case Tool::kLrzsz:
      return on_path("sx") && on_path("rx") ? "" : "lrzsz (sx and rx)" + install;
    case Tool::kSocat:
      return on_path("socat") ? "" : "socat" + install;
    case Tool::kPythonXmodem:
      return !python3_with_xmodem().empty()
                 ? ""
                 : "python3-xmodem (a python3 with the module xmodem)" + install;
  }
  return "";
}

}  // namespace testing_support

// Fails the test, with the message of testing_support::missing, unless
// `tool` is there.
#define REQUIRE_TOOL(tool)                                                          \
  do {                                                                              \
    if (std::string missing_ = ::testing_support::missing(tool); !missing_.empty()) \
      GTEST_FAIL() << missing_;                                                     \
  } while (0)
