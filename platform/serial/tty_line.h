// `tty:PATH`: a host serial device through termios. The UART's speed and
// format set the device's (the nearest standard speed at or below the
// UART's), DTR and RTS drive the device's modem lines and the UART's break
// bit its break; CD, CTS, DSR and RI are read from the device every 10 ms.
// A device without modem lines (a pseudo-terminal) reads as a three-wire
// cable with its handshake looped back at the far end: CTS, DSR and CD on.
// While the machine has the device open, it holds its exclusive lock, and a
// second machine asking for it is refused.
//
// Line errors reach the UART as they would from the wire: the kernel marks
// a character received with a parity or framing error and a break in the
// data (termios PARMRK), and the device's overrun counters are read with
// each piece of input; each becomes the matching LSR bits with its byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial/host_line.h"

namespace pc {

class TtyLine : public HostLine {
 public:
  explicit TtyLine(std::string path) : path_(std::move(path)) {}
  ~TtyLine() override;
  void start() override;
  void control_changed(const ControlLines& c) override;
  void settings_changed(const LineSettings& s) override;

 protected:
  void bytes_in(const uint8_t* p, size_t n) override;
  // The device's count of characters lost to overruns (in the UART and in
  // the kernel's buffer); false when it keeps none (a pseudo-terminal).
  virtual bool read_overruns(uint64_t& count);

 private:
  // Where the decoding of the kernel's error marks stands.
  enum class Mark : uint8_t { kNone, kMarkSeen, kErrorNext };

  void apply_settings(const LineSettings& s);
  void poll_status();
  void unmark(uint8_t byte);
  void deliver(uint8_t byte, uint8_t faults);
  void release_held_mark();
  std::string path_;
  bool poll_scheduled_ = false;
  EventQueue::Id poll_event_ = 0;
  bool brk_ = false;
  bool marking_ = false;  // the device took PARMRK
  Mark mark_ = Mark::kNone;
  bool counting_overruns_ = false;
  uint64_t overruns_ = 0;
  bool overrun_pending_ = false;
};

std::unique_ptr<LineBackend> make_tty_line(const MachineFile& file, const std::string& section,
                                           const std::string& argument);

}  // namespace pc
