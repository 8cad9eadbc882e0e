// What an idle wait costs the host: the program opens COM1 (interrupts on,
// the IRQ unmasked) and waits in `pause`, busy-waiting on the BIOS tick
// count as it did on the PC, while the machine runs on the real clock. The
// platform should let the host processor rest through such a wait.
//
//   bench_serial_idle [seconds]     (default 10)
//
// Prints, per kind of line, the wall time and the processor time of the
// wait and the share of one processor it took.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/comm.h"
#include "comm/timeout.h"
#include "platform/pc.h"

namespace {

double seconds_of(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void measure(const char* label, const std::string& line, int seconds) {
  auto m = pc::boot(pc::MachineFile::parse("[clock]\nmode = real\n[com1]\nline = " + line + "\n",
                                           "bench.machine"));
  CommReset();
  timeforget();
  if (CommInit(1, 0) != 0) {
    std::printf("%-14s  could not open COM1\n", label);
    return;
  }
  double wall0 = seconds_of(CLOCK_MONOTONIC);
  double cpu0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
  pause(static_cast<int16_t>(seconds * 1000));
  double wall = seconds_of(CLOCK_MONOTONIC) - wall0;
  double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  CommTerm(1, 0);
  CommReset();
  std::printf("%-14s  %8.3f  %8.3f  %6.2f%%\n", label, wall, cpu, 100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds < 1 || seconds > 30) seconds = 10;
  std::printf("pause(%d s) with COM1 open, real clock\n\n", seconds);
  std::printf("%-14s  %8s  %8s  %7s\n", "line", "wall s", "cpu s", "cpu");
  measure("none", "none", seconds);
  measure("exec:cat", "exec:cat", seconds);
  std::printf("\ngoal: under 2%% of one processor\n");
  return 0;
}
