// Module COMM, the port table: opening and closing a port, its speed and
// format, and the items through which callers read and change its settings
// and line state.
//
// Opening a port saves what it finds at the first open (vector, IER, LCR,
// MCR, the IRQ's mask bit, speed and format), allocates the rings, resets
// the indices, installs the port's interrupt entry, enables the UART's four
// interrupts and finally lets the interrupt reach the processor: OUT2 in MCR,
// then the port's bit in the 8259's mask register. Closing undoes it in the
// opposite order, masking the IRQ before anything is released, so that the
// interrupt service never runs over a ring that has gone.
#include <cstring>

#include "comm/comm.h"
#include "comm/commint.h"
#include "comm/timeout.h"
#include "platform/pc.h"

namespace {

constexpr pc::FarPtr commint_addr(int i) {
  // The far addresses of CommInt1 to CommInt4: fixed, at the top of the
  // native routines' segment, so that the table's defaults can name them.
  return pc::make_far(pc::kNativeSeg, static_cast<uint16_t>(0xFF00 + 4 * i));
}

constexpr PORT_DATA portdefault(int i) {
  constexpr uint16_t addr[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  constexpr uint16_t irq[4] = {4, 3, 4, 3};
  PORT_DATA p{};
  p.curint = commint_addr(i);
  p.baudtrip = 19200;
  p.addr = addr[i];
  p.irq = irq[i];
  p.rbufsz = 1024;
  p.sbufsz = 256;
  p.stimout = 30000;
  p.xonchar = 0x11;
  p.xoffchar = 0x13;
  p.errchar = '?';
  return p;
}

PORT_DATA* portrec(int port) {
  return port >= 1 && port <= 4 ? &portdata[port - 1] : nullptr;
}

uint8_t irqvector(const PORT_DATA* p) {
  return static_cast<uint8_t>(p->irq < 8 ? 8 + p->irq : 0x68 + p->irq);
}
uint16_t picmaskport(const PORT_DATA* p) {
  return p->irq < 8 ? 0x21 : 0xA1;
}
uint8_t picbit(const PORT_DATA* p) {
  return static_cast<uint8_t>(1u << (p->irq % 8));
}

void picmask(const PORT_DATA* p) {
  pc::outp(picmaskport(p), static_cast<uint8_t>(pc::inp(picmaskport(p)) | picbit(p)));
}
void picunmask(const PORT_DATA* p) {
  pc::outp(picmaskport(p), static_cast<uint8_t>(pc::inp(picmaskport(p)) & ~picbit(p)));
}

// Another open port whose interrupt comes on the same IRQ line.
bool irqtaken(const PORT_DATA* p) {
  for (const PORT_DATA& q : portdata)
    if (&q != p && q.rbuf != nullptr && q.irq == p->irq) return true;
  return false;
}

void ringsfree(PORT_DATA* p) {
  crt::free(p->tbuf);
  p->tbuf = nullptr;
  crt::free(p->sbuf);
  p->sbuf = nullptr;
  crt::free(p->rbuf);
  p->rbuf = nullptr;
}

void discardpending(const PORT_DATA* p) {
  pc::inp(p->addr + UART_RBR);
  pc::inp(p->addr + UART_LSR);
  pc::inp(p->addr + UART_MSR);
  pc::inp(p->addr + UART_IIR);
}

void tbufalloc(PORT_DATA* p) {
  if (p->tbufsz > COMM_MAXTRACE) p->tbufsz = COMM_MAXTRACE;
  p->tbuf = static_cast<uint16_t*>(crt::malloc(p->tbufsz * sizeof(uint16_t)));
  p->tin = 0;
}

// What the first open finds, for CommTerm's mode 2 to put back.
void savestate(PORT_DATA* p, int port) {
  p->oldint = crt::getvect(irqvector(p));
  p->savier = pc::inp(p->addr + UART_IER);
  p->savlcr = pc::inp(p->addr + UART_LCR);
  p->savmcr = pc::inp(p->addr + UART_MCR);
  p->savpic = pc::inp(picmaskport(p)) & picbit(p);
  p->savbaud = CommGetBaud(port);
  CommGetFmt(port, p->savfmt);
}

// The rings of a first open: 0, or CE_NOMEM with what was allocated left for
// ringsfree. Once a trace size is set, the port does not open without its
// trace ring.
int ringsalloc(PORT_DATA* p) {
  if (p->rbufsz == 0 || p->rbufsz > COMM_MAXBUF) p->rbufsz = COMM_MAXBUF;
  if (p->sbufsz == 0 || p->sbufsz > COMM_MAXBUF) p->sbufsz = COMM_MAXBUF;
  p->rbuf = static_cast<uint8_t*>(crt::malloc(p->rbufsz));
  if (p->rbuf == nullptr) return CE_NOMEM;
  p->sbuf = static_cast<uint8_t*>(crt::malloc(p->sbufsz));
  if (p->sbuf == nullptr) return CE_NOMEM;
  if (p->tbufsz > 0 && p->tbuf == nullptr) {
    tbufalloc(p);
    if (p->tbuf == nullptr) return CE_NOMEM;
  }
  return 0;
}

void setmcrbit(const PORT_DATA* p, uint8_t bit, bool on) {
  uint16_t mcr = p->addr + UART_MCR;
  uint8_t v = pc::inp(mcr);
  pc::outp(mcr, static_cast<uint8_t>(on ? (v | bit) : (v & ~bit)));
}

}  // namespace

PORT_DATA portdata[4] = {portdefault(0), portdefault(1), portdefault(2), portdefault(3)};
TRACE_HOLD tracehold[4];

int CommInit(int port, int active) {
  PORT_DATA* p = portrec(port);
  if (p == nullptr) return CE_BADPORT;
  bool first = p->rbuf == nullptr;
  // Only one port per IRQ line can own the line's vector; a second one is
  // refused before anything of it is touched.
  if (first && irqtaken(p)) return CE_NOPORT;

  if (pc::inp(p->addr + UART_IIR) & IIR_NOUART) {
    if (!first) {
      // A re-open of an open port whose UART no longer answers: its vector
      // and IRQ are still live, so close the interrupt path before the
      // rings go - masked, as CommTerm leaves it, and the old vector back.
      picmask(p);
      crt::setvect(irqvector(p), p->oldint);
    }
    ringsfree(p);
    return CE_NOPORT;
  }
  if (first) savestate(p, port);
  if (active == 0) pc::outp(p->addr + UART_MCR, MCR_DTR | MCR_RTS);
  if (first) {
    if (ringsalloc(p) != 0) {
      ringsfree(p);
      return CE_NOMEM;
    }
    if (active == 0) {
      CommSetBaud(port, 1200);
      CommSetFmt(port, "8N1");
    }
  }

  // On a re-open the service may still be running: reset what it shares
  // with interrupts disabled.
  pc::cli();
  p->rin = p->rout = p->sin = p->sout = p->tin = 0;
  p->flags = 0;
  p->error = 0;
  p->forceout = 0;
  p->errmsk = static_cast<uint8_t>(LSR_OE | LSR_FE | ((p->options & CO_PARITYERR) ? LSR_PE : 0));
  tracehold[portindex(p)] = TRACE_HOLD{};
  pc::sti();
  p->baud = CommGetBaud(port);

  CommIntInstall();
  crt::setvect(irqvector(p), p->curint);
  pc::outp(p->addr + UART_IER, 0);
  pc::outp(p->addr + UART_IER, 0x0F);
  pause(50);
  discardpending(p);

  setmcrbit(p, MCR_OUT2, true);
  picunmask(p);
  return 0;
}

void CommTerm(int port, int mode) {
  PORT_DATA* p = portrec(port);
  if (p == nullptr) return;
  // A port that is not open must not mask the line under the other port
  // that owns it now.
  if (p->rbuf != nullptr || !irqtaken(p)) picmask(p);
  if (mode == 0) {
    pc::outp(p->addr + UART_MCR, 0);
    pc::outp(p->addr + UART_IER, 0);
    pause(50);
    discardpending(p);
  }
  bool open = p->rbuf != nullptr;
  ringsfree(p);
  if (open) {
    crt::setvect(irqvector(p), p->oldint);
    if (mode == 2) {
      CommSetBaud(port, p->savbaud);
      CommSetFmt(port, p->savfmt);
      pc::outp(p->addr + UART_IER, p->savier);
      pc::outp(p->addr + UART_LCR, p->savlcr);
      pc::outp(p->addr + UART_MCR, p->savmcr);
      uint8_t mask = pc::inp(picmaskport(p));
      pc::outp(picmaskport(p), static_cast<uint8_t>((mask & ~picbit(p)) | p->savpic));
    }
  }
}

// Speeds the divisor latch cannot give (above 115,200 bit/s, where the
// divisor would be 0, and below 2 bit/s, where it would not fit 16 bits)
// are ignored like a speed of 0: the UART keeps its speed.
void CommSetBaud(int port, int32_t baud) {
  PORT_DATA* p = portrec(port);
  if (p == nullptr || baud < 2 || baud > 115200) return;
  uint16_t divisor = static_cast<uint16_t>(115200 / baud);
  uint16_t lcr = p->addr + UART_LCR;
  pc::outp(lcr, static_cast<uint8_t>(pc::inp(lcr) | LCR_DLAB));
  pc::outp(p->addr + 0, static_cast<uint8_t>(divisor));
  pc::outp(p->addr + 1, static_cast<uint8_t>(divisor >> 8));
  pc::outp(lcr, static_cast<uint8_t>(pc::inp(lcr) & ~LCR_DLAB));
  p->baud = baud;
}

int32_t CommGetBaud(int port) {
  PORT_DATA* p = portrec(port);
  if (p == nullptr) return 0;
  uint16_t lcr = p->addr + UART_LCR;
  pc::outp(lcr, static_cast<uint8_t>(pc::inp(lcr) | LCR_DLAB));
  uint16_t divisor = static_cast<uint16_t>(pc::inp(p->addr + 0) | (pc::inp(p->addr + 1) << 8));
  pc::outp(lcr, static_cast<uint8_t>(pc::inp(lcr) & ~LCR_DLAB));
  return divisor == 0 ? 0 : 115200 / divisor;
}

void CommSetFmt(int port, const char* fmt) {
  PORT_DATA* p = portrec(port);
  if (p == nullptr || fmt == nullptr) return;
  if (fmt[0] < '5' || fmt[0] > '8') return;
  const char* letters = "NOEMS";
  static const uint8_t paritybits[] = {0x00, 0x08, 0x18, 0x28, 0x38};
  const char* at = fmt[1] != '\0' ? std::strchr(letters, fmt[1]) : nullptr;
  if (at == nullptr) return;
  if (fmt[2] != '1' && fmt[2] != '2') return;
  uint8_t lcr =
      static_cast<uint8_t>((fmt[0] - '5') | ((fmt[2] - '1') << 2) | paritybits[at - letters]);
  pc::outp(p->addr + UART_LCR, lcr);
}

void CommGetFmt(int port, char* fmt) {
  PORT_DATA* p = portrec(port);
  if (p == nullptr || fmt == nullptr) return;
  uint8_t lcr = pc::inp(p->addr + UART_LCR);
  fmt[0] = static_cast<char>('5' + (lcr & 0x03));
  if ((lcr & 0x38) == 0x38)
    fmt[1] = 'S';
  else if ((lcr & 0x28) == 0x28)
    fmt[1] = 'M';
  else if ((lcr & 0x18) == 0x18)
    fmt[1] = 'E';
  else if (lcr & 0x08)
    fmt[1] = 'O';
  else
    fmt[1] = 'N';
  fmt[2] = static_cast<char>('1' + ((lcr >> 2) & 1));
  fmt[3] = '\0';
}

void CommSet(int port, int item, uint16_t value) {
  PORT_DATA* p = portrec(port);
  if (p == nullptr) return;
  bool open = p->rbuf != nullptr;
  TRACE_HOLD& h = tracehold[portindex(p)];
  switch (item) {
    // The address, the IRQ and the ring sizes describe the open port's
    // UART, vector and allocations: while it is open they stay as they are,
    // so the service and CommTerm never reach past a ring or unhook the
    // wrong line.
    case CI_ADDR:
      if (!open) p->addr = value;
      break;
    case CI_IRQ:
      if (!open && value <= 15) p->irq = value;
      break;
    case CI_RBUFSZ:
      if (!open) p->rbufsz = value;
      break;
    case CI_SBUFSZ:
      if (!open) p->sbufsz = value;
      break;
    case CI_TBUFSZ:
      if (value == 0) {
        pc::cli();
        uint16_t* t = p->tbuf;
        p->tbuf = nullptr;
        p->tin = 0;
        p->tbufsz = 0;
        pc::sti();
        crt::free(t);
      } else if (p->tbuf == nullptr) {
        // The ring is made whole before the service can see it.
        PORT_DATA made = *p;
        made.tbufsz = value;
        tbufalloc(&made);
        pc::cli();
        p->tbufsz = made.tbufsz;
        p->tin = 0;
        p->tbuf = made.tbuf;
        pc::sti();
      }
      // A ring that exists keeps its allocation, and `tbufsz` keeps saying
      // how large it is: the size changes only by way of 0.
      break;
    case CI_OPTIONS:
      p->options = value;
      if (value & CO_PARITYERR)
        p->errmsk |= LSR_PE;
      else
        p->errmsk = static_cast<uint8_t>(p->errmsk & ~LSR_PE);
      break;
    case CI_ERROR:
      p->error = value;
      break;
    case CI_RTIMOUT:
      p->rtimout = value;
      break;
    case CI_STIMOUT:
      p->stimout = value;
      break;
    case CI_XONCHAR:
      p->xonchar = static_cast<uint8_t>(value);
      break;
    case CI_XOFFCHAR:
      p->xoffchar = static_cast<uint8_t>(value);
      break;
    case CI_ERRCHAR:
      p->errchar = static_cast<uint8_t>(value);
      break;
    case CI_DTR:
      setmcrbit(p, MCR_DTR, value != 0);
      break;
    case CI_RTS:
      setmcrbit(p, MCR_RTS, value != 0);
      break;
    case CI_RFLUSH:
      pc::cli();
      p->rin = p->rout = 0;
      pc::sti();
      break;
    case CI_SFLUSH:
      pc::cli();
      p->sin = p->sout = 0;
      h.taken = h.queued;
      pc::sti();
      break;
    case CI_FLOW:
      if (p->baud <= p->baudtrip) break;
      if (p->options & CO_RTSFLOW) {
        setmcrbit(p, MCR_RTS, value == 0);
      } else if ((p->options & CO_XONXOFF) && open) {
        pc::cli();
        SndChr(p, value != 0 ? p->xoffchar : p->xonchar);
        pc::sti();
      }
      break;
    case CI_TRACEHOLD:
      pc::cli();
      if (value != 0 && !h.holding) {
        // A hold whose earlier bytes are still waiting to go out extends
        // that one, so none of them is recorded.
        if (h.taken - h.beg >= h.end - h.beg) h.beg = h.queued;
        h.end = h.queued;
        h.holding = 1;
      } else if (value == 0) {
        h.holding = 0;
      }
      pc::sti();
      break;
    default:
      break;
  }
}

uint16_t CommGet(int port, int item) {
  PORT_DATA* p = portrec(port);
  if (p == nullptr) return 0;
  switch (item) {
    case CI_ADDR:
      return p->addr;
    case CI_IRQ:
      return p->irq;
    case CI_RBUFSZ:
      return p->rbufsz;
    case CI_SBUFSZ:
      return p->sbufsz;
    case CI_TBUFSZ:
      return p->tbufsz;
    case CI_OPTIONS:
      return p->options;
    case CI_ERROR:
      return p->error;
    case CI_RTIMOUT:
      return p->rtimout;
    case CI_STIMOUT:
      return p->stimout;
    case CI_XONCHAR:
      return p->xonchar;
    case CI_XOFFCHAR:
      return p->xoffchar;
    case CI_ERRCHAR:
      return p->errchar;
    case CI_CD:
      return (pc::inp(p->addr + UART_MSR) & MSR_DCD) ? 1 : 0;
    case CI_CTS:
      return (pc::inp(p->addr + UART_MSR) & MSR_CTS) ? 1 : 0;
    case CI_DSR:
      return (pc::inp(p->addr + UART_MSR) & MSR_DSR) ? 1 : 0;
    case CI_RCOUNT:
      return p->rbufsz == 0 ? 0 : static_cast<uint16_t>((p->rin + p->rbufsz - p->rout) % p->rbufsz);
    case CI_SCOUNT:
      return p->sbufsz == 0 ? 0 : static_cast<uint16_t>((p->sin + p->sbufsz - p->sout) % p->sbufsz);
    case CI_TXIDLE:
      return (p->sin == p->sout && (pc::inp(p->addr + UART_LSR) & LSR_TEMT)) ? 1 : 0;
    case CI_TRACEHOLD:
      return tracehold[portindex(p)].holding;
    default:
      return 0;
  }
}

void CommReset() {
  for (int i = 0; i < 4; ++i) {
    ringsfree(&portdata[i]);
    portdata[i] = portdefault(i);
    tracehold[i] = TRACE_HOLD{};
  }
}
