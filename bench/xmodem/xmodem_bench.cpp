// How close QELCOMM's XMODEM comes to what the line allows. It moves 64 KiB
// up and down:
//  - to and from the simulated host service behind the simulated modem, on
//    the virtual clock, at 2,400, 9,600 and 115,200 bit/s (the modem's
//    connection at the port's speed), with the host dialogue around each
//    transfer as the call has it;
//  - to lrzsz's `rx -c` and from its `sx` at the far end of an `exec:` line,
//    on the real clock, at 38,400 and 115,200 bit/s.
//
//   bench_xmodem [virtual|real|plain]   (default: virtual and real; real
//                                        and plain take about 1 min each)
//
// `plain` runs the real-clock rows against plain_far_end.py instead of
// lrzsz: a far end that answers at once, so that what remains beyond the
// limit is the station's side and the line, not lrzsz's timing (rx, for
// one, answers an EOT only after a second of silence, which shows in its
// stop step).
//
// The limit of a line: each 128 data bytes cost a block of 133 characters
// out and an ACK back, 10 bits a character in 8N1. Beyond that the protocol
// prescribes fixed pauses: the purges (250 ms of silence) at the receiver's
// start and at the stop of either side. "beyond" is the time taken less the
// limit and those pauses; the goal is under 3% of the limit. "ratio" is the
// time taken over the limit.
//
// Each transfer's time runs from XMOP_OPEN to the result, split into the
// start step (the receiver's purge and first request), the blocks (the
// sender's first block includes the wait for the receiver's request) and
// the stop step (the purge, EOT and its answer); "slowest" is the longest
// step of one block, "again" the blocks sent again or asked for again, and
// "wall s" the host's own time for the transfer.
#include <stdlib.h>
#include <unistd.h>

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

struct Transfer {
  int result = 0;
  double total_s = 0;
  double start_s = 0;    // the step that starts the protocol
  double blocks_s = 0;   // every block step
  double stop_s = 0;     // the stop step
  double wall_s = 0;     // host time, for the real clock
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

// One transfer, step by step, timing each step on the machine's clock.
Transfer run_xmodem(const char* name, int upload) {
  Transfer t;
  auto wall0 = std::chrono::steady_clock::now();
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
  // Steps: open, protocol start, the blocks, stop, close.
  if (steps.size() >= 4) {
    t.start_s = steps[1];
    t.stop_s = steps[steps.size() - 2];
    for (size_t i = 2; i + 2 < steps.size(); ++i)
      t.blocks_s += steps[i];
    // The steps that move a block: upload 3, 5, 7 ...; download 2, 4, 6 ...
    for (size_t i = upload ? 3 : 2; i + 2 < steps.size(); i += 2) {
      t.retries += tries[i];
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

// One direction against a program at the far end of an exec: line, run in
// the directory that is drive C:. Uploads go to UP.DAT and the far end
// writes `received`; downloads come from SX.DAT into DOWN.DAT.
Transfer with_exec(int bps, int upload, const std::string& command, const char* received) {
  TempDir dir;
  const std::vector<uint8_t> data = payload();
  Transfer t;
  fs::path cwd = fs::current_path();
  fs::current_path(dir.path);
  write_file(dir.path / (upload ? "UP.DAT" : "SX.DAT"), data);
  {
    auto m =
        pc::boot(pc::MachineFile::parse("[clock]\nmode = real\n[dos]\nC = " + dir.path.string() +
                                            "\n[com1]\nline = exec:" + command + "\n",
                                        "bench.machine"));
    open_port(bps);
    if (upload) {
      // As the upload step has it: the command, one look, the transfer. The
      // far end starts its receiver on the command, as the host does, so
      // that its first request comes to a sender that is already waiting.
      send_line("+SEND\r");
      char buf[80];
      CommRecv(1, buf, sizeof buf);
    }
    t = run_xmodem(upload ? "C:\\UP.DAT" : "C:\\DOWN.DAT", upload);
    t.line_error = CommGet(1, CI_ERROR);
    if (upload) pause(2000);  // the far end writes its file as it exits
    CommTerm(1, 0);
    CommReset();
  }
  t.intact = read_file(dir.path / (upload ? received : "DOWN.DAT")) == data;
  fs::current_path(cwd);
  return t;
}

// A receiver that starts once the station's command line ("+SEND" CR) has
// come, as the host's does.
std::string on_command(const std::string& receiver) {
  return "sh -c 'head -c 6 >/dev/null; exec " + receiver + "'";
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
  std::printf(
      "XMODEM, 64 KiB each way; limit = 512 x (133 + 1) characters x 10 bits;\n"
      "beyond = total - limit - the purges (250 ms each: the sender's stop;\n"
      "the receiver's start and stop)\n\n");
  header();
  if (which == "both" || which == "virtual") {
    for (int bps : {2400, 9600, 115200}) {
      Transfer up, down;
      simulated(bps, up, down);
      row("host", bps, "up", up, 1);
      row("host", bps, "down", down, 2);
    }
  }
  if (which == "both" || which == "real") {
    for (int bps : {38400, 115200}) {
      row("lrzsz rx", bps, "up", with_exec(bps, 1, on_command("rx -q -c RX.DAT"), "RX.DAT"), 1);
      row("lrzsz sx", bps, "down", with_exec(bps, 0, "sx -q -t 100 SX.DAT", ""), 2);
    }
  }
  if (which == "plain") {
    const std::string far = std::string("python3 ") + PLAIN_FAR_END;
    for (int bps : {38400, 115200}) {
      row("plain", bps, "up", with_exec(bps, 1, on_command(far + " up RX.DAT"), "RX.DAT"), 1);
      row("plain", bps, "down", with_exec(bps, 0, far + " down SX.DAT", ""), 2);
    }
  }
  std::printf("\ngoal: beyond under 3%% of the limit at every speed\n");
  return 0;
}
