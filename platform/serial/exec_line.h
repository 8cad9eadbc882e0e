// `exec:COMMAND`: the far end is a child process on a pseudo-terminal, run
// as `/bin/sh -c COMMAND` in the program's own working directory. The pty is
// raw (no echo, no line editing, no CR/LF mapping), so bytes pass unchanged
// both ways; the child's output reaches RBR paced by the UART. CD, DSR and
// CTS are on while the child's side of the pty is open.
//
// The child leads its own session and process group. It is ended when the
// port's line is released (when the machine is destroyed at the latest):
// SIGTERM to the whole group, a short grace, then SIGKILL, and it is reaped.
// Should the program die without that, the kernel kills the shell
// (PR_SET_PDEATHSIG) and hangs up the pty, which ends the rest of the group.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/serial/host_line.h"

namespace pc {

class ExecLine : public HostLine {
 public:
  explicit ExecLine(std::string command) : command_(std::move(command)) {}
  ~ExecLine() override;
  void start() override;
  pid_t child() const { return child_; }

 protected:
  void ended() override;

 private:
  void reap(bool wait);
  std::string command_;
  pid_t child_ = -1;
};

std::unique_ptr<LineBackend> make_exec_line(const MachineFile& file, const std::string& section,
                                            const std::string& argument);

}  // namespace pc
