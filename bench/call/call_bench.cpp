// A whole call of the built qelcomm on the real clock, against the simulated
// modem and host: an upload of 8 KiB, processing_time 5 s, a download of
// 8 KiB, at 2,400 bit/s as the built-in record has it. The program waits by
// polling (its pauses, the processing time, the look-free logon wait), so
// the question is how much of the host's processor that costs: the goal is
// processor time under 5% of wall time. The same call on the virtual clock
// follows for comparison (what the simulation itself costs when it never
// sleeps).
//
//   bench_call [runs]      (real-clock runs, default 1, about 80 s each)
//
// "call s" is the machine's time from the first log line to the last;
// "files" says whether the host stored the upload whole and QELIN.ASC holds
// the decisions, so that a call that went wrong is not taken for a fast one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/process/call.h"

namespace {

using process_test::Call;

void run(const char* clock, int i) {
  Call call;
  call.write_config = true;
  call.config.processing_time = 5;
  const std::string apps = process_test::pattern(8192);
  const std::string decisions = process_test::pattern(8192, 3);
  call.applications(apps);
  call.decisions("D0001.ASC", decisions);
  call.machine = std::string("[clock]\nmode = ") + clock + "\n";
  int rc = call.run(600);
  std::string ret = call.ret();
  if (ret.size() >= 2) ret.resize(ret.size() - 2);
  auto inbox = call.inbox();
  bool files = inbox.size() == 1 && process_test::read_file(inbox[0]) == apps &&
               process_test::read_file(call.work / "QELIN.ASC") == decisions;
  std::printf("%-8s %3d %8.2f %8d %8.2f %7.2f%% %4s %6s%s\n", clock, i, call.wall_seconds,
              call.log_seconds(), call.cpu_seconds, 100.0 * call.cpu_seconds / call.wall_seconds,
              ret.c_str(), files ? "whole" : "WRONG", rc == 0 ? "" : "  (run failed)");
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  if (runs < 1 || runs > 10) runs = 1;
  std::printf("processing_time 5, 8 KiB up and down at 2,400 bit/s\n\n");
  std::printf("%-8s %3s %8s %8s %8s %8s %4s %6s\n", "clock", "run", "wall s", "call s", "cpu s",
              "cpu", "ret", "files");
  for (int i = 1; i <= runs; ++i)
    run("real", i);
  run("virtual", 1);
  std::printf("\ngoal: processor time under 5%% of wall time on the real clock\n");
  return 0;
}
