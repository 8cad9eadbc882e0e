// The dial-time estimate, the dial deadline and the answer wait.
#include <cstring>

#include "comm/dialtime.h"
#include "tests/comm/modem/modem_fixture.h"

namespace modem_test {
namespace {

// `ms` is the whole estimate, including the 1,000 ms that even an empty text gets; `pulse_after`
// is the mode left in the record, from which the next text would start.
struct DialtimeCase {
  const char* name;
  const char* before;  // measured first, as ModemDial measures the prefix
  const char* text;
  int32_t ms;
  int pulse_after;
};

class Dialtime : public ::testing::TestWithParam<DialtimeCase> {};

// Both calls share one record, so a P in `before` reaches the second call through `md.pulse`.
// Clearing that field first makes tone the starting mode whatever the built-in record holds.
TEST_P(Dialtime, GivesTheWorkedValues) {
  MODEM_DATA md = builtin_modem();
  md.pulse = 0;
  if (*GetParam().before) dialtime(&md, GetParam().before);
  EXPECT_EQ(dialtime(&md, GetParam().text), GetParam().ms);
  EXPECT_EQ(md.pulse, GetParam().pulse_after);
}

// A tone digit costs 170 ms and a comma 2,000, so "9,5551234" takes 1,000 + 8 * 170 + 2,000 =
// 4,360. A pulse digit costs 700 ms plus 100 a pulse, 0 being ten pulses: these digits add up to
// 34, giving 1,000 + 2,000 + 8 * 700 + 3,400 = 12,000. A small t does not switch pulse back to
// tone.
INSTANTIATE_TEST_SUITE_P(
    Values, Dialtime,
    ::testing::Values(DialtimeCase{"PrefixCostsNothing", "", "ATDT", 1000, 0},
                      DialtimeCase{"LoneCr", "", "\r", 1000, 0},
                      DialtimeCase{"Empty", "", "", 1000, 0},
                      DialtimeCase{"ToneNumber", "ATDT", "9,5551234", 4360, 0},
                      DialtimeCase{"PulseNumber", "ATDP", "9,5551234", 12000, 1},
                      DialtimeCase{"PulseZero", "ATDP", "0", 2700, 1},
                      DialtimeCase{"SmallLettersAreNotSkipped", "ATDP", "atdt", 1000, 0},
                      DialtimeCase{"WaitFlashAndQuietAnswer", "", "W!@#*", 8840, 0},
                      DialtimeCase{"ModeChangesWithinTheNumber", "ATDT", "1P1T1",
                                   1000 + 170 + 800 + 170, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemControl, DialDeadlineIsTheEstimateCountedFromTheSuffix) {
  boot_scripted();
  open_port();
  md.dialtmo = 3;
  ModemInit(&md);  // the silent line answers nothing: both commands time out
  far->clear_sent();
  ASSERT_EQ(ModemDial(&md, "9,5551234"), 0);
  int32_t sent_at = timeget();
  int64_t sent_ns = now();
  // 1,500 + 1,000 + 4,360 + 1,000 = 7,860 ms: 143 ticks.
  EXPECT_EQ(int32_t{md.tmo}, sent_at + 143);
  EXPECT_EQ(int32_t{md.tmo}, timeoutset(7860));
  EXPECT_EQ(md.status, MST_DIALING);
  wait_ms(10);  // the CR's character time
  EXPECT_EQ(far->sent_text(), "ATDT9,5551234\r");

  EXPECT_EQ(poll_while(MST_DIALING, 20'000), MST_WAITANS);
  int64_t dialing_ms = (now() - sent_ns) / kMs;
  // The deadline is a whole tick count, so it may pass up to one tick (55 ms) early; the upper
  // limit allows two.
  EXPECT_GE(dialing_ms, 7860 - 55);
  EXPECT_LE(dialing_ms, 7860 + 2 * 55);

  int64_t waitans_start = now();
  EXPECT_EQ(poll_while(MST_WAITANS, 20'000), MST_TIMEOUT);
  int64_t waitans_ms = (now() - waitans_start) / kMs;
  EXPECT_GE(waitans_ms, 3000 - 55);
  EXPECT_LE(waitans_ms, 3000 + 2 * 55);
  EXPECT_EQ(ModemStatus(&md), MST_TIMEOUT) << "the state stays until the next dial";
}

TEST_F(ModemControl, DialPiecesAreSpacedByTheCommandDelay) {
  boot_scripted();
  open_port();
  // Its failure on the silent line does no harm: `md.init` becomes 1 all the same, and without
  // that ModemDial returns MST_ERROR.
  ModemInit(&md);
  far->clear_sent();
  ASSERT_EQ(ModemDial(&md, "5551234"), 0);
  wait_ms(10);
  const auto& t = far->sent_times();
  // Ends the test before the indexing below if a character is missing: t[3] is the T, t[4] the
  // first digit, t[10] the last and t[11] the CR.
  ASSERT_EQ(far->sent_text(), "ATDT5551234\r");
  // After "ATDT" the number waits for the 250 ms spacing (counted in whole
  // timer ticks, so to within one), then about 50 ms before its first
  // character; likewise the CR after the number.
  const int64_t spacing_min = 250 * kMs - kTickNs + 45 * kMs;
  const int64_t spacing_max = 250 * kMs + kTickNs + 55 * kMs + 10 * kMs;
  EXPECT_GE(t[4] - t[3], spacing_min);
  EXPECT_LE(t[4] - t[3], spacing_max);
  EXPECT_GE(t[11] - t[10], spacing_min);
  EXPECT_LE(t[11] - t[10], spacing_max);
  EXPECT_GE(t[5] - t[4], 45 * kMs);
  EXPECT_LE(t[5] - t[4], 55 * kMs + 10 * kMs);
}

TEST_F(ModemControl, PortThatCannotSendFailsTheCommandAtOnce) {
  boot_scripted();
  open_port();
  CommSetBaud(1, 2);  // five seconds a character
  CommSet(1, CI_STIMOUT, 100);
  int64_t start = now();
  EXPECT_EQ(ModemInit(&md), CE_TIMEOUT) << "the first command's failure is the result";
  EXPECT_LT(now() - start, 1000 * kMs) << "no response was awaited";
  EXPECT_EQ(md.init, 1);
  md.status = MST_IDLE;
  // A command that could not be sent starts no new spacing, so this deadline has to survive the
  // failed dial.
  int32_t cmdtmo = md.cmdtmo;
  EXPECT_EQ(ModemDial(&md, "5551234"), CE_TIMEOUT);
  EXPECT_EQ(md.status, MST_IDLE) << "a failed dial leaves the state as it was";
  EXPECT_EQ(int32_t{md.cmdtmo}, cmdtmo);
}

}  // namespace
}  // namespace modem_test
