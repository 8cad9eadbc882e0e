// A station whose call is under way, held there on the real clock by a modem
// that never answers the dial: a second start that shares either of its
// directories is refused at once and touches nothing; once the first is
// killed, even while a program it started at the far end of its line lives
// on, the next call goes through.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/process/call.h"

namespace process_test {
namespace {

constexpr const char* kBusy = "QELCOMM: a call is already in progress in ";

// Waits up to ten seconds of wall time for `ready`.
bool wait_for(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

size_t count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

TEST(OneCallPerStation, StartSharingADirectoryOfARunningCallIsRefusedAndTouchesNothing) {
  Call call;
  call.applications("APPS");
  call.decisions("D.ASC", "decision");
  write_file(call.program / "QELCOMM.RET", "2\r\n");
  // The first call: dialling into a modem that stays silent (65 s before
  // the program gives up).
  call.machine = "[clock]\nmode = real\n[modem]\nanswers = silent\n";
  const pid_t first = call.start_process("first");
  ASSERT_TRUE(wait_for([&] { return count(call.log_numbers(), "0001") == 1; }));
  call.machine.clear();

  // The same station; another program directory on the same working
  // directory; the same program from another working directory.
  const fs::path store = call.program, work = call.work;
  const fs::path store2 = call.root / "STORE2", work2 = call.root / "WORK2";
  fs::create_directories(store2);
  fs::copy_file(store / "QELCOMM.EXE", store2 / "QELCOMM.EXE");
  write_file(work2 / "QELOUT.ASC", "APPS2");
  struct Case {
    const char* name;
    fs::path program, cwd, busy;
  } cases[] = {
      {"the same station", store, work, store},
      {"the same working directory", store2, work, work},
      {"the same program directory", store, work2, store},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    call.program = c.program;
    call.cwd = c.cwd;
    std::string err;
    EXPECT_EQ(call.wait_process(call.start_process("second"), "second", &err, 60), 1);
    EXPECT_EQ(err, kBusy + c.busy.string() + "\n");
  }
  call.program = store;
  call.cwd.clear();
  // Nothing of the station was touched: the log is the first call's alone,
  // the return file the one before, nothing was sent or taken, and nothing
  // was made beside the second program or in the second working directory.
  EXPECT_EQ(count(call.log_numbers(), "0001"), 1u);
  EXPECT_EQ(call.ret(), "2\r\n");
  EXPECT_EQ(read_file(work / "QELOUT.ASC"), "APPS");
  EXPECT_EQ(read_file(work2 / "QELOUT.ASC"), "APPS2");
  EXPECT_TRUE(call.has(call.host / "mailbox/TESTQ001/D.ASC"));
  EXPECT_TRUE(call.inbox().empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(store2), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(work2), fs::directory_iterator()), 1);

  // Killed, the first call lets go of the station at once.
  EXPECT_EQ(call.wait_process(first, "first", nullptr, 60, true), -1);
  EXPECT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded("decision"));
}

// A program at the far end of an `exec:` line outlives a killed call (it
// ignores the hang-up); it must not keep the station held.
TEST(OneCallPerStation, ProgramAtTheFarEndOfAKilledCallDoesNotKeepTheStation) {
  Call call;
  const fs::path pid_file = call.root / "far.pid";
  call.host_section = false;  // no simulated host behind this line
  call.machine = "[clock]\nmode = real\n[com1]\nline = exec:trap '' HUP; sleep 60 & echo $! > " +
                 pid_file.string() + "; wait\n";
  const pid_t first = call.start_process("first");
  ASSERT_TRUE(wait_for([&] { return !read_file(pid_file).empty(); }));
  EXPECT_EQ(call.wait_process(first, "first", nullptr, 60, true), -1);
  const pid_t far = std::atoi(read_file(pid_file).c_str());
  ASSERT_GT(far, 0);
  EXPECT_EQ(kill(far, 0), 0);  // the far end lives on

  call.machine.clear();
  call.host_section = true;
  call.decisions("D.ASC", "decision");
  EXPECT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded("decision"));
  kill(far, SIGKILL);
}

}  // namespace
}  // namespace process_test
