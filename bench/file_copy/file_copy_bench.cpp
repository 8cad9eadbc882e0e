// What FCOPY costs beside the host's own copy: a file of 10 MiB copied by
// FCOPY on a machine whose C: is a temporary directory, and by `cp` in the
// same directory, round after round, the two taking turns. FCOPY moves
// 4 KiB per DOS read and write, so its cost is mostly the DOS layer's per
// call; `cp` is the floor the host sets.
//
//   bench_file_copy [rounds]     (default 5)
//
// Prints one row per round and clock: wall and processor time (user and
// system) of each copy, and FCOPY's as a multiple of cp's; then the median
// of each column.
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

Cost cp(const std::string& dir) {
  std::string from = dir + "/SOURCE.BIN", to = dir + "/CP.BIN";
  std::filesystem::remove(to);
  settle(dir);
  char* argv[] = {const_cast<char*>("cp"), from.data(), to.data(), nullptr};
  double wall0 = seconds(CLOCK_MONOTONIC);
  pid_t pid;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) {
    std::perror("cp");
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Cost c{seconds(CLOCK_MONOTONIC) - wall0, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::filesystem::file_size(to) != kFileBytes) {
    std::fprintf(stderr, "cp failed\n");
    std::exit(1);
  }
  return c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void row(const char* clock, const char* round, double fw, double fc, double cw, double cc) {
  std::printf("%-8s %5s %9.1f %9.1f %9.1f %9.1f %7.2fx %7.2fx\n", clock, round, fw * 1000,
              fc * 1000, cw * 1000, cc * 1000, fw / cw, fc / cc);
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
  std::printf("FCOPY and cp of 10 MiB, %d rounds each clock, taking turns\n\n", rounds);
  std::printf("%-8s %5s %9s %9s %9s %9s %8s %8s\n", "clock", "round", "FCOPY ms", "cpu ms", "cp ms",
              "cpu ms", "wall", "cpu");
  for (const char* clock : {"virtual", "real"}) {
    auto m = pc::boot(pc::MachineFile::parse(
        std::string("[clock]\nmode = ") + clock + "\n[dos]\nC = " + dir + "\n", "bench.machine"));
    std::vector<double> fw, fc, cw, cc;
    fcopy(dir);  // the first copy warms the page cache for both
    for (int i = 1; i <= rounds; ++i) {
      Cost f = fcopy(dir);
      Cost c = cp(dir);
      fw.push_back(f.wall);
      fc.push_back(f.cpu);
      cw.push_back(c.wall);
      cc.push_back(c.cpu);
      row(clock, std::to_string(i).c_str(), f.wall, f.cpu, c.wall, c.cpu);
    }
    row(clock, "med", median(fw), median(fc), median(cw), median(cc));
  }
  std::filesystem::remove_all(dir);
  std::printf("\ngoal: FCOPY no more than 2x cp\n");
  return 0;
}
