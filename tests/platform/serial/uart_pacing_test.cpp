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

// A byte from a host line has had its character time at the far end: it
// enters RBR at once. Bytes the host hands over together still follow one
// character time apart, as the wire carries one at a time.
TEST_F(ScriptedCom1, BytesFromTheHostEnterRbrAtOnceAndABurstAtTheLineRate) {
  set_divisor(12);  // 9,600 bit/s
  constexpr int64_t kChar = 1'041'666;
  Uart8250* uart = find_uart(*m, 1);
  const int64_t t0 = now();
  for (char c : std::string("abc"))
    uart->receive_whole(static_cast<uint8_t>(c));
  std::string got;
  std::vector<int64_t> at;
  while (got.size() < 3 && now() < t0 + 4 * kChar) {
    if (reg(UART_LSR) & LSR_DR) {
      at.push_back(now() - t0);
      got += static_cast<char>(reg(UART_RBR));
    }
  }
  ASSERT_EQ(got, "abc");
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(static_cast<double>(at[i]), i * kChar, 25'000) << i;
  EXPECT_EQ(reg(UART_LSR) & LSR_OE, 0);
}

// A byte from a host line that comes while RBR still holds the one before
// it, unread, waits until that one has been there a character time, as the
// next character would still be coming in on the chip: a program that reads
// each byte within a character time loses none, even when the host hands
// them over one straight after the other. Once RBR has been read, the next
// byte enters at once, so one that came late holds up none of those after
// it. One left unread a character time is overrun, as on the chip.
TEST_F(ScriptedCom1, AByteFromTheHostNeverOverrunsOneThatHasBeenInRbrLessThanACharacterTime) {
  set_divisor(12);  // 9,600 bit/s
  constexpr int64_t kChar = 1'041'666;
  Uart8250* uart = find_uart(*m, 1);
  // LSR once any of `bits` shows, or as it stands after three character
  // times without.
  auto lsr_once = [&](uint8_t bits) {
    uint8_t lsr = 0;
    for (int64_t until = now() + 3 * kChar; !((lsr = reg(UART_LSR)) & bits) && now() < until;) {
    }
    return lsr;
  };
  const struct {
    const char* name;
    bool read_first;  // the program reads 'a' before 'b' comes
    bool read_at_all;
    int64_t b_after_ns;  // 'b' in RBR this long after 'a' went in
    bool overrun;
  } cases[] = {
      {"b comes with a unread, a read in time", false, true, kChar, false},
      {"b comes after a was read", true, true, 0, false},
      {"a never read", false, false, kChar, true},
  };
  for (const auto& c : cases) {
    for (int64_t idle = now() + kChar; now() < idle;)
      reg(UART_LSR);
    reg(UART_RBR);
    uart->receive_whole('a');
    ASSERT_NE(lsr_once(LSR_DR) & LSR_DR, 0) << c.name;
    const int64_t a_in = now();
    if (c.read_first) {
      EXPECT_EQ(reg(UART_RBR), 'a') << c.name;
    }
    uart->receive_whole('b');
    if (c.read_at_all && !c.read_first) {
      EXPECT_EQ(reg(UART_RBR), 'a') << c.name;
    }
    // With 'a' left in RBR, 'b' shows as the overrun it makes.
    const uint8_t shows = c.read_at_all ? LSR_DR : LSR_OE;
    const uint8_t lsr = lsr_once(shows);
    ASSERT_NE(lsr & shows, 0) << c.name;
    EXPECT_NEAR(static_cast<double>(now() - a_in), c.b_after_ns, 25'000) << c.name;
    EXPECT_EQ((lsr & LSR_OE) != 0, c.overrun) << c.name;
    EXPECT_EQ(reg(UART_RBR), 'b') << c.name;
  }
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
