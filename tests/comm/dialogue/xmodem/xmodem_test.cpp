// XMODEM through its public step operation, against the simulated host's
// own transfers and against scripted far ends, on the virtual clock.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/xmodem.h"
#include "comm/xmodem_block.h"
#include "peers/host/host_xmodem.h"
#include "platform/crt/crt.h"
#include "tests/comm/dialogue/xmodem/test_line.h"
#include "tests/support/dos_attributes.h"
#include "tests/support/locked_directory.h"
#include "tests/support/test_machine.h"
#include "tests/support/work_name_states.h"

namespace {

namespace fs = std::filesystem;
using peers::host::BlockReceiver;
using peers::host::BlockSender;
using peers::host::Faults;
using peers::host::TransferEnd;
using peers::host::TransferIo;
using xmodem_test::TestLine;

using Bytes = std::vector<uint8_t>;

// Test data in which shifted or swapped blocks show up. i * 7 alone would repeat every 256 bytes,
// that is every two blocks; the i / 256 term moves each stretch on by one, so byte 0 is 0 and byte
// 256 is 1.
Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  return b;
}

// What a file looks like after XMODEM: filled with 0x1A to whole blocks, so 300 bytes become 384.
// A length that is already a multiple of 128, 0 included, stays as it is.
Bytes padded(Bytes b) {
  while (b.size() % 128)
    b.push_back(0x1A);
  return b;
}

size_t count(const Bytes& b, uint8_t v) {
  return static_cast<size_t>(std::count(b.begin(), b.end(), v));
}

class Xmodem : public ::testing::Test {
 protected:
  Xmodem() {
    std::string tmpl = (fs::temp_directory_path() / "xmodem-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    machine_ = testing_support::make_machine("[dos]\nC = " + dir_ + "\n");
    line_ = std::make_unique<TestLine>(*machine_);
  }
  ~Xmodem() override {
    line_.reset();
    machine_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::remove_all(dir_ + "-outside", ec);
  }

  void put(const std::string& name, const Bytes& b) {
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  }
  Bytes get(const std::string& name) { return read_bytes(dir_ + "/" + name); }
  static Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A file beside the drive's directory, where no DOS path leads: its host
  // path.
  std::string elsewhere(const std::string& name, const Bytes& b) {
    fs::create_directories(dir_ + "-outside");
    std::ofstream(dir_ + "-outside/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    return dir_ + "-outside/" + name;
  }
  Bytes get_outside(const std::string& name) { return read_bytes(dir_ + "-outside/" + name); }

  // One whole transfer: the open, then steps until the result.
  int transfer(const char* name, int upload) {
    int rc = ::Xmodem(XMOP_OPEN, 1, name, upload);
    if (rc != 0) return rc;
    // The far end has no thread of its own. It runs from the machine's events while the steps let
    // virtual time pass.
    while ((rc = ::Xmodem(XMOP_STEP)) == XM_BUSY) {
    }
    return rc;
  }

  // Gives the host's transfer its way to send bytes and its timers, both on the test line.
  TransferIo io() {
    return TransferIo{[this](uint8_t b) { line_->send(b); }, line_.get()};
  }

  // The simulated host receiving what the program uploads.
  // A far end that leaves the line when it goes.
  struct FarEnd {
    TestLine* line = nullptr;
    // far_end holds a bare pointer to the object being destroyed. Without this, a byte still under
    // way would call into it after it is gone.
    ~FarEnd() {
      if (line) line->far_end = nullptr;
    }
  };
  struct HostReceiver : FarEnd {
    // Failure is the starting value, and ended tells whether the callback ran at all, so a
    // transfer that never finished cannot pass for a good one.
    TransferEnd end = TransferEnd::kFailed;
    bool ended = false;
    Bytes data;
    std::unique_ptr<BlockReceiver> rx;
  };
  std::unique_ptr<HostReceiver> host_receiver(const Faults& faults) {
    auto h = std::make_unique<HostReceiver>();
    h->line = line_.get();
    // The callbacks keep the plain address, which stays valid when the unique_ptr is handed to the
    // caller.
    HostReceiver* p = h.get();
    h->rx = std::make_unique<BlockReceiver>(io(), faults, [p](TransferEnd e, Bytes d) {
      p->end = e;
      p->ended = true;
      p->data = std::move(d);
    });
    line_->far_end = [p](uint8_t b) { p->rx->on_byte(b); };
    // Started last, with far_end already in place for whatever the program answers.
    h->rx->start();
    return h;
  }

  struct HostSender : FarEnd {
    TransferEnd end = TransferEnd::kFailed;
    bool ended = false;
    std::unique_ptr<BlockSender> tx;
  };
  // The counterpart for downloads: the host sends the data and hears the program's requests and
  // acknowledgements through far_end.
  std::unique_ptr<HostSender> host_sender(const Faults& faults, Bytes data) {
    auto h = std::make_unique<HostSender>();
    h->line = line_.get();
    HostSender* p = h.get();
    h->tx = std::make_unique<BlockSender>(io(), faults, [p](TransferEnd e) {
      p->end = e;
      p->ended = true;
    });
    line_->far_end = [p](uint8_t b) { p->tx->on_byte(b); };
    h->tx->start(std::move(data));
    return h;
  }

  double seconds() const { return static_cast<double>(machine_->clock().now_ns()) / 1e9; }

  std::string dir_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<TestLine> line_;
  Faults faults_;
};

TEST(XmodemCrc, MatchesThePublishedCheckValue) {
  const char* text = "123456789";
  // 0x31C3 belongs to the CRC with polynomial 0x1021 that starts from 0. The variant that starts
  // from 0xFFFF would give 0x29B1 for the same text.
  EXPECT_EQ(calcrc(reinterpret_cast<const unsigned char*>(text), 9), 0x31C3);
}

TEST_F(Xmodem, UploadDeliversTheFileWithTheLastBlockPadded) {
  for (bool checksum : {false, true}) {
    // Lengths on and beside the edges of a 128-byte block and of 1,024 and 2,048 bytes.
    for (size_t size : {1u, 127u, 128u, 129u, 1000u, 1024u, 2048u, 2049u}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, checksum " << checksum);
      Bytes file = pattern(size);
      put("QELOUT.ASC", file);
      Faults f;
      f.checksum_only = checksum;
      auto host = host_receiver(f);
      EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_DONE);
      // transfer returns when the program is done; the extra second lets the host's side finish
      // and run its callback.
      machine_->wait_until(machine_->clock().now_ns() + 1'000'000'000);
      ASSERT_TRUE(host->ended);
      EXPECT_EQ(host->end, TransferEnd::kDone);
      EXPECT_EQ(host->data, padded(file));
      EXPECT_EQ(get("QELOUT.ASC"), file);  // a sent file is not changed
      // Each block is 133 bytes with CRC and 132 with the checksum.
      size_t blocks = (size + 127) / 128;
      // The 1 is the closing EOT. 129 bytes take two blocks, so 2 * 133 + 1 = 267 bytes go out
      // with CRC and 265 with the checksum.
      EXPECT_EQ(line_->sent.size(), blocks * (checksum ? 132 : 133) + 1);
      // One line serves all the rounds, so its record has to start afresh.
      line_->sent.clear();
    }
  }
}

TEST_F(Xmodem, EmptyUploadSendsNoBlockAndCancelsAfterThePurge) {
  put("QELOUT.ASC", {});
  auto host = host_receiver(faults_);
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_DONE);
  // With no data there is not even an EOT: the single byte sent is CAN, although the result is
  // XM_DONE.
  EXPECT_EQ(line_->sent, Bytes{CAN});
}

TEST_F(Xmodem, DownloadKeepsEveryByteOfTheBlocksPaddingIncluded) {
  // 33,000 bytes make 258 blocks, so the one-byte block number passes 255, goes to 0 and ends at
  // 2.
  for (size_t size : {0u, 300u, 1024u, 1025u, 33000u}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    Bytes data = pattern(size);
    auto host = host_sender(faults_, data);
    EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
    machine_->wait_until(machine_->clock().now_ns() + 1'000'000'000);
    EXPECT_EQ(host->end, TransferEnd::kDone);
    EXPECT_EQ(get("QELIN.ASC"), padded(data));
  }
}

TEST_F(Xmodem, DownloadTakesThePlaceOfTheFileOnlyWholeAndBeforeItsEndIsAcknowledged) {
  // The decisions of the call before, and a work file that a stopped run left.
  put("QELIN.ASC", pattern(50));
  // If the download added to this leftover in place of starting it anew, the final comparison
  // would find 3,000 bytes too many.
  put("QELIN.$$$", pattern(3000));
  const Bytes data = pattern(5000);
  // The file as it stands each time the program queues an acknowledgement:
  // a sender may take the file as delivered at any of them.
  std::vector<Bytes> at_ack;
  // on_send runs while the acknowledgement is being queued. far_end would hear it a character time
  // later, when the file could already have changed.
  line_->on_send = [&](uint8_t b) {
    if (b == ACK) at_ack.push_back(get("QELIN.ASC"));
  };
  auto host = host_sender(faults_, data);
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
  machine_->wait_until(machine_->clock().now_ns() + 1'000'000'000);
  // The callback refers to at_ack, a local of this test, and must not outlive it.
  line_->on_send = nullptr;
  EXPECT_EQ(host->end, TransferEnd::kDone);
  ASSERT_EQ(at_ack.size(), 41u);  // 40 blocks, then the end of transmission
  // All 40 block acknowledgements still saw the old 50 bytes; only the one for the end of
  // transmission, checked next, sees the new file.
  EXPECT_EQ(std::count(at_ack.begin(), at_ack.end() - 1, pattern(50)), 40);
  EXPECT_EQ(at_ack.back(), padded(data));
  EXPECT_FALSE(fs::exists(dir_ + "/QELIN.$$$"));
}

TEST_F(Xmodem, FailedDownloadLeavesTheFileAsItWasAndNoWorkFile) {
  put("QELIN.ASC", pattern(50));
  Faults f;
  f.cancel_after_blocks = 10;  // once the first 1,024 bytes have been written
  auto host = host_sender(f, pattern(5000));
  // Ten blocks are 1,280 bytes, so part of the data is already on disk when the cancel comes, and
  // it has to be removed again.
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_CANCEL);
  EXPECT_EQ(get("QELIN.ASC"), pattern(50));
  EXPECT_FALSE(fs::exists(dir_ + "/QELIN.$$$"));
}

// A file that could not be replaced at the end fails the download before
// the first request, as it did when the blocks went straight into it, so no
// call pays a whole download for nothing. It is left as it was.
TEST_F(Xmodem, FileThatCouldNotBeReplacedFailsTheDownloadBeforeItStarts) {
  const std::string file = dir_ + "/QELIN.ASC";
  const std::string outside = elsewhere("DECIDED.ASC", pattern(70));
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"read-only",
       [&] {
         put("QELIN.ASC", pattern(50));
         ASSERT_TRUE(testing_support::set_dos_attributes("QELIN.ASC", crt::FA_RDONLY));
       }},
      {"an empty directory", [&] { fs::create_directory(file); }},
      {"a directory with a file in it",
       [&] {
         fs::create_directory(file);
         put("QELIN.ASC/KEEP.ASC", pattern(50));
       }},
      {"a link off the drive", [&] { fs::create_symlink(outside, file); }},
      {"a link that leads nowhere", [&] { fs::create_symlink(dir_ + "/NONE.ASC", file); }},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0666), 0); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    make();
    const fs::file_status before = fs::symlink_status(file);
    line_->sent.clear();
    auto host = host_sender(faults_, pattern(500));
    ASSERT_EQ(::Xmodem(XMOP_OPEN, 1, "QELIN.ASC", 0), 0);
    EXPECT_EQ(::Xmodem(XMOP_STEP), XM_OPEN_ERROR);
    EXPECT_TRUE(line_->sent.empty());
    EXPECT_EQ(fs::symlink_status(file).type(), before.type());
    if (fs::is_regular_file(fs::symlink_status(file))) {
      EXPECT_EQ(get("QELIN.ASC"), pattern(50));
    }
    if (std::string(name).find("file in it") != std::string::npos) {
      EXPECT_TRUE(fs::exists(file + "/KEEP.ASC"));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "/QELIN.$$$")));
    EXPECT_EQ(get_outside("DECIDED.ASC"), pattern(70));
    host.reset();
    testing_support::set_dos_attributes("QELIN.ASC", 0);
    fs::remove_all(file);
  }
}

// The work name is the program's own: whatever a stopped run (or anyone)
// left there never keeps the decisions from arriving. A leftover goes,
// read-only or not, a link as a link; where the name cannot be used at all
// the blocks go straight into the file, as before there were work files.
TEST_F(Xmodem, WhateverLiesUnderTheWorkNameTheDownloadArrives) {
  const fs::path work = dir_ + "/QELIN.$$$";
  const fs::path other = dir_ + "/OTHER.ASC";
  const fs::path outside = elsewhere("OTHER.ASC", pattern(70));
  size_t size = 2000;
  for (const auto& state : testing_support::work_name_states()) {
    SCOPED_TRACE(state.name);
    put("QELIN.ASC", pattern(50));
    put("OTHER.ASC", pattern(70));
    state.make(work, dir_ + "/QELIN.ASC", outside, other);
    const fs::file_type before = fs::symlink_status(work).type();
    const fs::perms other_perms = fs::status(other).permissions();
    const Bytes data = pattern(++size);
    auto host = host_sender(faults_, data);
    EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
    machine_->wait_until(machine_->clock().now_ns() + 1'000'000'000);
    EXPECT_EQ(host->end, TransferEnd::kDone);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ + "/QELIN.ASC")));
    EXPECT_EQ(get("QELIN.ASC"), padded(data));
    EXPECT_EQ(fs::symlink_status(work).type(), state.stays ? before : fs::file_type::not_found);
    EXPECT_EQ(get("OTHER.ASC"), pattern(70));
    EXPECT_EQ(fs::status(other).permissions(), other_perms);
    EXPECT_EQ(get_outside("OTHER.ASC"), pattern(70));
    host.reset();
    fs::permissions(other, fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(work);
  }
}

// A station directory in which no file may be made, though its files may be
// written: the blocks go straight into the file, as they did before.
TEST_F(Xmodem, DirectoryThatTakesNoNewFileGetsTheDownloadStraightIntoTheFile) {
  put("QELIN.ASC", pattern(50));
  put("QELIN.$$$", pattern(3000));
  const Bytes data = pattern(3000);
  {
    testing_support::LockedDirectory locked(dir_);
    if (!locked.locked()) GTEST_SKIP() << "the host would not lock the directory";
    auto host = host_sender(faults_, data);
    EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
    machine_->wait_until(machine_->clock().now_ns() + 1'000'000'000);
    EXPECT_EQ(host->end, TransferEnd::kDone);
  }
  EXPECT_EQ(get("QELIN.ASC"), padded(data));
}

// DOS renames only onto a free name. Where the name is still taken once the
// old file has gone (a second host file of the same name in other letters),
// the file is written straight into place from the work file: the decisions
// arrive under the name DOS gives, and no work file stays.
TEST_F(Xmodem, RenameThatFailsPutsTheFileInPlaceAllTheSame) {
  put("QELIN.ASC", pattern(50));
  put("qelin.asc", pattern(60));
  const Bytes data = pattern(3000);
  auto host = host_sender(faults_, data);
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
  machine_->wait_until(machine_->clock().now_ns() + 1'000'000'000);
  EXPECT_EQ(host->end, TransferEnd::kDone);
  int h = crt::open("QELIN.ASC", crt::kORdOnly | crt::kOBinary);
  ASSERT_GE(h, 0);
  Bytes got(4000);
  got.resize(static_cast<size_t>(crt::read(h, got.data(), 4000)));
  crt::close(h);
  EXPECT_EQ(got, padded(data));
  EXPECT_FALSE(fs::exists(dir_ + "/QELIN.$$$"));
}

TEST_F(Xmodem, ReceiverFallsBackToTheChecksumAfterFiveUnansweredRequests) {
  Faults f;
  f.checksum_only = true;  // the host's sender ignores C
  auto host = host_sender(f, pattern(200));
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
  EXPECT_EQ(get("QELIN.ASC"), padded(pattern(200)));
  // Five C, then NAK, before the first block came.
  ASSERT_GE(line_->sent.size(), 6u);
  // Only the first six bytes are compared, because acknowledgements of the blocks follow them.
  EXPECT_EQ(Bytes(line_->sent.begin(), line_->sent.begin() + 6),
            (Bytes{'C', 'C', 'C', 'C', 'C', NAK}));
}

TEST_F(Xmodem, ReceiverAcknowledgesARepeatedBlockAndKeepsItOnce) {
  Faults f;
  f.repeat_block = 1;
  auto host = host_sender(f, pattern(256));
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
  // 256 bytes are exactly two blocks and need no padding. With the repeat stored as well the file
  // would have 384.
  EXPECT_EQ(get("QELIN.ASC"), pattern(256));
  EXPECT_EQ(count(line_->sent, ACK), 4u);  // two blocks, the repeat, the EOT
}

TEST_F(Xmodem, ReceiverAnswersABlockNumberAheadWithSequenceLossAndCancels) {
  Faults f;
  // Block 3 follows block 1. XMODEM has no way to ask for a block by its number, so the receiver
  // gives up and leaves no file with a gap.
  f.skip_block = 2;
  auto host = host_sender(f, pattern(1000));
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_FAILED);
  ASSERT_GE(line_->sent.size(), 2u);
  EXPECT_EQ(line_->sent[line_->sent.size() - 2], SEQLOSS);
  EXPECT_EQ(line_->sent.back(), CAN);
}

TEST_F(Xmodem, CancelFromTheFarEndEndsEitherDirection) {
  Faults f;
  f.cancel_after_blocks = 2;
  put("QELOUT.ASC", pattern(1000));
  {
    auto host = host_receiver(f);
    EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_CANCEL);
  }
  // Lets bytes still under way from the upload arrive now, so that they cannot be taken for part
  // of the download.
  machine_->wait_until(machine_->clock().now_ns() + 2'000'000'000);
  {
    auto host = host_sender(f, pattern(1000));
    EXPECT_EQ(transfer("QELIN.ASC", 0), XM_CANCEL);
  }
}

TEST_F(Xmodem, SenderTimesOutAfterSixtyEmptyWaits) {
  put("QELOUT.ASC", pattern(100));
  line_->far_end = [](uint8_t) {};
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_TIMEOUT);
  // Sixty waits of one second each, with some room above for the work around them.
  EXPECT_GE(seconds(), 60.0);
  EXPECT_LT(seconds(), 70.0);
  EXPECT_EQ(line_->sent, Bytes{CAN});  // nothing was sent but the cancel
}

TEST_F(Xmodem, SenderWaitIsBoundedWhileTheLineKeepsSendingOtherBytes) {
  put("QELOUT.ASC", pattern(100));
  line_->far_end = [](uint8_t) {};
  // A byte every half second, none of them an answer: the empty one-second
  // waits never reach 60, so only the bound on the whole wait ends it.
  for (int i = 0; i < 400; ++i)
    machine_->events().schedule(int64_t{i} * 500'000'000, [this] { line_->deliver("x"); });
  // The noise lasts until 399 * 0.5 = 199.5 s, well past the bound of 120 s, so it cannot run out
  // first and let the empty waits add up.
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_TIMEOUT);
  EXPECT_GE(seconds(), 120.0);
  EXPECT_LT(seconds(), 125.0);
}

TEST_F(Xmodem, SenderIgnoresNoiseAndAnAckBeforeTheFirstRequest) {
  put("QELOUT.ASC", pattern(128));
  bool requested = false;
  line_->far_end = [this](uint8_t b) {
    // This far end does not check the block. It acknowledges on hearing SOH, while the rest of the
    // block is still on its way.
    if (b == SOH) line_->deliver(Bytes{ACK});
    if (b == EOT) line_->deliver(Bytes{ACK});
  };
  machine_->events().schedule(100'000'000, [this] { line_->deliver(Bytes{'x', ACK, 'y'}); });
  machine_->events().schedule(3'000'000'000, [this, &requested] {
    requested = true;
    line_->deliver(Bytes{'C'});
  });
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_DONE);
  // Had the early ACK or the noise started the transfer, it would have been over before the
  // request at 3 s and this would still be false.
  EXPECT_TRUE(requested);
  // The block went out after the request: SOH, 1, 254.
  ASSERT_GE(line_->sent.size(), 3u);
  // 254 is the complement of the block number, 255 - 1.
  EXPECT_EQ(Bytes(line_->sent.begin(), line_->sent.begin() + 3), (Bytes{SOH, 1, 254}));
}

TEST_F(Xmodem, SenderGivesUpTheEndAfterSixUnansweredEotsAndStillSucceeds) {
  put("QELOUT.ASC", pattern(128));
  line_->far_end = [this](uint8_t b) {
    if (b == SOH) line_->deliver(Bytes{ACK});
  };
  // The request is under way before the transfer opens. Being C, it selects CRC and so a block of
  // 133 bytes.
  line_->deliver(Bytes{'C'});
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_DONE);
  // Counting starts behind the 133 bytes of the block, since a byte in it could have the value of
  // EOT. The block was acknowledged, so the missing answer to the end does not make the upload
  // fail.
  EXPECT_EQ(count(Bytes(line_->sent.begin() + 133, line_->sent.end()), EOT), 6u);
  EXPECT_EQ(line_->sent.size(), 133u + 6u);
}

TEST_F(Xmodem, SenderResendsOnNakInTheModeTheFirstRequestChose) {
  put("QELOUT.ASC", pattern(128));
  // A checksum receiver (first request NAK) that asks for the block again
  // with C and then NAK before it takes it: 132-byte blocks throughout.
  size_t heard = 0;
  int blocks = 0;
  line_->far_end = [this, &heard, &blocks](uint8_t b) {
    // The end of a block is found by counting alone. If the C after the first block switched the
    // sender to 133 bytes, the count would fall out of step and the total below would not be 397.
    if (++heard % 132 == 0) {
      ++blocks;
      line_->deliver(Bytes{static_cast<uint8_t>(blocks == 1 ? CRCREQ : blocks == 2 ? NAK : ACK)});
    }
    // The three blocks end at byte 396, so only the EOT that follows is answered, not a byte of
    // the same value inside a block.
    if (b == EOT && heard > 3 * 132) line_->deliver(Bytes{ACK});
  };
  line_->deliver(Bytes{NAK});
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_DONE);
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(line_->sent.size(), 3 * 132u + 1);
}

TEST_F(Xmodem, SenderGivesUpTheFirstBlockAfterNineTriesAndCancels) {
  // The first request is the first of the ten response waits.
  put("QELOUT.ASC", pattern(128));
  size_t heard = 0;
  line_->far_end = [this, &heard](uint8_t) {
    // Each full block is refused with NAK, which asks for it again.
    if (++heard % 133 == 0) line_->deliver(Bytes{NAK});
  };
  line_->deliver(Bytes{'C'});
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_FAILED);
  // Ten waits less the one used by the C leave nine sendings: 9 * 133 + 1 = 1,198 bytes, the last
  // of them CAN.
  EXPECT_EQ(line_->sent.size(), 9 * 133u + 1);
  EXPECT_EQ(line_->sent.back(), CAN);
}

TEST_F(Xmodem, ReceiverRejectsABadBlockTenTimesThenFails) {
  // A sender whose every block has a wrong CRC.
  Bytes bad = {SOH, 1, 254};
  Bytes data = pattern(128);
  bad.insert(bad.end(), data.begin(), data.end());
  // One flipped bit spoils the CRC while the header and data stay good, so only the check can
  // refuse the block.
  uint16_t crc = calcrc(data.data(), 128) ^ 1;
  bad.push_back(static_cast<uint8_t>(crc >> 8));
  bad.push_back(static_cast<uint8_t>(crc));
  line_->far_end = [this, bad](uint8_t b) {
    // The first request and each NAK bring the same bad block, so the receiver never gets a good
    // one and ends by its own limit.
    if (b == 'C' || b == NAK) line_->deliver(bad);
  };
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_FAILED);
  EXPECT_EQ(count(line_->sent, NAK), 10u);
  EXPECT_EQ(line_->sent.back(), CAN);
}

TEST_F(Xmodem, ReceiverRejectsABlockWhoseCheckValueNeverCame) {
  // 128 data bytes whose CRC happens to be 0xFEFF, the value two missing
  // check bytes would read as.
  Bytes data = pattern(128);
  // With the first 126 bytes fixed, each value of the last two gives a different 16-bit CRC, so
  // exactly one of the 65,536 values fits and the search ends. The wanted value is what two reads
  // of -1 add up to: -256 - 1 = -257, or 0xFEFF in 16 bits.
  for (int v = 0; calcrc(data.data(), 128) != 0xFEFF; ++v) {
    data[126] = static_cast<uint8_t>(v >> 8);
    data[127] = static_cast<uint8_t>(v);
  }
  Bytes short_block = data;
  short_block.insert(short_block.begin(), {SOH, 1, 254});
  Bytes whole = short_block;
  // The true check value, high byte first, makes this copy acceptable.
  whole.push_back(0xFE);
  whole.push_back(0xFF);
  std::vector<uint8_t> answers;
  line_->far_end = [&](uint8_t b) {
    if (b != 'C' && b != NAK && b != ACK) return;
    answers.push_back(b);
    // The answers drive the script: the first C gets the block without its check bytes, the NAK
    // gets the whole block, and the ACK in third place gets the end.
    if (answers.size() == 1)
      line_->deliver(short_block);  // then silence
    else if (b == NAK)
      line_->deliver(whole);
    else if (b == ACK && answers.size() == 3)
      line_->deliver(Bytes{EOT});
  };
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
  // A receiver that took the missing bytes for a check value would have answered C, ACK, without
  // the NAK.
  EXPECT_EQ(Bytes(answers.begin(), answers.begin() + 3), (Bytes{'C', NAK, ACK}));
  EXPECT_EQ(get("QELIN.ASC"), data);
}

TEST_F(Xmodem, ReceiverReportsNoStartAfterElevenEmptyHeaderWaits) {
  line_->far_end = [](uint8_t) {};
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_NOSTART);
  // Five C and six NAK make eleven requests, one for each empty wait; the CAN that closes the
  // attempt is left out here and checked next.
  EXPECT_EQ(Bytes(line_->sent.begin(), line_->sent.end() - 1),
            (Bytes{'C', 'C', 'C', 'C', 'C', NAK, NAK, NAK, NAK, NAK, NAK}));
  EXPECT_EQ(line_->sent.back(), CAN);
  // Eleven waits of five seconds.
  EXPECT_GE(seconds(), 55.0);
  EXPECT_EQ(get("QELIN.ASC"), Bytes{});
}

TEST_F(Xmodem, EndOfTransmissionFirstGivesAnEmptyFile) {
  put("QELIN.ASC", pattern(50));  // an older file is replaced
  line_->far_end = [this](uint8_t b) {
    if (b == 'C') line_->deliver(Bytes{EOT});
  };
  // An end without a block before it is still a complete transfer, so it succeeds and its empty
  // result takes the old file's place.
  EXPECT_EQ(transfer("QELIN.ASC", 0), XM_DONE);
  EXPECT_EQ(get("QELIN.ASC"), Bytes{});
  EXPECT_EQ(line_->sent, (Bytes{'C', ACK}));
}

TEST_F(Xmodem, CarrierLossEndsTheTransferOffline) {
  put("QELOUT.ASC", pattern(5000));
  auto host = host_receiver(faults_);
  // The 40 blocks need about 5.5 s on this line, so the carrier drops in the middle of the
  // transfer.
  machine_->events().schedule(2'000'000'000, [this] { line_->carrier = false; });
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_OFFLINE);
  // The loss is noticed within a second, not after the waits for an answer have run out.
  EXPECT_LT(seconds(), 3.0);
}

TEST_F(Xmodem, AbortCancelsAtOnceAndTheNextStepReportsIt) {
  auto host = host_sender(faults_, pattern(5000));
  ASSERT_EQ(::Xmodem(XMOP_OPEN, 1, "QELIN.ASC", 0), 0);
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(::Xmodem(XMOP_STEP), XM_BUSY);
  // The abort sends CAN itself but still returns XM_BUSY. The caller learns the result from the
  // next step, and later steps repeat it.
  EXPECT_EQ(::Xmodem(XMOP_ABORT), XM_BUSY);
  EXPECT_EQ(line_->sent.back(), CAN);
  EXPECT_EQ(::Xmodem(XMOP_STEP), XM_ABORTED);
  EXPECT_EQ(::Xmodem(XMOP_STEP), XM_ABORTED);
}

TEST_F(Xmodem, NoMemoryForTheBufferFailsTheOpen) {
  crt::fail_allocations_after(0);
  EXPECT_EQ(::Xmodem(XMOP_OPEN, 1, "QELIN.ASC", 0), XM_NO_MEMORY);
  // The hook is shared by the whole program; left in place it would make allocations in later
  // tests fail.
  crt::reset_allocation_hooks();
  // A failed open leaves its result behind, so a caller that steps anyway gets the same answer.
  EXPECT_EQ(::Xmodem(XMOP_STEP), XM_NO_MEMORY);
  EXPECT_FALSE(fs::exists(dir_ + "/QELIN.ASC"));
  EXPECT_TRUE(line_->sent.empty());
}

TEST_F(Xmodem, OpenErrorReleasesTheBufferAndRepeatsItsResult) {
  size_t before = crt::bytes_allocated();
  ASSERT_EQ(::Xmodem(XMOP_OPEN, 1, "MISSING.ASC", 1), 0);
  // The open takes the buffer before it is known whether the file exists, so the failing step has
  // to give it back.
  EXPECT_GT(crt::bytes_allocated(), before);
  EXPECT_EQ(::Xmodem(XMOP_STEP), XM_OPEN_ERROR);
  EXPECT_EQ(crt::bytes_allocated(), before);
  // The second step only repeats the result; the buffer was released by the first.
  EXPECT_EQ(::Xmodem(XMOP_STEP), XM_OPEN_ERROR);
  EXPECT_TRUE(line_->sent.empty());
}

TEST_F(Xmodem, ResultIsRepeatedAfterTheEndWithoutTouchingTheLine) {
  put("QELOUT.ASC", pattern(10));
  auto host = host_receiver(faults_);
  EXPECT_EQ(transfer("QELOUT.ASC", 1), XM_DONE);
  size_t sent = line_->sent.size();
  EXPECT_EQ(::Xmodem(XMOP_STEP), XM_DONE);
  // An unchanged count shows that the finished transfer sent neither another EOT nor a CAN.
  EXPECT_EQ(line_->sent.size(), sent);
}

TEST(XmodemBlock, BlockLengthsOutsideTheProtocolAreRefused) {
  auto m = testing_support::make_machine();
  // Not used by name, but constructing it makes it the current line for COMM's operations.
  TestLine line(*m);
  unsigned char buf[256] = {};
  sndstart(3);
  EXPECT_EQ(snd(buf, 129), XM_BAD_SIZE);
  EXPECT_EQ(snd(buf, -1), XM_BAD_SIZE);
  rcvstart(3);
  EXPECT_EQ(rcv(buf, 127), XM_BAD_SIZE);
  // The refusal is also kept as the last result, for callers that ask afterwards.
  EXPECT_EQ(xmgetxrc(), XM_BAD_SIZE);
}

}  // namespace
