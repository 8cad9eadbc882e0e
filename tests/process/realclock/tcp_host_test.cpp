// A whole call against the host as a process of its own, reached over TCP:
// a real connection runs on the real clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/process/call.h"

namespace process_test {
namespace {

// The host as a process of its own on a loopback port, reached by the
// simulated modem over TCP (on the real clock, as a real connection needs).
class HostProcess {
 public:
  explicit HostProcess(const fs::path& host_root) {
    const fs::path machine = host_root / "host.machine";
    write_file(machine, "[host]\nroot = " + host_root.string() + "\n");
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl(KORIM_HOST_EXE, KORIM_HOST_EXE, "--machine", machine.c_str(), "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buf[16] = {};
    ssize_t n = read(out[0], buf, sizeof buf - 1);
    close(out[0]);
    if (n > 0) port_ = std::atoi(buf);
  }
  ~HostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(Call, CompletesWithTheHostAsAProcessOverTcp) {
  Call call;
  HostProcess host(call.host);
  ASSERT_GT(host.port(), 0);
  call.applications(pattern(500));
  call.decisions("D0001.ASC", "over tcp");
  call.host_section = false;
  call.write_config = true;
  call.config.baud = 38400;
  call.config.processing_time = 0;
  call.machine =
      "[clock]\nmode = real\n[modem]\nconnect_speed = 38400\ndestination = tcp:127.0.0.1:" +
      std::to_string(host.port()) + "\n";
  ASSERT_EQ(call.run(), 0) << call.stderr_text;
  EXPECT_EQ(call.ret(), "9\r\n");
  EXPECT_EQ(read_file(call.work / "QELIN.ASC"), padded("over tcp"));
  ASSERT_EQ(call.inbox().size(), 1u);
  EXPECT_EQ(read_file(call.inbox()[0]), padded(pattern(500)));
}

}  // namespace
}  // namespace process_test
