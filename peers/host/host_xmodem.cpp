/*
 * Moves data in 128-byte XMODEM blocks, as two state machines that advance only when on_byte()
 * hands them a byte or their one timer fires. The receiver requests the first block, gathers a
 * packet byte by byte, judges it and answers ACK or NAK. The sender waits for that request, puts
 * one block on the line and moves on when it is acknowledged. start() must come first, since bytes
 * are ignored while active_ is false. Each ending goes through finish(), which stops the timer
 * before it reports the result.
 */
#include "peers/host/host_xmodem.h"

namespace peers::host {

namespace {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kCrcRequest = 'C';
constexpr uint8_t kFill = 0x1A;
constexpr size_t kData = 128;

// Request every 3 s, 10 times, before the upload is given up.
constexpr int64_t kRequestMs = 3000;
constexpr int kRequests = 10;
// A block whose bytes stop coming for a second is rejected.
constexpr int64_t kGapMs = 1000;
constexpr int kErrors = 10;
// The sender waits a minute for the first request, 10 s for each answer.
constexpr int64_t kFirstRequestMs = 60000;
constexpr int64_t kAnswerMs = 10000;
constexpr int kTries = 10;

// For the single byte 0x01 the register holds 1 after the message bits; the last of the 16 zero
// bits pushes that 1 out of the top, which leaves 0x1021.
uint16_t crc16(const uint8_t* p, size_t n) {
  // CRC-16/XMODEM as the long division it is: the message bits are shifted
  // through a 16-bit register that takes the polynomial away whenever a 1
  // falls out of the top.
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      uint32_t in = (p[i] >> bit) & 1u;
      uint32_t top = (crc >> 15) & 1u;
      crc = ((crc << 1) | in) & 0xFFFFu;
      if (top) crc ^= 0x1021u;
    }
  }
  // The remainder of the message times x^16: 16 zero bits more.
  for (int bit = 0; bit < 16; ++bit) {
    uint32_t top = (crc >> 15) & 1u;
    crc = (crc << 1) & 0xFFFFu;
    if (top) crc ^= 0x1021u;
  }
  return static_cast<uint16_t>(crc);
}

void cancel_twice(const TransferIo& io) {
  io.put(kCan);
  io.put(kCan);
}

}  // namespace

// ---------------------------------------------------------------------------
BlockReceiver::BlockReceiver(TransferIo io, const Faults& faults, Done done)
    : io_(std::move(io)), faults_(faults), done_(std::move(done)) {}

// The pending timer's callback holds `this`, so it must not outlive the object.
BlockReceiver::~BlockReceiver() {
  disarm();
}

void BlockReceiver::start() {
  active_ = true;
  // Fixed for the whole transfer, as it decides both the request byte and the packet length.
  crc_ = !faults_.checksum_only;
  started_ = false;
  requests_ = 0;
  errors_ = 0;
  expected_ = 1;
  blocks_ = 0;
  packet_.clear();
  data_.clear();
  request();
}

void BlockReceiver::request() {
  io_.put(crc_ ? kCrcRequest : kNak);
  ++requests_;
  arm(kRequestMs, &BlockReceiver::request_timed_out);
}

void BlockReceiver::request_timed_out() {
  timer_ = 0;
  // Once a block has begun, gap_timed_out() keeps the time instead.
  if (started_) return;
  if (requests_ >= kRequests) {
    finish(TransferEnd::kTimedOut);
    return;
  }
  request();
}

// Serves both the one-second gap inside a packet and the ten-second wait for the next one.
// Dropping the partial packet lets the next SOH start afresh.
void BlockReceiver::gap_timed_out() {
  timer_ = 0;
  packet_.clear();
  if (++errors_ >= kErrors) {
    cancel_twice(io_);
    finish(TransferEnd::kTimedOut);
    return;
  }
  io_.put(kNak);
  arm(kAnswerMs, &BlockReceiver::gap_timed_out);
}

void BlockReceiver::on_byte(uint8_t b) {
  if (!active_) return;
  // Control bytes count only between packets; inside one, 0x04 or 0x18 is plain data. An EOT
  // before any block ends the upload with empty data.
  if (packet_.empty()) {
    if (b == kSoh) {
      started_ = true;
      packet_.push_back(b);
      arm(kGapMs, &BlockReceiver::gap_timed_out);
    } else if (b == kEot) {
      io_.put(kAck);
      finish(TransferEnd::kDone);
    } else if (b == kCan) {
      finish(TransferEnd::kCancelledByPeer);
    }
    return;
  }
  packet_.push_back(b);
  arm(kGapMs, &BlockReceiver::gap_timed_out);
  // 133 bytes with a CRC, 132 with a checksum.
  if (packet_.size() == 3 + kData + (crc_ ? 2 : 1)) judge();
}

void BlockReceiver::judge() {
  disarm();
  const uint8_t* p = packet_.data();
  const uint8_t number = p[1];
  // The cast undoes the promotion to int: for block 1, p[2] is 0xFE and its complement must be cut
  // back to 0x01.
  bool good = static_cast<uint8_t>(~p[2]) == number;
  if (crc_) {
    good = good && crc16(p + 3, kData) == ((p[3 + kData] << 8) | p[4 + kData]);
  } else {
    uint8_t sum = 0;
    for (size_t i = 0; i < kData; ++i)
      sum = static_cast<uint8_t>(sum + p[3 + i]);
    good = good && sum == p[3 + kData];
  }
  // Copied out because packet_ has to be empty before the next byte arrives.
  std::vector<uint8_t> block(p + 3, p + 3 + kData);
  packet_.clear();
  if (!good) {
    if (++errors_ >= kErrors) {
      cancel_twice(io_);
      finish(TransferEnd::kFailed);
      return;
    }
    io_.put(kNak);
    arm(kAnswerMs, &BlockReceiver::gap_timed_out);
    return;
  }
  // Numbers wrap at 256: when block 0 is expected after 255, the cast turns -1 into 255.
  if (number == static_cast<uint8_t>(expected_ - 1)) {
    io_.put(kAck);  // the last block again: its ACK was lost
  } else if (number != expected_) {
    cancel_twice(io_);
    finish(TransferEnd::kFailed);
    return;
  } else {
    // The sender's padding is kept, so the length is a multiple of 128.
    data_.insert(data_.end(), block.begin(), block.end());
    ++expected_;
    ++blocks_;
    // Only a new block clears the count; a repeated one does not.
    errors_ = 0;
    // With a value of 2, blocks 1 and 2 are acknowledged and the third is answered with CAN. A
    // negative value turns this off.
    if (faults_.cancel_after_blocks >= 0 && blocks_ > faults_.cancel_after_blocks) {
      cancel_twice(io_);
      finish(TransferEnd::kCancelledByUs);
      return;
    }
    io_.put(kAck);
  }
  arm(kAnswerMs, &BlockReceiver::gap_timed_out);
}

void BlockReceiver::finish(TransferEnd end) {
  disarm();
  active_ = false;
  // A local copy keeps the callable alive even if the callback destroys this object; callers
  // return without touching members afterwards.
  Done done = done_;
  done(end, std::move(data_));
}

void BlockReceiver::arm(int64_t ms, void (BlockReceiver::*what)()) {
  disarm();
  timer_ = io_.link->after_ms(ms, [this, what] {
    // Cleared first, so that a handler that arms again does not cancel the timer that has just
    // fired.
    timer_ = 0;
    (this->*what)();
  });
}

void BlockReceiver::disarm() {
  if (timer_) io_.link->cancel(timer_);
  timer_ = 0;
}

// ---------------------------------------------------------------------------
BlockSender::BlockSender(TransferIo io, const Faults& faults, Done done)
    : io_(std::move(io)), faults_(faults), done_(std::move(done)) {}

BlockSender::~BlockSender() {
  disarm();
}

void BlockSender::start(std::vector<uint8_t> data) {
  active_ = true;
  data_ = std::move(data);
  index_ = 0;
  number_ = 1;
  repeating_ = repeated_ = false;
  tries_ = 0;
  phase_ = Phase::kWaitRequest;
  arm(kFirstRequestMs);
}

void BlockSender::send_current() {
  // 130 bytes make two blocks, the second with 126 fill bytes; index 2 then gives 256 >= 130 and
  // EOT follows. Empty data goes straight to EOT.
  if (index_ * kData >= data_.size()) {
    send_eot();
    return;
  }
  phase_ = Phase::kWaitAck;
  uint8_t block[kData];
  for (size_t i = 0; i < kData; ++i) {
    size_t at = index_ * kData + i;
    block[i] = at < data_.size() ? data_[at] : kFill;
  }
  io_.put(kSoh);
  io_.put(number_);
  io_.put(static_cast<uint8_t>(~number_));
  for (uint8_t b : block)
    io_.put(b);
  if (crc_) {
    uint16_t c = crc16(block, kData);
    io_.put(static_cast<uint8_t>(c >> 8));
    io_.put(static_cast<uint8_t>(c));
  } else {
    uint8_t sum = 0;
    for (uint8_t b : block)
      sum = static_cast<uint8_t>(sum + b);
    io_.put(sum);
  }
  arm(kAnswerMs);
}

void BlockSender::advance() {
  tries_ = 0;
  const long sent = static_cast<long>(index_) + 1;  // blocks acknowledged, 1-based
  // The repeat leaves index_ and number_ alone; its own ACK comes back here with repeated_ set and
  // passes on.
  if (!repeated_ && faults_.repeat_block == sent) {
    repeated_ = true;
    repeating_ = true;
    send_current();
    return;
  }
  repeating_ = false;
  if (faults_.cancel_after_blocks >= 0 && sent >= faults_.cancel_after_blocks) {
    cancel_twice(io_);
    finish(TransferEnd::kCancelledByUs);
    return;
  }
  ++index_;
  ++number_;
  // With skip_block 3, the ACK of block 2 moves number_ from 2 to 4, while index_ still takes the
  // next data in order.
  if (faults_.skip_block >= 0 && static_cast<long>(index_) + 1 == faults_.skip_block) ++number_;
  send_current();
}

void BlockSender::send_eot() {
  phase_ = Phase::kWaitEotAck;
  io_.put(kEot);
  arm(5000);
}

void BlockSender::on_byte(uint8_t b) {
  if (!active_) return;
  if (b == kCan) {
    finish(TransferEnd::kCancelledByPeer);
    return;
  }
  switch (phase_) {
    case Phase::kWaitRequest:
      // Under checksum_only a 'C' is ignored and the wait for a NAK goes on, its timer not
      // restarted.
      if (b == kCrcRequest && !faults_.checksum_only) {
        crc_ = true;
      } else if (b == kNak) {
        crc_ = false;
      } else {
        return;
      }
      if (faults_.cancel_after_blocks == 0) {
        cancel_twice(io_);
        finish(TransferEnd::kCancelledByUs);
        return;
      }
      send_current();
      return;
    case Phase::kWaitAck:
      if (b == kAck) {
        advance();
      } else if (b == kNak || b == kCrcRequest) {
        // Rejections and timeouts share tries_, which advance() clears, so each block gets ten
        // attempts in all.
        if (++tries_ >= kTries) {
          cancel_twice(io_);
          finish(TransferEnd::kFailed);
        } else {
          send_current();
        }
      }
      return;
    case Phase::kWaitEotAck:
      if (b == kAck) finish(TransferEnd::kDone);
      return;
  }
}

void BlockSender::timed_out() {
  // A missing first request ends the transfer at once, since there is nothing to resend.
  if (phase_ == Phase::kWaitRequest || ++tries_ >= kTries) {
    finish(TransferEnd::kTimedOut);
    return;
  }
  if (phase_ == Phase::kWaitEotAck)
    send_eot();
  else
    send_current();
}

void BlockSender::finish(TransferEnd end) {
  disarm();
  active_ = false;
  Done done = done_;
  done(end);
}

void BlockSender::arm(int64_t ms) {
  disarm();
  timer_ = io_.link->after_ms(ms, [this] {
    timer_ = 0;
    timed_out();
  });
}

void BlockSender::disarm() {
  if (timer_) io_.link->cancel(timer_);
  timer_ = 0;
}

}  // namespace peers::host
