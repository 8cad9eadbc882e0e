#include "platform/serial/tcp_line.h"

#include <sys/socket.h>

#include "platform/core/machine_file.h"
#include "platform/core/user_notice.h"

namespace pc {

// A line that cannot be reached leaves the port without carrier, which the
// program sees as a modem that never answers; only the person who started
// it can be told why, once until the line has been reached again.
bool TcpLine::connect_now() {
  std::string why;
  int fd = connect_tcp(host_, port_name_, &why);
  if (fd < 0) {
    if (!told_unreachable_)
      tell_user("COM" + std::to_string(port_->port_number()) + ": the line " + scheme_ + ":" +
                host_ + ":" + port_name_ + " could not be reached: " + why);
    told_unreachable_ = true;
    return false;
  }
  told_unreachable_ = false;
  adopt_fd(fd);
  connection_changed(true);
  return true;
}

void TcpLine::start() {
  // A failed dial is ignored here; a later rise of DTR tries again.
  connect_now();
}

void TcpLine::control_changed(const ControlLines& c) {
  // DTR held high does not redial after a loss; it must drop and rise.
  if (c.dtr && !dtr_ && !connected()) connect_now();
  dtr_ = c.dtr;
}

void TcpLine::connection_changed(bool up) {
  port_->set_status_lines(up ? kLineCd | kLineDsr | kLineCts : 0);
}

ssize_t TcpLine::host_write(const uint8_t* p, size_t n) {
  // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE.
  return ::send(fd(), p, n, MSG_NOSIGNAL);
}

std::unique_ptr<LineBackend> make_tcp_line(const MachineFile& file, const std::string& section,
                                           const std::string& argument) {
  std::string host, port;
  if (!split_host_port(argument, host, port))
    file.fail(section, "line", "expected tcp:HOST:PORT, got 'tcp:" + argument + "'");
  return std::make_unique<TcpLine>(host, port);
}

}  // namespace pc
