// The same call over a `tty:` line: the port's far end is a pseudo-terminal
// of a socat pair, and the other end is a modem played by this test on a
// thread of its own (the machine runs on the real clock).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/comm/modem/modem_fixture.h"
#include "tests/support/outside_tools.h"
#include "tests/support/socat_pair.h"

namespace modem_test {
namespace {

// A Hayes modem in miniature on the far side: echo and OK in command mode,
// CONNECT for a dial, in data mode a line echoed back in capitals, and the
// escape after 300 ms of silence.
class FarModem {
 public:
  explicit FarModem(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~FarModem() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool open_ok() const { return fd_ >= 0; }
  std::atomic<int> hangups{0};

 private:
  void say(const std::string& s) {
    if (write(fd_, s.data(), s.size()) < 0) return;
  }
  void run() {
    std::string line;
    bool online = false;
    int pluses = 0;
    auto last = std::chrono::steady_clock::now();
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      int ready = poll(&p, 1, 20);
      auto now = std::chrono::steady_clock::now();
      if (online && pluses == 3 && now - last > std::chrono::milliseconds(300)) {
        online = false;
        pluses = 0;
        say("\r\nOK\r\n");
      }
      if (ready != 1) continue;
      char c;
      if (read(fd_, &c, 1) != 1) continue;
      last = now;
      if (online) {
        pluses = c == '+' ? pluses + 1 : 0;
        line += c;
        if (c == '\r') {
          std::string up;
          for (char x : line)
            up += static_cast<char>(std::toupper(x));
          say(up);
          line.clear();
        }
        continue;
      }
      say(std::string(1, c));  // echo
      if (c != '\r') {
        line += c;
        continue;
      }
      if (line.find("ATD") != std::string::npos) {
        say("\r\nCONNECT 2400\r\n");
        online = true;
      } else {
        if (line.find("ATH") != std::string::npos) ++hangups;
        say("\r\nOK\r\n");
      }
      line.clear();
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ModemControl, CallRunsOverAPseudoTerminal) {
  REQUIRE_TOOL(testing_support::Tool::kSocat);
  testing_support::SocatPair pty;
  ASSERT_TRUE(pty.ready()) << "socat did not make the pair";
  FarModem far_modem(pty.b());
  ASSERT_TRUE(far_modem.open_ok());
  boot("[clock]\nmode = real\n[com1]\nline = tty:" + pty.a() + "\n");
  // Shorter pauses than the built-in ones, so the call takes seconds.
  md.chardelay = 5;
  md.cmddelay = 60;
  md.cmdmd.tmo = 500;
  open_port(8192);

  ASSERT_EQ(ModemInit(&md), 0);
  EXPECT_EQ(md.prevcarr, 1) << "a pseudo-terminal reads as a cable with CD looped back";
  ASSERT_EQ(ModemDial(&md, "5551234"), 0);
  EXPECT_EQ(poll_while(MST_DIALING, 10'000), MST_CONNECT);
  EXPECT_EQ(int32_t{md.baud}, 2400);
  EXPECT_EQ(ModemStatus(&md), MST_CONNECTED);
  wait_ms(100);
  received();

  ASSERT_EQ(CommSend(1, "hello\r", 6), 0);
  std::string reply;
  int64_t end = now() + 3000 * kMs;
  while (reply.find("HELLO\r") == std::string::npos && now() < end) {
    wait_ms(5);
    reply += received();
  }
  EXPECT_EQ(reply, "HELLO\r");

  crt::FILE* fp = crt::fopen("C:\\TRACE.TXT", "w");
  ASSERT_NE(fp, nullptr);
  CommTrace(1, fp);
  crt::fclose(fp);
  std::string events = trace_events(file("TRACE.TXT"));
  EXPECT_EQ(trace_side(events, '<').substr(0, 4), "ATZ\r");
  EXPECT_NE(trace_side(events, '<').find("ATDT5551234\rhello\r"), std::string::npos) << events;
  EXPECT_EQ(trace_side(events, '>').substr(0, 10), "ATZ\r\r\nOK\r\n");
  EXPECT_NE(trace_side(events, '>').find("CONNECT 2400\r\nHELLO\r"), std::string::npos) << events;

  // DTR means nothing to a pseudo-terminal: the first hang-up command goes
  // down the line, and the second follows the escape.
  ModemHangup(&md);
  EXPECT_EQ(md.status, MST_IDLE);
  EXPECT_EQ(far_modem.hangups, 1);
  ModemTerm(&md);
  CommTerm(1, 0);
}

}  // namespace
}  // namespace modem_test
