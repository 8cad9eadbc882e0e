#include "peers/modem/tcp_party.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/user_notice.h"
#include "platform/serial/host_line.h"

namespace peers {

namespace {

// Bytes read at once; reading waits while the modem still holds this many.
constexpr size_t kReadChunk = 256;

}  // namespace

TcpParty::TcpParty(pc::Machine& m, std::string host, std::string port)
    : m_(m), host_(std::move(host)), port_(std::move(port)) {}

TcpParty::~TcpParty() {
  close_connection();
}

// A peer that cannot be reached is NO CARRIER to the program; the person
// who started it is told why, once until the peer has been reached again.
bool TcpParty::pick_up(const std::string& number) {
  close_connection();
  std::string why;
  fd_ = pc::connect_tcp(host_, port_, &why);
  if (fd_ < 0) {
    if (!told_unreachable_)
      pc::tell_user("the simulated modem dialled " + number + ", which leads to tcp:" + host_ +
                    ":" + port_ + ", and that could not be reached: " + why);
    told_unreachable_ = true;
    return false;
  }
  told_unreachable_ = false;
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
