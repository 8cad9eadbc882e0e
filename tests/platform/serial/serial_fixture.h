// A machine with COM1 on a scripted line, and short names for its registers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pc.h"
#include "platform/serial/scripted_line.h"
#include "platform/serial/serial.h"
#include "tests/support/test_machine.h"

namespace serial_test {

constexpr uint16_t kCom1 = 0x3F8;
// One 8N1 character at 1,200 bit/s (divisor 96), in nanoseconds.
constexpr int64_t kChar1200Ns = 8'333'333;

inline uint8_t reg(uint16_t offset) {
  return pc::inp(static_cast<uint16_t>(kCom1 + offset));
}
inline void set_reg(uint16_t offset, uint8_t v) {
  pc::outp(static_cast<uint16_t>(kCom1 + offset), v);
}

// LCR is read, changed and written back at both ends, so the frame format held in its other bits
// survives. A divisor of 0x1234 goes out as 0x34 to DLL and 0x12 to DLM. DLAB has to be cleared
// last, since until then offsets 0 and 1 reach the latch instead of the data and IER registers.
inline void set_divisor(uint16_t d) {
  set_reg(pc::UART_LCR, static_cast<uint8_t>(reg(pc::UART_LCR) | pc::LCR_DLAB));
  set_reg(pc::UART_DLL, static_cast<uint8_t>(d));
  set_reg(pc::UART_DLM, static_cast<uint8_t>(d >> 8));
  set_reg(pc::UART_LCR, static_cast<uint8_t>(reg(pc::UART_LCR) & ~pc::LCR_DLAB));
}

class ScriptedCom1 : public ::testing::Test {
 protected:
  void SetUp() override { boot("[com1]\nline = scripted\n"); }
  void boot(const std::string& text) {
    m.reset();
    // A test may boot again with other settings; `far` is then looked up anew, because it belongs
    // to the machine just replaced.
    m = testing_support::make_machine(text);
    far = pc::scripted_line(*m, 1);
    ASSERT_NE(far, nullptr);
    set_divisor(96);
    set_reg(pc::UART_LCR, 0x03);
  }
  int64_t now() const { return m->clock().now_ns(); }
  void wait_ns(int64_t ns) { m->wait_until(now() + ns); }

  std::unique_ptr<pc::Machine> m;
  pc::ScriptedLine* far = nullptr;
};

}  // namespace serial_test
