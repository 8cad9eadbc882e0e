// What FCOPY costs beside the host's own copies: a file of 10 MiB copied by
// FCOPY on a machine whose C: is a temporary directory, by `cp`, and by
// `dd bs=4096` in the same directory, round after round, the three taking
// turns. FCOPY moves 4 KiB per DOS read and write, and DOS holds the writes
// back and gives them to the host 64 KiB at a time; `cp` is the floor the
// host sets for a copy, `dd bs=4096` what a copy costs whose every 4 KiB
// block is a host read and a host write.
//
//   bench_file_copy [rounds]     (default 5)
//
// Prints one row per round and clock: wall and processor time (user and
// system) of each copy, and FCOPY's as a multiple of cp's and of dd's;
// then the median of each column.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "natlib/natives.h"
#include "platform/pc.h"
#include "runtime/runtime.h"

extern char** environ;

namespace {

constexpr size_t kFileBytes = 10 << 20;

double seconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Each copy starts with the host's file system at rest: what the copy
// before it left to write back is written first, outside the timing.
void settle(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

struct Cost {
  double wall = 0;
  double cpu = 0;
};

Cost fcopy(const std::string& dir) {
  std::filesystem::remove(dir + "/FCOPY.BIN");
  settle(dir);
  std::vector<rt::Arg> args{rt::Value::of_text("C:\\SOURCE.BIN"),
                            rt::Value::of_text("C:\\FCOPY.BIN")};
  double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
  rt::Value v = rt::call(natlib::natives(), "FCOPY", std::span<rt::Arg>(args));
  Cost c{seconds(CLOCK_MONOTONIC) - wall0, seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0};
  if (v.number != static_cast<double>(kFileBytes)) {
    std::fprintf(stderr, "FCOPY gave %.0f\n", v.number);
    std::exit(1);
  }
  return c;
}

// A host command that copies the source into `to`, timed as a whole
// process.
Cost host_copy(const std::string& dir, const std::string& to, std::vector<std::string> args) {
  std::filesystem::remove(to);
  settle(dir);
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  double wall0 = seconds(CLOCK_MONOTONIC);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Cost c{seconds(CLOCK_MONOTONIC) - wall0, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::filesystem::file_size(to) != kFileBytes) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return c;
}

Cost cp(const std::string& dir) {
  return host_copy(dir, dir + "/CP.BIN", {"cp", dir + "/SOURCE.BIN", dir + "/CP.BIN"});
}

Cost dd(const std::string& dir) {
  return host_copy(
      dir, dir + "/DD.BIN",
      {"dd", "if=" + dir + "/SOURCE.BIN", "of=" + dir + "/DD.BIN", "bs=4096", "status=none"});
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Round {
  Cost fcopy, cp, dd;
};

void row(const char* clock, const char* round, const Round& r) {
  std::printf("%-8s %5s %8.1f %7.1f %8.1f %7.1f %8.1f %7.1f %7.2fx %7.2fx %7.2fx %7.2fx\n", clock,
              round, r.fcopy.wall * 1000, r.fcopy.cpu * 1000, r.cp.wall * 1000, r.cp.cpu * 1000,
              r.dd.wall * 1000, r.dd.cpu * 1000, r.fcopy.wall / r.cp.wall, r.fcopy.cpu / r.cp.cpu,
              r.fcopy.wall / r.dd.wall, r.fcopy.cpu / r.dd.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1 || rounds > 100) rounds = 5;
  std::string dir = (std::filesystem::temp_directory_path() / "fcopy_XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  {
    std::string bytes(kFileBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 7) ^ (i >> 12));
    std::ofstream(dir + "/SOURCE.BIN", std::ios::binary) << bytes;
  }
  std::printf(
      "FCOPY, cp and dd bs=4096 of 10 MiB, %d rounds each clock, taking turns; "
      "ms, and FCOPY's as a multiple\n\n",
      rounds);
  std::printf("%-8s %5s %8s %7s %8s %7s %8s %7s %8s %8s %8s %8s\n", "clock", "round", "FCOPY",
              "cpu", "cp", "cpu", "dd 4K", "cpu", "/cp", "cpu", "/dd", "cpu");
  for (const char* clock : {"virtual", "real"}) {
    auto m = pc::boot(pc::MachineFile::parse(
        std::string("[clock]\nmode = ") + clock + "\n[dos]\nC = " + dir + "\n", "bench.machine"));
    std::vector<Round> all;
    fcopy(dir);  // the first copy warms the page cache for all three
    for (int i = 1; i <= rounds; ++i) {
      Round r{fcopy(dir), cp(dir), dd(dir)};
      all.push_back(r);
      row(clock, std::to_string(i).c_str(), r);
    }
    auto med = [&](auto field) {
      std::vector<double> v;
      for (const Round& r : all)
        v.push_back(field(r));
      return median(v);
    };
    Round m_round{{med([](const Round& r) { return r.fcopy.wall; }),
                   med([](const Round& r) { return r.fcopy.cpu; })},
                  {med([](const Round& r) { return r.cp.wall; }),
                   med([](const Round& r) { return r.cp.cpu; })},
                  {med([](const Round& r) { return r.dd.wall; }),
                   med([](const Round& r) { return r.dd.cpu; })}};
    row(clock, "med", m_round);
  }
  std::filesystem::remove_all(dir);
  std::printf("\ngoal: FCOPY no more than 2x cp\n");
  return 0;
}
