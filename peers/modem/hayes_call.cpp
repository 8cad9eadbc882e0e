// Dialling, the answer, and the call: the data path to and from the
// dialled party at the connection's pace, the escape to command mode and
// the end of the call from either side.
#include <cctype>

#include "peers/modem/call_link.h"
#include "peers/modem/hayes_modem.h"
#include "platform/core/machine.h"

namespace peers {

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kFlashNs = 500 * kMs;
constexpr int64_t kQuietAnswerNs = 5 * kSecond;
constexpr int64_t kPulseNs = 100 * kMs;
constexpr int64_t kInterDigitNs = 700 * kMs;
// What the modem holds of the computer's bytes before the connection has
// sent them; beyond it bytes are lost, as in a modem's full buffer.
constexpr size_t kBufferMax = 65'536;

bool is_dial_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '#' || c == '*' ||
         (c >= 'A' && c <= 'D');
}

}  // namespace

void HayesModem::CallLink::send(const uint8_t* data, size_t n) {
  if (!active_ || modem_.party_closing_) return;
  for (size_t i = 0; i < n && modem_.to_computer_.size() < kBufferMax; ++i)
    modem_.to_computer_.push_back(data[i]);
  modem_.pump_to_computer();
}

void HayesModem::CallLink::hang_up() {
  if (!active_ || modem_.party_closing_) return;
  modem_.party_closing_ = true;
  if (modem_.to_computer_.empty()) modem_.party_hung_up();
}

int64_t HayesModem::dial_duration_ns(const std::string& s) {
  int64_t t = 0;
  for (char c : s) {
    if (c == 'T') {
      pulse_ = false;
    } else if (c == 'P') {
      pulse_ = true;
    } else if (is_dial_digit(c)) {
      if (pulse_ && std::isdigit(static_cast<unsigned char>(c))) {
        int pulses = c == '0' ? 10 : c - '0';
        t += pulses * kPulseNs + kInterDigitNs;
      } else {
        t += 2 * int64_t{regs_.s[11]} * kMs;
      }
    } else if (c == ',') {
      t += int64_t{regs_.s[8]} * kSecond;
    } else if (c == 'W') {
      t += int64_t{regs_.s[6]} * kSecond;
    } else if (c == '!') {
      t += kFlashNs;
    } else if (c == '@') {
      t += kQuietAnswerNs;
    }
  }
  return t;
}

// The dial string runs to the end of the line; a ';' in it returns to
// command mode once the digits are dialled, with the line kept off hook.
void HayesModem::dial(const std::string& s) {
  if (connected_) {
    respond(Result::kError);
    return;
  }
  int attempt = attempts_++;
  Answer answer = settings_.answer_for(attempt);
  number_.clear();
  for (char c : s)
    if (is_dial_digit(c)) number_ += c;
  off_hook_ = true;
  dialing_ = true;

  int64_t t = now() + int64_t{regs_.s[6]} * kSecond;  // the dial tone
  if (answer == Answer::kNoDialtone) {
    schedule(dial_event_, t, [this] { end_dial(Result::kNoDialtone); });
    return;
  }
  t += dial_duration_ns(s);
  dialled_at_ns_ = t;
  if (s.find(';') != std::string::npos) {
    schedule(dial_event_, t, [this] {
      dialing_ = false;
      respond(Result::kOk);
    });
    return;
  }
  int64_t delay = settings_.answer_delay_for(attempt) * kMs;
  int64_t carrier_wait = int64_t{regs_.s[7]} * kSecond;
  switch (answer) {
    case Answer::kConnect:
      if (delay > carrier_wait)
        schedule(dial_event_, t + carrier_wait, [this] { end_dial(Result::kNoCarrier); });
      else
        schedule(dial_event_, t + delay, [this] { answered(); });
      break;
    case Answer::kBusy:
      schedule(dial_event_, t + delay, [this] { end_dial(Result::kBusy); });
      break;
    case Answer::kNoAnswer:
      schedule(dial_event_, t + delay, [this] { end_dial(Result::kNoAnswer); });
      break;
    case Answer::kNoCarrier:
      schedule(dial_event_, t + delay, [this] { end_dial(Result::kNoCarrier); });
      break;
    case Answer::kError:
      schedule(dial_event_, t + delay, [this] { end_dial(Result::kError); });
      break;
    case Answer::kSilent:
    case Answer::kNoDialtone:
      break;  // off hook, saying nothing, until the computer gives up
  }
}

void HayesModem::end_dial(Result r) {
  dial_event_.cancel(m_.events());
  dialing_ = false;
  off_hook_ = false;
  respond(r);
}

RemoteParty* HayesModem::party_for(const std::string& number) {
  const Destination& d = settings_.destination_for(number);
  std::string key;
  switch (d.kind) {
    case Destination::Kind::kNone:
      return nullptr;
    case Destination::Kind::kHost:
      key = "host";
      break;
    case Destination::Kind::kTcp:
      key = "tcp:" + d.host + ":" + d.port;
      break;
  }
  auto it = parties_.find(key);
  return it == parties_.end() ? nullptr : it->second.get();
}

void HayesModem::answered() {
  RemoteParty* party = party_for(number_);
  if (party && !party->pick_up(number_)) {
    end_dial(Result::kNoCarrier);
    return;
  }
  dialing_ = false;
  connected_ = true;
  party_ = party;
  party_closing_ = false;
  to_party_.clear();
  to_computer_.clear();
  link_->set_active(true);
  update_status_lines();
  go_online();
  if (party_) party_->connected(*link_);
}

void HayesModem::go_online() {
  data_mode_ = true;
  plus_count_ = 0;
  last_data_ns_ = now();
  respond(Result::kConnect);
}

// The modem's side ends the call (ATH, ATZ, DTR) or abandons a dial.
void HayesModem::hang_up() {
  dial_event_.cancel(m_.events());
  bool had_call = connected_;
  RemoteParty* party = party_;
  bool party_gone = party_closing_;
  finish_call();
  if (had_call && party && !party_gone) party->ended();
}

// The party's hang-up takes effect once its last bytes have left.
void HayesModem::party_hung_up() {
  finish_call();
  respond(Result::kNoCarrier);
}

void HayesModem::finish_call() {
  link_->set_active(false);
  to_party_event_.cancel(m_.events());
  to_computer_event_.cancel(m_.events());
  escape_event_.cancel(m_.events());
  to_party_.clear();
  to_computer_.clear();
  party_ = nullptr;
  party_closing_ = false;
  dialing_ = false;
  connected_ = false;
  data_mode_ = false;
  off_hook_ = false;
  plus_count_ = 0;
  update_status_lines();
}

void HayesModem::data_byte(uint8_t c) {
  int64_t t = now();
  int64_t guard = guard_ns();
  bool quiet_before = t - last_data_ns_ >= guard;
  // Any byte after a complete "+++" spoils the escape's closing guard time.
  if (escape_event_.scheduled) {
    escape_event_.cancel(m_.events());
    plus_count_ = 0;
  }
  if ((c & 0x7F) == regs_.s[2] && regs_.s[2] < 128) {
    if (quiet_before)
      plus_count_ = 1;
    else if (plus_count_ > 0)
      ++plus_count_;
    if (plus_count_ == 3) schedule(escape_event_, t + guard, [this] { escape_complete(); });
  } else {
    plus_count_ = 0;
  }
  last_data_ns_ = t;
  if (to_party_.size() < kBufferMax) to_party_.push_back(c);
  pump_to_party();
}

void HayesModem::escape_complete() {
  plus_count_ = 0;
  if (!connected_ || !data_mode_) return;
  data_mode_ = false;
  respond(Result::kOk);
}

// One byte per character time of the connection, towards the party.
void HayesModem::pump_to_party() {
  if (to_party_event_.scheduled || to_party_.empty()) return;
  schedule(to_party_event_, now() + connection_char_ns(), [this] {
    if (to_party_.empty()) return;
    uint8_t b = to_party_.front();
    to_party_.pop_front();
    if (party_ && !party_closing_) party_->received(b);
    pump_to_party();
  });
}

// And towards the computer. While the modem is in command mode during a
// call, what the party sends is dropped: the computer is talking to the
// modem then, not to the line.
void HayesModem::pump_to_computer() {
  if (to_computer_event_.scheduled || to_computer_.empty()) return;
  schedule(to_computer_event_, now() + connection_char_ns(), [this] {
    if (to_computer_.empty()) return;
    uint8_t b = to_computer_.front();
    to_computer_.pop_front();
    if (data_mode_ && port_) port_->receive(b);
    if (!to_computer_.empty()) {
      pump_to_computer();
    } else if (party_closing_) {
      party_hung_up();
    } else if (party_) {
      party_->drained();
    }
  });
}

}  // namespace peers
