// The line side of a UART: what lies beyond the connector of a serial port.
//
// A UART drives its line through a `LineBackend` (one per port, one class per
// scheme: `sim`, `tty:`, `tcp:`, `ip232:`, `exec:`, and the `scripted` line
// of tests) and the back end talks back through the `LinePort` the UART
// hands it. Nothing here knows what is at the far end: the simulated modem
// of peers/ registers its scheme with `register_line_backend`, so the
// platform builds it by name from the machine file without depending on it.
//
// Pacing. The UART paces both directions at the programmed speed and format:
// a character takes start + data + parity + stop bits (10 bit times for 8N1)
// at 115,200 / divisor bit/s.
//  - Towards the line: a byte written to THR moves to the shift register and
//    reaches the line (`LineBackend::transmit`) one character time later.
//  - From the line: the back end may deliver bytes at any moment and in any
//    quantity (`LinePort::receive`); they wait on the wire and enter RBR one
//    character time apart, the first one character time after it arrived
//    on an idle wire. A byte from a host descriptor has had its character
//    time at the far end already, which paces the line itself: on an idle
//    wire it enters RBR at once (`LinePort::receive_whole`).
//    A byte never takes the place of an unread one that has been in RBR for
//    less than a character time; one that enters RBR while RBR still holds
//    an unread one sets the overrun bit (OE) and takes its place, as on the
//    chip.
//  - A back end that reads a host descriptor may hold off reading while
//    `LinePort::receive_queued()` is large (return -1 from poll_fd) and is
//    told through `LineBackend::receive_drained` when the wire is empty.
//
// Registration: a back end's factory runs in the install phase of the
// machine (while the machine file is read); it reads its own keys there
// and reaches outside the process only in `LineBackend::start`, which the
// UART calls when the program first touches one of its registers; a start
// that throws LineError leaves the port with nothing at the far end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace pc {

class Machine;
class MachineFile;

// A line that cannot reach its device or start its process when it starts
// (LineBackend::start): the machine file is sound, and the message names the
// port, what the line reaches and the host's reason.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The UART's base clock: the divisor latch divides this into the bit rate.
constexpr int kUartBaseBitsPerSecond = 115'200;

enum class Parity : uint8_t { kNone, kOdd, kEven, kMark, kSpace };

// Speed and character format, as the divisor latch and LCR set them.
struct LineSettings {
  uint16_t divisor = 96;  // 0 acts as 65,536
  int data_bits = 8;      // 5 to 8
  Parity parity = Parity::kNone;
  int stop_bits = 1;  // 1 or 2 (2 with five data bits means one and a half)

  // Bit rate, rounded down (115,200 / divisor).
  int bits_per_second() const;
  // Start + data + parity + stop bits, in half bits (one and a half stop bits
  // make the half).
  int half_bits_per_character() const;
  int64_t bit_ns() const;
  int64_t character_ns() const;
  bool operator==(const LineSettings&) const = default;
};

// The UART's output lines (MCR), as the far end sees them.
struct ControlLines {
  bool dtr = false;
  bool rts = false;
  bool brk = false;  // LCR's set-break bit: the line held at space
  bool operator==(const ControlLines&) const = default;
};

// Status lines into the UART (MSR bits 4-7, shifted down).
constexpr uint8_t kLineCts = 0x01;
constexpr uint8_t kLineDsr = 0x02;
constexpr uint8_t kLineRi = 0x04;
constexpr uint8_t kLineCd = 0x08;

// Faults a received character may carry on the wire. kLineOverrun makes the
// UART report an overrun when the character enters RBR even if RBR was
// empty (a character lost before this one, as a test wants to stage it).
constexpr uint8_t kLineParityError = 0x01;
constexpr uint8_t kLineFramingError = 0x02;
constexpr uint8_t kLineBreak = 0x04;
constexpr uint8_t kLineOverrun = 0x08;

// The UART as its line back end sees it.
class LinePort {
 public:
  virtual ~LinePort() = default;
  virtual Machine& machine() = 0;
  // 1 to 4.
  virtual int port_number() const = 0;
  // A byte from the far end; `faults` marks it as received with a line
  // error (kLineParityError ...). A break is delivered as byte 0 with
  // kLineBreak (and kLineFramingError, as the chip reports it).
  virtual void receive(uint8_t byte, uint8_t faults = 0) = 0;
  // The same for a byte that has had its character time at the far end
  // already (one read from a host descriptor): it is at the end of the wire
  // now, and enters RBR as soon as the wire and RBR allow.
  virtual void receive_whole(uint8_t byte, uint8_t faults = 0) { receive(byte, faults); }
  // Bytes delivered but not yet moved into RBR.
  virtual size_t receive_queued() const = 0;
  // Sets the status lines (kLineCts | kLineDsr | kLineRi | kLineCd); the
  // UART raises the MSR delta bits for those that changed (RI: trailing edge).
  virtual void set_status_lines(uint8_t lines) = 0;
  virtual uint8_t status_lines() const = 0;
  // What the UART drives now.
  virtual ControlLines control_lines() const = 0;
  virtual LineSettings settings() const = 0;
};

// What is at the far end of one port's line.
class LineBackend {
 public:
  virtual ~LineBackend() = default;
  // Called once, before anything else, by the UART that owns the back end.
  virtual void attach(LinePort& port) { port_ = &port; }
  // Reach outside the process from here on (open the device, connect, spawn);
  // throws LineError when that cannot be done.
  virtual void start() {}
  // A character has gone out on the line (after its character time), or,
  // for a back end that takes bytes when they are loaded, the program has
  // just handed it to the transmitter.
  virtual void transmit(uint8_t byte) = 0;
  // Whether the far end paces the line itself and so takes each byte as the
  // program loads it into THR, instead of once it has been shifted out.
  virtual bool takes_bytes_when_loaded() const { return false; }
  // DTR, RTS or break changed.
  virtual void control_changed(const ControlLines&) {}
  // Speed or format changed.
  virtual void settings_changed(const LineSettings&) {}
  // The wire from the far end has become empty (every delivered byte has
  // entered RBR).
  virtual void receive_drained() {}
  // A back end that reaches a real device, process or connection cannot
  // follow virtual time.
  virtual bool needs_real_clock() const { return false; }

 protected:
  LinePort* port_ = nullptr;
};

// Builds the back end of port `port` (1 to 4) from the part of the line key
// after the scheme's colon (empty for `sim`); reads its own machine file keys
// and fails through MachineFile::fail for bad ones.
using LineBackendFactory = std::function<std::unique_ptr<LineBackend>(
    Machine& machine, int port, const MachineFile& file, const std::string& argument)>;

// Reads, and so checks, the machine file sections of a scheme's own (the
// `sim` line's [modem] and [host]) on a machine where no port uses the
// scheme: one file then serves a station whatever line each port has today,
// and a misspelt key in those sections is still refused.
using LineSectionsReader = std::function<void(Machine& machine, const MachineFile& file)>;

// Registers (or replaces) the factory of a scheme, and the reader of its
// sections if it has any. The platform builds its own schemes (`tty`, `tcp`,
// `ip232`, `exec`, `scripted`, `none`) itself, ahead of the registry, which
// holds the others: `sim`, registered by peers/ before the machine is
// booted. A `sim` line with nothing registered is a cable to nothing: no
// status lines, output lost.
void register_line_backend(const std::string& scheme, LineBackendFactory factory,
                           LineSectionsReader read_sections = nullptr);
bool line_backend_registered(const std::string& scheme);
// The factory of a scheme, or null.
const LineBackendFactory* find_line_backend(const std::string& scheme);
// Runs the sections reader of every registered scheme not in `used`.
void read_unused_line_sections(Machine& machine, const MachineFile& file,
                               const std::set<std::string>& used);

}  // namespace pc
