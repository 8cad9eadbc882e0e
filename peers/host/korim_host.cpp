// korim_host: the simulated host service as a process of its own, for a
// simulated modem (or anything else) that reaches it over TCP.
//
//   korim_host [--machine FILE] [PORT]
//
// Listens on 127.0.0.1:PORT (0 or none: a free port) and prints the port on
// standard output. Each accepted connection is a call: connecting raises the
// carrier, the connection closing drops it, and the service hanging up
// closes the connection. One call at a time; the settings are FILE's [host]
// section (the defaults without one). Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "peers/host/host_service.h"
#include "platform/core/machine_file.h"

namespace {

using peers::host::HostLink;

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The service's line: one TCP connection, and timers on the monotonic clock.
class SocketLink : public HostLink {
 public:
  int client = -1;

  void send(uint8_t byte) override {
    if (client >= 0 && ::send(client, &byte, 1, MSG_NOSIGNAL) != 1) close_client();
  }
  void hang_up() override { close_client(); }
  int64_t now_ns() const override { return monotonic_ns(); }
  TimerId after_ms(int64_t delay_ms, std::function<void()> fn) override {
    TimerId id = ++next_;
    timers_[{now_ns() + delay_ms * 1'000'000, id}] = std::move(fn);
    return id;
  }
  void cancel(TimerId id) override {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->first.second == id) {
        timers_.erase(it);
        return;
      }
    }
  }
  // Milliseconds until the next timer, -1 when none.
  int next_timeout_ms() const {
    if (timers_.empty()) return -1;
    int64_t ms = (timers_.begin()->first.first - now_ns()) / 1'000'000;
    return ms < 0 ? 0 : static_cast<int>(ms > 1000 ? 1000 : ms + 1);
  }
  void run_due() {
    while (!timers_.empty() && timers_.begin()->first.first <= now_ns()) {
      auto fn = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      fn();
    }
  }
  void close_client() {
    if (client >= 0) ::close(client);
    client = -1;
  }

 private:
  std::map<std::pair<int64_t, TimerId>, std::function<void()>> timers_;
  TimerId next_ = 0;
};

int usage() {
  std::fprintf(stderr, "usage: korim_host [--machine FILE] [PORT]\n");
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  pc::MachineFile file;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--machine" && i + 1 < argc) {
      try {
        file = pc::MachineFile::load(argv[++i]);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "korim_host: %s\n", e.what());
        return 1;
      }
    } else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) {
      port = std::atoi(a.c_str());
    } else {
      return usage();
    }
  }
  peers::host::HostConfig config;
  try {
    config = peers::host::read_host_config(file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korim_host: %s\n", e.what());
    return 1;
  }

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0) {
    std::perror("korim_host");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  SocketLink link;
  peers::host::HostService service(config, link);
  for (;;) {
    pollfd p{link.client >= 0 ? link.client : listener, POLLIN, 0};
    int r = poll(&p, 1, link.next_timeout_ms());
    if (r > 0 && link.client < 0) {
      link.client = accept(listener, nullptr, nullptr);
      if (link.client >= 0) service.carrier_up();
    } else if (r > 0) {
      uint8_t buf[512];
      ssize_t n = ::recv(link.client, buf, sizeof buf, 0);
      if (n <= 0) {
        link.close_client();
        service.carrier_down();
      } else {
        for (ssize_t i = 0; i < n && link.client >= 0; ++i)
          service.receive(buf[i]);
      }
    }
    link.run_due();
    if (link.client < 0 && service.connected()) service.carrier_down();
  }
}
