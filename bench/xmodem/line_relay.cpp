// A serial line between two ends, for the XMODEM benchmark: it carries the
// bytes both ways at a given speed (10 bits a character, as 8N1) and writes
// down when each character was on the wire.
//
//   xmodem_relay BPS TRACE A B
//
// An end is "-", this process's own standard input and output, where the
// station's exec: line is; or a shell command, run on a pseudo-terminal of
// its own (lrzsz's sx or rx, a script). Each direction is a line model:
//  - a byte starts on the wire when it is written, or when the previous
//    character is done; the station writes each as its program loads it
//    into the UART, as a command writes what it sends;
//  - either end gets a byte when its last bit is due, as a real port's
//    driver hands it over; the station's UART takes a byte from its host
//    line as received whole.
// So either kind of end sees the other's characters at the times a real
// line would give them, and the trace holds those times.
//
// The relay ends once every command has exited and the line is empty; it
// then writes TRACE, one line per character: direction (0 from A to B, 1
// back), start and end on the wire, when it was due at the receiving end
// and when it was handed over, in nanoseconds since the relay started, and
// the byte; and TRACE.cpu, the processor time of each end's command (user
// and system, with the children it waited for) in nanoseconds, 0 for a "-"
// end. With a "-" end it then waits for that end to close, so that the
// station keeps its line (and its carrier) until it lets go. The commands'
// standard error goes to TRACE.log.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSpinNs = 100'000;

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

struct End {
  bool station = false;  // "-": the station's line on stdin and stdout
  int in_fd = -1;
  int out_fd = -1;
  pid_t child = -1;
  bool open = true;
  int64_t cpu_ns = 0;  // the command's, once it has exited
};

struct Character {
  int direction;
  int64_t start_ns, end_ns, due_ns, handed_ns;
  uint8_t byte;
};

struct Direction {
  End* from;
  End* to;
  int64_t line_free_ns = INT64_MIN;  // when the previous character is done
  std::deque<size_t> waiting;        // characters not yet handed over
};

// Starts `command` on a raw pseudo-terminal of its own, as its controlling
// terminal, with standard error to `log`.
End start_command(const std::string& command, const std::string& log) {
  End end;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return end;
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return end;
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) dup2(err, 2);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  end.in_fd = end.out_fd = master;
  end.child = pid;
  return end;
}

void finish(End& end) {
  end.open = false;
  rusage usage{};
  if (end.child > 0 && wait4(end.child, nullptr, 0, &usage) == end.child) {
    end.cpu_ns = (int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1'000'000'000 +
                 (int64_t{usage.ru_utime.tv_usec} + usage.ru_stime.tv_usec) * 1'000;
  }
  end.child = -1;
}

bool write_cpu(const std::string& path, const End (&ends)[2]) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "%lld %lld\n", static_cast<long long>(ends[0].cpu_ns),
               static_cast<long long>(ends[1].cpu_ns));
  return std::fclose(f) == 0;
}

bool write_trace(const std::string& path, const std::vector<Character>& trace, int64_t t0) {
  std::string work = path + ".tmp";
  FILE* f = std::fopen(work.c_str(), "w");
  if (!f) return false;
  for (const Character& c : trace)
    std::fprintf(f, "%d %lld %lld %lld %lld %u\n", c.direction,
                 static_cast<long long>(c.start_ns - t0), static_cast<long long>(c.end_ns - t0),
                 static_cast<long long>(c.due_ns - t0), static_cast<long long>(c.handed_ns - t0),
                 static_cast<unsigned>(c.byte));
  bool ok = std::fclose(f) == 0;
  return ok && std::rename(work.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: xmodem_relay BPS TRACE A B (an end: - or a command)\n");
    return 2;
  }
  const int64_t char_ns = 10 * 1'000'000'000LL / std::atoi(argv[1]);
  const std::string trace_path = argv[2];
  signal(SIGPIPE, SIG_IGN);
  // The characters are handed over on time to a few microseconds, not to
  // the 50 the kernel may otherwise add to each wait.
  prctl(PR_SET_TIMERSLACK, 1UL);
  const int64_t t0 = now_ns();

  End ends[2];
  for (int i = 0; i < 2; ++i) {
    std::string arg = argv[3 + i];
    if (arg == "-") {
      ends[i].station = true;
      ends[i].in_fd = 0;
      ends[i].out_fd = 1;
    } else {
      ends[i] = start_command(arg, trace_path + ".log");
      if (ends[i].in_fd < 0) return 1;
    }
  }
  Direction dirs[2] = {{&ends[0], &ends[1]}, {&ends[1], &ends[0]}};
  std::vector<Character> trace;
  trace.reserve(1 << 18);

  for (;;) {
    // Hand over what is due.
    int64_t now = now_ns();
    int64_t next_due = INT64_MAX;
    for (Direction& d : dirs) {
      uint8_t out[256];
      size_t n = 0;
      while (!d.waiting.empty() && trace[d.waiting.front()].due_ns <= now && n < sizeof out) {
        Character& c = trace[d.waiting.front()];
        c.handed_ns = now;
        out[n++] = c.byte;
        d.waiting.pop_front();
      }
      if (n && d.to->open) {
        if (write(d.to->out_fd, out, n) != static_cast<ssize_t>(n)) finish(*d.to);
      }
      if (!d.waiting.empty()) next_due = std::min(next_due, trace[d.waiting.front()].due_ns);
    }
    bool commands_running = false;
    bool station_gone = false;
    for (End& e : ends) {
      if (e.child > 0 && e.open) commands_running = true;
      if (e.station && !e.open) station_gone = true;
    }
    if (station_gone || (!commands_running && next_due == INT64_MAX)) break;

    // Wait for input or for the next character's time.
    pollfd fds[2];
    int nfds = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!ends[i].open) continue;
      fds[nfds] = {ends[i].in_fd, POLLIN, 0};
      which[nfds++] = i;
    }
    // Close to a character's time the relay only looks and does not sleep:
    // waking from a sleep takes tens of microseconds on a busy host, a good
    // part of a character at 115,200 bit/s.
    timespec wait{1, 0};
    if (next_due != INT64_MAX) {
      int64_t ns = std::max<int64_t>(0, next_due - now_ns() - kSpinNs);
      wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }
    if (ppoll(fds, static_cast<nfds_t>(nfds), &wait, nullptr) <= 0) continue;
    for (int k = 0; k < nfds; ++k) {
      if (!fds[k].revents) continue;
      End& from = ends[which[k]];
      Direction& d = dirs[which[k]];
      uint8_t buf[4096];
      ssize_t got = read(from.in_fd, buf, sizeof buf);
      if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        finish(from);  // a command's terminal reads EIO once it has exited
        continue;
      }
      int64_t arrived = now_ns();
      for (ssize_t i = 0; i < got; ++i) {
        Character c{which[k], 0, 0, 0, 0, buf[i]};
        c.end_ns = std::max(arrived, d.line_free_ns) + char_ns;
        c.start_ns = c.end_ns - char_ns;
        c.due_ns = c.end_ns;
        d.line_free_ns = c.end_ns;
        d.waiting.push_back(trace.size());
        trace.push_back(c);
      }
    }
  }

  // The processor times first: the bench takes the trace as the sign that
  // the run is over.
  if (!write_cpu(trace_path + ".cpu", ends) || !write_trace(trace_path, trace, t0)) return 1;
  // Keep the station's line until the station lets go of it.
  for (End& e : ends) {
    if (!e.station || !e.open) continue;
    uint8_t buf[256];
    while (read(e.in_fd, buf, sizeof buf) > 0) {
    }
  }
  return 0;
}
