/*
 * Carries data bytes and modem signals over one TCP stream, with 0xFF as the escape in both
 * directions. Outgoing data from transmit() and DTR reports from send_dtr() share the ordered
 * send_raw() queue. Incoming bytes pass through bytes_in(), which tells data from line reports,
 * and connection_changed() resets that parsing whenever the connection comes or goes.
 */
#include "platform/serial/ip232_line.h"

#include "platform/core/machine_file.h"

namespace pc {

namespace {
constexpr uint8_t kEscape = 0xFF;
}

void Ip232Line::transmit(uint8_t byte) {
  if (byte == kEscape) {
    const uint8_t twice[2] = {kEscape, kEscape};
    send_raw(twice, 2);
  } else {
    send_raw(&byte, 1);
  }
}

void Ip232Line::send_dtr() {
  const uint8_t msg[2] = {kEscape, static_cast<uint8_t>(dtr_ ? 1 : 0)};
  send_raw(msg, 2);
}

void Ip232Line::control_changed(const ControlLines& c) {
  bool was_connected = connected();
  bool changed = c.dtr != dtr_;
  dtr_ = c.dtr;
  TcpLine::control_changed(c);  // may reconnect, which reports DTR itself
  // Without the was_connected test, a connection made by the call above would get its DTR report
  // twice.
  if (changed && was_connected && connected()) send_dtr();
}

void Ip232Line::bytes_in(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (!escape_) {
      // escape_ outlives the call, since one read may end between 0xFF and the byte that completes
      // it.
      if (b == kEscape)
        escape_ = true;
      else
        to_line(b);
      continue;
    }
    escape_ = false;
    if (b == kEscape) {
      to_line(kEscape);
      continue;
    }
    // 0xFF 0x03 turns on both CD and RI, and 0xFF 0x00 clears both; the higher bits are ignored.
    modem_lines_ = static_cast<uint8_t>(((b & 0x01) ? kLineCd : 0) | ((b & 0x02) ? kLineRi : 0));
    port_->set_status_lines(kLineDsr | kLineCts | modem_lines_);
  }
}

void Ip232Line::connection_changed(bool up) {
  escape_ = false;
  modem_lines_ = 0;
  port_->set_status_lines(up ? kLineDsr | kLineCts : 0);
  if (up) {
    dtr_ = port_->control_lines().dtr;
    send_dtr();
  }
}

std::unique_ptr<LineBackend> make_ip232_line(const MachineFile& file, const std::string& section,
                                             const std::string& argument) {
  std::string host, port;
  if (!split_host_port(argument, host, port))
    file.fail(section, "line", "expected ip232:HOST:PORT, got 'ip232:" + argument + "'");
  return std::make_unique<Ip232Line>(host, port, "ip232");
}

}  // namespace pc
