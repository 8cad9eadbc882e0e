// Measuring the calibrated short pause, in machine time and in host time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "comm/timeout.h"
#include "platform/pc.h"

namespace spine_test {

struct Measured {
  int64_t machine_ns;
  int64_t host_ns;
};

// Calibrates, then gives the run with the median machine time of five
// 50 ms short pauses.
inline Measured median_short_pause() {
  auto now_ns = [] { return pc::machine().clock().now_ns(); };
  pause(50);  // calibrates
  std::vector<Measured> runs;
  for (int i = 0; i < 5; ++i) {
    auto host0 = std::chrono::steady_clock::now();
    int64_t t0 = now_ns();
    pause(50);
    runs.push_back({now_ns() - t0, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - host0)
                                       .count()});
  }
  std::sort(runs.begin(), runs.end(),
            [](const Measured& a, const Measured& b) { return a.machine_ns < b.machine_ns; });
  return runs[2];
}

}  // namespace spine_test
