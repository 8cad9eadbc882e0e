// `tcp:HOST:PORT`: the line is a TCP connection, raw bytes both ways. The
// connection is made when the machine starts; carrier detect, DSR and CTS
// are on while it stands. When the far end closes it, they drop, and the
// next rise of DTR dials the address again (as a line to a terminal server
// would be re-established). An address that cannot be reached is told on
// standard error with the reason.
#pragma once

#include <memory>
#include <string>

#include "platform/serial/host_line.h"

namespace pc {

class TcpLine : public HostLine {
 public:
  TcpLine(std::string host, std::string port, std::string scheme = "tcp")
      : host_(std::move(host)), port_name_(std::move(port)), scheme_(std::move(scheme)) {}
  void start() override;
  void control_changed(const ControlLines& c) override;

 protected:
  // The connection was made (true) or lost (false).
  virtual void connection_changed(bool up);
  void ended() override { connection_changed(false); }
  ssize_t host_write(const uint8_t* p, size_t n) override;
  bool connect_now();

 private:
  std::string host_, port_name_;
  std::string scheme_;  // as the machine file names the line
  bool dtr_ = false;
  bool told_unreachable_ = false;
};

std::unique_ptr<LineBackend> make_tcp_line(const MachineFile& file, const std::string& section,
                                           const std::string& argument);

}  // namespace pc
