// COM1 on a scripted line, a fresh machine (virtual clock) and a fresh port
// table per test; drive C: is a temporary host directory for trace files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "comm/comm.h"
#include "comm/timeout.h"
#include "platform/pc.h"
#include "platform/serial/scripted_line.h"
#include "platform/serial/serial.h"
#include "tests/comm/serial/comm_helpers.h"
#include "tests/support/test_machine.h"

namespace comm_test {

constexpr uint16_t kCom1 = 0x3F8;

class CommPort : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "comm-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    boot("[com1]\nline = scripted\n");
  }
  void TearDown() override {
    CommReset();
    m.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void boot(const std::string& text) {
    CommReset();
    m.reset();
    m = testing_support::make_machine("[dos]\nC = " + dir + "\n" + text);
    far = pc::scripted_line(*m, 1);
    timeforget();
    pause(10);  // calibrates the short delays once, so later pauses are exact
  }
  PORT_DATA& pd(int port = 1) { return portdata[port - 1]; }
  uint8_t reg(uint16_t offset, uint16_t base = kCom1) {
    return pc::inp(static_cast<uint16_t>(base + offset));
  }
  int64_t now() const { return m->clock().now_ns(); }
  void wait_ms(int64_t ms) { m->wait_until(now() + ms * 1'000'000); }
  bool irq_masked(int irq) const { return (m->pic().imr(irq / 8) >> (irq % 8)) & 1; }
  std::string received(int port = 1) { return received_now(port); }
  std::string file(const std::string& name) const { return host_file(dir + "/" + name); }

  std::string dir;
  std::unique_ptr<pc::Machine> m;
  pc::ScriptedLine* far = nullptr;
};

}  // namespace comm_test
