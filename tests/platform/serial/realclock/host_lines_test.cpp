#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/serial/exec_line.h"
#include "platform/serial/tty_line.h"
#include "tests/platform/serial/realclock/host_line_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/outside_tools.h"
#include "tests/support/socat_pair.h"

namespace {

using namespace serial_test;

using testing_support::LoopbackServer;

// What has arrived from the machine at the server's peer, after running the
// machine until `count` bytes came.
std::string take(LoopbackServer& server, size_t count) {
  std::string got;
  run_until([&] {
    char buf[64];
    ssize_t n = ::recv(server.peer(), buf, sizeof buf, 0);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got.size() >= count;
  });
  return got;
}

TEST(TcpLine, CarriesRawBytesBothWaysWithCarrierWhileConnected) {
  LoopbackServer server;
  auto m = real_machine_on("tcp:" + server.address());
  ASSERT_TRUE(server.accept_peer());
  EXPECT_EQ(com1_msr() & 0xB0, 0xB0);  // CD, DSR, CTS
  com1_send(std::string("hi\xFF\0", 4));
  EXPECT_EQ(take(server, 4), std::string("hi\xFF\0", 4));
  server.send_bytes("ok\xFF");
  EXPECT_EQ(com1_receive(3), "ok\xFF");
  server.hang_up();
  EXPECT_TRUE(run_until([] { return (com1_msr() & 0x80) == 0; }));
  pc::outp(0x3FC, 0x01);  // DTR up again: the line is dialled anew
  ASSERT_TRUE(server.accept_peer());
  EXPECT_TRUE(run_until([] { return (com1_msr() & 0x80) != 0; }));
}

// The host has each byte as the program loads it into THR, while the UART
// still takes its character time to shift it out.
TEST(TcpLine, TheHostHasAByteAsItIsLoadedNotOnceItIsShiftedOut) {
  LoopbackServer server;
  auto m = real_machine_on("tcp:" + server.address());
  ASSERT_TRUE(server.accept_peer());
  pc::outp(0x3FB, 0x80);
  pc::outp(0x3F8, 0x17);  // divisor 1,047: 110 bit/s, 91 ms a character
  pc::outp(0x3F9, 0x04);
  pc::outp(0x3FB, 0x03);
  pc::outp(0x3F8, 'x');
  EXPECT_EQ(take(server, 1), "x");
  EXPECT_EQ(pc::inp(0x3FD) & 0x40, 0) << "the character had already been shifted out";
}

// The program sees a line without carrier; the person who started it is
// told which line and why, once for the start and the redial on DTR that
// fail alike.
TEST(TcpLine, RefusedConnectionLeavesTheCarrierOffLosesOutputAndSaysWhy) {
  std::string address;
  {
    LoopbackServer closed;  // a port that nobody listens on once it is gone
    address = closed.address();
  }
  for (const std::string scheme : {"tcp", "ip232"}) {
    testing::internal::CaptureStderr();
    auto m = real_machine_on(scheme + ":" + address);
    EXPECT_EQ(com1_msr() & 0x80, 0);
    com1_send("lost");
    EXPECT_TRUE(run_until([] { return (pc::inp(0x3FD) & 0x40) != 0; }));
    pc::outp(0x3FC, 0x01);  // DTR up: dialled again, and refused again
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "COM1: the line " + scheme + ":" + address + " could not be reached: Connection refused\n");
  }
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s += static_cast<char>(b);
  return s;
}

TEST(Ip232Line, CarriesCarrierRingAndDtrInBandAndDoublesFF) {
  LoopbackServer server;
  auto m = real_machine_on("ip232:" + server.address());
  ASSERT_TRUE(server.accept_peer());
  EXPECT_EQ(take(server, 2), bytes({0xFF, 0x00}));  // DTR is down at start
  EXPECT_EQ(com1_msr() & 0xB0, 0x30);               // DSR and CTS, no carrier yet
  server.send_bytes(bytes({0xFF, 0x01, 'a', 0xFF, 0xFF, 'b'}));
  EXPECT_EQ(com1_receive(3), bytes({'a', 0xFF, 'b'}));
  EXPECT_EQ(com1_msr() & 0xF0, 0xB0);
  server.send_bytes(bytes({0xFF, 0x02}));  // ringing, carrier gone
  EXPECT_TRUE(run_until([] { return (com1_msr() & 0xC0) == 0x40; }));
  pc::outp(0x3FC, 0x01);
  EXPECT_EQ(take(server, 2), bytes({0xFF, 0x01}));
  com1_send(bytes({'x', 0xFF, 'y'}));
  EXPECT_EQ(take(server, 4), bytes({'x', 0xFF, 0xFF, 'y'}));
  pc::outp(0x3FC, 0x00);
  EXPECT_EQ(take(server, 2), bytes({0xFF, 0x00}));
}

// A socat pair of pseudo-terminals: the machine opens one end, the test the
// other.
class PtyPair {
 public:
  PtyPair() {
    if (!pair_.ready()) return;
    far_ = open(pair_.b().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    tcgetattr(far_, &t);
    cfmakeraw(&t);
    tcsetattr(far_, TCSANOW, &t);
  }
  ~PtyPair() {
    if (far_ >= 0) close(far_);
  }
  const std::string& machine_side() const { return pair_.a(); }
  bool ready() const { return far_ >= 0; }
  // A pseudo-terminal's far end has no line errors for the kernel to mark,
  // and once the machine's end is set to mark them the kernel doubles every
  // 0xFF that arrives. With EXTPROC the machine's end takes what arrives as
  // it is, so the far end can send the marked forms of a real device's
  // errors.
  void pass_marks_unchanged() {
    int fd = open(pair_.a().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    t.c_lflag |= EXTPROC;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    close(fd);
  }
  void send_bytes(const std::string& b) {
    EXPECT_EQ(write(far_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  std::string take(size_t count) {
    std::string got;
    run_until([&] {
      char buf[64];
      ssize_t n = read(far_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      return got.size() >= count;
    });
    return got;
  }

 private:
  testing_support::SocatPair pair_;
  int far_ = -1;
};

TEST(TtyLine, PassesBytesThroughAHostTerminalAndReadsAPtyAsALoopedCable) {
  REQUIRE_TOOL(testing_support::Tool::kSocat);
  PtyPair pty;
  ASSERT_TRUE(pty.ready());
  auto m = real_machine_on("tty:" + pty.machine_side());
  com1_send(bytes({'A', 'T', '\r', 0x00, 0xFF}));
  EXPECT_EQ(pty.take(5), bytes({'A', 'T', '\r', 0x00, 0xFF}));
  // The kernel doubles a 0xFF on the way in (the device marks line errors);
  // it reaches the UART once.
  pty.send_bytes("OK\xFF\r\n");
  EXPECT_EQ(com1_receive(5), "OK\xFF\r\n");
  // A pseudo-terminal has no modem lines: CTS, DSR and CD read as on.
  EXPECT_TRUE(run_until([] { return (com1_msr() & 0xB0) == 0xB0; }));
}

TEST(TtyLine, UartSpeedAndFormatBecomeTheDevicesSettings) {
  REQUIRE_TOOL(testing_support::Tool::kSocat);
  PtyPair pty;
  ASSERT_TRUE(pty.ready());
  auto m = real_machine_on("tty:" + pty.machine_side());
  pc::outp(0x3FB, 0x80);
  pc::outp(0x3F8, 48);    // 2,400 bit/s
  pc::outp(0x3FB, 0x1E);  // 7E2, DLAB off
  int fd = open(pty.machine_side().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  // A pseudo-terminal keeps eight data bits without parity whatever it is
  // told; speed and stop bits it keeps.
  EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
  // Line errors are marked in the data, framing errors too on a line
  // without parity.
  EXPECT_EQ(t.c_iflag & (PARMRK | INPCK | IGNPAR | IGNBRK | BRKINT | ISTRIP),
            static_cast<tcflag_t>(PARMRK | INPCK));
}

using Received = std::vector<std::pair<int, int>>;

// What COM1 received, each byte with the error bits (OE PE FE BI) that LSR
// showed with it.
Received com1_receive_with_errors(size_t count, double seconds = 5.0) {
  Received got;
  run_until(
      [&] {
        uint8_t lsr = pc::inp(0x3FD);
        if (lsr & 0x01) got.emplace_back(pc::inp(0x3F8), lsr & 0x1E);
        return got.size() >= count;
      },
      seconds);
  return got;
}

constexpr int kOE = 0x02, kPE = 0x04, kFE = 0x08, kBI = 0x10;

void set_com1_format(uint8_t lcr) {
  pc::outp(0x3FB, 0x80);
  pc::outp(0x3F8, 96);  // 1,200 bit/s: time enough to take each byte
  pc::outp(0x3F9, 0);
  pc::outp(0x3FB, lcr);
}

TEST(TtyLine, LineErrorsTheKernelMarksReachTheUartAsLsrBitsWithTheirByte) {
  REQUIRE_TOOL(testing_support::Tool::kSocat);
  struct Step {
    std::string sent;  // as the kernel hands it over, in one piece
    Received received;
  };
  struct Case {
    const char* what;
    uint8_t lcr;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"plain bytes", 0x03, {{bytes({'a', 0x00, 0x7F}), {{'a', 0}, {0x00, 0}, {0x7F, 0}}}}},
      {"a real 0xFF", 0x03, {{bytes({0xFF, 0xFF, 'b'}), {{0xFF, 0}, {'b', 0}}}}},
      {"an error without parity is a framing error",
       0x03,
       {{bytes({0xFF, 0x00, 'A'}), {{'A', kFE}}}}},
      {"an error with parity is a parity error",
       0x1A,  // 7E1
       {{bytes({0xFF, 0x00, 'A'}), {{'A', kPE}}}}},
      {"a break", 0x03, {{bytes({0xFF, 0x00, 0x00}), {{0x00, kBI | kFE}}}}},
      {"a mark split across reads",
       0x03,
       {{bytes({'c', 0xFF}), {{'c', 0}}}, {bytes({0x00, 'X', 'd'}), {{'X', kFE}, {'d', 0}}}}},
      {"a real 0xFF split across reads",
       0x03,
       {{bytes({'e', 0xFF}), {{'e', 0}}}, {bytes({0xFF}), {{0xFF, 0}}}}},
      {"0xFF before a byte that makes no mark",
       0x03,
       {{bytes({0xFF, 'q'}), {{0xFF, 0}, {'q', 0}}}}},
  };
  PtyPair pty;
  ASSERT_TRUE(pty.ready());
  auto m = real_machine_on("tty:" + pty.machine_side());
  pty.pass_marks_unchanged();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_com1_format(c.lcr);
    for (const Step& step : c.steps) {
      pty.send_bytes(step.sent);
      EXPECT_EQ(com1_receive_with_errors(step.received.size()), step.received);
    }
  }
  EXPECT_EQ(com1_receive_with_errors(1, 0.2), Received{});  // and nothing more
}

uint64_t& counted_overruns() {
  static uint64_t count = 0;
  return count;
}

// A device whose overrun count the test sets.
class CountedTtyLine : public pc::TtyLine {
 public:
  using TtyLine::TtyLine;

 protected:
  bool read_overruns(uint64_t& count) override {
    count = counted_overruns();
    return true;
  }
};

TEST(TtyLine, AnOverrunCountThatGrewPutsOverrunOnTheNextByte) {
  REQUIRE_TOOL(testing_support::Tool::kSocat);
  pc::register_line_backend("counted-tty",
                            [](pc::Machine&, int, const pc::MachineFile&, const std::string& path) {
                              return std::make_unique<CountedTtyLine>(path);
                            });
  PtyPair pty;
  ASSERT_TRUE(pty.ready());
  counted_overruns() = 7;  // overruns from before the machine started count for nothing
  auto m = real_machine_on("counted-tty:" + pty.machine_side());
  set_com1_format(0x03);
  pty.send_bytes("a");
  EXPECT_EQ(com1_receive_with_errors(1), (Received{{'a', 0}}));
  counted_overruns() = 9;
  pty.send_bytes("bc");
  EXPECT_EQ(com1_receive_with_errors(2), (Received{{'b', kOE}, {'c', 0}}));
  pty.send_bytes("d");
  EXPECT_EQ(com1_receive_with_errors(1), (Received{{'d', 0}}));
}

// The machine file is sound: the message names the device and the reason,
// and the port is left with nothing at the far end.
TEST(TtyLine, MissingDeviceIsToldWhenTheProgramFirstUsesThePort) {
  testing::internal::CaptureStderr();
  auto m = testing_support::make_machine(
      "[clock]\nmode = real\n[com1]\nline = tty:/nonexistent/ttyS9\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  pc::outp(0x3FC, 0x0B);  // DTR, RTS, OUT2
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "COM1: cannot open the serial device /nonexistent/ttyS9: No such file or directory\n");
  EXPECT_EQ(com1_msr() & 0xF0, 0) << "no CTS, DSR, RI or carrier";
  EXPECT_EQ(pc::find_uart(*m, 1)->line(), nullptr);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool process_gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (kill(pid, 0) != 0) return true;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close_paren = stat.rfind(')');
    if (close_paren != std::string::npos && stat.size() > close_paren + 2 &&
        stat[close_paren + 2] == 'Z')
      return true;  // ended, waiting for its new parent to collect it
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ExecLine, ChildOnARawPtyEchoesBytesUnchanged) {
  auto m = real_machine_on("exec:cat");
  EXPECT_EQ(com1_msr() & 0xB0, 0xB0);
  std::string data = bytes({'a', '\n', 'b', '\r', 0x03, 0x00, 0xFF, 0x1A});
  com1_send(data);
  EXPECT_EQ(com1_receive(data.size()), data);
  EXPECT_EQ(com1_receive(1, 0.3), "");  // and nothing twice
}

TEST(ExecLine, ChildRunsInTheProgramsWorkingDirectory) {
  auto m = real_machine_on("exec:pwd");
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(com1_receive(cwd.size() + 1), cwd + "\n");
  EXPECT_TRUE(run_until([] { return (com1_msr() & 0x80) == 0; }));  // it ended
}

TEST(ExecLine, ReleasingTheLineEndsTheWholeProcessGroup) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "exec-XXXXXX").string();
  std::string dir = mkdtemp(tmpl.data());
  std::string pids = dir + "/pids";
  auto m = real_machine_on("exec:sleep 1000 & echo $! > " + pids + "; echo $$ >> " + pids +
                           "; echo go; wait");
  EXPECT_EQ(com1_receive(3), "go\n");
  std::istringstream in(read_file(pids));
  pid_t grandchild = 0, shell = 0;
  in >> grandchild >> shell;
  ASSERT_GT(grandchild, 0);
  ASSERT_GT(shell, 0);
  auto* line = dynamic_cast<pc::ExecLine*>(pc::find_uart(*m, 1)->line());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->child(), shell);
  pc::find_uart(*m, 1)->release_line();
  EXPECT_TRUE(process_gone(shell));
  EXPECT_TRUE(process_gone(grandchild));
  EXPECT_EQ(waitpid(shell, nullptr, WNOHANG), -1);  // already collected
  std::filesystem::remove_all(dir);
}

TEST(ExecLine, DestroyingTheMachineEndsTheChild) {
  pid_t child;
  {
    auto m = real_machine_on("exec:exec sleep 1000");
    child = dynamic_cast<pc::ExecLine*>(pc::find_uart(*m, 1)->line())->child();
    ASSERT_GT(child, 0);
  }
  EXPECT_TRUE(process_gone(child));
}

}  // namespace
