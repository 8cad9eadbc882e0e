#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "setupnat/natives.h"
#include "tests/natlib/screen/screen_support.h"
#include "tools/natcall/interpreter.h"

namespace {

using namespace screen_test;

// The natcall script that the README shows: a titled double-line box with
// a shadow over a filled background, and the clock.
TEST(ExampleScript, DrawsTheTitledBoxWithItsShadowOverTheBackgroundAndTheClock) {
  auto m = machine_with();
  const char* root = std::getenv("STATION_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/tools/natcall/examples/boxed_clock.nat");
  ASSERT_TRUE(in);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  std::ostringstream out, err;
  ASSERT_EQ(natcall::run_script(lines, setupnat::natives(), out, err), 0) << err.str();
  m->wait_until(m->clock().now_ns() + 110'000'000);

  EXPECT_EQ(chars(0, 68, 0, 79), (Rows{"▒▒▒▒ 4 01 am"}));
  EXPECT_EQ(chars(6, 16, 6, 30), (Rows{"▒▒╔═══════ Cred"}));
  // The shadow keeps the shade characters it falls on.
  EXPECT_EQ(chars(14, 59, 17, 65), (Rows{"  ║▒▒▒▒", "══╝▒▒▒▒", "▒▒▒▒▒▒▒", "▒▒▒▒▒▒▒"}));
  const pc::AttrLegend legend = {{'.', 0x17}, {'W', 0x1F}, {'t', 0x1E},
                                 {'p', 0x1B}, {'s', 0x08}, {'c', 0x70}};
  EXPECT_EQ(attrs(0, 68, 0, 79, legend), (Rows{"....cccccccc"}));
  // Rows 5 to 17, columns 16 to 65: the box at rows 6-15, columns 18-61,
  // its title, the third line's own attribute, and the shadow two columns
  // wide at the right (columns 62-63, rows 7-16) and below (row 16).
  const std::string around(50, '.'), inside = ".." + std::string(44, 'W') + "ss..";
  const Rows expected = {
      around,
      ".." + std::string(8, 'W') + std::string(28, 't') + std::string(8, 'W') + "....",
      inside,
      inside,
      inside,
      inside,
      inside,
      inside,
      ".." + std::string(6, 'W') + std::string(34, 'p') + "WWWWss..",
      inside,
      inside,
      "...." + std::string(44, 's') + "..",
      around};
  EXPECT_EQ(attrs(5, 16, 17, 65, legend), expected);
}

// The README shows the script it runs.
TEST(ExampleScript, IsTheScriptTheReadmeShows) {
  const char* root = std::getenv("STATION_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream script(std::string(root) + "/tools/natcall/examples/boxed_clock.nat");
  std::ifstream readme(std::string(root) + "/README.md");
  ASSERT_TRUE(script && readme);
  std::stringstream text;
  text << readme.rdbuf();
  for (std::string line; std::getline(script, line);) {
    if (line.empty() || line[0] == '*') continue;
    EXPECT_NE(text.str().find("\n    " + line + "\n"), std::string::npos) << line;
  }
}

}  // namespace
