// The host's side of an XMODEM transfer: a block receiver for uploads and a
// block sender for downloads. Each is event-driven - it is handed the bytes
// that arrive and wakes on its own timers - as befits a service that answers
// many callers, and shares no code with QELCOMM's polling XMODEM, so that a
// fault in one does not hide behind the same fault in the other.
//
// The faults of Faults that concern a transfer are shown here: checksum
// only, CAN after n blocks, a block sent twice, a block number skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "peers/host/host_config.h"
#include "peers/host/host_link.h"

namespace peers::host {

// What a transfer does on the line and with its time.
struct TransferIo {
  std::function<void(uint8_t)> put;
  HostLink* link = nullptr;
};

// How a transfer ended.
enum class TransferEnd { kDone, kCancelledByPeer, kCancelledByUs, kTimedOut, kFailed };

class BlockReceiver {
 public:
  using Done = std::function<void(TransferEnd, std::vector<uint8_t> data)>;
  BlockReceiver(TransferIo io, const Faults& faults, Done done);
  ~BlockReceiver();
  void start();
  void on_byte(uint8_t b);
  bool active() const { return active_; }

 private:
  void request();
  void judge();
  void finish(TransferEnd end);
  void arm(int64_t ms, void (BlockReceiver::*what)());
  void disarm();
  void request_timed_out();
  void gap_timed_out();

  TransferIo io_;
  const Faults& faults_;
  Done done_;
  bool active_ = false;
  bool crc_ = true;
  bool started_ = false;  // a block has begun
  int requests_ = 0;
  int errors_ = 0;
  uint8_t expected_ = 1;
  long blocks_ = 0;
  std::vector<uint8_t> packet_;
  std::vector<uint8_t> data_;
  HostLink::TimerId timer_ = 0;
};

class BlockSender {
 public:
  using Done = std::function<void(TransferEnd)>;
  BlockSender(TransferIo io, const Faults& faults, Done done);
  ~BlockSender();
  void start(std::vector<uint8_t> data);
  void on_byte(uint8_t b);
  bool active() const { return active_; }

 private:
  enum class Phase { kWaitRequest, kWaitAck, kWaitEotAck };
  void send_current();
  void advance();
  void send_eot();
  void finish(TransferEnd end);
  void arm(int64_t ms);
  void disarm();
  void timed_out();

  TransferIo io_;
  const Faults& faults_;
  Done done_;
  bool active_ = false;
  bool crc_ = true;
  Phase phase_ = Phase::kWaitRequest;
  std::vector<uint8_t> data_;
  size_t index_ = 0;        // 128-byte block of data_ on the line
  uint8_t number_ = 1;      // its block number
  bool repeating_ = false;  // the block on the line is the requested repeat
  bool repeated_ = false;
  int tries_ = 0;
  HostLink::TimerId timer_ = 0;
};

}  // namespace peers::host
