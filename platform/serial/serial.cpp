/*
 * Builds the machine's serial ports from its machine file and hands them out by number.
 * install_serial works through COM1 to COM4, has make_line turn each `line` value into a back end,
 * and gives that back end to a new Uart8250, which owns it from then on. The UARTs live in one
 * SerialPorts device, where find_uart looks them up later. A port without a UART keeps an empty
 * slot and a zero word in the BIOS data area.
 */
#include "platform/serial/serial.h"

#include <set>

#include "platform/serial/exec_line.h"
#include "platform/serial/ip232_line.h"
#include "platform/serial/scripted_line.h"
#include "platform/serial/tcp_line.h"
#include "platform/serial/tty_line.h"

namespace pc {

namespace {

// A cable to nothing: output is lost and every status line is low.
class NoLine : public LineBackend {
 public:
  // The UART calls this after its own character timing, so a program sending to nothing still sees
  // THR empty at the normal pace.
  void transmit(uint8_t) override {}
};

// Without a colon, find gives npos and substr returns the whole text, so "none" is its own scheme.
std::string scheme_of(const std::string& spec) {
  return spec.substr(0, spec.find(':'));
}

std::unique_ptr<LineBackend> make_line(Machine& m, int port, const MachineFile& file,
                                       const std::string& section, const std::string& spec) {
  const std::string scheme = scheme_of(spec);
  // Only the first colon splits: "tcp:HOST:PORT" gives "tcp" and "HOST:PORT". Both "tty" and
  // "tty:" give an empty argument.
  const std::string argument = scheme.size() < spec.size() ? spec.substr(scheme.size() + 1) : "";
  if (scheme == "none") return std::make_unique<NoLine>();
  if (scheme == "scripted") return std::make_unique<ScriptedLine>(m);
  if (scheme == "tty") return make_tty_line(file, section, argument);
  if (scheme == "tcp") return make_tcp_line(file, section, argument);
  if (scheme == "ip232") return make_ip232_line(file, section, argument);
  if (scheme == "exec") return make_exec_line(file, section, argument);
  // Registered back ends come after the built-in names, which they cannot replace, but before the
  // `sim` fallback, so a registered `sim` wins over the empty line.
  if (const LineBackendFactory* f = find_line_backend(scheme)) return (*f)(m, port, file, argument);
  if (scheme == "sim") return std::make_unique<NoLine>();
  file.fail(section, "line", "unknown line '" + spec + "'");
}

}  // namespace

// This only arms each UART; its line is opened at the program's first register access.
void SerialPorts::start() {
  for (auto& u : uarts)
    if (u) u->start();
}

Uart8250* SerialPorts::uart(int port) const {
  if (port < 1 || port > 4) return nullptr;
  return uarts[port - 1].get();
}

void install_serial(Machine& m) {
  const MachineFile& file = m.file();
  auto& ports = m.add_device(std::make_unique<SerialPorts>());
  std::set<std::string> schemes_used;
  for (int n = 1; n <= 4; ++n) {
    std::string section = "com" + std::to_string(n);
    bool present = n == 1 || file.has_section(section);
    std::string uart = file.get(section, "uart", present ? "8250" : "none");
    std::string line = file.get(section, "line", n == 1 ? "sim" : "none");
    // Cleared first, so a port that leaves the loop body at `none` stays listed as absent.
    m.memory().write16(0x400 + 2 * (n - 1), 0);
    UartModel model;
    if (uart == "8250")
      model = UartModel::k8250;
    else if (uart == "16450")
      model = UartModel::k16450;
    else if (uart == "none")
      continue;
    else
      file.fail(section, "uart", "expected 8250, 16450 or none, got '" + uart + "'");
    // Reached only with a UART, so the line of a port set to `uart = none` does not count as used.
    schemes_used.insert(scheme_of(line));
    auto backend = make_line(m, n, file, section, line);
    // Checked before the UART exists, because its constructor claims the I/O ports and attaches
    // the line.
    if (backend->needs_real_clock() && m.clock().mode() == ClockMode::kVirtual)
      file.fail(section, "line",
                "'" + line + "' reaches outside the machine and needs [clock] mode = real");
    ports.uarts[n - 1] = std::make_unique<Uart8250>(m, n, kComBase[n - 1], kComIrq[n - 1], model,
                                                    std::move(backend));
    // For COM3, n = 3 puts 3E8h in the word at 404h.
    m.memory().write16(0x400 + 2 * (n - 1), kComBase[n - 1]);
  }
  // The [modem] and [host] of a machine with no sim line, say.
  read_unused_line_sections(m, file, schemes_used);
}

// Null also when the machine has no SerialPorts device at all.
Uart8250* find_uart(Machine& m, int port) {
  auto* ports = m.find_device<SerialPorts>();
  return ports ? ports->uart(port) : nullptr;
}

}  // namespace pc
