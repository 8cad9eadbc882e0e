/*
 * Runs a shell command on a raw pseudo-terminal and uses the master side as the serial line's
 * descriptor. start() prepares the terminal, forks and gives the master to HostLine, which does
 * the reading and writing. When that descriptor ends, ended() drops the status lines and tries to
 * collect the child without waiting; the destructor stops a child that is still recorded. child_
 * is above zero only while a child has yet to be collected.
 */
#include "platform/serial/exec_line.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/machine_file.h"

namespace pc {

namespace {
constexpr int kGraceMs = 500;
}

ExecLine::~ExecLine() {
  close_fd();
  reap(true);
}

void ExecLine::start() {
  const std::string line =
      "COM" + std::to_string(port_->port_number()) + ": the line exec:" + command_;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    // The reason is saved first because close() may overwrite errno.
    std::string why = strerror(errno);
    if (master >= 0) ::close(master);
    throw LineError(line + " has no pseudo-terminal: " + why);
  }
  int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    std::string why = strerror(errno);
    ::close(master);
    throw LineError(line + " cannot open its pseudo-terminal: " + why);
  }
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    std::string why = strerror(errno);
    ::close(slave);
    ::close(master);
    throw LineError(line + " cannot start: " + why);
  }
  if (pid == 0) {
    // The child: its own session with the pty as controlling terminal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would ever come.
    if (getppid() != parent) _exit(127);
    // The new session makes the child's group id equal its pid, which is what lets reap() signal
    // the group as -child_.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(slave);
  child_ = pid;
  adopt_fd(master);
  port_->set_status_lines(kLineCd | kLineDsr | kLineCts);
}

void ExecLine::ended() {
  port_->set_status_lines(0);
  reap(false);
}

// Ends the child's process group (when `wait` is set) and collects it.
void ExecLine::reap(bool wait) {
  if (child_ <= 0) return;
  if (!wait) {
    // A child that has not exited yet stays in child_ for the destructor to end.
    if (waitpid(child_, nullptr, WNOHANG) == child_) child_ = -1;
    return;
  }
  kill(-child_, SIGTERM);
  // 500 polls with a 1 ms sleep each give the group about half a second to end by itself.
  for (int waited_ms = 0; waited_ms < kGraceMs; ++waited_ms) {
    if (waitpid(child_, nullptr, WNOHANG) == child_) {
      kill(-child_, SIGKILL);  // whatever of the group is left
      child_ = -1;
      return;
    }
    timespec ms{0, 1'000'000};
    nanosleep(&ms, nullptr);
  }
  kill(-child_, SIGKILL);
  waitpid(child_, nullptr, 0);
  child_ = -1;
}

std::unique_ptr<LineBackend> make_exec_line(const MachineFile& file, const std::string& section,
                                            const std::string& argument) {
  if (argument.empty()) file.fail(section, "line", "expected exec:COMMAND");
  return std::make_unique<ExecLine>(argument);
}

}  // namespace pc
