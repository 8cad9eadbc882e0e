#include "platform/serial/host_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {
constexpr size_t kWireHighWater = 64;
constexpr int64_t kRetryNs = 1'000'000;
constexpr int kConnectTimeoutMs = 5'000;
}  // namespace

HostLine::~HostLine() {
  close_fd();
}

void HostLine::adopt_fd(int fd) {
  close_fd();
  fd_ = fd;
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  watched_by_ = &port_->machine();
  watched_by_->add_pollable(this);
}

void HostLine::close_fd() {
  if (retry_scheduled_ && watched_by_) watched_by_->events().cancel(retry_event_);
  retry_scheduled_ = false;
  pending_.clear();
  if (watched_by_) watched_by_->remove_pollable(this);
  watched_by_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int HostLine::poll_fd() const {
  if (fd_ < 0 || port_->receive_queued() >= kWireHighWater) return -1;
  return fd_;
}

void HostLine::poll_ready() {
  if (fd_ < 0) return;
  uint8_t buf[256];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    bytes_in(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    close_fd();
    ended();
  }
}

void HostLine::bytes_in(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    to_line(p[i]);
}

// What is at the far end has given the byte its character time.
void HostLine::to_line(uint8_t byte, uint8_t faults) {
  port_->receive_whole(byte, faults);
}

// The host has the character as the program loads it into the UART, when a
// real UART has it for the line, and what is at the far end of the
// descriptor paces the line: a terminal's driver, a relay, a real port.
// Held back until the UART had shifted it out, or until the host's time had
// come as far as the machine's, each character waited on the process being
// woken in time, and every late wake-up left a gap between two characters
// that the line never made up; as it is, the host has it a character time
// before the line needs it, and the machine's lead (some characters on a fast
// line) more when the machine ran through the events of several.
void HostLine::transmit(uint8_t byte) {
  send_raw(&byte, 1);
}

ssize_t HostLine::host_write(const uint8_t* p, size_t n) {
  return ::write(fd_, p, n);
}

void HostLine::send_raw(const uint8_t* p, size_t n) {
  if (fd_ < 0) return;  // nothing at the far end: the bytes are lost
  pending_.insert(pending_.end(), p, p + n);
  flush();
}

void HostLine::flush() {
  while (fd_ >= 0 && !pending_.empty()) {
    ssize_t w = host_write(pending_.data(), pending_.size());
    if (w > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + w);
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) break;
    close_fd();  // the far end went away
    ended();
    return;
  }
  if (fd_ >= 0 && !pending_.empty() && !retry_scheduled_) {
    retry_scheduled_ = true;
    retry_event_ = watched_by_->events().schedule(watched_by_->clock().now_ns() + kRetryNs, [this] {
      retry_scheduled_ = false;
      flush();
    });
  }
}

bool split_host_port(const std::string& text, std::string& host, std::string& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return true;
}

int connect_tcp(const std::string& host, const std::string& port, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0) {
    if (why) *why = gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  std::string reason = "no address";
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = strerror(errno);
      continue;
    }
    // A connection that does not come within a few seconds counts as
    // failed, so an unreachable address cannot stall the machine for the
    // minutes a blocking connect may take.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    int err = rc == 0 ? 0 : errno;
    if (rc != 0 && err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      socklen_t len = sizeof err;
      if (poll(&p, 1, kConnectTimeoutMs) != 1)
        err = ETIMEDOUT;
      else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    }
    if (err == 0) break;
    reason = err == ETIMEDOUT
                 ? "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s"
                 : strerror(err);
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0 && why) *why = reason;
  return fd;
}

}  // namespace pc
