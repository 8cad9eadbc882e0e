/*
 * Console output is caught by pointing the process's standard output at a temporary file, which
 * shows whether character 7 was written or handed to the bell handler.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "runtime/runtime.h"
#include "tests/support/test_machine.h"

namespace {

int bells;
void count_bell() {
  ++bells;
}

// What the console writes to the host's standard output while `body` runs.
template <class F>
std::string stdout_of(F body) {
  // Text still buffered from before must go out first, or it could land in the file and count as
  // the body's output.
  std::fflush(stdout);
  char path[] = "/tmp/console_test_XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  body();
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  unlink(path);
  return s.str();
}

TEST(Console, CharacterSevenRingsTheLibrarysBellInsteadOfBeingWritten) {
  auto m = testing_support::make_machine();
  bells = 0;
  rt::set_console_bell(count_bell);
  std::string long_text(600, 'x');
  EXPECT_EQ(stdout_of([&] { rt::console_write("a\ab\a" + long_text); }), "ab" + long_text);
  EXPECT_EQ(bells, 2);
}

TEST(Console, WithoutABellCharacterSevenIsWrittenAsItIs) {
  auto m = testing_support::make_machine();
  EXPECT_EQ(stdout_of([] { rt::console_write("a\a"); }), "a\a");
}

}  // namespace
