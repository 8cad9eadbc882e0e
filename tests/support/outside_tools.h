// The programs of other makes that some tests put at the far end of a line:
// lrzsz's sx and rx, python3 with its xmodem module, socat. Each is looked
// for as the shell that runs it will look: along PATH (a python module by
// that python3 importing it). scripts/setup installs all of them.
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

namespace testing_support {

// Whether `program` is an executable file in a directory of PATH.
inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t from = 0;
  for (;;) {
    size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    std::string file = (dir.empty() ? "." : dir) + "/" + program;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string::npos) return false;
    from = colon + 1;
  }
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
    case Tool::kPythonXmodem: {
      if (!on_path("python3")) return "python3 (for python3-xmodem)" + install;
      static const bool imports = std::system("python3 -c 'import xmodem' > /dev/null 2>&1") == 0;
      return imports ? "" : "python3-xmodem (python3's module xmodem)" + install;
    }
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
