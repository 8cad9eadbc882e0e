// One whole call of QELCOMM as a process: a fresh directory with the program
// copied into its own folder, a working folder, the simulated host's folders
// and a machine file; the run; and what it left behind, read back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "comm/config.h"

namespace process_test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);
std::string pattern(size_t n, int seed = 0);
std::string padded(std::string s);

class Call {
 public:
  Call();
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  fs::path root;
  fs::path program;  // the program's folder: QELCOMM.CFG, .LOG, .RET
  fs::path work;     // the working folder: QELOUT.ASC, QELIN.ASC, the trace
  fs::path host;     // the host's root: inbox/, mailbox/TESTQ001/

  // Extra machine file text (sections [modem], [host] ...). The [host]
  // section's root is added.
  std::string machine;
  std::string host_keys;
  // Whether the machine file has the [host] section (not when no simulated
  // host stands behind the modem).
  bool host_section = true;
  // How the program is started: its copy in `program` by its full path,
  // from `work` (the default); a link `program`/QELCOMM to the built
  // program, as ./QELCOMM from `program`; or the built program itself,
  // outside every drive, by its full path from `work`.
  enum class Start { kCopy, kLinkInProgram, kBuilt };
  Start start = Start::kCopy;
  // The copy's name in `program`.
  std::string copy_name = "QELCOMM.EXE";
  // In place of the start's own working folder and argv[0], when set.
  fs::path cwd;
  std::string argv0;
  // Whether standard output and error are a terminal, as when a person
  // starts the program: a pseudo-terminal, whose output the run collects in
  // `terminal_text` (standard error then goes there, not to stderr_text).
  bool on_terminal = false;
  std::string terminal_text;
  // Written as QELCOMM.CFG when set.
  bool write_config = false;
  CONFIG_STRUCT config;
  // Writes a record with one try and short command waits, for a call whose
  // port has no modem that answers: each command would otherwise cost its
  // whole wait.
  void no_modem_answers();

  void applications(const std::string& bytes) { write_file(work / "QELOUT.ASC", bytes); }
  void decisions(const std::string& name, const std::string& bytes) {
    write_file(host / "mailbox" / "TESTQ001" / name, bytes);
  }

  // Runs the program to its end (killed after `wall_seconds`); the exit code,
  // or -1 when it had to be killed or did not exit normally.
  int run(int wall_seconds = 300);
  // The same, handing `watch` the running program's process id every 20 ms
  // while it runs (a benchmark samples what the process has used).
  int run_watched(const std::function<void(pid_t)>& watch, int wall_seconds = 300);
  // Runs the program and kills it with SIGKILL, as a power cut would stop
  // it, as soon as `kill_now` says so; it is asked again and again, a few
  // times a millisecond, with the wall seconds since the start. True when
  // the run was killed, false when it ended first (or had to be killed after
  // `wall_seconds`).
  bool run_killed(const std::function<bool(double)>& kill_now, int wall_seconds = 60);
  // Runs side by side in the station: `start_process` starts the program as
  // `run` does, its standard error kept apart under `tag`, and gives its
  // process id; `wait_process` waits for it (killed after `wall_seconds`,
  // or at once with `kill_now`) and gives its exit code, -1 when it had to
  // be killed, and in `err` its standard error. Between starts a test may
  // change how the next run starts (`program`, `cwd`, `machine`).
  pid_t start_process(const std::string& tag);
  int wait_process(pid_t pid, const std::string& tag, std::string* err, int wall_seconds = 300,
                   bool kill_now = false);

  std::string ret() const { return read_file(program / "QELCOMM.RET"); }
  // The log's message texts (number, severity and text), in order.
  std::vector<std::string> log() const;
  std::vector<std::string> log_numbers() const;  // "2001", ...
  // Seconds of the machine's time between the first and the last log line.
  int log_seconds() const;
  // Each log line's time of day, in seconds.
  std::vector<int> log_times() const;
  std::vector<fs::path> inbox() const;
  bool has(const fs::path& p) const { return fs::exists(p); }
  std::string stderr_text;
  // The last run's processor time (user and system) and wall time, seconds.
  double cpu_seconds = 0;
  double wall_seconds = 0;

 private:
  // Writes the machine file and the configuration (only when they have
  // changed, so that a run already under way never finds them half
  // written), and starts the program with its standard error in `err`.
  int spawn(const fs::path& err);
  // What the terminal has been given since the last look.
  void read_terminal();
  void close_terminal();
  int terminal_ = -1;  // the pseudo-terminal's master while the program runs
  // Waits for it until `stop(elapsed)` or `wall_seconds`, polling every
  // `poll_us`; the exit status, or -1 when it was killed.
  int finish(const std::function<bool(double)>& stop, int wall_seconds, int poll_us);
  pid_t running_ = -1;
};

}  // namespace process_test
