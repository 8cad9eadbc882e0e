#include "platform/serial/uart8250.h"

#include <algorithm>

#include "platform/core/user_notice.h"

namespace pc {

Uart8250::Uart8250(Machine& m, int port, uint16_t base, int irq, UartModel model,
                   std::unique_ptr<LineBackend> line)
    : m_(m), port_(port), base_(base), irq_(irq), model_(model), line_(std::move(line)) {
  m_.io().claim(base_, 8,
                {[this](uint16_t p) { return read(static_cast<uint16_t>(p - base_)); },
                 [this](uint16_t p, uint8_t v) { write(static_cast<uint16_t>(p - base_), v); }});
  told_settings_ = settings();
  told_control_ = control_lines();
  if (line_) line_->attach(*this);
}

Uart8250::~Uart8250() {
  // The back end goes first: it may still deliver into this port while it
  // shuts down (a child's last output), which must find the port whole.
  line_.reset();
  if (wire_scheduled_) m_.events().cancel(wire_event_);
  if (shifting_) m_.events().cancel(shift_event_);
  m_.io().release(base_, 8);
  m_.pic().set_source(irq_, port_, false);
}

void Uart8250::start() {
  line_waits_ = line_ != nullptr;
}

// The line reaches outside the process (opens its device, connects, starts
// its process) when the program first touches the chip, not when the
// machine starts: a program that never uses the port (the data-entry
// program's run time, natcall) never takes a device that another program
// may be using, and one refused before it gets that far never raised DTR
// or dialled out. A line that cannot reach its far end says why, once, and
// leaves the port with nothing at the far end, as a modem unplugged would:
// the program finds no modem and its call fails, with its result written,
// instead of the program being stopped before it could write one.
void Uart8250::start_line() {
  line_waits_ = false;
  try {
    line_->start();
  } catch (const LineError& e) {
    tell_user(e.what());
    line_.reset();
    line_status_ = 0;
    update_modem_inputs();
  }
}

void Uart8250::release_line() {
  line_.reset();
}

LineSettings Uart8250::settings() const {
  LineSettings s;
  s.divisor = static_cast<uint16_t>(dll_ | (dlm_ << 8));
  s.data_bits = 5 + (lcr_ & LCR_WLS);
  s.stop_bits = (lcr_ & LCR_STB) ? 2 : 1;
  if (!(lcr_ & LCR_PEN))
    s.parity = Parity::kNone;
  else if (lcr_ & LCR_STICK)
    s.parity = (lcr_ & LCR_EPS) ? Parity::kSpace : Parity::kMark;
  else
    s.parity = (lcr_ & LCR_EPS) ? Parity::kEven : Parity::kOdd;
  return s;
}

ControlLines Uart8250::control_lines() const {
  if (mcr_ & MCR_LOOP) return {};
  return {
      .dtr = (mcr_ & MCR_DTR) != 0, .rts = (mcr_ & MCR_RTS) != 0, .brk = (lcr_ & LCR_SBRK) != 0};
}

uint8_t Uart8250::lsr() const {
  uint8_t v = lsr_errors_;
  if (data_ready_) v |= LSR_DR;
  if (!thr_full_) v |= LSR_THRE;
  if (!thr_full_ && !shifting_) v |= LSR_TEMT;
  return v;
}

uint8_t Uart8250::pending_cause() const {
  if ((ier_ & IER_ELSI) && lsr_errors_) return IIR_RLS;
  if ((ier_ & IER_ERBFI) && data_ready_) return IIR_RDA;
  if ((ier_ & IER_ETBEI) && thre_pending_) return IIR_THRE;
  if ((ier_ & IER_EDSSI) && msr_delta_) return IIR_MSR;
  return IIR_NONE;
}

void Uart8250::update_irq() {
  bool level = pending_cause() != IIR_NONE && (mcr_ & MCR_OUT2) && !(mcr_ & MCR_LOOP);
  if (level == irq_level_) return;
  irq_level_ = level;
  m_.pic().set_source(irq_, port_, level);
}

void Uart8250::update_modem_inputs() {
  uint8_t in;
  if (mcr_ & MCR_LOOP) {
    in = static_cast<uint8_t>(((mcr_ & MCR_RTS) ? MSR_CTS : 0) | ((mcr_ & MCR_DTR) ? MSR_DSR : 0) |
                              ((mcr_ & MCR_OUT1) ? MSR_RI : 0) | ((mcr_ & MCR_OUT2) ? MSR_DCD : 0));
  } else {
    in = static_cast<uint8_t>(line_status_ << 4);
  }
  uint8_t changed = in ^ msr_inputs_;
  if (changed & MSR_CTS) msr_delta_ |= MSR_DCTS;
  if (changed & MSR_DSR) msr_delta_ |= MSR_DDSR;
  if ((changed & MSR_RI) && !(in & MSR_RI)) msr_delta_ |= MSR_TERI;  // trailing edge
  if (changed & MSR_DCD) msr_delta_ |= MSR_DDCD;
  msr_inputs_ = in;
}

// Tells the back end what changed on the UART's side of the line.
void Uart8250::notify_line() {
  LineSettings s = settings();
  ControlLines c = control_lines();
  if (!line_) {
    told_settings_ = s;
    told_control_ = c;
    return;
  }
  if (!(s == told_settings_)) {
    told_settings_ = s;
    line_->settings_changed(s);
  }
  if (!(c == told_control_)) {
    told_control_ = c;
    line_->control_changed(c);
  }
}

uint8_t Uart8250::read(uint16_t offset) {
  if (line_waits_) start_line();
  uint8_t v = 0xFF;
  switch (offset) {
    case UART_RBR:
      if (lcr_ & LCR_DLAB) return dll_;
      v = rbr_;
      data_ready_ = false;
      break;
    case UART_IER:
      return (lcr_ & LCR_DLAB) ? dlm_ : ier_;
    case UART_IIR:
      v = pending_cause();
      if (v == IIR_THRE) thre_pending_ = false;
      break;
    case UART_LCR:
      return lcr_;
    case UART_MCR:
      return mcr_;
    case UART_LSR:
      v = lsr();
      lsr_errors_ = 0;
      break;
    case UART_MSR:
      v = static_cast<uint8_t>(msr_inputs_ | msr_delta_);
      msr_delta_ = 0;
      break;
    case UART_SCR:
      return model_ == UartModel::k16450 ? scr_ : 0xFF;
  }
  update_irq();
  return v;
}

void Uart8250::write(uint16_t offset, uint8_t value) {
  if (line_waits_) start_line();
  // Only the divisor latch, LCR and MCR decide what the line is told; a byte
  // written to THR (each character sent) leaves it as it was.
  const bool line_register = offset == UART_LCR || offset == UART_MCR ||
                             ((lcr_ & LCR_DLAB) && (offset == UART_THR || offset == UART_IER));
  switch (offset) {
    case UART_THR:
      if (lcr_ & LCR_DLAB) {
        dll_ = value;
        break;
      }
      thre_pending_ = false;
      if (line_ && line_->takes_bytes_when_loaded() && !(mcr_ & MCR_LOOP)) line_->transmit(value);
      if (!shifting_) {
        start_shift(value);
      } else {
        thr_ = value;  // a byte still held in THR is overwritten, as on the chip
        thr_full_ = true;
      }
      break;
    case UART_IER:
      if (lcr_ & LCR_DLAB) {
        dlm_ = value;
        break;
      }
      // Enabling the THR-empty interrupt while THR is empty raises it at once.
      if ((value & IER_ETBEI) && !(ier_ & IER_ETBEI) && !thr_full_) thre_pending_ = true;
      ier_ = value & 0x0F;
      break;
    case UART_FCR:
      break;  // no FIFO
    case UART_LCR:
      lcr_ = value;
      break;
    case UART_MCR:
      mcr_ = value & 0x1F;
      update_modem_inputs();
      break;
    case UART_LSR:
    case UART_MSR:
      break;  // factory test registers; writes do nothing useful
    case UART_SCR:
      scr_ = value;
      break;
  }
  if (line_register) notify_line();
  update_irq();
}

// THR hands its byte to the shift register, which is empty: THR is empty
// again at once and the character is on the line for one character time.
void Uart8250::start_shift(uint8_t byte) {
  tsr_ = byte;
  shifting_ = true;
  thre_pending_ = true;
  shift_event_ = m_.events().schedule(m_.clock().now_ns() + settings().character_ns(),
                                      [this] { shift_done(); });
}

void Uart8250::shift_done() {
  shifting_ = false;
  uint8_t byte = tsr_;
  if (thr_full_) {
    thr_full_ = false;
    start_shift(thr_);
  }
  update_irq();
  if (mcr_ & MCR_LOOP)
    into_rbr(byte, 0);
  else if (line_ && !line_->takes_bytes_when_loaded())
    line_->transmit(byte);
}

void Uart8250::receive(uint8_t byte, uint8_t faults) {
  queue_on_wire(m_.clock().now_ns() + settings().character_ns(), byte, faults);
}

// A byte from the host has had its character time at the far end already:
// what lies beyond a host descriptor paces the line itself (a real port's
// UART has it only once its last bit is in, a relay or a terminal hands it
// over then). Held back another character time here, it met the program that
// much later, and the machine had to sleep until then and wake in time. It is
// taken at the machine's time, not at its host arrival: the machine is a
// little ahead of the host or catching up behind it, and what the program
// answers from behind goes out at once instead of waiting for the host to
// come level again.
void Uart8250::receive_whole(uint8_t byte, uint8_t faults) {
  queue_on_wire(m_.clock().now_ns(), byte, faults);
}

// A byte that reaches an idle wire is in RBR at `due_ns`; the bytes behind
// it follow one character time apart, as the wire carries one character at a
// time.
void Uart8250::queue_on_wire(int64_t due_ns, uint8_t byte, uint8_t faults) {
  wire_.emplace_back(byte, faults);
  if (!wire_scheduled_) schedule_wire_step(due_ns);
}

void Uart8250::schedule_wire_step(int64_t at_ns) {
  wire_scheduled_ = true;
  wire_event_ = m_.events().schedule(at_ns, [this] { wire_step(); });
}

void Uart8250::wire_step() {
  wire_scheduled_ = false;
  if (wire_.empty()) return;
  // A byte never takes the place of an unread one that has been in RBR for
  // less than a character time, where on the chip the next one would still
  // be coming in. Bytes from the host come when the host hands them over,
  // which may be two at once after a late wake-up: without this, two bytes
  // that came one at a time could follow each other at once and overrun.
  // Once the program has read RBR, the next byte needs no such wait: a byte
  // that came late from the host holds up none of those after it.
  const int64_t rbr_free_ns = last_rbr_ns_ + settings().character_ns();
  if (data_ready_ && !(mcr_ & MCR_LOOP) && m_.clock().now_ns() < rbr_free_ns) {
    schedule_wire_step(rbr_free_ns);
    return;
  }
  auto [byte, faults] = wire_.front();
  wire_.pop_front();
  last_rbr_ns_ = m_.clock().now_ns();
  // In loopback the receiver hears the transmitter, not the line.
  if (!(mcr_ & MCR_LOOP)) into_rbr(byte, faults);
  if (!wire_.empty()) {
    schedule_wire_step(m_.clock().now_ns() + settings().character_ns());
  } else if (line_) {
    line_->receive_drained();
  }
}

void Uart8250::into_rbr(uint8_t byte, uint8_t faults) {
  if (data_ready_ || (faults & kLineOverrun)) lsr_errors_ |= LSR_OE;
  if (faults & kLineParityError) lsr_errors_ |= LSR_PE;
  if (faults & kLineFramingError) lsr_errors_ |= LSR_FE;
  if (faults & kLineBreak) lsr_errors_ |= LSR_BI;
  rbr_ = byte;
  data_ready_ = true;
  update_irq();
}

void Uart8250::set_status_lines(uint8_t lines) {
  line_status_ = lines & 0x0F;
  update_modem_inputs();
  update_irq();
}

}  // namespace pc
