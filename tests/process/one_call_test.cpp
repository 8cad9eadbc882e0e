// Two starts of the program in one station, the second at a random moment
// of the first one's call, as a timer and a person (or two terminals) could
// start them: each process has its own simulated host, working on the same
// host folders, as two calls to one mailbox service would. One call is made
// and the other start is refused, so nothing is lost and the applications
// are stored once. The pairs are printed as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/process/call.h"

namespace process_test {
namespace {

// About the size of a day's decisions, so that a call lasts long enough
// for the second start to land well inside it.
constexpr size_t kDecisionBytes = 39 * 1024 + 77;

size_t lines(const std::string& s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST(OneCallPerStation, OfTwoStartsInOneStationOneCallsAndTheOtherIsRefused) {
  // The wall time of one whole call: the second start comes within its
  // first half, so that the first is still running well after the second
  // has started up, whatever the machine's load.
  std::vector<double> probes;
  for (int i = 0; i < 3; ++i) {
    Call probe;
    probe.applications(pattern(2000));
    probe.decisions("D.ASC", pattern(kDecisionBytes));
    ASSERT_EQ(probe.run(), 0) << probe.stderr_text;
    probes.push_back(probe.wall_seconds);
  }
  std::sort(probes.begin(), probes.end());
  const double call_seconds = probes[1];

  std::mt19937 rng(20261222);
  std::printf("\none call: %.3f s of wall time\n%-4s %9s %-8s %-8s %s\n", call_seconds, "pair",
              "offset", "first", "second", "left behind");
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(testing::Message() << "pair " << n);
    Call call;
    const std::string apps = pattern(1500 + static_cast<size_t>(n), n);
    const std::string decisions = pattern(kDecisionBytes + static_cast<size_t>(n), 100 + n);
    call.applications(apps);
    call.decisions("D.ASC", decisions);
    write_file(call.program / "QELCOMM.RET", "2\r\n");
    // Every fourth pair starts both at once; the others, the second at a
    // random moment of the first half of the first one's call.
    const double offset =
        n % 4 == 0 ? 0 : std::uniform_real_distribution<double>(0, call_seconds / 2)(rng);
    const pid_t first = call.start_process("first");
    if (offset > 0) std::this_thread::sleep_for(std::chrono::duration<double>(offset));
    const pid_t second = call.start_process("second");
    std::string err_first, err_second;
    const int rc_first = call.wait_process(first, "first", &err_first);
    const int rc_second = call.wait_process(second, "second", &err_second);

    // One completes, the other is refused with one line that names the
    // station's directory.
    EXPECT_EQ(std::min(rc_first, rc_second), 0) << err_first << err_second;
    EXPECT_EQ(std::max(rc_first, rc_second), 1) << err_first << err_second;
    const std::string& refusal = rc_first == 1 ? err_first : err_second;
    EXPECT_EQ(refusal, "QELCOMM: a call is already in progress in " + call.program.string() + "\n");
    EXPECT_EQ(lines(refusal), 1u);
    // The station's files are the one call's alone: its log from start to
    // shutdown, not a line of the refused start in it; its result; the
    // decisions whole; the applications stored once; no work file.
    const std::vector<std::string> numbers = call.log_numbers();
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), "0001"), 1);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), "0009");
    EXPECT_EQ(call.ret(), "9\r\n");
    EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded(decisions));
    EXPECT_TRUE(call.has(call.host / "mailbox/TESTQ001/delivered/D.ASC"));
    EXPECT_FALSE(call.has(call.work / "QELOUT.ASC"));
    ASSERT_EQ(call.inbox().size(), 1u);
    EXPECT_EQ(read_file(call.inbox()[0]), padded(apps));
    EXPECT_FALSE(call.has(call.work / "QELIN.$$$"));
    EXPECT_FALSE(call.has(call.program / "QELCOMM.$$$"));

    std::printf("%-4d %7.1fms %-8s %-8s RET %s, QELIN %s, %zu upload(s), log %s\n", n, offset * 1e3,
                rc_first == 0 ? "called" : "refused", rc_second == 0 ? "called" : "refused",
                call.ret().substr(0, 1).c_str(),
                read_file(call.work / "QELIN.ASC") == padded(decisions) ? "whole" : "WRONG",
                call.inbox().size(),
                std::count(numbers.begin(), numbers.end(), "0001") == 1 ? "one call's" : "MIXED");
  }
}

}  // namespace
}  // namespace process_test
