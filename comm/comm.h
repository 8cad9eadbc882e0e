// Module COMM: the interrupt-driven driver of the 8250/16450 UARTs on COM1 to
// COM4, with a receive ring, a send ring and an optional trace ring per
// port. One record per port in `portdata` holds its settings and, while the
// port is open, its rings and the state that the interrupt service shares
// with the main line.
//
// Results and `error` codes are plain integers (CE_*). Item codes (CI_*) are
// what CommSet and CommGet act on; option bits (CO_*) go into CI_OPTIONS.
//
// Keeping bytes out of the trace. CI_TRACEHOLD (an item of this module's
// own) keeps sent bytes out of the trace ring, for the password field of the
// logon line: every byte handed to CommSend, CommSendSlow or the direct send
// after CommSet(port, CI_TRACEHOLD, 1) and before CommSet(port,
// CI_TRACEHOLD, 0) is sent as usual but never recorded, however long it
// waits in the send ring; bytes queued before or after are recorded as
// always. So the logon line is sent in three pieces:
//     CommSend(port, "+LOGON QELKORIM,QTEST1,", 23);
//     CommSet(port, CI_TRACEHOLD, 1);
//     CommSend(port, psw, strlen(psw));
//     CommSet(port, CI_TRACEHOLD, 0);
//     CommSend(port, "\r", 1);
// and none of it waits for the transmitter. Received bytes are always
// recorded. CommInit (also a re-open) ends a hold.
//
// Two ports on one IRQ line (COM1 and COM3, COM2 and COM4): opening installs
// the port's own interrupt entry as the line's vector, so only one of them
// can be open at a time. CommInit refuses the second with CE_NOPORT and
// touches nothing; CommTerm of a port that is not open leaves the shared
// line unmasked while the other port is open.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"
#include "platform/crt/crt.h"

// Result and error codes.
constexpr int CE_RXOVER = 1;   // a received byte was dropped: receive ring full
constexpr int CE_OVERRUN = 2;  // counted line error with the overrun bit
constexpr int CE_PARITY = 3;   // counted line error with the parity-error bit
constexpr int CE_FRAMING = 4;  // counted line error with the framing-error bit
constexpr int CE_BADPORT = 5;  // port number outside 1 to 4
constexpr int CE_NOPORT = 6;   // no UART answers at the port's address (or its IRQ is taken)
constexpr int CE_NOMEM = 7;    // a ring could not be allocated
constexpr int CE_TIMEOUT = 8;  // the send wait expired

// Items of CommSet and CommGet.
constexpr int CI_ADDR = 0;
constexpr int CI_IRQ = 1;
constexpr int CI_RBUFSZ = 2;
constexpr int CI_SBUFSZ = 3;
constexpr int CI_TBUFSZ = 4;
constexpr int CI_OPTIONS = 5;
constexpr int CI_ERROR = 6;
constexpr int CI_RTIMOUT = 7;
constexpr int CI_STIMOUT = 8;
constexpr int CI_XONCHAR = 9;
constexpr int CI_XOFFCHAR = 10;
constexpr int CI_ERRCHAR = 11;
constexpr int CI_DTR = 12;
constexpr int CI_RTS = 13;
constexpr int CI_RFLUSH = 14;
constexpr int CI_SFLUSH = 15;
constexpr int CI_FLOW = 16;
constexpr int CI_CD = 17;
constexpr int CI_CTS = 18;
constexpr int CI_DSR = 19;
constexpr int CI_RCOUNT = 20;
constexpr int CI_SCOUNT = 21;
constexpr int CI_TXIDLE = 22;
constexpr int CI_TRACEHOLD = 23;  // see above

// Option bits.
constexpr uint16_t CO_RTSFLOW = 0x01;
constexpr uint16_t CO_XONXOFF = 0x02;
constexpr uint16_t CO_PARITYERR = 0x20;

// Largest ring and trace sizes.
constexpr uint16_t COMM_MAXBUF = 0xFFE0;
constexpr uint16_t COMM_MAXTRACE = 0x7FF0;

// One port. Interrupt routines are far addresses of the emulated PC; the
// rings are plain memory.
struct PORT_DATA {
  pc::FarPtr curint;  // the port's own interrupt entry
  int32_t baud;       // last speed set, or read back at the open
  int32_t baudtrip;   // speed above which CI_FLOW acts
  uint16_t addr;      // UART base I/O address
  uint16_t irq;       // 0 to 15
  uint16_t rbufsz;    // receive ring size, bytes
  uint16_t sbufsz;    // send ring size, bytes
  uint16_t tbufsz;    // trace ring size, entries; 0: no trace
  uint16_t options;   // CO_*
  uint16_t rtimout;   // ms to wait for each further received byte; 0: none
  uint16_t stimout;   // ms to wait for room to send
  uint8_t xonchar;
  uint8_t xoffchar;
  uint8_t errchar;    // stored in place of a byte with a counted line error; 0: keep it
  uint8_t flags;      // bit 0: the peer sent XOFF; bit 1: forceout holds a byte
  pc::FarPtr oldint;  // the IRQ's vector found at the first open
  uint8_t* rbuf;      // receive ring; null while the port is closed
  uint16_t rin;       // advanced by the interrupt service
  uint16_t rout;      // advanced by the main line
  uint8_t* sbuf;      // send ring
  uint16_t sin;       // advanced by the main line
  uint16_t sout;      // advanced by the interrupt service
  uint16_t* tbuf;     // trace ring; null: none
  uint16_t tin;       // next trace entry
  uint16_t error;     // last CE_* code; 0 none
  uint8_t errmsk;     // LSR bits that count as line errors
  uint8_t forceout;   // a byte to send at the next THR-empty interrupt
  int32_t savbaud;    // state found at the first open
  char savfmt[4];
  uint8_t savier;
  uint8_t savlcr;
  uint8_t savmcr;
  uint8_t savpic;  // the port's IRQ mask bit as found (0: enabled)
};

// flags bits.
constexpr uint8_t PF_XOFF = 0x01;
constexpr uint8_t PF_FORCEOUT = 0x02;

extern PORT_DATA portdata[4];

int CommInit(int port, int active);
void CommTerm(int port, int mode);
void CommSetBaud(int port, int32_t baud);
int32_t CommGetBaud(int port);
void CommSetFmt(int port, const char* fmt);
void CommGetFmt(int port, char* fmt);
void CommSet(int port, int item, uint16_t value);
uint16_t CommGet(int port, int item);
int CommTrace(int port, crt::FILE* fp);
int CommSend(int port, const void* buffer, int len);
int CommSendSlow(int port, const void* buffer, int len, int pausetim);
int CommRecv(int port, void* buffer, int len);

// Puts every port back to its program-start state, releasing its rings,
// without touching the machine: for tests that build a fresh machine per
// case in one process. The program itself never calls it.
void CommReset();
