/*
 * Calls the screen, box, clock and keyboard natives with values of unsuitable kinds and sizes in
 * place of their arguments. The table in cases() gives a valid argument list and the expected kind
 * of result for each native, and the shared helpers replace arguments from there. The fixture
 * supplies them with a new machine and with a caller that checks the video memory beside the page
 * after a call. A last test compares the table with the native families, so that a native added to
 * one of them cannot go untested.
 */
#include "tests/natlib/core/hostile_params.h"

#include <set>

#include "natlib/boxes.h"
#include "natlib/clock12.h"
#include "natlib/keyboard_stuff.h"
#include "natlib/screen_output.h"
#include "natlib/screen_regions.h"
#include "tests/natlib/screen/screen_support.h"

namespace {

using namespace screen_test;
using natlib_test::HostileArg;
using natlib_test::HostileCase;
using rt::Kind;

const std::vector<HostileCase>& cases() {
  // Built on first use, since the suite below asks for the table while tests are being registered.
  // The RESTVIDEO text is split after each \x07 because a hex escape would otherwise swallow a
  // following letter such as b as another digit. Its eight bytes are character and attribute for
  // the 2 by 2 cells of the rectangle.
  static const std::vector<HostileCase> all = {
      {"CLS", {N(0x1F), T("ab")}, Kind::Nil},
      {"PRINT", {N(3), N(5), T("text"), N(0x1E), N(6), N(2)}, Kind::Nil},
      {"CSRTOP", {}, Kind::Number},
      {"CSRBOT", {}, Kind::Number},
      {"CSRSET", {N(6), N(7)}, Kind::Nil},
      {"SAVEVIDEO", {N(2), N(3), N(8), N(20), T(std::string(4000, 'i'))}, Kind::Text},
      {"RESTVIDEO",
       {N(2), N(3), N(3), N(4),
        T("a\x07"
          "b\x07"
          "c\x07"
          "d\x07")},
       Kind::Nil},
      {"VSCROLL", {N(2), N(3), N(8), N(20), N(2), N(0x1F), T("*")}, Kind::Nil},
      {"BOX",
       {N(2), N(3), N(8), N(20), T("\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA "), N(0x1F), N(3), N(8),
        T("\xFF\xFF\x01")},
       Kind::Nil},
      {"SETTITLE", {T("Title"), N(1), N(0x4E)}, Kind::Nil},
      {"SETSHADOW", {L(true)}, Kind::Logical},
      {"BLINKBIT", {L(false)}, Kind::Nil},
      {"CLOCK12", {N(0), N(72), N(0x70)}, Kind::Logical},
      {"UNCLOCK12", {}, Kind::Nil},
      {"__NSTUFF", {N(-1)}, Kind::Nil},
      {"BEEP", {N(2)}, Kind::Nil},
  };
  return all;
}

class HostileScreenParams : public ::testing::TestWithParam<HostileCase> {
 protected:
  std::unique_ptr<pc::Machine> machine;
  void fresh() {
    // The old machine is destroyed before its successor is made, so the two never exist together.
    // The marks go in last because they belong to the new machine's video memory.
    machine.reset();
    machine = machine_with();
    mark_beside_page();
  }
  rt::Value call_by_name(const char* name, std::span<rt::Arg> args) {
    rt::Value v = rt::call(natlib::natives(), name, args);
    // Checked here, so that a stray write is reported with the name of the native that was just
    // called.
    EXPECT_TRUE(untouched_beside_page()) << name << " wrote video memory outside the page";
    return v;
  }
  natlib_test::NativeCaller caller() {
    // The closure holds `this` and must not outlive the fixture.
    return [this](const char* name, std::span<rt::Arg> args) { return call_by_name(name, args); };
  }
};

TEST_P(HostileScreenParams, NativeSurvivesEveryKindOfValueInEveryPosition) {
  const HostileCase& c = GetParam();
  if (std::string(c.native) != "BEEP") {
    natlib_test::expect_survives_hostile_params(
        c, [this] { fresh(); }, caller());
    return;
  }
  // BEEP rings as many times as its count says, each ring a BIOS beep of
  // about half a second: a large count is hours of machine time, as it was
  // on the PC. Its hostile values are those that ring a few times at most.
  natlib_test::hostile_call(
      c, nullptr, 0, [this] { fresh(); }, caller());
  for (const HostileArg& h : natlib_test::hostile_args()) {
    // The count is judged as the 16-bit value it narrows to: 65,545 becomes 9 and is skipped,
    // while 40,000 becomes -25,536 and is tried. Values passed by reference are tried whatever
    // number they hold.
    bool many_rings = h.value.kind == Kind::Number && !h.by_ref &&
                      static_cast<int16_t>(static_cast<int64_t>(h.value.number)) > 8;
    if (many_rings) continue;
    // The bound is inclusive, so the value is also tried one position past the valid arguments.
    for (size_t pos = 0; pos <= c.valid.size(); ++pos)
      natlib_test::hostile_call(
          c, &h, pos, [this] { fresh(); }, caller());
  }
}

INSTANTIATE_TEST_SUITE_P(ScreenNatives, HostileScreenParams, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                           // GoogleTest advises against underscores in test names, so the leading
                           // ones of __NSTUFF are dropped.
                           std::string n = info.param.native;
                           return n[0] == '_' ? "NSTUFF" : n;
                         });

TEST(HostileScreenParamsTable, CoversEveryNativeOfTheScreenFamilies) {
  std::set<std::string> covered;
  for (const HostileCase& c : cases())
    covered.insert(c.native);
  // The check runs one way: a native without a case fails, but a case whose native is in none of
  // these families goes unnoticed.
  for (rt::NativeFamily family :
       {natlib::screen_output_natives(), natlib::screen_region_natives(), natlib::box_natives(),
        natlib::clock_natives(), natlib::keyboard_natives()})
    for (const rt::NativeEntry& e : family)
      EXPECT_TRUE(covered.count(std::string(e.name))) << e.name;
}

}  // namespace
