// Directories that one process holds for its life, seen from other
// processes: each side is a child process of the test, as the test itself
// would otherwise hold what it took until it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/program/held_directories.h"

namespace {

namespace fs = std::filesystem;

// Reads what a child wrote to the pipe until it closes its end.
std::string drain(int fd) {
  std::string s;
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    s.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return s;
}

// What hold_directories gives a fresh process for `dirs`.
std::string try_hold(const std::vector<std::string>& dirs) {
  int p[2];
  if (::pipe(p) != 0) return "(no pipe)";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    std::string busy = pc::hold_directories(dirs);
    ssize_t ignored = ::write(p[1], busy.data(), busy.size());
    (void)ignored;
    _exit(0);
  }
  ::close(p[1]);
  std::string busy = drain(p[0]);
  ::waitpid(pid, nullptr, 0);
  return busy;
}

// A process that holds `dirs` until it is killed; with `grandchild`, it has
// first started a program that outlives it (whose pid goes to *grandchild).
class Holder {
 public:
  explicit Holder(const std::vector<std::string>& dirs, pid_t* grandchild = nullptr) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(p[0]);
      std::string busy = pc::hold_directories(dirs);
      std::string report = busy.empty() ? "held" : "busy " + busy;
      if (grandchild) {
        pid_t g = ::fork();
        if (g == 0) {
          ::close(p[1]);
          execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
          _exit(127);
        }
        report += ' ';
        report += std::to_string(g);
      }
      ssize_t ignored = ::write(p[1], report.data(), report.size());
      (void)ignored;
      ::close(p[1]);
      for (;;)
        ::pause();
    }
    ::close(p[1]);
    report_ = drain(p[0]);
    if (grandchild) *grandchild = std::stoi(report_.substr(report_.rfind(' ') + 1));
  }
  ~Holder() { kill(); }
  bool holds() const { return report_.compare(0, 4, "held") == 0; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string report_;
};

class HeldDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "held-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    for (const char* d : {"STORE", "WORK", "OTHER"})
      fs::create_directory(root_ / d);
    fs::create_directory_symlink(root_ / "STORE", root_ / "ALIAS");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string dir(const char* name) const { return (root_ / name).string(); }
  fs::path root_;
};

TEST_F(HeldDirectories, EitherDirectoryOfAHolderIsRefusedToAnotherProcess) {
  Holder holder({dir("STORE"), dir("WORK")});
  ASSERT_TRUE(holder.holds());
  EXPECT_EQ(try_hold({dir("STORE"), dir("OTHER")}), dir("STORE"));
  EXPECT_EQ(try_hold({dir("OTHER"), dir("WORK")}), dir("WORK"));
  // The same directory by another name, as given.
  EXPECT_EQ(try_hold({dir("ALIAS")}), dir("ALIAS"));
  EXPECT_EQ(try_hold({dir("WORK/../STORE")}), dir("WORK/../STORE"));
  EXPECT_EQ(try_hold({dir("OTHER")}), "");
}

TEST_F(HeldDirectories, OneDirectoryNamedTwiceIsHeldOnceAndAMissingOneIsPassedOver) {
  Holder holder({dir("STORE"), dir("ALIAS"), dir("NONE"), dir("STORE")});
  EXPECT_TRUE(holder.holds());
  EXPECT_EQ(try_hold({dir("STORE")}), dir("STORE"));
  EXPECT_EQ(try_hold({dir("NONE"), dir("WORK")}), "");
}

// However the holder ends, a kill included, its directories are free again,
// also while a program it started lives on.
TEST_F(HeldDirectories, AKilledHolderLetsGoEvenWhileAProgramItStartedLivesOn) {
  pid_t grandchild = -1;
  Holder holder({dir("STORE"), dir("WORK")}, &grandchild);
  ASSERT_TRUE(holder.holds());
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(try_hold({dir("STORE")}), dir("STORE"));
  holder.kill();
  EXPECT_EQ(::kill(grandchild, 0), 0);  // still there
  EXPECT_EQ(try_hold({dir("STORE"), dir("WORK")}), "");
  ::kill(grandchild, SIGKILL);
  ::waitpid(grandchild, nullptr, 0);
}

}  // namespace
