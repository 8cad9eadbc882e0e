// What the parts of module COMM share among themselves: the interrupt path
// of a port, the direct send and the trace recording. Not for other modules.
#pragma once

#include <cstdint>

#include "comm/comm.h"

// UART registers, offsets from `addr`.
constexpr uint16_t UART_RBR = 0;  // RBR / THR, DLL under DLAB
constexpr uint16_t UART_IER = 1;  // DLM under DLAB
constexpr uint16_t UART_IIR = 2;
constexpr uint16_t UART_LCR = 3;
constexpr uint16_t UART_MCR = 4;
constexpr uint16_t UART_LSR = 5;
constexpr uint16_t UART_MSR = 6;

constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT2 = 0x08;
constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_THRE = 0x20,
                  LSR_TEMT = 0x40;
constexpr uint8_t MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_DCD = 0x80;
// IIR bits that read 0 on every 8250 and 16450: set, no UART answers at the
// address (an empty one reads 0xFF).
constexpr uint8_t IIR_NOUART = 0x30;

// Where sent bytes stop being recorded (CI_TRACEHOLD). Bytes that enter the
// send ring are numbered in order (`queued`, main line) and counted out as
// the service takes them (`taken`); the ones numbered from `beg` up to
// `end` are not recorded. `forceheld` marks a byte in `forceout` that was
// handed over during a hold.
struct TRACE_HOLD {
  uint32_t queued;
  uint32_t taken;
  uint32_t beg;
  uint32_t end;
  uint8_t holding;
  uint8_t forceheld;
};
extern TRACE_HOLD tracehold[4];

// The interrupt entries CommInt1 to CommInt4, registered on the current
// machine at the far addresses that `curint` holds.
void CommIntInstall();
void CommIntHandler(PORT_DATA* p);
// The direct send: straight into THR when it is empty, else into forceout.
// Called with interrupts disabled.
void SndChr(PORT_DATA* p, uint8_t c);
int WaitTXE(PORT_DATA* p);
// A trace entry (with interrupts disabled on the main line).
inline void tracerec(PORT_DATA* p, uint16_t entry) {
  if (p->tbuf == nullptr) return;
  p->tbuf[p->tin] = entry;
  if (++p->tin >= p->tbufsz) p->tin = 0;
}
inline int portindex(const PORT_DATA* p) {
  return static_cast<int>(p - portdata);
}
