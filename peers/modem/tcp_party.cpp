#include "peers/modem/tcp_party.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace peers {

namespace {

// How long the answer may wait for the peer to accept the connection.
constexpr int kConnectWaitMs = 5000;
// Bytes read at once; reading waits while the modem still holds this many.
constexpr size_t kReadChunk = 256;

// A connected, non-blocking socket to host:port, or -1.
int connect_to(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      if (poll(&p, 1, kConnectWaitMs) == 1 &&
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        rc = 0;
    }
    if (rc == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

TcpParty::TcpParty(pc::Machine& m, std::string host, std::string port)
    : m_(m), host_(std::move(host)), port_(std::move(port)) {}

TcpParty::~TcpParty() {
  close_connection();
}

bool TcpParty::pick_up(const std::string&) {
  close_connection();
  fd_ = connect_to(host_, port_);
  if (fd_ < 0) return false;
  m_.add_pollable(this);
  return true;
}

void TcpParty::received(uint8_t byte) {
  if (fd_ < 0) return;
  pending_.push_back(byte);
  flush();
}

// Writes what the socket takes now; the rest is tried again a millisecond
// later, so the machine never blocks on a slow peer.
void TcpParty::flush() {
  while (fd_ >= 0 && !pending_.empty()) {
    ssize_t n = send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!retry_scheduled_) {
        retry_scheduled_ = true;
        retry_event_ = m_.events().schedule(m_.clock().now_ns() + 1'000'000, [this] {
          retry_scheduled_ = false;
          flush();
        });
      }
      return;
    }
    // The peer is gone; its reading end will report it.
    pending_.clear();
  }
}

int TcpParty::poll_fd() const {
  if (fd_ < 0 || !call_ || !call_->active()) return -1;
  return call_->send_queued() < kReadChunk ? fd_ : -1;
}

void TcpParty::poll_ready() {
  if (fd_ < 0) return;
  uint8_t buf[kReadChunk];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n > 0) {
    if (call_) call_->send(buf, static_cast<size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  Call* call = call_;
  close_connection();
  if (call) call->hang_up();
}

void TcpParty::close_connection() {
  if (retry_scheduled_) m_.events().cancel(retry_event_);
  retry_scheduled_ = false;
  pending_.clear();
  call_ = nullptr;
  if (fd_ >= 0) {
    m_.remove_pollable(this);
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace peers
