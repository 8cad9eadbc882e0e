// `ip232:HOST:PORT`: a modem emulator reached over TCP, which carries the
// modem's status and the computer's DTR in band.
//  - From the modem: 0xFF 0xFF is a data byte 0xFF; 0xFF n (n not 0xFF)
//    reports the modem's lines: carrier detect in bit 0, ring in bit 1.
//  - Towards the modem: 0xFF 0x00 drops DTR and 0xFF 0x01 raises it (sent
//    on connecting and on every change); a data byte 0xFF is doubled.
// DSR and CTS are on while the connection stands.
#pragma once

#include <memory>
#include <string>

#include "platform/serial/tcp_line.h"

namespace pc {

class Ip232Line : public TcpLine {
 public:
  using TcpLine::TcpLine;
  void transmit(uint8_t byte) override;
  void control_changed(const ControlLines& c) override;

 protected:
  void bytes_in(const uint8_t* p, size_t n) override;
  void connection_changed(bool up) override;

 private:
  void send_dtr();
  bool escape_ = false;
  uint8_t modem_lines_ = 0;  // kLineCd | kLineRi as the modem reported them
  bool dtr_ = false;
};

std::unique_ptr<LineBackend> make_ip232_line(const MachineFile& file, const std::string& section,
                                             const std::string& argument);

}  // namespace pc
