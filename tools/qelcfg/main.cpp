// qelcfg: writes and shows an installed QELCOMM.CFG (see qelcfg.h).
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qelcfg/qelcfg.h"

namespace {

// Turns the terminal's echo off while the password is typed at it, and
// back on however the program ends the read.
class EchoOff {
 public:
  EchoOff() {
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
      if (active_) std::cerr << "password: " << std::flush;
    }
  }
  ~EchoOff() {
    if (active_) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
      std::cerr << "\n";
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool secret_on_stdin = false;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--psw" && args[i + 1] == "-") secret_on_stdin = true;
  }
  if (!secret_on_stdin) return qelcfg::run(args, std::cin, std::cout, std::cerr);
  // The line is read here, with the echo off only for as long as it takes,
  // and handed on as the whole of standard input.
  std::string line;
  bool got = false;
  {
    EchoOff echo_off;
    got = static_cast<bool>(std::getline(std::cin, line));
  }
  std::istringstream in(got ? line + "\n" : "");
  return qelcfg::run(args, in, std::cout, std::cerr);
}
