// A whole call of the built qelcomm on the real clock, against the simulated
// modem and host: an upload of 8 KiB, processing_time 5 s, a download of
// 8 KiB, at 2,400 bit/s as the built-in record has it. The program waits by
// polling (its pauses, the processing time, the look-free logon wait), so
// the question is how much of the host's processor that costs: the goal is
// processor time under 5% of wall time.
//
//   bench_call
#include <cstdio>

#include "tests/process/call.h"

int main() {
  using process_test::Call;
  std::printf("%-28s %8s %8s %8s %6s\n", "call", "wall s", "cpu s", "cpu %", "ret");
  {
    Call call;
    call.write_config = true;
    call.config.processing_time = 5;
    call.applications(process_test::pattern(8192));
    call.decisions("D0001.ASC", process_test::pattern(8192, 3));
    call.machine = "[clock]\nmode = real\n";
    int rc = call.run(600);
    std::string ret = call.ret();
    if (ret.size() >= 2) ret.resize(ret.size() - 2);
    std::printf("%-28s %8.2f %8.2f %7.2f%% %6s%s\n", "processing_time 5, 2400 bit/s",
                call.wall_seconds, call.cpu_seconds, 100.0 * call.cpu_seconds / call.wall_seconds,
                ret.c_str(), rc == 0 ? "" : "  (run failed)");
  }
  return 0;
}
