// The XMODEM receiver against whatever a sender may put on the line. Each
// input is a far end: a script of chunks of bytes that arrive on COM1 of a
// fresh machine (virtual clock, a scripted line), most of them in answer to
// a byte the receiver sends, some at a time of their own, with line errors
// and carrier changes. Xmodem receives into a file on a temporary drive
// until it gives its result.
//
// Input: one byte of settings, then chunks.
//   settings bit 0     carrier detect on at the start
//   settings bits 1-2  how the sender ends once its script is spent: 0 it
//                      gives up (below), 1 the carrier drops and it gives
//                      up, 2 CAN in answer to every byte the receiver
//                      sends, 3 EOT in answer to every byte
//   settings bits 3-4  line speed: 115,200, 9,600, 2,400 or 38,400 bit/s
//   settings bits 5-7  with ending 0: all three set, the sender holds its
//                      silence instead of giving up, and the receiver's own
//                      time-outs end the transfer (one input in 32)
//   chunk              one byte h, one byte n, then n bytes (fewer at the
//                      input's end)
//     h bits 0-3       delay before the chunk, in tenths of a second
//     h bit 4          the delay runs from the receiver's next byte, not
//                      from the previous chunk's last byte
//     h bit 5          carrier detect changes before the chunk
//     h bit 6          the chunk's first byte carries a framing error
//     h bit 7          its last byte a parity error
//
// A sender that gives up sends CAN 1.1 s after its last byte, or at once
// should the receiver send a byte first, and answers every later byte with
// CAN: a receiver in a header wait stops there, one still reading a block
// finds it bad first. So an input ends within a few seconds of its last byte
// instead of after the receiver's eleven header waits of five seconds; the
// silence that does run into them is one ending in 32, and a wait for the
// receiver's next byte (h bit 4) in the script. That wait is the script's
// long gap - up to a header wait when the receiver has nothing to answer -
// so it is the choice of a set bit: a run of zeros is chunks that follow
// each other at once.
//
// Each input finds the file of a transfer before it in place, and two
// inputs in three also a work file that a stopped run left beside it, one of
// them read-only.
//
// What must hold: no crash, no access out of bounds (the sanitizers); the
// result is one a receiver can give, and a further step gives it again; no
// work file outlives the input; a completed transfer leaves a file of whole
// blocks, each the data of 128 bytes that arrived in a row, and a failed one
// the file before exactly as it was; and once the far end has gone quiet (its script done, or
// waiting for a byte the receiver does not send), the transfer ends within 400 s of machine time.
// The longest it can take from there: the rest of a block read byte by byte at one second each, a
// purge, eleven header waits of five seconds and the stop's purge, a little over three minutes.
//
// The machine skips its idle time: while the receiver polls, the clock goes
// straight to the next event (a character, a tick) instead of through every
// quiet step, so an input costs its events and ticks, not its seconds. Every
// wait of the receiver is a tick deadline, so it ends at the same tick as
// when stepped and each gap of the script still passes as machine time. The
// one loop that counts its iterations, the delay calibration of the port's
// settling pause, counts none: the pauses of CommInit and CommTerm measure a
// tick instead of delaying 50 ms, before and after the transfer. Expanded
// memory is left out: nothing here uses it and a fresh one per input costs.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "comm/timeout.h"
#include "comm/xmodem.h"
#include "platform/pc.h"
#include "platform/serial/line.h"
#include "platform/serial/scripted_line.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kQuietLimitNs = 400'000 * kMs;
// How long after the last chunk's last byte a sender that gives up cancels
// of its own accord, unless the receiver has spoken first: longer than the
// receiver's wait for one character (18 ticks from its read of the last
// byte, at most 1.044 s), so that a block the script cut short has already
// been found short.
constexpr int64_t kGiveUpNs = 1'100 * kMs;
constexpr const char* kFile = "C:\\RECEIVED.DAT";
// What lies in place before each input: not whole blocks, so that it cannot
// pass for a received file.
constexpr char kOldFile[] = "the decisions of the call before";

struct Chunk {
  uint8_t how = 0;
  std::span<const uint8_t> bytes;  // within the input, which outlives the script
};

struct Script {
  uint8_t settings = 0;
  std::vector<Chunk> chunks;
};

Script parse(const uint8_t* data, size_t size) {
  Script s;
  if (size == 0) return s;
  s.settings = data[0];
  size_t i = 1;
  while (i + 1 < size) {
    Chunk c;
    c.how = data[i];
    size_t n = data[i + 1];
    i += 2;
    if (n > size - i) n = size - i;
    c.bytes = {data + i, n};
    i += n;
    s.chunks.push_back(std::move(c));
  }
  return s;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "xmodem receive: %s\n", what);
  std::abort();
}

// The far end, driven by the machine's events.
class FarEnd {
 public:
  FarEnd(pc::Machine& m, pc::ScriptedLine& line, const Script& s) : m_(m), line_(line), script_(s) {
    carrier_ = s.settings & 1;
    line_.set_status(status());
    line_.on_transmit([this](uint8_t) { heard(); });
  }

  void start() { next(); }
  const std::string& delivered() const { return delivered_; }

 private:
  int ending() const { return (script_.settings >> 1) & 3; }
  bool holds_silence() const { return ending() == 0 && (script_.settings & 0xE0) == 0xE0; }
  uint8_t status() const { return pc::kLineCts | pc::kLineDsr | (carrier_ ? pc::kLineCd : 0); }
  int64_t char_ns() const {
    return line_.settings_history().empty() ? 0 : line_.settings_history().back().character_ns();
  }

  // Looks at the next chunk: one of its own time is scheduled now, one in
  // answer waits for the receiver's next byte.
  void next() {
    if (index_ >= script_.chunks.size()) {
      tail();
      return;
    }
    const Chunk& c = script_.chunks[index_];
    int64_t delay = (c.how & 0x0F) * 100 * kMs;
    if (!(c.how & 0x10)) {
      schedule(wire_free_ns_ + delay);
    } else {
      waiting_ = true;
      quiet();
    }
  }

  // Once the script is spent, each byte the receiver sends is its answer
  // to the last chunk or a request after a wait in vain: the sender answers
  // it with EOT, or with CAN, giving up, unless it holds its silence.
  void heard() {
    if (index_ >= script_.chunks.size()) {
      if (ending() == 3)
        send(0x04);
      else if (!holds_silence())
        send(0x18);
      return;
    }
    if (!waiting_) return;
    waiting_ = false;
    schedule(m_.clock().now_ns() + (script_.chunks[index_].how & 0x0F) * 100 * kMs);
  }

  void schedule(int64_t at) {
    if (at < m_.clock().now_ns()) at = m_.clock().now_ns();
    watchdog_off();
    m_.events().schedule(at, [this] { deliver(); });
  }

  void deliver() {
    const Chunk& c = script_.chunks[index_++];
    if (c.how & 0x20) {
      carrier_ = !carrier_;
      line_.set_status(status());
    }
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      uint8_t faults = 0;
      if (i == 0 && (c.how & 0x40)) faults |= pc::kLineFramingError;
      if (i + 1 == c.bytes.size() && (c.how & 0x80)) faults |= pc::kLineParityError;
      line_.deliver(&c.bytes[i], 1, faults);
    }
    delivered_.append(c.bytes.begin(), c.bytes.end());
    wire_free_ns_ = m_.clock().now_ns() + static_cast<int64_t>(c.bytes.size()) * char_ns();
    next();
  }

  void send(uint8_t byte) {
    line_.deliver(&byte, 1);
    delivered_.push_back(static_cast<char>(byte));
  }

  void tail() {
    if (ending() == 1 && carrier_) {
      carrier_ = false;
      line_.set_status(status());
    }
    quiet();
    if (ending() >= 2 || holds_silence()) return;
    // Giving up without being asked: a receiver in a header wait ends at
    // the CAN, one still reading a block takes it for a byte of the block
    // and hears CAN again at its answer.
    int64_t at = wire_free_ns_ + kGiveUpNs;
    size_t sent = delivered_.size();
    m_.events().schedule(at > m_.clock().now_ns() ? at : m_.clock().now_ns(), [this, sent] {
      if (delivered_.size() == sent) send(0x18);
    });
  }

  // The far end says nothing more of its own accord: the receiver must end
  // within the limit.
  void quiet() {
    watchdog_off();
    watchdog_ = m_.events().schedule(wire_free_ns_ + kQuietLimitNs, [] {
      fail("the transfer did not end within 400 s of a quiet line");
    });
    armed_ = true;
  }
  void watchdog_off() {
    if (armed_) m_.events().cancel(watchdog_);
    armed_ = false;
  }

  pc::Machine& m_;
  pc::ScriptedLine& line_;
  const Script& script_;
  size_t index_ = 0;
  bool waiting_ = false;
  bool carrier_ = false;
  int64_t wire_free_ns_ = 0;
  std::string delivered_;
  uint64_t watchdog_ = 0;
  bool armed_ = false;
};

// Drive C: of every machine of the process; it goes when the process ends.
// In memory (/dev/shm) unless TMPDIR names a place: the program's file work
// of each input (create, rename, remove, directory scans) is then no disk
// file system's journal and inode work.
struct TempDrive {
  std::string path;
  TempDrive() {
    std::filesystem::path base =
        std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "xmfuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) fail("no temporary directory");
    path = tmpl;
  }
  ~TempDrive() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void write_host(const std::string& path, const char* bytes, size_t n, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || write(fd, bytes, n) != static_cast<ssize_t>(n)) fail("cannot set up the drive");
  close(fd);
}

bool receiving_result(int r) {
  return r == XM_DONE || r == XM_TIMEOUT || r == XM_FAILED || r == XM_NOSTART || r == XM_CANCEL ||
         r == XM_OFFLINE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TempDrive temp;
  const std::string& drive = temp.path;
  static const int32_t kSpeeds[] = {115200, 9600, 2400, 38400};
  Script script = parse(data, size);
  static const std::string path = drive + "/RECEIVED.DAT";
  static const std::string work = drive + "/RECEIVED.$$$";
  write_host(path, kOldFile, sizeof kOldFile - 1);
  if (size % 3) write_host(work, "left by a stopped run", 21, size % 3 == 1 ? 0644 : 0444);

  // Parsed once; each machine takes its keys from its own copy.
  static const pc::MachineFile machine_file =
      pc::MachineFile::parse("[clock]\nmode = virtual\n[dos]\nC = " + drive +
                                 "\n[com1]\nline = scripted\n[ems]\npresent = no\n",
                             "fuzz.machine");
  auto m = pc::boot(machine_file);
  m->set_idle_skip(true);
  CommReset();
  timeforget();
  if (CommInit(1, 0) != 0) fail("COM1 did not open");
  CommSetBaud(1, kSpeeds[(script.settings >> 3) & 3]);
  CommSetFmt(1, "8N1");
  pc::ScriptedLine* line = pc::scripted_line(*m, 1);
  FarEnd far(*m, *line, script);
  far.start();

  int r = Xmodem(XMOP_OPEN, 1, kFile, 0);
  if (r != 0) fail("XMOP_OPEN failed");
  do {
    r = Xmodem(XMOP_STEP);
  } while (r == XM_BUSY);
  if (!receiving_result(r)) fail("a result no receiver gives");
  if (Xmodem(XMOP_STEP) != r) fail("the result changed after the end");
  int64_t end_ns = m->clock().now_ns();
  CommTerm(1, 0);
  CommReset();
  m.reset();

  // Read and removed with plain system calls: a stream's buffer and the
  // paths of std::filesystem are allocations of each input.
  if (access(work.c_str(), F_OK) == 0) fail("a work file outlived the transfer");
  std::string got;
  if (int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path.c_str());
  }
  // For looking at one input by hand: XMFUZZ_SHOW=1 fuzz_xmodem_receive FILE
  if (std::getenv("XMFUZZ_SHOW")) {
    std::fprintf(stderr, "result %d, %zu bytes in the file, %.3f s of machine time\n", r,
                 got.size(), static_cast<double>(end_ns) / 1e9);
    for (size_t i = 0; i < got.size(); ++i)
      std::fprintf(stderr, "%02x%s", static_cast<unsigned char>(got[i]), i % 32 == 31 ? "\n" : " ");
    std::fprintf(stderr, "\n");
  }
  if (r != XM_DONE) {
    if (got != kOldFile) fail("a failed transfer did not leave the file before as it was");
    return 0;
  }
  if (got.size() % 128 != 0) fail("the file does not hold whole blocks");
  for (size_t i = 0; i < got.size(); i += 128)
    if (far.delivered().find(got.substr(i, 128)) == std::string::npos)
      fail("a block in the file is not 128 bytes that arrived in a row");
  return 0;
}
