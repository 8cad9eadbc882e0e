// The `scripted` line: a far end that a test drives directly. It puts
// bytes, line errors and status-line changes onto the line, now or at a
// chosen moment of machine time, and keeps what the UART sent and every
// change of its control lines for the test to look at.
//
//   [com1]
//   line = scripted
//
//   auto* far = pc::scripted_line(*m, 1);
//   far->deliver("OK\r\n");                       // a burst, paced by the UART
//   far->deliver_at(t, {0x41}, pc::kLineFramingError);  // a framing error at t
//   far->set_status_at(t, pc::kLineCd | pc::kLineCts | pc::kLineDsr);
//
// A burst is delivered in one go and enters RBR one character time apart,
// so a program that does not keep up sees overruns as on the real line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial/line.h"

namespace pc {

class ScriptedLine : public LineBackend {
 public:
  explicit ScriptedLine(Machine& m) : m_(m) {}

  // Bytes onto the line now, each with `faults` (kLineParityError ...).
  void deliver(const std::vector<uint8_t>& bytes, uint8_t faults = 0);
  void deliver(const char* text, uint8_t faults = 0);
  void deliver(const uint8_t* bytes, size_t n, uint8_t faults = 0);
  // The same at machine time `at_ns`.
  void deliver_at(int64_t at_ns, const std::vector<uint8_t>& bytes, uint8_t faults = 0);
  void deliver_at(int64_t at_ns, const char* text, uint8_t faults = 0);
  // A break condition: a NUL with break and framing error.
  void deliver_break();
  void set_status(uint8_t lines);
  void set_status_at(int64_t at_ns, uint8_t lines);

  // Called for each byte the UART sends (after its character time), e.g. to
  // echo or answer.
  void on_transmit(std::function<void(uint8_t)> fn) { on_transmit_ = std::move(fn); }

  const std::vector<uint8_t>& sent() const { return sent_; }
  std::string sent_text() const { return std::string(sent_.begin(), sent_.end()); }
  // Machine time at which each sent byte reached the line.
  const std::vector<int64_t>& sent_times() const { return sent_times_; }
  void clear_sent();
  // Every control-line state the UART has driven since start, in order.
  const std::vector<ControlLines>& control_history() const { return control_; }
  const std::vector<LineSettings>& settings_history() const { return settings_; }

  void transmit(uint8_t byte) override;
  void control_changed(const ControlLines& c) override { control_.push_back(c); }
  void settings_changed(const LineSettings& s) override { settings_.push_back(s); }

 private:
  Machine& m_;
  std::function<void(uint8_t)> on_transmit_;
  std::vector<uint8_t> sent_;
  std::vector<int64_t> sent_times_;
  std::vector<ControlLines> control_;
  std::vector<LineSettings> settings_;
};

// The scripted line of port `port` (1 to 4) of `m`, or null when that port
// has no UART or another kind of line.
ScriptedLine* scripted_line(Machine& m, int port);

}  // namespace pc
