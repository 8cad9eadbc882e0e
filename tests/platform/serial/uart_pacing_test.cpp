#include <gtest/gtest.h>

#include "tests/platform/serial/serial_fixture.h"

namespace {

using namespace pc;
using namespace serial_test;

TEST(LineSettings, CharacterTimeCountsStartDataParityAndStopBits) {
  struct Case {
    uint16_t divisor;
    int data;
    Parity parity;
    int stop;
    int64_t ns;
  } cases[] = {
      {96, 8, Parity::kNone, 1, 8'333'333},     // 1200 8N1: 10 bits
      {12, 8, Parity::kNone, 1, 1'041'666},     // 9600 8N1
      {96, 7, Parity::kEven, 1, 8'333'333},     // 7E1: 10 bits
      {96, 7, Parity::kOdd, 2, 9'166'666},      // 7O2: 11 bits
      {96, 5, Parity::kNone, 2, 6'250'000},     // 5N1.5: 7.5 bits
      {1, 8, Parity::kMark, 2, 104'166},        // 115200 8M2: 12 bits
      {0, 8, Parity::kNone, 1, 5'688'888'888},  // divisor 0 acts as 65,536
  };
  for (const Case& c : cases) {
    LineSettings s{
        .divisor = c.divisor, .data_bits = c.data, .parity = c.parity, .stop_bits = c.stop};
    EXPECT_EQ(s.character_ns(), c.ns) << c.divisor << " " << c.data << " " << c.stop;
  }
}

TEST_F(ScriptedCom1, SentBytesReachTheLineOneCharacterTimeApart) {
  int64_t t0 = now();
  set_reg(UART_THR, '1');
  set_reg(UART_THR, '2');
  while (!(reg(UART_LSR) & LSR_THRE)) {
  }
  set_reg(UART_THR, '3');
  while (!(reg(UART_LSR) & LSR_TEMT)) {
  }
  ASSERT_EQ(far->sent_text(), "123");
  const auto& t = far->sent_times();
  EXPECT_NEAR(static_cast<double>(t[0] - t0), kChar1200Ns, 20'000);
  EXPECT_NEAR(static_cast<double>(t[1] - t[0]), kChar1200Ns, 1'000);
  EXPECT_NEAR(static_cast<double>(t[2] - t[1]), kChar1200Ns, 30'000);
}

TEST_F(ScriptedCom1, ABurstFromTheLineEntersRbrOneCharacterTimeApart) {
  set_divisor(12);  // 9,600 bit/s
  constexpr int64_t kChar = 1'041'666;
  int64_t t0 = now();
  far->deliver("abc");
  std::string got;
  std::vector<int64_t> at;
  while (got.size() < 3) {
    if (reg(UART_LSR) & LSR_DR) {
      got += static_cast<char>(reg(UART_RBR));
      at.push_back(now() - t0);
    }
  }
  EXPECT_EQ(got, "abc");
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(static_cast<double>(at[i]), (i + 1) * kChar, 25'000);
  EXPECT_EQ(reg(UART_LSR) & LSR_OE, 0);
}

// A byte from a host line is on the wire from its host arrival: when the
// machine's time has run a little past that before the byte is handed over,
// it is in RBR one character time after the arrival (or at once), not one
// character time after the hand-over.
TEST_F(ScriptedCom1, AByteFromTheHostEntersRbrOneCharacterTimeAfterItsArrival) {
  set_divisor(12);  // 9,600 bit/s
  constexpr int64_t kChar = 1'041'666;
  Uart8250* uart = find_uart(*m, 1);
  const struct {
    int64_t arrived_before_ns;
    int64_t rbr_after_ns;
  } cases[] = {{0, kChar}, {400'000, kChar - 400'000}, {2 * kChar, 0}};
  for (const auto& c : cases) {
    int64_t t0 = now();
    uart->receive_at(t0 - c.arrived_before_ns, 'h');
    while (!(reg(UART_LSR) & LSR_DR)) {
    }
    EXPECT_NEAR(static_cast<double>(now() - t0), c.rbr_after_ns, 25'000) << c.arrived_before_ns;
    EXPECT_EQ(reg(UART_RBR), 'h');
    // Each case's byte comes alone: the wire is idle again first.
    for (int64_t idle = now() + kChar; now() < idle;)
      reg(UART_LSR);
  }
}

// Bytes that come from a host line one at a time, each when the machine's
// time has already run past its arrival, still enter RBR one character time
// apart: the wire carries no more than one character per character time, so
// a program that reads each byte in time loses none of them.
TEST_F(ScriptedCom1, BytesFromTheHostOneAtATimeEnterRbrOneCharacterTimeApart) {
  set_divisor(12);  // 9,600 bit/s
  constexpr int64_t kChar = 1'041'666;
  Uart8250* uart = find_uart(*m, 1);
  const int64_t t0 = now();
  std::vector<int64_t> at;
  for (int i = 0; i < 3; ++i) {
    uart->receive_at(t0 - (3 - i) * kChar, static_cast<uint8_t>('a' + i));
    while (!(reg(UART_LSR) & LSR_DR)) {
    }
    at.push_back(now());
    EXPECT_EQ(reg(UART_RBR), 'a' + i);
  }
  EXPECT_NEAR(static_cast<double>(at[1] - at[0]), kChar, 25'000);
  EXPECT_NEAR(static_cast<double>(at[2] - at[1]), kChar, 25'000);
  EXPECT_EQ(reg(UART_LSR) & LSR_OE, 0);
}

TEST_F(ScriptedCom1, ChangedFormatChangesThePace) {
  set_reg(UART_LCR, 0x1E);  // 7E2: 11 bits
  int64_t t0 = now();
  set_reg(UART_THR, 'x');
  while (!(reg(UART_LSR) & LSR_TEMT)) {
  }
  ASSERT_EQ(far->sent_times().size(), 1u);
  EXPECT_NEAR(static_cast<double>(far->sent_times()[0] - t0), 9'166'666, 20'000);
  ASSERT_FALSE(far->settings_history().empty());
  EXPECT_EQ(far->settings_history().back().parity, Parity::kEven);
}

TEST_F(ScriptedCom1, ScriptedDeliveryHappensAtTheChosenMoment) {
  int64_t at = now() + 50'000'000;
  far->deliver_at(at, {0x42}, kLineParityError);
  far->set_status_at(at, kLineCd);
  wait_ns(40'000'000);
  EXPECT_EQ(reg(UART_LSR) & LSR_DR, 0);
  EXPECT_EQ(reg(UART_MSR) & MSR_DCD, 0);
  wait_ns(10'000'000 + kChar1200Ns);
  EXPECT_EQ(reg(UART_LSR) & (LSR_DR | LSR_PE), LSR_DR | LSR_PE);
  EXPECT_EQ(reg(UART_RBR), 0x42);
  EXPECT_EQ(reg(UART_MSR) & MSR_DCD, MSR_DCD);
}

}  // namespace
