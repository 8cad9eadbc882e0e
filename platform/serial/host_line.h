// What the back ends that reach the host have in common: one non-blocking
// descriptor, watched through the machine's poll, read in small pieces and
// handed to the UART, and written without ever blocking the machine (bytes
// the host cannot take yet wait here and are retried every millisecond).
//
// Reading stops while the UART still has a good many bytes on its wire, so a
// fast host source is paced by the line speed instead of piling up here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/serial/line.h"

namespace pc {

class HostLine : public LineBackend, public Pollable {
 public:
  ~HostLine() override;
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  bool needs_real_clock() const override { return true; }
  void transmit(uint8_t byte) override;
  bool takes_bytes_when_loaded() const override { return true; }
  int poll_fd() const override;
  void poll_ready() override;
  bool connected() const { return fd_ >= 0; }

 protected:
  HostLine() = default;
  // Takes ownership of `fd`, makes it non-blocking and watches it.
  void adopt_fd(int fd);
  void close_fd();
  int fd() const { return fd_; }
  // Bytes read from the host; by default each goes onto the line.
  virtual void bytes_in(const uint8_t* p, size_t n);
  // One byte read from the host onto the line, received whole.
  void to_line(uint8_t byte, uint8_t faults = 0);
  // The descriptor reached its end or failed; it has been closed.
  virtual void ended() {}
  // Bytes towards the host, in order, never blocking.
  void send_raw(const uint8_t* p, size_t n);
  virtual ssize_t host_write(const uint8_t* p, size_t n);

 private:
  void flush();

  Machine* watched_by_ = nullptr;
  int fd_ = -1;
  std::vector<uint8_t> pending_;
  bool retry_scheduled_ = false;
  EventQueue::Id retry_event_ = 0;
};

// "HOST:PORT" split at its last colon; false when either part is missing.
bool split_host_port(const std::string& text, std::string& host, std::string& port);
// A connected, non-blocking TCP socket to host:port (given up after 5 s),
// or -1 with the reason in `why` when it is given.
int connect_tcp(const std::string& host, const std::string& port, std::string* why = nullptr);

}  // namespace pc
