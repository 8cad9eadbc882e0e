// A whole call of the built qelcomm on the real clock: an upload,
// processing_time 5 s, a download. The program waits by polling (its pauses,
// the processing time, the look-free logon wait), so the question is how much
// of the host's processor that costs, in each phase of the call and in the
// whole. Two far ends:
//  - sim: the simulated modem and host, at 2,400 bit/s as the built-in record
//    has it; the same call on the virtual clock follows for comparison (what
//    the simulation itself costs when it never sleeps);
//  - outside: a modem and host outside the process, on an exec: line at
//    38,400 bit/s (outside_far_end.py), lrzsz's rx and sx doing the far end's
//    side of the transfers.
//
//   bench_call [runs] [KiB] [sim|outside]   (real-clock runs, default 1; KiB
//       each way, default 8; sim: about 95 s a run at 8 KiB, 45 s at 1 KiB)
//
// The phases are the stretches between the log's lines, as the program
// writes them (each line reaches the file at once): the bench looks at the
// log and at the process's own processor time (/proc/PID/schedstat, which
// leaves out the far end's processes) every 20 ms while it runs, so a phase's
// figures are good to about that. "upload" runs from "Sending applications"
// to "Applications sent", "processing" from "Send apps complete" to
// "Receiving decisions" (the processing time, a quiet wait), "download" from
// there to "Decisions received".
//
// "call s" is the machine's time from the first log line to the last;
// "files" says whether the far end got the upload whole and QELIN.ASC holds
// the decisions, so that a call that went wrong is not taken for a fast one.
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/process/call.h"

namespace {

using process_test::Call;

double monotonic_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The processor time the process has had, in seconds, or -1 once it is gone.
double process_cpu_s(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return static_cast<double>(ns) / 1e9;
}

// The log's message numbers, line by line ("2061", ...).
std::vector<std::string> log_numbers(const std::string& text) {
  std::vector<std::string> numbers;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written
    // "MM/DD/YY HH:MM:SS QELCOMM  NNNN ..."
    if (end - at > 31) numbers.push_back(text.substr(at + 27, 4));
    at = end + 1;
  }
  return numbers;
}

struct Mark {
  std::string number;  // the log line that starts the stretch
  double wall_s;
  double cpu_s;
};

struct Phase {
  const char* name;
  const char* from;  // log message numbers
  const char* to;    // "end": the process's end
};

constexpr Phase kPhases[] = {
    {"start to logon", "0001", "2003"}, {"upload", "2061", "2063"}, {"processing", "2064", "2051"},
    {"download", "2051", "2053"},       {"logoff", "2053", "end"},
};

struct Run {
  double wall_s = 0;
  double cpu_s = 0;
  std::map<std::string, std::pair<double, double>> phases;  // name: wall s, cpu s
};

Run run(const char* clock, size_t bytes, bool outside) {
  Call call;
  call.write_config = true;
  call.config.processing_time = 5;
  const std::string apps = process_test::pattern(bytes);
  const std::string decisions = process_test::pattern(bytes, 3);
  call.applications(apps);
  call.machine = std::string("[clock]\nmode = ") + clock + "\n";
  if (outside) {
    call.config.baud = 38400;
    std::snprintf(call.config.modem.rspbaud[4].rsp, sizeof call.config.modem.rspbaud[4].rsp,
                  "CONNECT 38400");
    call.config.modem.rspbaud[4].baud = 38400;
    call.host_section = false;
    process_test::write_file(call.root / "SX.DAT", decisions);
    call.machine += "[com1]\nline = exec:python3 " + std::string(OUTSIDE_FAR_END) + " 38400 " +
                    call.root.string() + "\n";
  } else {
    call.decisions("D0001.ASC", decisions);
  }
  std::vector<Mark> marks;
  double cpu = 0;  // the last look's
  const double started = monotonic_s();
  const auto watch = [&](pid_t pid) {
    const double now = process_cpu_s(pid);
    if (now < 0) return;
    cpu = now;
    std::vector<std::string> numbers =
        log_numbers(process_test::read_file(call.program / "QELCOMM.LOG"));
    for (size_t i = marks.size(); i < numbers.size(); ++i)
      marks.push_back({numbers[i], monotonic_s() - started, cpu});
  };
  int rc = call.run_watched(watch, 600);
  std::string ret = call.ret();
  if (ret.size() >= 2) ret.resize(ret.size() - 2);
  auto inbox = call.inbox();
  const std::string uploaded =
      outside ? process_test::read_file(call.root / "RX.DAT")
              : (inbox.size() == 1 ? process_test::read_file(inbox[0]) : std::string());
  // rx keeps the last block's padding.
  bool files =
      uploaded.substr(0, apps.size()) == apps &&
      process_test::read_file(call.work / "QELIN.ASC").substr(0, decisions.size()) == decisions;
  // The simulated far end is the process itself: its whole processor time
  // is the process's, to the end (a virtual call ends before the first look).
  if (!outside) cpu = call.cpu_seconds;
  std::printf("%-8s %8.2f %8d %8.2f %7.2f%% %4s %6s%s\n", clock, call.wall_seconds,
              call.log_seconds(), cpu, 100.0 * cpu / call.wall_seconds, ret.c_str(),
              files ? "whole" : "WRONG", rc == 0 ? "" : "  (run failed)");
  Run r;
  r.wall_s = call.wall_seconds;
  r.cpu_s = cpu;
  // The last line is written just before the program ends: its stretch ends
  // with the process.
  marks.push_back({"end", call.wall_seconds, cpu});
  for (const Phase& p : kPhases) {
    auto from =
        std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.number == p.from; });
    auto to = std::find_if(from, marks.end(), [&](const Mark& m) { return m.number == p.to; });
    if (from == marks.end() || to == marks.end()) continue;
    r.phases[p.name] = {to->wall_s - from->wall_s, to->cpu_s - from->cpu_s};
  }
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string range_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  char text[48];
  if (v.size() > 1)
    std::snprintf(text, sizeof text, "%6.2f%% (%.2f-%.2f)", median(v), v.front(), v.back());
  else
    std::snprintf(text, sizeof text, "%6.2f%%", v.empty() ? 0.0 : v[0]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  if (runs < 1 || runs > 10) runs = 1;
  int kib = argc > 2 ? std::atoi(argv[2]) : 8;
  if (kib < 1 || kib > 64) kib = 8;
  const bool outside = argc > 3 && std::string(argv[3]) == "outside";
  std::printf("processing_time 5, %d KiB up and down, %s\n\n", kib,
              outside ? "38,400 bit/s over exec: to a modem and host outside, lrzsz's transfers"
                      : "2,400 bit/s to the simulated modem and host");
  std::printf("%-8s %8s %8s %8s %8s %4s %6s\n", "clock", "wall s", "call s", "cpu s", "cpu", "ret",
              "files");
  std::vector<Run> real;
  for (int i = 1; i <= runs; ++i)
    real.push_back(run("real", static_cast<size_t>(kib) * 1024, outside));
  if (!outside) run("virtual", static_cast<size_t>(kib) * 1024, false);

  std::printf("\nreal clock by phase: wall s and processor time as a share of it, median%s\n\n",
              runs > 1 ? " (min-max)" : "");
  std::printf("%-16s %8s %26s\n", "phase", "wall s", "cpu");
  std::vector<double> whole, wall;
  for (const Run& r : real) {
    whole.push_back(100.0 * r.cpu_s / r.wall_s);
    wall.push_back(r.wall_s);
  }
  std::printf("%-16s %8.2f %26s\n", "whole call", median(wall), range_of(whole).c_str());
  for (const Phase& p : kPhases) {
    std::vector<double> share, secs;
    for (const Run& r : real) {
      auto it = r.phases.find(p.name);
      if (it == r.phases.end() || it->second.first <= 0) continue;
      secs.push_back(it->second.first);
      share.push_back(100.0 * it->second.second / it->second.first);
    }
    if (share.empty()) continue;
    std::printf("%-16s %8.2f %26s\n", p.name, median(secs), range_of(share).c_str());
  }
  std::printf(
      "\ngoal: the whole call under 3%% of a processor on the real clock, no phase "
      "above 5%%\n");
  return 0;
}
