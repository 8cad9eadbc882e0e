// Helpers for the back ends that reach the host: a machine on the real
// clock with COM1 on a given line, reading and writing COM1 by polling, and
// host-side waits that give up after a few seconds instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc.h"
#include "platform/serial/serial.h"
#include "tests/support/test_machine.h"

namespace serial_test {

// What COM1 received while a test was still sending: the far end may answer
// before the last byte has gone out, and RBR holds only one byte.
inline std::string& com1_early() {
  static std::string early;
  return early;
}

inline std::unique_ptr<pc::Machine> real_machine_on(const std::string& line) {
  com1_early().clear();
  auto m = testing_support::make_machine("[clock]\nmode = real\n[com1]\nline = " + line + "\n");
  pc::outp(0x3FB, 0x80);
  pc::outp(0x3F8, 12);  // 9,600 bit/s
  pc::outp(0x3F9, 0);
  pc::outp(0x3FB, 0x03);
  return m;
}

// Runs machine boundaries until `done` holds or `seconds` of host time pass.
inline bool run_until(const std::function<bool()>& done, double seconds = 5.0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pc::inp(0x3FF);
  }
  return true;
}

inline void com1_take_received() {
  if (pc::inp(0x3FD) & 0x01) com1_early() += static_cast<char>(pc::inp(0x3F8));
}

inline void com1_send(const std::string& bytes) {
  for (char c : bytes) {
    run_until([] {
      com1_take_received();
      return (pc::inp(0x3FD) & 0x20) != 0;
    });
    pc::outp(0x3F8, static_cast<uint8_t>(c));
  }
}

// Reads COM1 until `count` bytes came or the time is up.
inline std::string com1_receive(size_t count, double seconds = 5.0) {
  std::string got;
  run_until(
      [&] {
        com1_take_received();
        size_t n = std::min(count - got.size(), com1_early().size());
        got += com1_early().substr(0, n);
        com1_early().erase(0, n);
        return got.size() >= count;
      },
      seconds);
  return got;
}

inline uint8_t com1_msr() {
  return pc::inp(0x3FE);
}

}  // namespace serial_test
