// The modem's lines, its registers and its result codes; the command
// interpreter is in hayes_commands.cpp, dialling and the call in
// hayes_call.cpp.
#include "peers/modem/hayes_modem.h"

#include "peers/modem/call_link.h"
#include "platform/core/machine.h"
#include "platform/serial/serial.h"

namespace peers {

namespace {

// Numeric result codes of the connect speeds that have one of their own;
// other speeds answer as plain CONNECT (1) in numeric form.
int numeric_connect(int speed) {
  switch (speed) {
    case 1200:
      return 5;
    case 2400:
      return 10;
    case 4800:
      return 11;
    case 9600:
      return 12;
    default:
      return 1;
  }
}

}  // namespace

ModemRegisters::ModemRegisters() {
  s[2] = '+';   // escape character
  s[3] = '\r';  // end of a command line
  s[4] = '\n';  // line feed of verbal results
  s[5] = 8;     // backspace
  s[6] = 2;     // seconds of wait for the dial tone
  s[7] = 50;    // seconds of wait for the carrier
  s[8] = 2;     // seconds of pause for a comma
  s[9] = 6;     // tenths of a second of carrier before it counts
  s[10] = 14;   // tenths of a second of carrier loss before hang-up
  s[11] = 95;   // ms of a touch tone and of the gap after it
  s[12] = 50;   // fiftieths of a second of escape guard time
}

HayesModem::HayesModem(pc::Machine& m, ModemSettings settings,
                       std::map<std::string, std::unique_ptr<RemoteParty>> parties)
    : m_(m),
      settings_(std::move(settings)),
      parties_(std::move(parties)),
      link_(std::make_unique<CallLink>(*this)) {
  reset();
}

HayesModem::~HayesModem() {
  dial_event_.cancel(m_.events());
  to_party_event_.cancel(m_.events());
  to_computer_event_.cancel(m_.events());
  escape_event_.cancel(m_.events());
}

void HayesModem::start() {
  for (auto& [name, party] : parties_)
    if (party) party->start();
  update_status_lines();
}

bool HayesModem::needs_real_clock() const {
  for (const auto& [name, party] : parties_)
    if (party && party->needs_real_clock()) return true;
  return false;
}

int64_t HayesModem::now() const {
  return m_.clock().now_ns();
}

void HayesModem::schedule(PendingEvent& slot, int64_t at_ns, std::function<void()> fn) {
  slot.cancel(m_.events());
  slot.fn = std::move(fn);
  slot.id = m_.events().schedule(at_ns, [&slot] {
    slot.scheduled = false;
    // Taken out first: the event may schedule the slot's next one.
    std::function<void()> run = std::move(slot.fn);
    slot.fn = nullptr;
    run();
  });
  slot.scheduled = true;
}

void HayesModem::transmit(uint8_t byte) {
  if (data_mode_)
    data_byte(byte);
  else
    command_byte(byte);
}

void HayesModem::control_changed(const pc::ControlLines& lines) {
  bool dropped = dtr_ && !lines.dtr;
  dtr_ = lines.dtr;
  if (!dropped) return;
  switch (regs_.dtr_mode) {
    case 1:
      if (connected_ && data_mode_) {
        data_mode_ = false;
        escape_event_.cancel(m_.events());
        respond(Result::kOk);
      }
      break;
    case 2:
      if (off_hook_) {
        hang_up();
        respond(Result::kNoCarrier);
      }
      break;
    case 3:
      reset();
      break;
    default:
      break;
  }
}

// Factory settings, then the stored profile; a call in progress ends.
void HayesModem::reset() {
  if (off_hook_) hang_up();
  regs_ = ModemRegisters{};
  apply_profile(settings_.profile);
  line_state_ = LineState::kIdle;
  line_.clear();
  pulse_ = false;
  update_status_lines();
}

void HayesModem::update_status_lines() {
  if (!port_) return;
  uint8_t lines = pc::kLineCts | pc::kLineDsr;
  if (settings_.carrier_wired && (regs_.dcd_mode == 0 || connected_)) lines |= pc::kLineCd;
  if (lines_told_ && lines == lines_) return;
  lines_ = lines;
  lines_told_ = true;
  port_->set_status_lines(lines);
}

void HayesModem::to_computer(const std::string& bytes) {
  if (!port_) return;
  for (char c : bytes)
    port_->receive(static_cast<uint8_t>(c));
}

void HayesModem::respond_text(const std::string& text) {
  if (regs_.quiet) return;
  std::string cr(1, static_cast<char>(regs_.s[3]));
  std::string lf(1, static_cast<char>(regs_.s[4]));
  to_computer(cr + lf + text + cr + lf);
}

// The result set of X0 to X4: what the lower sets cannot tell apart they
// report as NO CARRIER, and only X1 and up name the connect speed.
void HayesModem::respond(Result r) {
  if (regs_.quiet) return;
  int x = regs_.result_set;
  if ((r == Result::kBusy || r == Result::kNoAnswer) && x < 3) r = Result::kNoCarrier;
  if (r == Result::kNoDialtone && (x < 2 || x == 3)) r = Result::kNoCarrier;
  bool speed = r == Result::kConnect && x >= 1 && settings_.connect_speed != 300;
  std::string cr(1, static_cast<char>(regs_.s[3]));
  if (!regs_.verbal) {
    int code = speed ? numeric_connect(settings_.connect_speed) : static_cast<int>(r);
    to_computer(std::to_string(code) + cr);
    return;
  }
  std::string text;
  switch (r) {
    case Result::kOk:
      text = "OK";
      break;
    case Result::kConnect:
      text = "CONNECT";
      break;
    case Result::kRing:
      text = "RING";
      break;
    case Result::kNoCarrier:
      text = "NO CARRIER";
      break;
    case Result::kError:
      text = "ERROR";
      break;
    case Result::kNoDialtone:
      text = "NO DIALTONE";
      break;
    case Result::kBusy:
      text = "BUSY";
      break;
    case Result::kNoAnswer:
      text = "NO ANSWER";
      break;
  }
  if (speed) {
    text += ' ';
    text += std::to_string(settings_.connect_speed);
  }
  respond_text(text);
}

int64_t HayesModem::connection_char_ns() const {
  return int64_t{10} * 1'000'000'000 / settings_.connect_speed;
}

int64_t HayesModem::guard_ns() const {
  return int64_t{regs_.s[12]} * 20'000'000;
}

HayesModem* find_modem(pc::Machine& m, int port) {
  pc::Uart8250* uart = pc::find_uart(m, port);
  return uart ? dynamic_cast<HayesModem*>(uart->line()) : nullptr;
}

}  // namespace peers
