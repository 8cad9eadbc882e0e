// The PC's serial ports COM1 to COM4, built from the machine file:
//
//   [com1]                 ; com1 to com4
//   uart = 8250            ; 8250 | 16450 | none
//   line = sim             ; sim | tty:PATH | tcp:HOST:PORT | ip232:HOST:PORT
//                          ; | exec:COMMAND | scripted | none
//
// COM1 is an 8250 on a `sim` line unless its section says otherwise; COM2 to
// COM4 have no UART unless their section is there (a section without a
// `uart` key means an 8250; without a `line` key, a line to nothing). The
// ports sit at 3F8h, 2F8h, 3E8h and 2E8h on IRQ 4, 3, 4 and 3; a port
// without a UART reads 0xFF everywhere. The BIOS data area lists the base
// address of each present port in its word at 0040:0000 + 2 * (n - 1), 0
// for an absent one.
//
// A line that reaches a real device, process or connection (tty, tcp, ip232,
// exec) cannot follow virtual time, so it is refused under `mode = virtual`.
#pragma once

#include <array>
#include <memory>

#include "platform/core/machine.h"
#include "platform/serial/uart8250.h"

namespace pc {

constexpr std::array<uint16_t, 4> kComBase = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<int, 4> kComIrq = {4, 3, 4, 3};

class SerialPorts : public Device {
 public:
  void start() override;
  Uart8250* uart(int port) const;  // 1 to 4; null without a UART
  std::array<std::unique_ptr<Uart8250>, 4> uarts;
};

void install_serial(Machine& m);
// The UART of port `port` (1 to 4) of `m`, or null.
Uart8250* find_uart(Machine& m, int port);

}  // namespace pc
