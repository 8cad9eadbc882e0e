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
  EXPECT_EQ(chars(14, 59, 16, 65), (Rows{"  ║▒▒▒▒", "══╝▒▒▒▒", "▒▒▒▒▒▒▒"}));
  const pc::AttrLegend legend = {{'.', 0x17}, {'W', 0x1F}, {'t', 0x1E}, {'s', 0x08}, {'c', 0x70}};
  EXPECT_EQ(attrs(0, 68, 0, 79, legend), (Rows{"....cccccccc"}));
  EXPECT_EQ(attrs(6, 16, 6, 30, legend), (Rows{"..WWWWWWWWttttt"}));
  EXPECT_EQ(attrs(14, 59, 16, 65, legend), (Rows{"WWWss..", "WWWss..", "sssss.."}));
}

}  // namespace
