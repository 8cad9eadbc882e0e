// A serial device is one machine's while it has it open: a second machine,
// in this process or another, is refused it when its program first uses
// the port, with a message that names it;
// the device is free again as soon as the first machine's process is gone,
// however it ended; and a child of an exec: line never holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/serial/realclock/host_line_fixture.h"

namespace {

using namespace serial_test;

// A pseudo-terminal made by the test itself: the machine opens the
// terminal's end by its path, the test keeps the other end.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

// What the user is told when a machine with COM1 on `line` first uses the
// port, "" when the line starts.
std::string start_error(const std::string& line) {
  testing::internal::CaptureStderr();
  real_machine_on(line);
  std::string told = testing::internal::GetCapturedStderr();
  if (!told.empty() && told.back() == '\n') told.pop_back();
  return told;
}

std::string in_use(const std::string& path) {
  return "COM1: the serial device " + path + " is in use: another program has it open";
}

TEST(TtyLock, ADeviceThatOneMachineHasIsRefusedToASecondUntilItLetsGo) {
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  {
    auto first = real_machine_on("tty:" + pty.path());
    EXPECT_EQ(start_error("tty:" + pty.path()), in_use(pty.path()));
  }
  EXPECT_EQ(start_error("tty:" + pty.path()), "");
}

// A program that never uses the port (the data-entry program's run time)
// never takes the device, which stays free for the one that dials.
TEST(TtyLock, AMachineWhoseProgramNeverUsesThePortLeavesTheDeviceFree) {
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  auto idle = testing_support::make_machine(
      "[clock]\nmode = real\n[com1]\nline = tty:" + pty.path() + "\n");
  pc::inp(0x40);  // the machine runs, the serial port is never touched
  EXPECT_EQ(start_error("tty:" + pty.path()), "");
}

TEST(TtyLock, TheLockGoesWithAProcessThatIsKilled) {
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      auto m = real_machine_on("tty:" + pty.path());
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;)
        pause();
    } catch (...) {
    }
    _exit(1);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child could not open the device";
  close(ready[0]);
  EXPECT_EQ(start_error("tty:" + pty.path()), in_use(pty.path()));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(start_error("tty:" + pty.path()), "");
}

TEST(TtyLock, AChildOfAnExecLineHoldsNoDescriptorOfTheDevice) {
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  std::string tmpl = (std::filesystem::temp_directory_path() / "ttylock-XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  const std::string listing = dir + "/fds";
  auto m = testing_support::make_machine("[clock]\nmode = real\n[com1]\nline = tty:" + pty.path() +
                                         "\n[com2]\nline = exec:ls -l /proc/$$/fd > " + listing +
                                         ".part && mv " + listing + ".part " + listing + "\n");
  pc::inp(0x3FE);  // each line starts when the program first uses its port
  pc::inp(0x2FE);
  ASSERT_TRUE(run_until([&] { return std::filesystem::exists(listing); }));
  std::ifstream in(listing);
  std::stringstream fds;
  fds << in.rdbuf();
  EXPECT_NE(fds.str().find("/dev/pts/"), std::string::npos) << fds.str();  // its own terminal
  EXPECT_EQ(fds.str().find(pty.path() + "\n"), std::string::npos) << fds.str();
  std::filesystem::remove_all(dir);
}

// Opening may fail for want of permission: the message says which group
// gives it. Run as another user than root, who may open anything.
TEST(TtyLock, ADeviceTheUserMayNotOpenNamesTheGroupThatGivesIt) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ttyperm-XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  const std::string device = dir + "/ttyS0";
  std::ofstream(device).put('\0');
  chmod(dir.c_str(), 0755);
  chmod(device.c_str(), 0600);
  int message[2];
  ASSERT_EQ(pipe(message), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root becomes nobody, to whom the device is closed; anyone else has
    // the device closed to themselves.
    if (geteuid() == 0 ? setgid(65534) != 0 || setuid(65534) != 0 : chmod(device.c_str(), 0) != 0)
      _exit(1);
    std::string text = start_error("tty:" + device);
    if (write(message[1], text.data(), text.size()) < 0) _exit(1);
    _exit(0);
  }
  close(message[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(message[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(message[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text, "COM1: cannot open the serial device " + device +
                      ": Permission denied (the user must be in the device's group, usually "
                      "dialout)");
  std::filesystem::remove_all(dir);
}

}  // namespace
