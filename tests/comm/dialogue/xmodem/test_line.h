// A serial line for testing XMODEM without the UART: COMM's byte
// operations (CommSend, CommRecv, CommGet CI_CD, CommSet CI_RFLUSH) over a
// far end that lives in the test, on the machine's virtual clock. Bytes take
// one character time each way, in order, as on a paced line.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "peers/host/host_link.h"
#include "platform/core/machine.h"

namespace xmodem_test {

class TestLine : public peers::host::HostLink {
 public:
  explicit TestLine(pc::Machine& machine, int bps = 9600);
  ~TestLine() override;

  static TestLine* current();

  // The far end hears each byte the program sends, at its arrival.
  std::function<void(uint8_t)> far_end;
  // Hears each byte at the moment the program queues it, before it leaves.
  std::function<void(uint8_t)> on_send;
  // Bytes the program sent, in order.
  std::vector<uint8_t> sent;
  bool carrier = true;

  // Bytes from the far end, one character time apart after those queued.
  void deliver(const std::vector<uint8_t>& bytes);
  void deliver(const std::string& text);

  // What COMM's operations do here.
  void program_sends(const uint8_t* data, int len);
  int program_receives(uint8_t* data, int len);
  void flush_receive() { ring_.clear(); }

  // HostLink, so that the simulated host's transfers can sit at the far end.
  void send(uint8_t byte) override { deliver(std::vector<uint8_t>{byte}); }
  void hang_up() override { carrier = false; }
  int64_t now_ns() const override { return machine_.clock().now_ns(); }
  TimerId after_ms(int64_t delay_ms, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  int64_t character_ns() const { return char_ns_; }

 private:
  pc::Machine& machine_;
  int64_t char_ns_;
  int64_t tx_free_ns_ = 0;
  int64_t rx_free_ns_ = 0;
  std::deque<uint8_t> ring_;
};

}  // namespace xmodem_test
