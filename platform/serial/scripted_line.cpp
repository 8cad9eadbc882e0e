/*
 * A serial line driven by calls instead of a real far end. Deliveries and status changes go to the
 * port at once or through the machine's event queue at a given time, while transmitted bytes are
 * recorded with the time they arrived.
 */
#include "platform/serial/scripted_line.h"

#include <cstring>

#include "platform/core/machine.h"
#include "platform/serial/serial.h"
#include "platform/serial/uart8250.h"

namespace pc {

void ScriptedLine::deliver(const std::vector<uint8_t>& bytes, uint8_t faults) {
  deliver(bytes.data(), bytes.size(), faults);
}

void ScriptedLine::deliver(const uint8_t* bytes, size_t n, uint8_t faults) {
  for (size_t i = 0; i < n; ++i)
    port_->receive(bytes[i], faults);
}

void ScriptedLine::deliver(const char* text, uint8_t faults) {
  // The length comes from strlen, so a text ends at its first zero byte; use the vector form to
  // send one.
  deliver(std::vector<uint8_t>(text, text + std::strlen(text)), faults);
}

void ScriptedLine::deliver_at(int64_t at_ns, const std::vector<uint8_t>& bytes, uint8_t faults) {
  // The event holds its own copy of the bytes but only a pointer to this line, which must still
  // exist when it fires.
  m_.events().schedule(at_ns, [this, bytes, faults] { deliver(bytes, faults); });
}

void ScriptedLine::deliver_at(int64_t at_ns, const char* text, uint8_t faults) {
  deliver_at(at_ns, std::vector<uint8_t>(text, text + std::strlen(text)), faults);
}

void ScriptedLine::deliver_break() {
  port_->receive(0, kLineBreak | kLineFramingError);
}

void ScriptedLine::set_status(uint8_t lines) {
  port_->set_status_lines(lines);
}

void ScriptedLine::set_status_at(int64_t at_ns, uint8_t lines) {
  m_.events().schedule(at_ns, [this, lines] { set_status(lines); });
}

void ScriptedLine::clear_sent() {
  sent_.clear();
  sent_times_.clear();
}

void ScriptedLine::transmit(uint8_t byte) {
  sent_.push_back(byte);
  sent_times_.push_back(m_.clock().now_ns());
  // Called after recording, so the callback already finds the byte in sent_.
  if (on_transmit_) on_transmit_(byte);
}

ScriptedLine* scripted_line(Machine& m, int port) {
  Uart8250* u = find_uart(m, port);
  // Null when the port has no UART or its line is of another kind.
  return u ? dynamic_cast<ScriptedLine*>(u->line()) : nullptr;
}

}  // namespace pc
