/*
 * Builds a throwaway directory tree for one run of the program, starts it as a child process,
 * waits for it, and reads back the files it left. Both ways of running go through `spawn`, which
 * turns the public settings into a machine file, a configuration and a command line. `finish` then
 * polls the child to its end, while `start_process` and `wait_process` split those two steps so
 * that several runs can overlap.
 */
#include "tests/process/call.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace process_test {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// must tell the two apart check for existence as well.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The `i / 251` term keeps the bytes from simply repeating every 256: with seed 0, byte 0 is 0 and
// byte 256 is 3328 + 1, masked to 1. A block lost or sent twice therefore shows up in a
// comparison.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed) * 7 + i / 251) & 0xFF);
  return s;
}

// Fills up to a multiple of 128 with 0x1A: 300 bytes become 384, while an empty string or an exact
// multiple stays as it is.
std::string padded(std::string s) {
  while (s.size() % 128)
    s.push_back('\x1A');
  return s;
}

Call::Call() : config(cfg) {
  // `mkdtemp` replaces the X's in place, so the template has to be a writable string, and `tmpl`
  // holds the real name afterwards.
  std::string tmpl = (fs::temp_directory_path() / "qelcall-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  root = tmpl;
  program = root / "STORE";
  work = root / "WORK";
  host = root / "korim";
  fs::create_directories(program);
  fs::create_directories(work);
  fs::create_directories(host / "inbox");
  fs::copy_file(QELCOMM_EXE, program / "QELCOMM.EXE");
  fs::permissions(program / "QELCOMM.EXE", fs::perms::owner_all, fs::perm_options::add);
}

Call::~Call() {
  if (std::getenv("KEEP_CALLS")) return;
  // With an error code `remove_all` reports failure without throwing a filesystem error, which
  // must not leave a destructor.
  std::error_code ec;
  fs::remove_all(root, ec);
}

namespace {

void write_changed(const fs::path& p, const std::string& bytes) {
  // The existence check matters when `bytes` is empty, since a missing file also reads as empty
  // and would never be created.
  if (!fs::exists(p) || read_file(p) != bytes) write_file(p, bytes);
}

}  // namespace

int Call::spawn(const fs::path& err_path) {
  if (write_config)
    write_changed(program / "QELCOMM.CFG",
                  std::string(reinterpret_cast<const char*>(&config), sizeof config));
  std::string text = "[dos]\nC = " + root.string() + "\n";
  if (host_section) text += "[host]\nroot = " + host.string() + "\n" + host_keys;
  text += machine;
  // A test that brings its own [clock] section keeps it; otherwise the run gets the virtual clock.
  if (machine.find("[clock]") == std::string::npos) text = "[clock]\nmode = virtual\n" + text;
  write_changed(root / "call.machine", text);

  // On a second start the copy already bears its new name, so the rename is skipped.
  if (copy_name != "QELCOMM.EXE" && !fs::exists(program / copy_name))
    fs::rename(program / "QELCOMM.EXE", program / copy_name);
  std::string exe = (program / copy_name).string();
  std::string started_as = exe;
  fs::path folder = work;
  if (start != Start::kCopy) fs::remove(program / "QELCOMM.EXE");
  if (start == Start::kLinkInProgram) {
    fs::create_symlink(QELCOMM_EXE, program / "QELCOMM");
    exe = (program / "QELCOMM").string();
    started_as = "./QELCOMM";
    folder = program;
  } else if (start == Start::kBuilt) {
    exe = started_as = QELCOMM_EXE;
  }
  if (!cwd.empty()) folder = cwd;
  if (!argv0.empty()) started_as = argv0;
  const std::string err = err_path.string();
  terminal_text.clear();
  pid_t pid = on_terminal ? forkpty(&terminal_, nullptr, nullptr, nullptr) : fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("PC_MACHINE", (root / "call.machine").c_str(), 1);
    // On a terminal `fd` stays -1, and outputs 1 and 2 remain on the pseudo-terminal that
    // `forkpty` attached.
    int fd = on_terminal ? -1 : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 2);
      dup2(fd, 1);
    }
    execl(exe.c_str(), started_as.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without O_NONBLOCK the read in `read_terminal` would block whenever the program is quiet, and
  // `finish` could neither reap it nor keep its deadline.
  if (terminal_ >= 0) fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
  return pid;
}

void Call::no_modem_answers() {
  write_config = true;
  config.retries = 1;
  for (MODEM_CMD* cmd :
       {&config.modem.init1, &config.modem.init2, &config.modem.hangup, &config.modem.cmdmd})
    cmd->tmo = 100;
  config.modem.chardelay = 0;
  config.modem.cmddelay = 0;
}

void Call::close_terminal() {
  read_terminal();  // what the program left in it before it ended
  if (terminal_ >= 0) ::close(terminal_);
  terminal_ = -1;
}

void Call::read_terminal() {
  char buf[4096];
  ssize_t n;
  while (terminal_ >= 0 && (n = ::read(terminal_, buf, sizeof buf)) > 0)
    terminal_text.append(buf, static_cast<size_t>(n));
}

int Call::finish(const std::function<bool(double)>& stop, int wall_seconds, int poll_us) {
  const pid_t pid = spawn(root / "stderr.txt");
  running_ = pid;
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(wall_seconds);
  int status = 0;
  rusage usage{};
  for (;;) {
    read_terminal();  // a full terminal would hold the program up
    // `wait4` reaps the child and fills in its processor time in the same call; `waitpid` would
    // not give the usage.
    pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline || stop(std::chrono::duration<double>(now - started).count())) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close_terminal();
      stderr_text = read_file(root / "stderr.txt");
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(poll_us));
  }
  // `this->` is needed because the parameter of the same name, the limit, hides the member.
  this->wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  close_terminal();
  stderr_text = read_file(root / "stderr.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Call::run(int wall_seconds) {
  return finish([](double) { return false; }, wall_seconds, 20'000);
}

int Call::run_watched(const std::function<void(pid_t)>& watch, int wall_seconds) {
  return finish(
      [&](double) {
        watch(running_);
        return false;
      },
      wall_seconds, 20'000);
}

// Past the deadline `finish` kills without asking `stop`, so `killed` stays false and a time-out
// is not taken for a requested kill.
bool Call::run_killed(const std::function<bool(double)>& kill_now, int wall_seconds) {
  bool killed = false;
  finish(
      [&](double t) {
        killed = kill_now(t);
        return killed;
      },
      wall_seconds, 100);
  return killed;
}

pid_t Call::start_process(const std::string& tag) {
  return spawn(root / ("stderr-" + tag + ".txt"));
}

int Call::wait_process(pid_t pid, const std::string& tag, std::string* err, int wall_seconds,
                       bool kill_now) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wall_seconds);
  int status = 0;
  bool killed = false;
  // The child is polled before `kill_now` is looked at, so one that has already ended still gives
  // its own exit code.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (kill_now || std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (err) *err = read_file(root / ("stderr-" + tag + ".txt"));
  return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Call::log() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(program / "QELCOMM.LOG"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "MM/DD/YY HH:MM:SS QELCOMM  " before the message.
    if (line.size() > 27) lines.push_back(line.substr(27));
  }
  return lines;
}

// Hours, minutes and seconds stand at columns 9, 12 and 15: "01/02/24 10:05:30" gives 36330. Lines
// of 17 to 27 characters count here but are dropped by `log`, so indexes match only when every
// line carries a message.
std::vector<int> Call::log_times() const {
  std::vector<int> times;
  std::istringstream in(read_file(program / "QELCOMM.LOG"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 17) continue;
    times.push_back(std::stoi(line.substr(9, 2)) * 3600 + std::stoi(line.substr(12, 2)) * 60 +
                    std::stoi(line.substr(15, 2)));
  }
  return times;
}

int Call::log_seconds() const {
  std::vector<int> t = log_times();
  return t.empty() ? -1 : t.back() - t.front();
}

std::vector<std::string> Call::log_numbers() const {
  std::vector<std::string> out;
  for (const std::string& l : log())
    out.push_back(l.substr(0, 4));
  return out;
}

std::vector<fs::path> Call::inbox() const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(host / "inbox", ec))
    files.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes indexing into the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace process_test
