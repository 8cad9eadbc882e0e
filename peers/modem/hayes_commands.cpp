// The command interpreter: the "AT" prefix, the command line with its
// editing, and the commands themselves.
#include <cctype>
#include <cstdio>

#include "peers/modem/hayes_modem.h"
#include "platform/core/machine.h"

namespace peers {

namespace {

// A command line holds at most this many characters after "AT"; a longer
// one is refused with ERROR when it ends, as the modems of this kind do.
constexpr size_t kLineMax = 255;

// The number after a command letter; absent reads as 0. Sets `ok` false for
// a number above `max`.
int read_number(const std::string& line, size_t& i, int max, bool& ok) {
  int v = 0;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
    v = v * 10 + (line[i] - '0');
    if (v > 999) v = 999;
    ++i;
  }
  if (v > max) ok = false;
  return v;
}

}  // namespace

void HayesModem::command_byte(uint8_t byte) {
  uint8_t c = byte & 0x7F;
  if (dialing_) {
    // A character while dialling abandons the call; a LF that follows the
    // CR of the dial command does not count.
    if (c == '\n') return;
    end_dial(Result::kNoCarrier);
    return;
  }
  if (regs_.echo && port_) port_->receive(byte);
  switch (line_state_) {
    case LineState::kIdle:
      if (c == 'A' || c == 'a') line_state_ = LineState::kGotA;
      break;
    case LineState::kGotA:
      if (c == 'T' || c == 't') {
        line_state_ = LineState::kLine;
        line_.clear();
        line_overflow_ = false;
      } else if (c == '/') {
        line_state_ = LineState::kIdle;
        execute(last_line_);
      } else if (c != 'A' && c != 'a') {
        line_state_ = LineState::kIdle;
      }
      break;
    case LineState::kLine:
      if (c == regs_.s[3]) {
        line_state_ = LineState::kIdle;
        if (line_overflow_) {
          respond(Result::kError);
          break;
        }
        last_line_ = line_;
        execute(line_);
      } else if (c == regs_.s[5]) {
        if (!line_.empty()) line_.pop_back();
      } else if (c >= 0x20 && c != 0x7F) {
        if (line_.size() < kLineMax)
          line_ += static_cast<char>(c);
        else
          line_overflow_ = true;
      }
      break;
  }
}

void HayesModem::execute(const std::string& raw) {
  std::string line;
  for (char c : raw)
    if (c != ' ') line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool ok = true;
  if (run_commands(line, false, ok)) return;
  respond(ok ? Result::kOk : Result::kError);
}

bool HayesModem::apply_profile(const std::string& commands) {
  std::string line;
  for (char c : commands)
    if (c != ' ' && c != '\t')
      line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (line.rfind("AT", 0) == 0) line = line.substr(2);
  bool ok = true;
  bool own_result = run_commands(line, true, ok);
  update_status_lines();
  return ok && !own_result;
}

bool HayesModem::run_commands(const std::string& line, bool profile_only, bool& ok) {
  size_t i = 0;
  while (i < line.size() && ok) {
    char c = line[i++];
    switch (c) {
      case 'E':
        regs_.echo = read_number(line, i, 1, ok) != 0;
        break;
      case 'Q':
        regs_.quiet = read_number(line, i, 1, ok) != 0;
        break;
      case 'V':
        regs_.verbal = read_number(line, i, 1, ok) != 0;
        break;
      case 'X':
        regs_.result_set = read_number(line, i, 4, ok);
        break;
      case 'L':
        regs_.speaker_volume = read_number(line, i, 3, ok);
        break;
      case 'M':
        regs_.speaker_mode = read_number(line, i, 3, ok);
        break;
      case '&': {
        char k = i < line.size() ? line[i++] : 0;
        if (k == 'C') {
          regs_.dcd_mode = read_number(line, i, 1, ok);
          update_status_lines();
        } else if (k == 'D') {
          regs_.dtr_mode = read_number(line, i, 3, ok);
        } else if (k == 'F' && !profile_only) {
          read_number(line, i, 0, ok);
          regs_ = ModemRegisters{};
          update_status_lines();
        } else if (k == 'W' && !profile_only) {
          // The stored profile is the machine file's; writing it is
          // accepted and changes nothing.
          read_number(line, i, 1, ok);
        } else {
          ok = false;
        }
        break;
      }
      case 'S': {
        int n = read_number(line, i, static_cast<int>(regs_.s.size()) - 1, ok);
        if (!ok) break;
        if (i < line.size() && line[i] == '=') {
          ++i;
          int v = read_number(line, i, 255, ok);
          if (ok) regs_.s[static_cast<size_t>(n)] = static_cast<uint8_t>(v);
        } else if (i < line.size() && line[i] == '?' && !profile_only) {
          ++i;
          char value[4];
          std::snprintf(value, sizeof value, "%03u", regs_.s[static_cast<size_t>(n)]);
          respond_text(value);
        } else {
          ok = false;
        }
        break;
      }
      case 'Z':
        if (profile_only) {
          ok = false;
          break;
        }
        read_number(line, i, 1, ok);
        reset();
        respond(Result::kOk);
        return true;  // the rest of the line is not looked at
      case 'H':
        if (profile_only) {
          ok = false;
          break;
        }
        if (read_number(line, i, 1, ok) == 0 && ok && off_hook_) hang_up();
        break;
      case 'O':
        if (profile_only) {
          ok = false;
          break;
        }
        read_number(line, i, 1, ok);
        if (!ok) break;
        if (connected_)
          go_online();
        else
          respond(Result::kNoCarrier);
        return true;
      case 'D':
        if (profile_only) {
          ok = false;
          break;
        }
        dial(line.substr(i));
        return true;
      case 'I':
        if (profile_only) {
          ok = false;
          break;
        }
        read_number(line, i, 9, ok);
        if (ok) respond_text("SIMULATED HAYES COMPATIBLE");
        break;
      default:
        ok = false;
        break;
    }
  }
  return false;
}

}  // namespace peers
