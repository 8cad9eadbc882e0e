// How close QELCOMM's XMODEM comes to what the line allows. It moves 64 KiB
// up and down:
//  - to and from the simulated host service behind the simulated modem, on
//    the virtual clock, at 2,400, 9,600 and 115,200 bit/s (the modem's
//    connection at the port's speed), with the host dialogue around each
//    transfer as the call has it;
//  - on the real clock, at 38,400 and 115,200 bit/s, through a line relay
//    (line_relay.cpp): to lrzsz's `rx -c` and from its `sx`, and beside
//    them, in the same rounds, the reference: `sx` to `rx` over the same
//    kind of path.
//
//   bench_xmodem [virtual|real|plain] [rounds]
//       default: virtual and real, 3 rounds; a round of real takes about
//       1 min at 38,400 bit/s and 30 s at 115,200
//
// `plain` runs the real rows against plain_far_end.py instead of lrzsz: a
// far end that answers at once, so that what remains is the station's side.
//
// The path. Every program has one pseudo-terminal between itself and the
// relay, which carries the characters at the line's rate (10 bits each) and
// writes down when each was on the wire: sx -> pty -> relay -> pty -> rx for
// the reference; the station's UART -> its exec: line's pty -> relay -> pty
// -> rx or sx for the station. The relay starts a character on the wire when
// it arrives or the one before is done, from either kind of end (the station
// hands its line each byte as the program loads it into the UART), and hands
// either end a character when its last bit is due (the station's UART takes
// a byte from its host line as received whole). Both kinds of end so see the
// other's characters when a real line would bring them, and every row is
// timed by the same relay.
//
// What is timed, from the relay's trace: the blocks phase, from the end of
// the receiver's first request to the end of the last block's ACK, against
// the limit of 512 x (133 + 1) characters (a block out and its ACK back),
// as "blocks beyond" the limit, median and min-max of the rounds; the end,
// from there to the end of the ACK of the EOT (the sender's purge, 250 ms
// for the station, and the receiver's own pause: rx answers an EOT only
// after a second, the station after its purge), with "EOT" the EOT's
// answer; the answer per block, median: "recv" from a block's last
// character being due to its ACK's start, "send" from the ACK's end to the
// next block's first character; "gaps" the time within blocks beyond 133
// characters (the sender's output stalled); "late" the relay's 99th
// percentile of how late it handed a character over; "again" requests
// before the first block beyond one and blocks sent again, over the rounds;
// "send cpu" and "recv cpu" the processor time of each end, median, in ms:
// lrzsz's from the relay's wait for it (its whole life, from its start on the
// command to its exit), the station's from the process's own clock over the
// transfer (from XMOP_OPEN to the result). The goal lines set the station's
// against rx's of the reference in the same round.
//
// A real row starts the transfer as a call does: the station sends its
// command line ("+SEND" or "+SELECT,...", then CR), on which the far end's
// program starts, as the host starts its side; the upload then looks at the
// port once and sends, the download waits its 3 s and receives, its
// receiver purging before the first request. So the first request reaches
// a sender that is already waiting, and the rows time transfers, not a race
// of their start. In the reference rx starts 0.3 s after sx for the same
// reason. The station counts the first request of an upload as its first
// block's first try (xfererrs), which is no block asked for again; "again"
// here counts from the wire.
//
// The virtual rows: each transfer's time runs from XMOP_OPEN to the result,
// split into the start step (the receiver's purge and first request), the
// blocks and the stop step (the purge, EOT and its answer); "beyond" is the
// time taken less the limit and the purges (250 ms each), "ratio" the time
// taken over the limit, "slowest" the longest step of one block, "again"
// the blocks sent or asked for again.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/xmodem/wire_trace.h"
#include "comm/comm.h"
#include "comm/strmatch.h"
#include "comm/timeout.h"
#include "comm/xmodem.h"
#include "comm/xmodem_block.h"
#include "peers/host/host_config.h"
#include "peers/host/host_party.h"
#include "platform/pc.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBytes = 64 * 1024;
constexpr double kPurgeS = 0.250;
constexpr const char* kSx = "sx -q -t 100";
constexpr const char* kRx = "rx -q -c RX.DAT";

struct Transfer {
  int result = 0;
  double total_s = 0;
  double start_s = 0;    // the step that starts the protocol
  double blocks_s = 0;   // every block step
  double stop_s = 0;     // the stop step
  double wall_s = 0;     // host time, for the real clock
  double cpu_s = 0;      // the process's processor time over the transfer
  double slowest_s = 0;  // the longest block step
  int retries = 0;       // blocks sent or asked for again
  int line_error = 0;    // the port's last line error (CE_OVERRUN ...)
  bool intact = false;   // the far end got, or we got, the bytes sent
};

double limit_s(int bps) {
  return static_cast<double>(kBytes / 128) * (133 + 1) * 10 / bps;
}

std::vector<uint8_t> payload() {
  std::mt19937 rng(4711);
  std::vector<uint8_t> d(kBytes);
  for (auto& b : d)
    b = static_cast<uint8_t>(rng());
  return d;
}

void write_file(const fs::path& p, const std::vector<uint8_t>& d) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "bench-xmodem-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

double machine_s() {
  return static_cast<double>(pc::machine().clock().now_ns()) / 1e9;
}

double process_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One transfer, step by step, timing each step on the machine's clock.
Transfer run_xmodem(const char* name, int upload) {
  Transfer t;
  auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = process_cpu_s();
  double t0 = machine_s();
  int r = Xmodem(XMOP_OPEN, 1, name, upload);
  std::vector<double> steps;
  std::vector<int> tries;
  double last = machine_s();
  while (r == XM_BUSY) {
    r = Xmodem(XMOP_STEP);
    double now = machine_s();
    steps.push_back(now - last);
    tries.push_back(xfererrs());
    last = now;
  }
  t.result = r;
  t.total_s = last - t0;
  t.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  t.cpu_s = process_cpu_s() - cpu0;
  // Steps: open, protocol start, the blocks, stop, close.
  if (steps.size() >= 4) {
    t.start_s = steps[1];
    t.stop_s = steps[steps.size() - 2];
    for (size_t i = 2; i + 2 < steps.size(); ++i)
      t.blocks_s += steps[i];
    // The steps that move a block: upload 3, 5, 7 ...; download 2, 4, 6 ...
    // The upload's first block counts the receiver's request as its first
    // try: that is no block sent again.
    for (size_t i = upload ? 3 : 2; i + 2 < steps.size(); i += 2) {
      t.retries += tries[i] - (upload && i == 3 && tries[i] > 0 ? 1 : 0);
      if (steps[i] > t.slowest_s) t.slowest_s = steps[i];
    }
  }
  return t;
}

// Waits on the machine for `text` among the received characters, polling
// as the program does (the deadline's tick reads are what let time pass).
bool await(const char* text, int32_t ms) {
  int16_t word = 0;
  int32_t until = timeoutset(ms);
  char buf[80];
  while (!timeout(until)) {
    int n = CommRecv(1, buf, sizeof buf);
    for (int i = 0; i < n; ++i)
      if (strmatch(static_cast<unsigned char>(buf[i]), text, &word)) return true;
  }
  return false;
}

void send_line(const std::string& s) {
  CommSend(1, s.data(), static_cast<int>(s.size()));
}

void open_port(int bps) {
  CommReset();
  timeforget();
  CommInit(1, 0);
  CommSetBaud(1, bps);
  CommSetFmt(1, "8N1");
}

// Both directions against the simulated host at one speed.
void simulated(int bps, Transfer& up, Transfer& down) {
  TempDir dir;
  const std::vector<uint8_t> data = payload();
  write_file(dir.path / "UP.DAT", data);
  write_file(dir.path / "korim" / "mailbox" / peers::host::kDefaultMailbox / "DEC.001", data);
  auto m = pc::boot(pc::MachineFile::parse(
      "[clock]\nmode = virtual\n[dos]\nC = " + dir.path.string() +
          "\n[com1]\nline = sim\n[modem]\nconnect_speed = " + std::to_string(bps) +
          "\n[host]\nroot = " + (dir.path / "korim").string() + "\n",
      "bench.machine"));
  open_port(bps);
  send_line("ATDT1\r");
  if (!await("CONNECT", 60000)) {
    std::printf("%6d: no connection\n", bps);
    return;
  }
  const auto& acct = peers::host::kDefaultAccount;
  send_line("+LOGON " + acct.originator + "," + acct.user + "," + acct.password + "\r");
  if (!await("+READY", 10000)) {
    std::printf("%6d: no logon\n", bps);
    return;
  }

  // As the upload step has it: the command, one look, the transfer.
  send_line("+SEND\r");
  char buf[80];
  CommRecv(1, buf, sizeof buf);
  up = run_xmodem("C:\\UP.DAT", 1);
  peers::host::HostParty* host = peers::host::current_host();
  up.intact = host && host->service().stored().size() == 1 &&
              read_file(host->service().stored()[0]) == data;
  send_line("+EOF\r");
  await("+READY", 10000);

  // As the download step has it: a second, the select line, three seconds,
  // one look, the transfer.
  pause(1000);
  send_line(std::string("+SELECT,EMID=") + peers::host::kDefaultMailbox + "\r");
  for (int i = 0; i < 3; ++i)
    pause(1000);
  CommRecv(1, buf, sizeof buf);
  down = run_xmodem("C:\\DOWN.DAT", 0);
  down.intact = read_file(dir.path / "DOWN.DAT") == data;
  CommTerm(1, 0);
  CommReset();
}

// --- The real rows: through the line relay -------------------------------

struct WireRun {
  bench::WireMeasure m;
  double cpu_s[2] = {0, 0};  // the sender's processor time, the receiver's
  bool done = false;         // the station's result, or the reference's exit
  bool intact = false;       // the receiving end has the bytes sent
  int line_error = 0;        // the station's port's last line error (CE_OVERRUN ...)
};

std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

std::string relay_command(int bps, const fs::path& trace, const std::string& a,
                          const std::string& b) {
  return std::string(XMODEM_RELAY) + " " + std::to_string(bps) + " " + trace.string() + " " + a +
         " " + b;
}

// A far end that starts once the station's command `line` has come, as the
// host starts its side of a transfer on the command.
std::string on_command(const std::string& line, const std::string& program) {
  return "head -c " + std::to_string(line.size()) + " >/dev/null; exec " + program;
}

// The processor time of the relay's two ends' commands, from its TRACE.cpu
// (0 for the station's end, and for both when there is none).
void read_cpu(const fs::path& trace, double (&cpu_s)[2]) {
  long long a = 0, b = 0;
  if (FILE* f = std::fopen((trace.string() + ".cpu").c_str(), "r")) {
    if (std::fscanf(f, "%lld %lld", &a, &b) != 2) a = b = 0;
    std::fclose(f);
  }
  cpu_s[0] = static_cast<double>(a) / 1e9;
  cpu_s[1] = static_cast<double>(b) / 1e9;
}

// Waits on the machine, up to a few seconds, for the relay's trace: it is
// written once the far end has exited, after the transfer.
bench::WireMeasure await_trace(const fs::path& trace, int sender_direction, int bps,
                               size_t command_chars) {
  for (int i = 0; i < 50 && !fs::exists(trace); ++i)
    pause(100);
  bench::WireMeasure m =
      measure_wire(bench::read_wire_trace(trace.string()), sender_direction, bps, command_chars);
  if (!fs::exists(trace)) m.fault = "no trace";
  return m;
}

// The station against `program` at the relay's far end, the relay on the
// station's exec: line. The transfer starts as a call starts it: the
// command line, on which the far end starts, then the step's wait and one
// look at the port, then the transfer. Uploads go from UP.DAT to the far
// end's RX.DAT; downloads come from its SX.DAT into DOWN.DAT.
WireRun station_run(int bps, int upload, const std::string& program) {
  TempDir dir;
  const std::vector<uint8_t> data = payload();
  const fs::path trace = dir.path / "wire.trace";
  fs::path cwd = fs::current_path();
  fs::current_path(dir.path);
  write_file(dir.path / (upload ? "UP.DAT" : "SX.DAT"), data);
  WireRun run;
  {
    const std::string line =
        upload ? std::string("+SEND\r")
               : std::string("+SELECT,EMID=") + peers::host::kDefaultMailbox + "\r";
    const std::string relay = relay_command(bps, trace, "-", quoted(on_command(line, program)));
    auto m =
        pc::boot(pc::MachineFile::parse("[clock]\nmode = real\n[dos]\nC = " + dir.path.string() +
                                            "\n[com1]\nline = exec:" + relay + "\n",
                                        "bench.machine"));
    open_port(bps);
    send_line(line);
    if (!upload) {
      for (int i = 0; i < 3; ++i)
        pause(1000);
    }
    char buf[80];
    CommRecv(1, buf, sizeof buf);
    const Transfer t = run_xmodem(upload ? "C:\\UP.DAT" : "C:\\DOWN.DAT", upload);
    run.done = t.result == XM_DONE;
    run.line_error = CommGet(1, CI_ERROR);
    run.m = await_trace(trace, upload ? 0 : 1, bps, line.size());
    // The relay's first end is the station, its second the far end.
    double ends[2];
    read_cpu(trace, ends);
    run.cpu_s[upload ? 0 : 1] = t.cpu_s;
    run.cpu_s[upload ? 1 : 0] = ends[1];
    CommTerm(1, 0);
    CommReset();
  }
  run.intact = read_file(dir.path / (upload ? "RX.DAT" : "DOWN.DAT")) == data;
  fs::current_path(cwd);
  return run;
}

// The reference: lrzsz's sx to its rx through the relay, each on a
// pseudo-terminal of its own. rx starts a moment after sx, so that its
// first request finds the sender waiting, as the host's finds the station.
WireRun reference_run(int bps) {
  TempDir dir;
  const std::vector<uint8_t> data = payload();
  const fs::path trace = dir.path / "wire.trace";
  write_file(dir.path / "SX.DAT", data);
  const std::string relay = relay_command(bps, trace, quoted(kSx + std::string(" SX.DAT")),
                                          quoted(std::string("sleep 0.3; exec ") + kRx));
  WireRun run;
  run.done = std::system(("cd " + dir.path.string() + " && " + relay).c_str()) == 0;
  run.m = measure_wire(bench::read_wire_trace(trace.string()), 0, bps);
  read_cpu(trace, run.cpu_s);
  run.intact = read_file(dir.path / "RX.DAT") == data;
  return run;
}

struct Pair {
  const char* name;
  std::vector<WireRun> runs;
};

double beyond_pct(const WireRun& r, int bps) {
  return 100.0 * (r.m.blocks_s - limit_s(bps)) / limit_s(bps);
}

template <typename F>
double median_of(const std::vector<WireRun>& runs, F f) {
  std::vector<double> v;
  for (const WireRun& r : runs)
    v.push_back(f(r));
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void wire_header() {
  std::printf("%-15s %6s %22s %8s %8s %8s %8s %7s %7s %5s %8s %8s %s\n", "pair", "bit/s",
              "blocks beyond (min-max)", "end ms", "EOT ms", "recv ms", "send ms", "gaps ms",
              "late us", "again", "send cpu", "recv cpu", "result");
}

void wire_row(const Pair& p, int bps) {
  if (p.runs.empty()) return;
  std::vector<double> beyond;
  for (const WireRun& r : p.runs)
    beyond.push_back(beyond_pct(r, bps));
  std::sort(beyond.begin(), beyond.end());
  int again = 0;
  std::string result = "done";
  for (const WireRun& r : p.runs) {
    again += r.m.again;
    if (!r.m.fault.empty())
      result = r.m.fault;
    else if (!r.done)
      result = "FAILED";
    else if (!r.intact)
      result = "bytes differ";
    else if (r.line_error)
      result = r.line_error == CE_OVERRUN ? "done, overrun" : "done, line error";
  }
  char range[40];
  std::snprintf(range, sizeof range, "%.2f%% (%.2f-%.2f)", beyond[beyond.size() / 2],
                beyond.front(), beyond.back());
  std::printf("%-15s %6d %22s %8.1f %8.1f %8.3f %8.3f %7.1f %7.0f %5d %8.1f %8.1f %s\n", p.name,
              bps, range, median_of(p.runs, [](const WireRun& r) { return r.m.end_s * 1e3; }),
              median_of(p.runs, [](const WireRun& r) { return r.m.eot_answer_ms; }),
              median_of(p.runs, [](const WireRun& r) { return r.m.recv_answer_ms; }),
              median_of(p.runs, [](const WireRun& r) { return r.m.send_answer_ms; }),
              median_of(p.runs, [](const WireRun& r) { return r.m.gaps_ms; }),
              median_of(p.runs, [](const WireRun& r) { return r.m.late_us; }), again,
              median_of(p.runs, [](const WireRun& r) { return r.cpu_s[0] * 1e3; }),
              median_of(p.runs, [](const WireRun& r) { return r.cpu_s[1] * 1e3; }), result.c_str());
}

// How the station's runs compare with the reference's of the same round,
// and the station's own answer per block.
void wire_goal(const Pair& ref, const Pair& station, int bps, bool station_sends) {
  if (ref.runs.empty() || station.runs.empty()) return;
  int within = 0;
  for (size_t i = 0; i < station.runs.size() && i < ref.runs.size(); ++i)
    if (beyond_pct(station.runs[i], bps) <= beyond_pct(ref.runs[i], bps)) ++within;
  double answer = median_of(station.runs, [&](const WireRun& r) {
    return station_sends ? r.m.send_answer_ms : r.m.recv_answer_ms;
  });
  std::printf(
      "%-15s %6d blocks beyond no more than the reference's in %d of %zu rounds; "
      "answer %.3f ms%s\n",
      station.name, bps, within, station.runs.size(), answer,
      within == static_cast<int>(station.runs.size()) && answer < 0.5 ? "" : "  (short)");
  // The station's processor time against rx's of the reference in the same
  // round.
  const int mine = station_sends ? 0 : 1;
  std::vector<double> ratios;
  for (size_t i = 0; i < station.runs.size() && i < ref.runs.size(); ++i)
    if (ref.runs[i].cpu_s[1] > 0)
      ratios.push_back(station.runs[i].cpu_s[mine] / ref.runs[i].cpu_s[1]);
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const int under = static_cast<int>(
      std::count_if(ratios.begin(), ratios.end(), [](double r) { return r <= 1.5; }));
  std::printf(
      "%-15s %6d processor time %.2f x rx's (%.2f-%.2f), at most 1.5 x in %d of %zu rounds%s\n",
      station.name, bps, ratios[ratios.size() / 2], ratios.front(), ratios.back(), under,
      ratios.size(), under == static_cast<int>(ratios.size()) ? "" : "  (short)");
}

void header() {
  std::printf("%-8s %6s %-4s %8s %8s %6s %6s %8s %6s %8s %7s %7s %5s %8s %s\n", "far end", "bit/s",
              "dir", "total s", "limit s", "ratio", "start", "blocks", "stop", "beyond", "beyond",
              "slowest", "again", "wall s", "result");
}

void row(const char* far, int bps, const char* dir, const Transfer& t, int purges) {
  double limit = limit_s(bps);
  double beyond = t.total_s - limit - purges * kPurgeS;
  std::printf(
      "%-8s %6d %-4s %8.3f %8.3f %6.3f %6.3f %8.3f %6.3f %8.3f %6.2f%% %7.3f %5d %8.3f %s%s\n", far,
      bps, dir, t.total_s, limit, t.total_s / limit, t.start_s, t.blocks_s, t.stop_s, beyond,
      100.0 * beyond / limit, t.slowest_s, t.retries, t.wall_s,
      t.result == XM_DONE ? "done" : "FAILED", t.intact ? "" : ", bytes differ");
  if (t.line_error)
    std::printf("%-8s   line error %d (%s)\n", "", t.line_error,
                t.line_error == CE_OVERRUN ? "overrun" : "see comm.h");
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string which = argc > 1 ? argv[1] : "both";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (which == "both" || which == "virtual") {
    std::printf(
        "XMODEM against the simulated host, virtual clock, 64 KiB each way;\n"
        "limit = 512 x (133 + 1) characters x 10 bits; beyond = total - limit -\n"
        "the purges (250 ms each: the sender's stop; the receiver's start and stop)\n\n");
    header();
    for (int bps : {2400, 9600, 115200}) {
      Transfer up, down;
      simulated(bps, up, down);
      row("host", bps, "up", up, 1);
      row("host", bps, "down", down, 2);
    }
  }
  const bool real = which == "both" || which == "real";
  if (real || which == "plain") {
    std::printf(
        "\nXMODEM-CRC through the line relay, real clock, 64 KiB, %d rounds;\n"
        "blocks beyond: the blocks phase (first request to the last block's ACK)\n"
        "past 512 x (133 + 1) characters x 10 bits, median (min-max); end: the\n"
        "purge, the EOT and its ACK; EOT: its answer; recv, send: each side's\n"
        "answer per block, median; gaps: within blocks; late: the relay's p99\n\n",
        rounds);
    wire_header();
  }
  for (int bps : {38400, 115200}) {
    if (!real && which != "plain") break;
    const std::string far_up = real ? kRx : std::string("python3 ") + PLAIN_FAR_END + " up RX.DAT";
    const std::string far_down = real ? kSx + std::string(" SX.DAT")
                                      : std::string("python3 ") + PLAIN_FAR_END + " down SX.DAT";
    Pair ref{"sx -> rx", {}};
    Pair up{real ? "QELCOMM -> rx" : "QELCOMM -> plain", {}};
    Pair down{real ? "sx -> QELCOMM" : "plain -> QELCOMM", {}};
    for (int round = 0; round < rounds; ++round) {
      if (real) ref.runs.push_back(reference_run(bps));
      up.runs.push_back(station_run(bps, 1, far_up));
      down.runs.push_back(station_run(bps, 0, far_down));
    }
    if (real) wire_row(ref, bps);
    wire_row(up, bps);
    wire_row(down, bps);
    if (real) {
      wire_goal(ref, up, bps, true);
      wire_goal(ref, down, bps, false);
    }
  }
  return 0;
}
