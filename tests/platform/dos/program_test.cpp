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

struct ProbeRun {
  int exit_code = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the probe in `cwd` with the machine file `machine` (none when empty).
ProbeRun run_probe(const std::string& cwd, const std::string& machine,
                   const std::vector<std::string>& args, const std::string& scratch) {
  std::string out = scratch + "/probe.stdout", err = scratch + "/probe.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    if (!machine.empty()) setenv("PC_MACHINE", machine.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(DOS_PROBE)};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DOS_PROBE, argv.data());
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
  std::string machine_file(const std::string& text) {
    std::string path = root_ + "/test.machine";
    std::ofstream(path) << text;
    return path;
  }
  std::string probe_dir() const { return std::filesystem::path(DOS_PROBE).parent_path(); }
};

TEST_F(ProgramTest, ProgramStartsWithItsDosPathAndCurrentDirectoryAndEndsWithMainsValue) {
  std::filesystem::create_directories(host("work/Run"));
  std::string m =
      machine_file("[clock]\nmode = virtual\n[dos]\nC = " + root_ + "\nD = " + probe_dir() + "\n");
  ProbeRun r = run_probe(host("work/Run"), m, {"7"}, root_);
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_EQ(r.out, "argv0=D:\\dos_probe\ncwd=C:\\work\\Run\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ProgramTest, ProgramEndRunsAnExitHandlerAtTheTerminateAddressBeforeTheProcessExits) {
  std::string m = machine_file("[clock]\nmode = virtual\n[dos]\nC = " + root_ + "\n");
  ProbeRun r = run_probe(root_, m, {"4", "hook"}, root_);
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_EQ(r.out, "argv0=dos_probe\ncwd=C:\\\nhook ran\n");
}

TEST_F(ProgramTest, BadMachineFileIsRefusedWithOneMessageNamingFileLineAndKey) {
  std::string m =
      machine_file("[clock]\nmode = virtual\n[dos]\nC = " + root_ + "\nversion = 8.0\n");
  ProbeRun r = run_probe(root_, m, {"7"}, root_);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(m + ":5"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("version"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Refused before any line reaches outside: a TCP line never connects.
TEST_F(ProgramTest, WorkingDirectoryOutsideEveryDriveIsRefused) {
  std::string elsewhere = root_ + "/elsewhere";
  std::filesystem::create_directories(host("drive"));
  std::filesystem::create_directories(elsewhere);
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string m =
      machine_file("[clock]\nmode = real\n[dos]\nC = " + host("drive") +
                   "\n[com1]\nline = tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "\n");
  ProbeRun r = run_probe(elsewhere, m, {"7"}, root_);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(elsewhere), std::string::npos) << r.err;
  pollfd pending{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 0), 0);  // no connection waits to be taken
  ::close(listener);
}

TEST_F(DosTest, HostAndDosPathsConvertBothWays) {
  std::filesystem::create_directories(host("Store"));
  write_host("Store/QELCOMM.CFG", "");
  EXPECT_EQ(pc::host_to_dos_path(host("Store/QELCOMM.CFG")), "C:\\Store\\QELCOMM.CFG");
  EXPECT_EQ(pc::host_to_dos_path(root_), "C:\\");
  EXPECT_EQ(pc::host_to_dos_path("/"), "");
  EXPECT_EQ(pc::dos_to_host_path("C:\\STORE\\qelcomm.cfg"), host("Store/QELCOMM.CFG"));
  EXPECT_EQ(pc::dos_to_host_path("C:\\NONE\\X"), "");
  EXPECT_EQ(pc::program_dos_name("/usr/bin/qelcomm"), "qelcomm");
}

}  // namespace
}  // namespace dos_test
