#include "platform/serial/tty_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/machine_file.h"

namespace pc {

namespace {

constexpr int64_t kStatusPollNs = 10'000'000;

// Line errors. The device is set to mark them in the data (PARMRK, with
// IGNPAR, IGNBRK, BRKINT and ISTRIP off): the kernel hands a character
// received with a parity or framing error as 0xFF 0x00 X, a break as
// 0xFF 0x00 0x00 and a real 0xFF as 0xFF 0xFF. INPCK is on whatever the
// parity: Linux marks framing errors only under INPCK as well, and on a
// line without parity there is no parity to check.
// Linux does not say which error a marked character had, so:
//  - 0xFF 0x00 0x00 is a break: byte 0 with BI and FE, as the chip reports
//    a break (a framing error on a NUL looks the same and counts as one);
//  - 0xFF 0x00 X is a parity error (PE) while the UART's format has parity,
//    a framing error (FE) otherwise.
// A mark may be split across two reads; it is held until it is whole.
// Overruns are not marked in the data. The device's counters (TIOCGICOUNT;
// real serial drivers keep them, a pseudo-terminal refuses the request) are
// read as each piece of input arrives, and a count that grew puts OE on the
// next character passed on: the count says that characters were lost since
// the last piece, not where among the bytes.
constexpr uint8_t kMark = 0xFF;
constexpr uint8_t kMarkError = 0x00;
constexpr uint8_t kMarkBreak = 0x00;

speed_t host_speed(int bps) {
  static const struct {
    int bps;
    speed_t code;
  } table[] = {{115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
               {4800, B4800},     {2400, B2400},   {1800, B1800},   {1200, B1200},   {600, B600},
               {300, B300},       {200, B200},     {150, B150},     {134, B134},     {110, B110},
               {75, B75},         {50, B50}};
  for (const auto& e : table)
    if (bps >= e.bps) return e.code;
  return B50;
}

}  // namespace

TtyLine::~TtyLine() {
  if (poll_scheduled_) port_->machine().events().cancel(poll_event_);
}

// The device is the machine's alone while it has it open, as serial
// terminal programs take theirs: an exclusive flock on the open device,
// which a second machine (in this process or another) asking for the same
// device is refused. The kernel lets the lock go with the last descriptor
// of the open, so it goes with the machine however the process ends, and
// the descriptor is closed on exec, so an exec: line's child never holds
// it. (TIOCEXCL would stay on a terminal that another process still holds
// open, such as a pseudo-terminal's other end, after a kill; and root
// passes it.)
void TtyLine::start() {
  const std::string com = "COM" + std::to_string(port_->port_number());
  int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    std::string text = com + ": cannot open the serial device " + path_ + ": " + strerror(err);
    if (err == EACCES) text += " (the user must be in the device's group, usually dialout)";
    throw LineError(text);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    throw LineError(com + ": the serial device " + path_ +
                    (err == EWOULDBLOCK ? std::string(" is in use: another program has it open")
                                        : ": cannot lock it: " + std::string(strerror(err))));
  }
  adopt_fd(fd);
  counting_overruns_ = read_overruns(overruns_);
  apply_settings(port_->settings());
  control_changed(port_->control_lines());
  poll_status();
}

void TtyLine::apply_settings(const LineSettings& s) {
  termios t{};
  if (tcgetattr(fd(), &t) != 0) return;
  cfmakeraw(&t);
  t.c_iflag &= ~IGNPAR;
  t.c_iflag |= PARMRK | INPCK;
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR | CRTSCTS);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= sizes[s.data_bits - 5];
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  switch (s.parity) {
    case Parity::kNone:
      break;
    case Parity::kOdd:
      t.c_cflag |= PARENB | PARODD;
      break;
    case Parity::kEven:
      t.c_cflag |= PARENB;
      break;
    case Parity::kMark:
      t.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case Parity::kSpace:
      t.c_cflag |= PARENB | CMSPAR;
      break;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  speed_t sp = host_speed(s.bits_per_second());
  cfsetispeed(&t, sp);
  cfsetospeed(&t, sp);
  tcsetattr(fd(), TCSANOW, &t);
  termios took{};
  bool marking = tcgetattr(fd(), &took) == 0 && (took.c_iflag & PARMRK) && !(took.c_iflag & ISTRIP);
  if (!marking) release_held_mark();
  marking_ = marking;
}

bool TtyLine::read_overruns(uint64_t& count) {
  serial_icounter_struct c{};
  if (ioctl(fd(), TIOCGICOUNT, &c) != 0) return false;
  count = static_cast<uint64_t>(static_cast<unsigned>(c.overrun)) +
          static_cast<unsigned>(c.buf_overrun);
  return true;
}

void TtyLine::bytes_in(const uint8_t* p, size_t n) {
  uint64_t count = 0;
  if (counting_overruns_ && read_overruns(count)) {
    if (count != overruns_) overrun_pending_ = true;
    overruns_ = count;
  }
  for (size_t i = 0; i < n; ++i) {
    if (marking_)
      unmark(p[i]);
    else
      deliver(p[i], 0);
  }
}

void TtyLine::unmark(uint8_t b) {
  switch (mark_) {
    case Mark::kNone:
      if (b == kMark)
        mark_ = Mark::kMarkSeen;
      else
        deliver(b, 0);
      return;
    case Mark::kMarkSeen:
      if (b == kMarkError) {
        mark_ = Mark::kErrorNext;
        return;
      }
      // 0xFF 0xFF is a real 0xFF; anything else after 0xFF is no mark the
      // kernel makes, and both bytes pass unchanged.
      mark_ = Mark::kNone;
      deliver(kMark, 0);
      if (b != kMark) deliver(b, 0);
      return;
    case Mark::kErrorNext:
      mark_ = Mark::kNone;
      if (b == kMarkBreak)
        deliver(b, kLineBreak | kLineFramingError);
      else if (port_->settings().parity != Parity::kNone)
        deliver(b, kLineParityError);
      else
        deliver(b, kLineFramingError);
      return;
  }
}

void TtyLine::deliver(uint8_t byte, uint8_t faults) {
  if (overrun_pending_) faults |= kLineOverrun;
  overrun_pending_ = false;
  to_line(byte, faults);
}

// The device no longer marks: the bytes of a mark begun are plain bytes.
void TtyLine::release_held_mark() {
  if (mark_ != Mark::kNone) deliver(kMark, 0);
  if (mark_ == Mark::kErrorNext) deliver(kMarkError, 0);
  mark_ = Mark::kNone;
}

void TtyLine::settings_changed(const LineSettings& s) {
  if (connected()) apply_settings(s);
}

void TtyLine::control_changed(const ControlLines& c) {
  if (!connected()) return;
  int bits = 0;
  if (ioctl(fd(), TIOCMGET, &bits) == 0) {
    bits &= ~(TIOCM_DTR | TIOCM_RTS);
    if (c.dtr) bits |= TIOCM_DTR;
    if (c.rts) bits |= TIOCM_RTS;
    ioctl(fd(), TIOCMSET, &bits);
  }
  if (c.brk != brk_) ioctl(fd(), c.brk ? TIOCSBRK : TIOCCBRK);
  brk_ = c.brk;
}

void TtyLine::poll_status() {
  poll_scheduled_ = false;
  if (!connected()) {
    port_->set_status_lines(0);
    return;
  }
  int bits = 0;
  uint8_t lines;
  if (ioctl(fd(), TIOCMGET, &bits) == 0) {
    lines = static_cast<uint8_t>(
        ((bits & TIOCM_CTS) ? kLineCts : 0) | ((bits & TIOCM_DSR) ? kLineDsr : 0) |
        ((bits & TIOCM_RI) ? kLineRi : 0) | ((bits & TIOCM_CD) ? kLineCd : 0));
  } else {
    lines = kLineCts | kLineDsr | kLineCd;
  }
  if (lines != port_->status_lines()) port_->set_status_lines(lines);
  Machine& m = port_->machine();
  poll_scheduled_ = true;
  poll_event_ = m.events().schedule(m.clock().now_ns() + kStatusPollNs, [this] { poll_status(); });
}

std::unique_ptr<LineBackend> make_tty_line(const MachineFile& file, const std::string& section,
                                           const std::string& argument) {
  if (argument.empty()) file.fail(section, "line", "expected tty:PATH");
  return std::make_unique<TtyLine>(argument);
}

}  // namespace pc
