// QELCOMM's XMODEM, through the real COMM driver and UART, against lrzsz and
// python3-xmodem at the far end of an exec: line (a child process on a
// pseudo-terminal, paced at the line's speed, on the real clock). A child's
// exit code is written by its shell into a file beside the transferred one;
// rx may lose our last ACK as it exits and takes EOT only after a second of
// silence, so a run is judged by the result, the exit code and the file.
// A far end that is not installed fails the tests that need it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "comm/comm.h"
#include "comm/xmodem.h"
#include "tests/support/outside_tools.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Tool;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 31 + i / 256 + 7) & 0xFF);
  return s;
}

std::string padded(std::string s) {
  while (s.size() % 128)
    s.push_back('\x1A');
  return s;
}

const char* peer_script() {
  static std::string path =
      std::string(std::getenv("STATION_SOURCE_DIR") ? std::getenv("STATION_SOURCE_DIR") : ".") +
      "/tests/interop/xmodem_peer.py";
  return path.c_str();
}

struct Outcome {
  int xmodem = 0;  // Xmodem's result
  int child = -1;  // the far end's exit code, -1 if it did not end
};

class Interop : public ::testing::Test {
 protected:
  Interop() {
    std::string tmpl = (fs::temp_directory_path() / "interop-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
  }
  ~Interop() override {
    CommReset();
    machine_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs one transfer of DOS file `name` against `command`, run in the
  // test's folder; `upload` as Xmodem takes it.
  // 38,400 bit/s by default: at 115,200 on the real clock the emulated PC,
  // like the PC of the time without a FIFO, loses received bytes to
  // overruns whenever the host falls behind for a character time. Our
  // sender only ever receives single answer bytes, which cannot overrun,
  // so its transfers take the faster line (kSendBps).
  Outcome run(const std::string& command, const char* name, int upload, long bps = 38400) {
    const std::string line = "exec:cd " + dir_.string() + " && " + command + "; echo $? > rc.txt";
    machine_ = testing_support::make_machine("[clock]\nmode = real\n[dos]\nC = " + dir_.string() +
                                             "\n[com1]\nline = " + line + "\n");
    CommReset();
    Outcome out;
    if (CommInit(1, 0) != 0) return out;
    CommSetBaud(1, bps);
    CommSetFmt(1, "8N1");
    out.xmodem = Xmodem(XMOP_OPEN, 1, name, upload);
    if (out.xmodem == 0)
      while ((out.xmodem = Xmodem(XMOP_STEP)) == XM_BUSY) {
      }
    // Let the far end finish, with the line still running.
    const fs::path rc = dir_ / "rc.txt";
    for (int i = 0; i < 150 && !fs::exists(rc); ++i)
      machine_->wait_until(machine_->clock().now_ns() + 100'000'000);
    machine_->wait_until(machine_->clock().now_ns() + 100'000'000);
    if (fs::exists(rc)) out.child = std::atoi(read_file(rc).c_str());
    CommTerm(1, 0);
    return out;
  }

  void put(const char* name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
  std::unique_ptr<pc::Machine> machine_;
};

constexpr size_t kSizes[] = {0, 1, 127, 128, 129, 1000, 1024, 65536};
constexpr long kSendBps = 115200;

// Each transfer is a case of its own, so that the transfers, each as long as
// the line takes, run side by side.
template <typename Param>
class InteropCases : public Interop, public ::testing::WithParamInterface<Param> {};

std::string size_name(size_t size) {
  return std::to_string(size) + "_bytes";
}

using OurSenderToLrzszReceiver = InteropCases<std::tuple<bool, size_t>>;

TEST_P(OurSenderToLrzszReceiver, Sends) {
  REQUIRE_TOOL(Tool::kLrzsz);
  const auto [crc, size] = GetParam();
  put("OUT.BIN", pattern(size));
  Outcome o = run(std::string("rx -q ") + (crc ? "-c " : "") + "GOT.BIN", "OUT.BIN", 1, kSendBps);
  EXPECT_EQ(o.xmodem, XM_DONE);
  if (size == 0) return;  // no block: we cancel, and rx keeps nothing
  if (!crc && size == 65536) return;
  EXPECT_EQ(o.child, 0);
  EXPECT_EQ(read_file(dir_ / "GOT.BIN"), padded(pattern(size)));
}

INSTANTIATE_TEST_SUITE_P(Interop, OurSenderToLrzszReceiver,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kSizes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "crc_" : "checksum_") +
                                  size_name(std::get<1>(info.param));
                         });

using LrzszSenderToOurReceiver = InteropCases<size_t>;

TEST_P(LrzszSenderToOurReceiver, Receives) {
  REQUIRE_TOOL(Tool::kLrzsz);
  const size_t size = GetParam();
  put("SRC.BIN", pattern(size));
  Outcome o = run("sx -q -t 100 SRC.BIN", "IN.BIN", 0);
  EXPECT_EQ(o.xmodem, XM_DONE);
  EXPECT_EQ(o.child, 0);
  EXPECT_EQ(read_file(dir_ / "IN.BIN"), padded(pattern(size)));
}

INSTANTIATE_TEST_SUITE_P(Interop, LrzszSenderToOurReceiver, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return size_name(info.param); });

using OurSenderToPythonReceiver = InteropCases<size_t>;

TEST_P(OurSenderToPythonReceiver, Sends) {
  REQUIRE_TOOL(Tool::kPythonXmodem);
  const size_t size = GetParam();
  put("OUT.BIN", pattern(size));
  Outcome o = run(testing_support::python3_with_xmodem() + " " + peer_script() + " recv GOT.BIN",
                  "OUT.BIN", 1, kSendBps);
  EXPECT_EQ(o.xmodem, XM_DONE);
  EXPECT_EQ(o.child, 0);
  EXPECT_EQ(read_file(dir_ / "GOT.BIN"), padded(pattern(size)));
}

INSTANTIATE_TEST_SUITE_P(Interop, OurSenderToPythonReceiver, ::testing::Values(1, 129, 1000),
                         [](const auto& info) { return size_name(info.param); });

// The fallback costs the five unanswered requests, 25 s, and is the same
// whatever the file; the virtual-clock tests of the receiver hold its
// requests. One file, with a short last block, shows that a checksum-only
// sender of another make is understood after it.
TEST_F(Interop, ChecksumOnlySenderToOurReceiverAfterItsFallback) {
  REQUIRE_TOOL(Tool::kPythonXmodem);
  put("SRC.BIN", pattern(1000));
  Outcome o =
      run(testing_support::python3_with_xmodem() + " " + peer_script() + " send-sum SRC.BIN",
          "IN.BIN", 0);
  EXPECT_EQ(o.xmodem, XM_DONE);
  EXPECT_EQ(o.child, 0);
  EXPECT_EQ(read_file(dir_ / "IN.BIN"), padded(pattern(1000)));
}

}  // namespace
