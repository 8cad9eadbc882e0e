// Two pseudo-terminals joined by socat, as a serial cable joins two ports:
// what is written to one end is read at the other. The ends are links in a
// temporary folder of their own; socat (with whatever it started) is ended
// and reaped, and the folder removed, with the object. A test that makes
// one first requires socat (tests/support/outside_tools.h).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace testing_support {

class SocatPair {
 public:
  SocatPair() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pty-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir_ = tmpl;
    a_ = dir_ + "/a";
    b_ = dir_ + "/b";
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      std::string end_a = "pty,raw,echo=0,link=" + a_, end_b = "pty,raw,echo=0,link=" + b_;
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("socat", "socat", end_a.c_str(), end_b.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~SocatPair() {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  SocatPair(const SocatPair&) = delete;
  SocatPair& operator=(const SocatPair&) = delete;

  // The paths of the two ends.
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  // Whether socat has made both ends.
  bool ready() const {
    return pid_ > 0 && !dir_.empty() && access(a_.c_str(), F_OK) == 0 &&
           access(b_.c_str(), F_OK) == 0;
  }

 private:
  std::string dir_, a_, b_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
