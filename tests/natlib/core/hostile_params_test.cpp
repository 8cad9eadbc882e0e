/*
 * Applies the hostile-argument helper to a table of ordinary calls, one row for each native under
 * test. Every call starts on a newly booted machine with H.TXT prepared and open, so one call's
 * damage cannot reach the next. A final test compares the table with the registered file and
 * string natives, and names any that has no row.
 */
#include "tests/natlib/core/hostile_params.h"

#include <set>

#include "natlib/file_natives.h"
#include "natlib/strings.h"
#include "tests/natlib/core/drive_fixture.h"

namespace {

using namespace natlib_test;
using rt::Kind;

// The handle the prepared file gets: the first after the five standard ones.
constexpr int kOpenHandle = 5;

// The table is built at the first call, whichever user comes first, and both the suite and the
// coverage test read the same one. The trailing 2 in the FREAD row passes its second argument by
// reference, since FREAD needs a variable to fill.
const std::vector<HostileCase>& cases() {
  static const std::vector<HostileCase> all = {
      {"FCLOSE", {N(kOpenHandle)}, Kind::Logical},
      {"FCOPY", {T("C:\\H.TXT"), T("C:\\COPY.TXT")}, Kind::Number},
      {"FCREATE", {T("C:\\NEW.TXT"), N(0)}, Kind::Number},
      {"FEOF", {N(kOpenHandle)}, Kind::Logical},
      {"FERASE", {T("C:\\H.TXT")}, Kind::Logical},
      {"FERROR", {}, Kind::Number},
      {"FLEN", {N(kOpenHandle)}, Kind::Number},
      {"FOPEN", {T("C:\\H.TXT"), N(2)}, Kind::Number},
      {"FREAD", {N(kOpenHandle), T("buffer"), N(4)}, Kind::Number, 2},
      {"FREADLINE", {N(kOpenHandle), N(100)}, Kind::Text},
      {"FREADSTR", {N(kOpenHandle), N(10)}, Kind::Text},
      {"FRENAME", {T("C:\\H.TXT"), T("C:\\R.TXT")}, Kind::Logical},
      {"FSEEK", {N(kOpenHandle), N(3), N(0)}, Kind::Number},
      {"FWRITE", {N(kOpenHandle), T("data"), N(4)}, Kind::Number},
      {"ISFILE", {T("C:\\H.TXT C:\\*.*"), N(0)}, Kind::Logical},
      {"ENCRYPT", {T("secret"), T("kEY")}, Kind::Text},
      {"DECRYPT", {T("secret"), T("kEY")}, Kind::Text},
      {"ISNUM", {T("123"), N(0)}, Kind::Logical},
      {"ISSPACE", {T("  "), N(0)}, Kind::Logical},
      {"LEADCHAR", {T("  12"), T("0")}, Kind::Text},
      {"STRCENTER", {T("abc"), N(9), T("*")}, Kind::Text},
      {"TRIMLEN", {T("ab  ")}, Kind::Number},
      {"ISSTATE", {T("NY")}, Kind::Logical},
  };
  return all;
}

class HostileParams : public DriveTest, public ::testing::WithParamInterface<HostileCase> {
 protected:
  // Earlier calls may have erased, renamed or overwritten H.TXT or left copies behind, so the
  // files are put back each time. The open must give exactly `kOpenHandle`, because the table's
  // rows already contain that number.
  void fresh() {
    boot("");
    write_host("H.TXT", "line one\r\nline two\r\n");
    std::filesystem::remove(host("COPY.TXT"));
    std::filesystem::remove(host("R.TXT"));
    ASSERT_EQ(call("FOPEN", {T("C:\\H.TXT")}), N(kOpenHandle));
  }
};

TEST_P(HostileParams, NativeSurvivesEveryKindOfValueInEveryPosition) {
  expect_survives_hostile_params(
      GetParam(), [this] { fresh(); },
      [](const char* name, std::span<rt::Arg> args) {
        // The span goes on as it is, so arguments made by reference still point at the helper's
        // variables.
        return rt::call(natlib::natives(), name, args);
      });
}

INSTANTIATE_TEST_SUITE_P(CoreNatives, HostileParams, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.native); });

TEST(HostileParamsTable, CoversEveryNativeOfTheFileAndStringFamilies) {
  std::set<std::string> covered;
  for (const HostileCase& c : cases())
    covered.insert(c.native);
  // A native added to either family fails here until it has a row in `cases()`.
  for (rt::NativeFamily family : {natlib::file_natives(), natlib::string_natives()})
    for (const rt::NativeEntry& e : family)
      EXPECT_TRUE(covered.count(std::string(e.name))) << e.name;
}

}  // namespace
