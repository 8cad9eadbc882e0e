// `tty:PATH`: a host serial device through termios. The UART's speed and
// format set the device's (the nearest standard speed at or below the
// UART's), DTR and RTS drive the device's modem lines and the UART's break
// bit its break; CD, CTS, DSR and RI are read from the device every 10 ms.
// A device without modem lines (a pseudo-terminal) reads as a three-wire
// cable with its handshake looped back at the far end: CTS, DSR and CD on.
#pragma once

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

 private:
  void apply_settings(const LineSettings& s);
  void poll_status();
  std::string path_;
  bool poll_scheduled_ = false;
  EventQueue::Id poll_event_ = 0;
  bool brk_ = false;
};

std::unique_ptr<LineBackend> make_tty_line(const MachineFile& file, const std::string& section,
                                           const std::string& argument);

}  // namespace pc
