// The National 8250 / 16450 UART of a PC serial port, register-exact, with
// no FIFO (the 16550's FCR write is ignored and IIR bits 6-7 read 0).
//
// Eight registers from the base address: 0 RBR (read) / THR (write), or DLL
// while LCR's DLAB bit is set; 1 IER, or DLM under DLAB; 2 IIR (read; a
// write would be the 16550's FCR); 3 LCR; 4 MCR; 5 LSR; 6 MSR; 7 the scratch
// register (16450 only; an 8250 has none and reads it as 0xFF).
//
// Interrupts. The chip keeps four causes and IIR reports the highest one
// that IER enables: line status (OE, PE, FE or BI in LSR) as 6, received
// data (DR) as 4, THR empty as 2, modem status (a delta bit in MSR) as 0,
// and 1 when none is pending. Each cause is cleared by what consumes it:
// reading LSR, reading RBR, reading MSR. THR empty is the odd one: it is an
// event, not a level - raised when THR passes its byte to the shift register
// (or when IER enables it while THR is already empty), and cleared by
// writing THR or by reading IIR while it is the cause IIR reports. So a
// driver that takes a THR-empty interrupt with nothing to send gets no
// other until it writes a byte. The chip's interrupt output reaches the bus
// only through MCR's OUT2 (and never in loopback), as the PC wires it.
//
// Loopback (MCR bit 4) turns the transmitter back into the receiver and the
// four outputs into the four inputs (RTS to CTS, DTR to DSR, OUT1 to RI,
// OUT2 to CD); the line sees its outputs inactive and nothing sent.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/serial/line.h"

namespace pc {

// Register offsets.
constexpr uint16_t UART_RBR = 0, UART_THR = 0, UART_DLL = 0;
constexpr uint16_t UART_IER = 1, UART_DLM = 1;
constexpr uint16_t UART_IIR = 2, UART_FCR = 2;
constexpr uint16_t UART_LCR = 3, UART_MCR = 4, UART_LSR = 5, UART_MSR = 6, UART_SCR = 7;

constexpr uint8_t IER_ERBFI = 0x01, IER_ETBEI = 0x02, IER_ELSI = 0x04, IER_EDSSI = 0x08;
constexpr uint8_t IIR_NONE = 0x01, IIR_MSR = 0x00, IIR_THRE = 0x02, IIR_RDA = 0x04, IIR_RLS = 0x06;
constexpr uint8_t LCR_WLS = 0x03, LCR_STB = 0x04, LCR_PEN = 0x08, LCR_EPS = 0x10, LCR_STICK = 0x20,
                  LCR_SBRK = 0x40, LCR_DLAB = 0x80;
constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
                  LSR_THRE = 0x20, LSR_TEMT = 0x40;
constexpr uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08,
                  MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80;

enum class UartModel { k8250, k16450 };

class Uart8250 : public LinePort {
 public:
  // Claims the eight ports at `base` and drives source `port` of `irq`.
  Uart8250(Machine& m, int port, uint16_t base, int irq, UartModel model,
           std::unique_ptr<LineBackend> line);
  ~Uart8250() override;
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  // The machine has started: the line reaches outside at the program's
  // first access to a register.
  void start();

  uint16_t base() const { return base_; }
  int irq() const { return irq_; }
  UartModel model() const { return model_; }
  LineBackend* line() const { return line_.get(); }
  // Ends the line back end (a child process is ended, a connection closed);
  // the port then has nothing at the far end.
  void release_line();

  // The register file, as the bus reaches it.
  uint8_t read(uint16_t offset);
  void write(uint16_t offset, uint8_t value);

  // LinePort.
  Machine& machine() override { return m_; }
  int port_number() const override { return port_; }
  void receive(uint8_t byte, uint8_t faults = 0) override;
  void receive_whole(uint8_t byte, uint8_t faults = 0) override;
  size_t receive_queued() const override { return wire_.size(); }
  void set_status_lines(uint8_t lines) override;
  uint8_t status_lines() const override { return line_status_; }
  ControlLines control_lines() const override;
  LineSettings settings() const override;

 private:
  uint8_t lsr() const;
  uint8_t pending_cause() const;  // IIR value
  void update_irq();
  void update_modem_inputs();
  void notify_line();
  void start_shift(uint8_t byte);
  void shift_done();
  void queue_on_wire(int64_t due_ns, uint8_t byte, uint8_t faults);
  void schedule_wire_step(int64_t at_ns);
  void wire_step();
  void into_rbr(uint8_t byte, uint8_t faults);
  void start_line();

  Machine& m_;
  int port_;
  uint16_t base_;
  int irq_;
  UartModel model_;
  std::unique_ptr<LineBackend> line_;
  bool line_waits_ = false;  // started by the machine, not yet by the program

  uint8_t rbr_ = 0, thr_ = 0, tsr_ = 0;
  bool thr_full_ = false, shifting_ = false;
  uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
  uint8_t dll_ = 0x0C, dlm_ = 0;  // 9,600 bit/s, as the BIOS leaves a port
  uint8_t lsr_errors_ = 0;        // OE PE FE BI
  bool data_ready_ = false;
  bool thre_pending_ = false;
  uint8_t msr_inputs_ = 0;  // CTS DSR RI DCD as MSR bits 4-7
  uint8_t msr_delta_ = 0;
  uint8_t line_status_ = 0;  // what the line drives (kLineCts ...)

  std::deque<std::pair<uint8_t, uint8_t>> wire_;  // byte, faults
  bool wire_scheduled_ = false;
  int64_t last_rbr_ns_ = INT64_MIN / 2;  // when the wire last put a byte in RBR
  EventQueue::Id wire_event_ = 0;
  EventQueue::Id shift_event_ = 0;

  LineSettings told_settings_;
  ControlLines told_control_;
  bool irq_level_ = false;
};

}  // namespace pc
