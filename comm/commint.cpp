// Module COMM, the data path: the UART interrupt service that moves bytes
// between the UART and a port's rings, and the main-line operations that
// queue bytes for sending, send them one by one, and take received ones.
//
// The service and the main line share each ring by ownership of its
// indices: the service alone advances the receive ring's in-index and the
// send ring's out-index, the main line the other two, so each side reads the
// other's index without locking. Only the test "send ring empty and THR
// empty" with the direct write or queueing that follows runs with
// interrupts disabled, so that a THR-empty interrupt cannot slip in between.
//
// Flow control is one-sided: the service records the peer's XOFF and XON in
// `flags` bit 0 (with CO_XONXOFF), but no send path waits on it, and CTS is
// not consulted before sending; the program never switches either on, and a
// send that stalled on a peer's stray XOFF would hang the dialogue. Carrier
// and DSR changes raise no event either: callers poll them through CommGet.
//
// The 8250 raises THR empty once when THR passes its byte on and not again
// until THR is written: so the first byte of a burst is written directly,
// which starts the transmitter, and every later one goes out from the ring
// at the THR-empty interrupt of the one before.
#include "comm/commint.h"

#include "comm/timeout.h"
#include "platform/pc.h"

namespace {

uint16_t ringnext(uint16_t i, uint16_t size) {
  uint16_t n = static_cast<uint16_t>(i + 1);
  return n >= size ? 0 : n;
}

// Whether ring byte number `n` was handed over during a trace hold.
bool heldbyte(const TRACE_HOLD& h, uint32_t n) {
  return n - h.beg < h.end - h.beg;
}

void CommInt(int i) {
  CommIntHandler(&portdata[i]);
}

}  // namespace

void CommIntInstall() {
  pc::Machine& m = pc::machine();
  m.register_native_at(portdata[0].curint, [](pc::Regs&) { CommInt(0); });
  m.register_native_at(portdata[1].curint, [](pc::Regs&) { CommInt(1); });
  m.register_native_at(portdata[2].curint, [](pc::Regs&) { CommInt(2); });
  m.register_native_at(portdata[3].curint, [](pc::Regs&) { CommInt(3); });
}

void CommIntHandler(PORT_DATA* p) {
  TRACE_HOLD& h = tracehold[portindex(p)];
  pc::sti();
  for (;;) {
    uint8_t iir = pc::inp(p->addr + UART_IIR);
    // No UART answers (0xFF, whose cause is never "none"): an interrupt
    // from another device on the line must not hold the service here for
    // ever.
    if (iir & IIR_NOUART) break;
    uint8_t cause = iir & 0x07;
    if (cause == 1) break;
    switch (cause) {
      case 0:
        pc::inp(p->addr + UART_MSR);
        break;
      case 2:
        if (!(pc::inp(p->addr + UART_LSR) & LSR_THRE)) break;
        if (p->flags & PF_FORCEOUT) {
          pc::outp(p->addr + UART_RBR, p->forceout);
          if (!h.forceheld) tracerec(p, static_cast<uint16_t>(p->forceout << 8));
          p->forceout = 0;
          p->flags = static_cast<uint8_t>(p->flags & ~PF_FORCEOUT);
          h.forceheld = 0;
        } else if (p->sin != p->sout) {
          uint8_t c = p->sbuf[p->sout];
          pc::outp(p->addr + UART_RBR, c);
          if (!heldbyte(h, h.taken)) tracerec(p, static_cast<uint16_t>(c << 8));
          ++h.taken;
          p->sout = ringnext(p->sout, p->sbufsz);
        }
        break;
      case 4:
      case 6: {
        uint8_t s = pc::inp(p->addr + UART_LSR);
        uint8_t c = pc::inp(p->addr + UART_RBR);
        if (s & p->errmsk) {
          if (p->errchar != 0) c = p->errchar;
          if (s & LSR_PE)
            p->error = CE_PARITY;
          else if (s & LSR_OE)
            p->error = CE_OVERRUN;
          else if (s & LSR_FE)
            p->error = CE_FRAMING;
        }
        if (!(s & LSR_DR)) break;
        tracerec(p, c);
        if ((p->options & CO_XONXOFF) && (c == p->xonchar || c == p->xoffchar)) {
          if (c == p->xoffchar)
            p->flags |= PF_XOFF;
          else
            p->flags = static_cast<uint8_t>(p->flags & ~PF_XOFF);
          break;
        }
        uint16_t next = ringnext(p->rin, p->rbufsz);
        if (next == p->rout) {
          p->error = CE_RXOVER;
        } else {
          p->rbuf[p->rin] = c;
          p->rin = next;
        }
        break;
      }
      default:
        break;
    }
  }
  if (p->irq >= 8) pc::outp(0xA0, 0x20);
  pc::outp(0x20, 0x20);
}

// A byte held for the service is marked by a flag of its own rather than by
// a non-zero `forceout`, so that a NUL handed over while the transmitter is
// busy is sent like any other byte.
void SndChr(PORT_DATA* p, uint8_t c) {
  TRACE_HOLD& h = tracehold[portindex(p)];
  if (pc::inp(p->addr + UART_LSR) & LSR_THRE) {
    pc::outp(p->addr + UART_RBR, c);
    if (!h.holding) tracerec(p, static_cast<uint16_t>(c << 8));
  } else {
    p->forceout = c;
    p->flags |= PF_FORCEOUT;
    h.forceheld = h.holding;
  }
}

namespace {

// The send paths' wait: polls `ready` until it holds, up to `stimout` ms
// (the deadline tested after each poll that finds it not ready); 0, or
// CE_TIMEOUT, kept in `error` as well.
template <typename Ready>
int sendwait(PORT_DATA* p, Ready ready) {
  int32_t d = timeoutset(p->stimout);
  while (!ready()) {
    if (timeout(d)) {
      p->error = CE_TIMEOUT;
      return CE_TIMEOUT;
    }
  }
  return 0;
}

}  // namespace

int WaitTXE(PORT_DATA* p) {
  return sendwait(p, [p] { return (pc::inp(p->addr + UART_LSR) & LSR_THRE) != 0; });
}

namespace {

// The record of an open port, or null with the result for the caller.
PORT_DATA* openport(int port, int& rc) {
  if (port < 1 || port > 4) {
    rc = CE_BADPORT;
    return nullptr;
  }
  PORT_DATA* p = &portdata[port - 1];
  if (p->rbuf == nullptr) {
    rc = CE_NOPORT;
    return nullptr;
  }
  return p;
}

}  // namespace

// The byte operations on a port number outside 1 to 4 give CE_BADPORT, on a
// port that is not open CE_NOPORT (CommRecv: 0 bytes), and touch nothing.
int CommSend(int port, const void* buffer, int len) {
  int rc = 0;
  PORT_DATA* p = openport(port, rc);
  if (p == nullptr) return rc;
  TRACE_HOLD& h = tracehold[portindex(p)];
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  for (int i = 0; i < len; ++i) {
    uint16_t next = ringnext(p->sin, p->sbufsz);
    if (next == p->sout && sendwait(p, [p, next] { return next != p->sout; }) != 0)
      return CE_TIMEOUT;
    pc::cli();
    if (p->sin == p->sout && (pc::inp(p->addr + UART_LSR) & LSR_THRE)) {
      SndChr(p, b[i]);
    } else {
      p->sbuf[p->sin] = b[i];
      p->sin = next;
      ++h.queued;
      if (h.holding) h.end = h.queued;
    }
    pc::sti();
  }
  return 0;
}

int CommSendSlow(int port, const void* buffer, int len, int pausetim) {
  int rc = 0;
  PORT_DATA* p = openport(port, rc);
  if (p == nullptr) return rc;
  if (sendwait(p, [p] { return p->sin == p->sout; }) != 0) return CE_TIMEOUT;
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  for (int i = 0; i < len; ++i) {
    if (WaitTXE(p) != 0) return CE_TIMEOUT;
    pause(static_cast<int16_t>(pausetim > 32767 ? 32767 : pausetim));
    pc::cli();
    SndChr(p, b[i]);
    pc::sti();
  }
  return 0;
}

int CommRecv(int port, void* buffer, int len) {
  int rc = 0;
  PORT_DATA* p = openport(port, rc);
  if (p == nullptr) return 0;
  uint8_t* b = static_cast<uint8_t*>(buffer);
  int count = 0;
  while (count < len) {
    if (p->rin == p->rout) {
      if (p->rtimout == 0) break;
      int32_t d = timeoutset(p->rtimout);
      while (p->rin == p->rout && !timeout(d)) {
      }
      if (p->rin == p->rout) break;
    }
    b[count++] = p->rbuf[p->rout];
    p->rout = ringnext(p->rout, p->rbufsz);
  }
  return count;
}
