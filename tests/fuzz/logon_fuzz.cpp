// The whole logon, and the logoff after it, against a host that answers
// anything. A fresh machine per input (virtual clock) has the simulated
// modem on COM1; the number it dials reaches a party that plays the input:
// chunks of bytes sent to the caller in answer to each line it sends, or at
// times of their own, some followed by a hang-up. The input also sets the
// logon deadline, the dial attempts, the redial delay, the trace, the
// modem's answer to each attempt and the modem's carrier-loss text of the
// configuration (any 12 bytes, with or without an end).
//
// Input: two bytes of settings, 12 bytes of the carrier-loss text when
// settings bit 7 asks for it, then chunks.
//   settings[0] bits 0-1  logon deadline 3, 8, 20 or 45 s
//               bits 2-3  dial attempts 1, 2, 3 or 0 (one)
//               bit 4     redial delay 1 s instead of 0
//               bit 5     the serial trace on (the trace files in C:\)
//               bit 6     the host holds the line when it has nothing
//                         more to send (below)
//               bit 7     the carrier-loss text follows
//   settings[1]           the modem's answer to attempts 1 to 4, two bits
//                         each: connect, busy, no carrier, no answer
//   chunk                 one byte h, one byte n, then n bytes
//     h bits 0-3          delay, in quarter seconds
//     h bit 4             the delay runs from the previous chunk, not from
//                         the end of the caller's next line
//     h bit 5             the party hangs up after the chunk
//
// A host with nothing more to do in a call - its chunks all played, or the
// next one waiting for a line the caller will not send - hangs up two
// seconds after its last byte arrived, unless bit 6 has it hold the line;
// the caller has seen all there is by then. So a logon ends soon after the
// input's bytes are spent, in a redial or its failure, instead of waiting
// out the logon deadline each time; with bit 6 the deadline still runs out.
//
// What must hold: no crash, no access out of bounds; Logon gives RC_DONE or
// RC_FAILED, and RC_DONE only when "+READY" was among the bytes the host
// sent in the call that is still up (an answer of an earlier connection
// does not count); Logoff gives RC_DONE; and both end within the time their
// deadlines allow (a watchdog on the machine's clock).
//
// The machine skips its idle time (the clock goes straight to the next
// event while the program polls), so an input costs its events and ticks,
// not its seconds; every deadline still ends at its tick. The calibration of
// the short delays then counts no iterations, so each short pause (the
// port's settling pause) measures a tick instead, 55 to 110 ms, as on a
// machine too slow to calibrate.
//
// The station dials a one-digit number with no character delay and no
// spacing between the modem's commands, and the modem waits a second for
// the dial tone and plays 50 ms touch tones: settings a station and its
// modem may have, which leave the dialogue the same and take about half the
// machine time of the built-in ones (a tick or two per character of every
// command, a quarter second between commands, two seconds of dial tone).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comm/comm.h"
#include "comm/config.h"
#include "comm/dialogue.h"
#include "comm/log.h"
#include "comm/modem.h"
#include "comm/timeout.h"
#include "peers/modem/remote.h"
#include "platform/core/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMs = 1'000'000;

struct Chunk {
  uint8_t how = 0;
  std::string_view bytes;  // within the input, which outlives the script
};

struct Script {
  uint8_t settings = 0;
  uint8_t answers = 0;
  bool own_nocar = false;
  char nocar[12] = {};
  std::vector<Chunk> chunks;
};

Script parse(const uint8_t* data, size_t size) {
  Script s;
  size_t i = 0;
  if (i < size) s.settings = data[i++];
  if (i < size) s.answers = data[i++];
  if ((s.settings & 0x80) && size - i >= sizeof s.nocar) {
    s.own_nocar = true;
    std::memcpy(s.nocar, data + i, sizeof s.nocar);
    i += sizeof s.nocar;
  }
  while (i + 1 < size) {
    Chunk c;
    c.how = data[i];
    size_t n = data[i + 1];
    i += 2;
    if (n > size - i) n = size - i;
    c.bytes = {reinterpret_cast<const char*>(data + i), n};
    i += n;
    s.chunks.push_back(std::move(c));
  }
  return s;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "logon: %s\n", what);
  std::abort();
}

const Script* playing = nullptr;
std::string sent_by_host;  // in the last call the modem connected

// Once the host has nothing to do in a call - its chunks all played, or the
// next one waiting for a line the caller has not sent - it hangs up when
// its last byte has had this long on the line, unless the input has it hold
// the line. The caller sends its logon line about a second after the
// connection and looks at each answer within a second of its arrival, so by
// then it has seen all there is. A character takes 4.2 ms at 2,400 bit/s.
constexpr int64_t kIdleHangUpNs = 2'000 * kMs;
constexpr int64_t kCharacterNs = 5 * kMs;

// The host: plays the chunks of the input in turn, across calls.
class Party : public peers::RemoteParty {
 public:
  explicit Party(pc::Machine& m) : m_(m) {}
  void connected(peers::Call& call) override {
    call_ = &call;
    ++calls_;
    waiting_ = false;
    sent_by_host.clear();
    next();
  }
  void received(uint8_t b) override {
    if (b != '\r' || !waiting_) return;
    waiting_ = false;
    schedule(m_.clock().now_ns());
  }
  void ended() override {
    call_ = nullptr;
    idle_off();
  }

 private:
  void next() {
    if (index_ >= playing->chunks.size()) {
      idle();
      return;
    }
    const Chunk& c = playing->chunks[index_];
    if (c.how & 0x10) {
      schedule(last_ns_);
    } else {
      waiting_ = true;
      idle();
    }
  }
  void schedule(int64_t from) {
    idle_off();
    const Chunk& c = playing->chunks[index_];
    int64_t at = from + (c.how & 0x0F) * 250 * kMs;
    if (at < m_.clock().now_ns()) at = m_.clock().now_ns();
    int call = calls_;
    m_.events().schedule(at, [this, call] { play(call); });
  }
  void play(int call) {
    if (call != calls_ || call_ == nullptr || !call_->active()) return;
    const Chunk& c = playing->chunks[index_++];
    call_->send(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    sent_by_host += c.bytes;
    last_ns_ = m_.clock().now_ns();
    on_line_ns_ = static_cast<int64_t>(c.bytes.size()) * kCharacterNs;
    if (c.how & 0x20) {
      call_->hang_up();
      call_ = nullptr;
      return;
    }
    next();
  }
  void idle() {
    if (playing->settings & 0x40) return;  // the host holds the line
    idle_off();
    int call = calls_;
    int64_t at = m_.clock().now_ns() + on_line_ns_ + kIdleHangUpNs;
    on_line_ns_ = 0;
    idle_event_ = m_.events().schedule(at, [this, call] {
      idle_armed_ = false;
      if (call != calls_ || call_ == nullptr || !call_->active()) return;
      call_->hang_up();
      call_ = nullptr;
    });
    idle_armed_ = true;
  }
  void idle_off() {
    if (idle_armed_) m_.events().cancel(idle_event_);
    idle_armed_ = false;
  }

  pc::Machine& m_;
  peers::Call* call_ = nullptr;
  int calls_ = 0;
  bool waiting_ = false;
  size_t index_ = 0;
  int64_t last_ns_ = 0;
  int64_t on_line_ns_ = 0;  // the last chunk's time on the line
  uint64_t idle_event_ = 0;
  bool idle_armed_ = false;
};

// Drive C: of every machine of the process; it goes when the process ends.
// In memory (/dev/shm) unless TMPDIR names a place: the program's file work
// of each input (create, rename, remove, directory scans) is then no disk
// file system's journal and inode work.
struct TempDrive {
  std::string path;
  TempDrive() {
    fs::path base = std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path();
    std::string tmpl = (base / "logonfuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) fail("no temporary directory");
    path = tmpl;
  }
  ~TempDrive() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const char* answer_name(int code) {
  static const char* const names[] = {"connect", "busy", "no carrier", "no answer"};
  return names[code & 3];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  peers::register_default_party(
      [](pc::Machine& m, int, const pc::MachineFile&) { return std::make_unique<Party>(m); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CONFIG_STRUCT built_in = cfg;
  static const TempDrive temp;
  const std::string& dir = temp.path;
  Script script = parse(data, size);
  playing = &script;
  sent_by_host.clear();

  // Each of the 256 machine files parsed once; each machine takes its keys
  // from its own copy.
  static std::map<uint8_t, pc::MachineFile> machine_files;
  auto file = machine_files.find(script.answers);
  if (file == machine_files.end()) {
    std::string answers;
    for (int i = 0; i < 4; ++i)
      answers += std::string(i ? "," : "") + answer_name(script.answers >> (2 * i));
    file = machine_files
               .emplace(script.answers,
                        pc::MachineFile::parse(
                            "[clock]\nmode = virtual\n[dos]\nC = " + dir +
                                "\n[com1]\nline = sim\n[ems]\npresent = no\n[modem]\nanswers = " +
                                answers + "\nanswer_delay_ms = 500\nprofile = S6=1 S11=50\n",
                            "fuzz.machine"))
               .first;
  }
  auto m = pc::boot(file->second);
  m->set_idle_skip(true);
  CommReset();
  timeforget();
  cfg = built_in;
  static const int32_t kDeadlines[] = {3000, 8000, 20000, 45000};
  cfg.tmo_logon = kDeadlines[script.settings & 3];
  cfg.retries = static_cast<int16_t>((((script.settings >> 2) & 3) + 1) & 3);
  cfg.redial_delay = (script.settings & 0x10) ? 1 : 0;
  cfg.debug = (script.settings & 0x20) ? 1 : 0;
  if (script.own_nocar) std::memcpy(cfg.modem.nocar, script.nocar, sizeof cfg.modem.nocar);
  std::memset(cfg.phone, 0, sizeof cfg.phone);
  std::memcpy(cfg.phone, "5", 1);
  cfg.modem.chardelay = 0;
  cfg.modem.cmddelay = 0;
  ModemDataReset(&cfg.modem);
  Log(LOG_STARTUP);
  Log(LOG_OPEN);

  // Per attempt: the modem's start and dial, its answer deadline and the
  // minute the dial wait adds, the logon deadline, the redial delay; then
  // the logoff's waits. Every chunk may add its delay.
  int attempts = cfg.retries > 1 ? cfg.retries : 1;
  int64_t bound = attempts * (cfg.modem.dialtmo * 1000LL + 90'000 + cfg.tmo_logon) + 120'000 +
                  static_cast<int64_t>(script.chunks.size()) * 4'000;
  m->events().schedule(m->clock().now_ns() + bound * kMs,
                       [] { fail("the logon and logoff did not end in time"); });

  int rc = Logon();
  if (rc != RC_DONE && rc != RC_FAILED) fail("Logon gave a result it has not got");
  if (rc == RC_DONE && sent_by_host.find("+READY") == std::string::npos)
    fail("logged on without a +READY from the host in this call");
  if (Logoff() != RC_DONE) fail("Logoff did not end the call");
  if (std::getenv("LOGONFUZZ_SHOW"))
    std::fprintf(stderr, "Logon %d, %.3f s of machine time\n", rc,
                 static_cast<double>(m->clock().now_ns()) / 1e9);

  Log(LOG_CLOSE);
  if (std::getenv("LOGONFUZZ_SHOW")) {
    std::ifstream in(fs::path(dir) / "QELCOMM.LOG", std::ios::binary);
    std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
  }
  CommReset();
  m.reset();
  cfg = built_in;
  static const std::string made[] = {dir + "/QELCOMM.LOG", dir + "/QELCOMM.TRC",
                                     dir + "/QELCOMM.TBK"};
  for (const std::string& path : made)
    unlink(path.c_str());
  return 0;
}
