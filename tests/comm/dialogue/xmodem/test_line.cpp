/*
 * Stands in for COMM's byte operations by passing them to the one current TestLine, which must
 * exist before any of them is called. Bytes the program sends are recorded at once and reach
 * far_end through a machine event; bytes from the far end reach the receive ring the same way.
 * CommRecv takes what the ring holds and never waits, so time passes only when the machine's clock
 * is moved.
 */
#include "tests/comm/dialogue/xmodem/test_line.h"

#include <algorithm>

#include "comm/comm.h"

namespace xmodem_test {

namespace {
TestLine* line = nullptr;
}

// Ten bits to a character: at 9600 bps that is 1,041,666 ns. The newest line becomes the current
// one.
TestLine::TestLine(pc::Machine& machine, int bps)
    : machine_(machine), char_ns_(10'000'000'000LL / bps) {
  line = this;
}

TestLine::~TestLine() {
  // A later line may have taken over; it stays current.
  if (line == this) line = nullptr;
}

TestLine* TestLine::current() {
  return line;
}

void TestLine::deliver(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    // An idle line starts from now, a busy one after its last queued byte.
    rx_free_ns_ = std::max(rx_free_ns_, now_ns()) + char_ns_;
    machine_.events().schedule(rx_free_ns_, [this, b] {
      // Carrier counts at arrival, so bytes under way when it drops are lost.
      if (carrier) ring_.push_back(b);
    });
  }
}

void TestLine::deliver(const std::string& text) {
  deliver(std::vector<uint8_t>(text.begin(), text.end()));
}

void TestLine::program_sends(const uint8_t* data, int len) {
  for (int i = 0; i < len; ++i) {
    uint8_t b = data[i];
    sent.push_back(b);
    if (on_send) on_send(b);
    tx_free_ns_ = std::max(tx_free_ns_, now_ns()) + char_ns_;
    machine_.events().schedule(tx_free_ns_, [this, b] {
      if (carrier && far_end) far_end(b);
    });
  }
}

int TestLine::program_receives(uint8_t* data, int len) {
  int n = 0;
  while (n < len && !ring_.empty()) {
    data[n++] = ring_.front();
    ring_.pop_front();
  }
  return n;
}

TestLine::TimerId TestLine::after_ms(int64_t delay_ms, std::function<void()> fn) {
  // The shift by one keeps 0 free to mean no timer; cancel takes it off again.
  return machine_.events().schedule(now_ns() + delay_ms * 1'000'000, std::move(fn)) + 1;
}

void TestLine::cancel(TimerId id) {
  if (id) machine_.events().cancel(id - 1);
}

}  // namespace xmodem_test

// COMM's byte operations, as XMODEM uses them, over the test line.
int CommSend(int, const void* buffer, int len) {
  xmodem_test::TestLine::current()->program_sends(static_cast<const uint8_t*>(buffer), len);
  return 0;
}

int CommRecv(int, void* buffer, int len) {
  return xmodem_test::TestLine::current()->program_receives(static_cast<uint8_t*>(buffer), len);
}

uint16_t CommGet(int, int item) {
  if (item == CI_CD) return xmodem_test::TestLine::current()->carrier ? 1 : 0;
  return 0;
}

void CommSet(int, int item, uint16_t) {
  if (item == CI_RFLUSH) xmodem_test::TestLine::current()->flush_receive();
}
