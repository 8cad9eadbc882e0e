#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program/program.h"
#include "tests/platform/dos/dos_fixture.h"

namespace dos_test {
namespace {

// What one run left behind. An exit code of -1 means the child was ended by a signal and returned
// no value.
struct ProbeRun {
  int exit_code = -1;
  std::string out, err;
};

// Returns an empty string when the file can't be opened, so output that was never created compares
// equal to no output.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the probe in `cwd` with the machine file `machine` (none when empty),
// started as `argv0` (a path, or a name looked up along `path_env`).
ProbeRun run_probe(const std::string& cwd, const std::string& machine,
                   const std::vector<std::string>& args, const std::string& scratch,
                   const std::string& argv0 = DOS_PROBE, const std::string& path_env = "") {
  // The streams go to files and not to pipes, so the child can't block on a full pipe while the
  // parent waits for it to end.
  std::string out = scratch + "/probe.stdout", err = scratch + "/probe.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    // From here to execvp the code runs in the forked copy of the test process. It leaves by
    // _exit, which skips the exit handlers and stream flushing that belong to the parent.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    // Set in the child only, so one run's machine file and PATH don't leak into the next test.
    if (!machine.empty()) setenv("PC_MACHINE", machine.c_str(), 1);
    if (!path_env.empty()) setenv("PATH", path_env.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(argv0.c_str())};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A name with a slash is used as a path, while a bare one is looked up along the PATH just
    // set. argv[0] stays as the caller gave it, which is what the program must work out its DOS
    // path from.
    execvp(argv0.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProbeRun r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

class ProgramTest : public DosTest {
 protected:
  // Writes the machine file inside root_, under one fixed name, so a second call in a test
  // replaces the first. The returned path is also what an error message has to name.
  std::string machine_file(const std::string& text) {
    std::string path = root_ + "/test.machine";
    std::ofstream(path) << text;
    return path;
  }
  std::string probe_dir() const { return std::filesystem::path(DOS_PROBE).parent_path(); }
};

// A TCP port on the loopback that nothing may connect to.
class Listener {
 public:
  Listener() {
    // Close-on-exec keeps the socket out of the child, which must reach it only by connecting.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one and getsockname has to read it back
    // afterwards. Tests can then run side by side without sharing a port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd_); }
  std::string line() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  // A waiting connection makes the listening socket readable, even though nothing accepts it. The
  // zero timeout makes this an instant check, so it is asked after the child has ended.
  bool connected() const {
    pollfd pending{fd_, POLLIN, 0};
    return ::poll(&pending, 1, 0) != 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(ProgramTest, ProgramStartsWithItsDosPathAndCurrentDirectoryAndEndsWithMainsValue) {
  std::filesystem::create_directories(host("work/Run"));
  std::string m =
      machine_file("[clock]\nmode = virtual\n[dos]\nC = " + root_ + "\nD = " + probe_dir() + "\n");
  ProbeRun r = run_probe(host("work/Run"), m, {"7"}, root_);
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_EQ(r.out, "argv0=D:\\dosprobe\ncwd=C:\\work\\Run\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ProgramTest, ProgramEndRunsAnExitHandlerAtTheTerminateAddressBeforeTheProcessExits) {
  std::string m =
      machine_file("[clock]\nmode = virtual\n[dos]\nC = " + root_ + "\nD = " + probe_dir() + "\n");
  ProbeRun r = run_probe(root_, m, {"4", "hook"}, root_);
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_EQ(r.out, "argv0=D:\\dosprobe\ncwd=C:\\\nhook ran\n");
}

// A station directory on C: holds the program as a link to the build: the
// program is where it was started, on C:, not where the link leads.
TEST_F(ProgramTest, ProgramStartedThroughALinkOnADriveIsThere) {
  std::filesystem::create_directories(host("station/sub"));
  std::filesystem::create_symlink(DOS_PROBE, host("station/PROBE"));
  std::string m = machine_file("[clock]\nmode = virtual\n[dos]\nC = " + host("station") + "\n");
  // Different ways to start the same link: relative to the directory, through its parent, by a
  // full path with dots in it, and by bare name. All must give C:\PROBE.
  struct Case {
    std::string cwd, argv0, path_env, argv0_seen;
  } cases[] = {
      {host("station"), "./PROBE", "", "C:\\PROBE"},
      {host("station/sub"), "../PROBE", "", "C:\\PROBE"},
      {host("station/sub"), host("station/sub/../PROBE"), "", "C:\\PROBE"},
      // A bare name is found along PATH, as the shell found it.
      {host("station/sub"), "PROBE", "/nowhere:" + host("station") + ":/usr/bin", "C:\\PROBE"},
  };
  for (const Case& c : cases) {
    ProbeRun r = run_probe(c.cwd, m, {"7"}, root_, c.argv0, c.path_env);
    EXPECT_EQ(r.exit_code, 7) << c.argv0 << ": " << r.err;
    // Only the first line is compared, because the second shows the working directory, which
    // differs between cases.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "argv0=" + c.argv0_seen) << c.argv0;
  }
}

// Refused as a working directory on no drive is, before any line reaches
// outside: a TCP line never connects.
TEST_F(ProgramTest, ProgramOnNoDriveIsRefused) {
  std::filesystem::create_directories(host("drive"));
  Listener listener;
  std::string m = machine_file("[clock]\nmode = real\n[dos]\nC = " + host("drive") +
                               "\n[com1]\nline = " + listener.line() + "\n");
  // The working directory is on C:, so the program's own place is the only thing left to refuse.
  ProbeRun r = run_probe(host("drive"), m, {"7"}, root_);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(std::string(DOS_PROBE) + " lies on no drive"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(listener.connected());
}

TEST_F(ProgramTest, BadMachineFileIsRefusedWithOneMessageNamingFileLineAndKey) {
  std::string m =
      machine_file("[clock]\nmode = virtual\n[dos]\nC = " + root_ + "\nversion = 8.0\n");
  ProbeRun r = run_probe(root_, m, {"7"}, root_);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The `version` entry is the fifth line of the text above, after two lines for the clock, the
  // [dos] heading and C.
  EXPECT_NE(r.err.find(m + ":5"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("version"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Refused before any line reaches outside: a TCP line never connects.
TEST_F(ProgramTest, WorkingDirectoryOutsideEveryDriveIsRefused) {
  std::string elsewhere = root_ + "/elsewhere";
  std::filesystem::create_directories(host("drive"));
  std::filesystem::create_directories(elsewhere);
  Listener listener;
  // C: is only the `drive` directory; `elsewhere` lies beside it, under the same parent, and so on
  // no drive.
  std::string m = machine_file("[clock]\nmode = real\n[dos]\nC = " + host("drive") +
                               "\n[com1]\nline = " + listener.line() + "\n");
  ProbeRun r = run_probe(elsewhere, m, {"7"}, root_);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(elsewhere), std::string::npos) << r.err;
  EXPECT_FALSE(listener.connected());
}

TEST_F(DosTest, HostAndDosPathsConvertBothWays) {
  std::filesystem::create_directories(host("Store"));
  write_host("Store/QELCOMM.CFG", "");
  EXPECT_EQ(pc::host_to_dos_path(host("Store/QELCOMM.CFG")), "C:\\Store\\QELCOMM.CFG");
  EXPECT_EQ(pc::host_to_dos_path(root_), "C:\\");
  // A path on no drive gives an empty string and not an error; a DOS path that leads nowhere does
  // the same below.
  EXPECT_EQ(pc::host_to_dos_path("/"), "");
  // The DOS name is matched without regard to case, and the result has the spelling the host
  // really uses.
  EXPECT_EQ(pc::dos_to_host_path("C:\\STORE\\qelcomm.cfg"), host("Store/QELCOMM.CFG"));
  EXPECT_EQ(pc::dos_to_host_path("C:\\NONE\\X"), "");
  // A program keeps its own name on the drive, a link as the link.
  std::filesystem::create_symlink("/usr/bin/env", host("Store/QELCOMM"));
  // The link's target lies on no drive, so following it would give an empty string.
  EXPECT_EQ(pc::program_dos_path(host("Store/QELCOMM")), "C:\\Store\\QELCOMM");
  // No such file was made, so this conversion works from the path alone.
  EXPECT_EQ(pc::program_dos_path(host("QELCOMM.EXE")), "C:\\QELCOMM.EXE");
  EXPECT_EQ(pc::program_dos_path("/usr/bin/qelcomm"), "");
}

}  // namespace
}  // namespace dos_test
