/*
 * Setup's own natives are put through a shared check that tries unsuitable values in their
 * argument positions, starting from the arguments in one table. One callback builds a fresh
 * machine and marks the memory beside the video page; the other calls the native and then looks
 * whether the marks are intact. A second test fails if a native of these two families has no row
 * in the table.
 */
#include "tests/natlib/core/hostile_params.h"

#include <set>

#include "setupnat/char_count.h"
#include "setupnat/coded_text.h"
#include "tests/setupnat/setup_support.h"

namespace {

using namespace setup_test;
using natlib_test::HostileCase;
using rt::Kind;

const std::vector<HostileCase>& cases() {
  // A static inside the function is built on first use, so it is ready whenever the suite asks for
  // its cases.
  static const std::vector<HostileCase> all = {
      {"ENHANCED", {N(0x1F)}, Kind::Number},
      {"APRINT", {N(3), N(5), T("a ^Bbold^N ^Rtext^^"), N(0x1E), N(12), N(2)}, Kind::Nil},
      {"CHRCOUNT", {T(","), T("a,b,c")}, Kind::Number},
      {"CHRFOUND", {T("ab"), T("abc")}, Kind::Logical},
  };
  return all;
}

class HostileSetupParams : public ::testing::TestWithParam<HostileCase> {
 protected:
  std::unique_ptr<pc::Machine> machine;
};

TEST_P(HostileSetupParams, NativeSurvivesEveryKindOfValueInEveryPosition) {
  natlib_test::expect_survives_hostile_params(
      GetParam(),
      [this] {
        // Assigning alone would build the new machine while the old one still exists.
        machine.reset();
        machine = machine_with();
        mark_beside_page();
      },
      [](const char* name, std::span<rt::Arg> args) {
        rt::Value v = rt::call(setupnat::natives(), name, args);
        EXPECT_TRUE(untouched_beside_page()) << name << " wrote video memory outside the page";
        return v;
      });
}

// The native's name becomes part of the test name, so a second row for the same native would
// clash.
INSTANTIATE_TEST_SUITE_P(SetupNatives, HostileSetupParams, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.native); });

TEST(HostileSetupParamsTable, CoversEveryNativeOfSetupsOwnFamilies) {
  std::set<std::string> covered;
  for (const HostileCase& c : cases())
    covered.insert(c.native);
  for (rt::NativeFamily family : {setupnat::coded_text_natives(), setupnat::char_count_natives()})
    for (const rt::NativeEntry& e : family)
      EXPECT_TRUE(covered.count(std::string(e.name))) << e.name;
}

}  // namespace
