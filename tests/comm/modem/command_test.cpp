// Commands: what is sent, when, and the escape that precedes a command
// given while online.
#include <cstring>

#include "tests/comm/modem/modem_fixture.h"

namespace modem_test {
namespace {

// A modem on the scripted line that answers every CR with OK.
void answer_ok(pc::ScriptedLine* far) {
  far->on_transmit([far](uint8_t b) {
    if (b == '\r') far->deliver("\r\nOK\r\n");
  });
}

TEST_F(ModemControl, EmptyCommandSendsNothingAndKeepsTheSpacing) {
  boot_scripted();
  open_port();
  md.init = 1;
  md.cmdtmo = timeoutset(5000);
  int32_t cmdtmo = md.cmdtmo;
  int64_t start = now();
  EXPECT_EQ(ModemCmd(&md, "", "OK\r", 1000), 0);
  EXPECT_EQ(ModemCmd(&md, nullptr, "OK\r", 1000), 0);
  EXPECT_LT(now() - start, kMs);
  EXPECT_EQ(int32_t{md.cmdtmo}, cmdtmo);
  wait_ms(20);
  EXPECT_EQ(far->sent_text(), "");
}

TEST_F(ModemControl, InitSendsBothCommandsSpacedAfterTheFirstTick) {
  boot_scripted();
  answer_ok(far);
  open_port();
  int32_t tick = timeget();
  int64_t start = now();
  EXPECT_EQ(ModemInit(&md), 0);
  wait_ms(20);
  const std::string sent = far->sent_text();
  ASSERT_EQ(sent, "ATZ\rATE1L0Q0V1X4&C1&D2\r");
  const auto& t = far->sent_times();
  // The first command waits for the tick count to move, then 50 ms before
  // its first character.
  EXPECT_GT(t[0], start + 45 * kMs);
  EXPECT_LE(t[0], start + kTickNs + 55 * kMs + 10 * kMs);
  EXPECT_GT(timeget(), tick);
  // The OK comes right after the CR; the next command keeps 250 ms from it.
  int64_t gap = t[4] - t[3];
  EXPECT_GE(gap, 250 * kMs - kTickNs + 45 * kMs);
  EXPECT_LE(gap, 250 * kMs + kTickNs + 55 * kMs + 20 * kMs);
}

// The spacing deadline of the last command outlives whatever the program
// waits for next; it holds back no command that comes more than half a day
// later, nor one that comes a few seconds short of a day later.
TEST_F(ModemControl, CommandLongAfterThePreviousOneIsNotHeldBack) {
  boot_scripted();
  answer_ok(far);
  open_port();
  ASSERT_EQ(ModemInit(&md), 0);
  for (uint32_t later : {786600u, 1000000u, 1572900u}) {
    SCOPED_TRACE(later);
    wait_ms(20);
    far->clear_sent();
    testing_support::skip_ticks(*m, later);
    // Should the command wait for the old deadline after all, this ends the
    // wait after ten seconds, to keep the run short: it puts the count just
    // past the deadline.
    auto rescue = m->events().schedule(now() + 10'000 * kMs, [this] {
      testing_support::set_tick_count(*m, static_cast<uint32_t>(md.cmdtmo + 1));
    });
    int64_t start = now();
    EXPECT_EQ(ModemCmd(&md, "ATH0\r", "OK\r", 750), 0);
    m->events().cancel(rescue);
    ASSERT_FALSE(far->sent_times().empty());
    // Only the 50 ms before the first character.
    EXPECT_LE(far->sent_times()[0] - start, 55 * kMs + 10 * kMs);
  }
}

TEST_F(ModemControl, FailedFirstInitCommandStillSendsTheSecond) {
  boot_scripted();
  far->on_transmit([this](uint8_t b) {
    if (b == '\r')
      far->deliver(far->sent_text().find("ATZ") == 0 && far->sent().size() < 5 ? "\r\nERROR\r\n"
                                                                               : "\r\nOK\r\n");
  });
  open_port();
  EXPECT_EQ(ModemInit(&md), MST_ERROR);
  wait_ms(20);
  EXPECT_EQ(far->sent_text(), "ATZ\rATE1L0Q0V1X4&C1&D2\r");
  EXPECT_EQ(md.init, 1);
}

// An initialised modem on a scripted line that answers OK, taken to be
// online, with nothing sent yet.
class OnlineCommand : public ModemControl {
 protected:
  void SetUp() override {
    ModemControl::SetUp();
    if (HasFatalFailure()) return;
    boot_scripted();
    answer_ok(far);
    open_port();
    ASSERT_EQ(ModemInit(&md), 0);
    wait_ms(20);
    far->clear_sent();
    md.cmdmode = 0;
  }
};

TEST_F(OnlineCommand, IsPrecededByTheEscape) {
  int64_t start = now();
  EXPECT_EQ(ModemCmd(&md, "ATH0\r", "OK\r\n", 750), 0);
  wait_ms(20);
  ASSERT_EQ(far->sent_text(), "+++ATH0\r");
  EXPECT_EQ(md.cmdmode, 1);
  const auto& t = far->sent_times();
  // The guard pause and the 50 ms before the first +; then 50 ms apart.
  EXPECT_GE(t[0] - start, 1000 * kMs + 45 * kMs);
  EXPECT_LE(t[0] - start, 1000 * kMs + kTickNs + 55 * kMs + 10 * kMs);
  EXPECT_GE(t[1] - t[0], 45 * kMs);
  EXPECT_GE(t[2] - t[1], 45 * kMs);
  // The escape's OK is awaited for up to 1,000 ms (this modem answers only
  // a CR, so it says nothing), then comes the spacing.
  EXPECT_GE(t[3] - t[2], 1000 * kMs - kTickNs + 250 * kMs - kTickNs + 45 * kMs);
}

TEST_F(OnlineCommand, WithAnEmptyEscapeTextSendsNoEscapeButLeavesDataMode) {
  std::memset(md.cmdmd.cmd, 0, sizeof md.cmdmd.cmd);
  int64_t start = now();
  EXPECT_EQ(ModemCmd(&md, "ATH0\r", "OK\r\n", 750), 0);
  wait_ms(20);
  EXPECT_EQ(far->sent_text(), "ATH0\r");
  EXPECT_EQ(md.cmdmode, 1);
  EXPECT_LT(far->sent_times()[0] - start, 500 * kMs) << "no guard pause";
}

TEST_F(ModemControl, CommandTextsWithoutTheirZeroStayInsideTheirFields) {
  boot_scripted();
  answer_ok(far);
  open_port();
  // A configuration file may fill a field to its end.
  std::memset(md.init1.cmd, 'E', sizeof md.init1.cmd);
  md.init1.cmd[0] = 'A';
  md.init1.cmd[1] = 'T';
  std::memset(md.init1.rsp, 'K', sizeof md.init1.rsp);
  md.init1.tmo = 100;
  ModemInit(&md);
  wait_ms(20);
  EXPECT_EQ(far->sent_text().substr(0, 33), "AT" + std::string(30, 'E') + "A");
}

// A response text that fills its field is that text and no more: read on
// into the next field, it would never match.
TEST_F(ModemControl, ResponseTextsWithoutTheirZeroStayInsideTheirFields) {
  struct Case {
    char* field;
    size_t size;
    const char* text;  // exactly `size` characters
    int result;
  } cases[] = {
      {md.busy, sizeof md.busy, "LINE BUSY NO", MST_BUSY},
      {md.nodi, sizeof md.nodi, "NO DIAL TONE", MST_NODIALTONE},
      {md.rspbaud[8].rsp, sizeof md.rspbaud[8].rsp, "CONNECT 14400/V4", MST_CONNECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    boot_scripted();
    open_port();
    md = builtin_modem();
    md.init = 1;
    md.rspbaud[8].baud = 14400;
    ASSERT_EQ(std::strlen(c.text), c.size);
    std::memcpy(c.field, c.text, c.size);
    far->deliver((std::string(c.text) + "\r\n").c_str());
    EXPECT_EQ(ModemResponse(&md, "OK\r", 500, 1), c.result);
  }
}

}  // namespace
}  // namespace modem_test

namespace modem_test {
namespace {

TEST_F(ModemControl, TraceHookSeesEachCommandAndEachReceivedCharacter) {
  boot_scripted();
  answer_ok(far);
  open_port();
  std::string seen;
  md.func = pc::native_routine([&seen](pc::Regs& r) {
    const uint8_t* text = pc::host_ptr(pc::make_far(r.es, r.bx), r.cx);
    seen += r.ax == 0 ? '<' : '>';
    seen.append(reinterpret_cast<const char*>(text), r.cx);
  });
  ASSERT_EQ(ModemCmd(&md, "AT\r", "OK\r", 500), MST_ERROR) << "not initialised yet";
  md.init = 1;
  ASSERT_EQ(ModemCmd(&md, "AT\r", "OK\r", 500), 0);
  EXPECT_EQ(seen, "<AT\r>\r>\n>O>K>\r");
}

}  // namespace
}  // namespace modem_test
