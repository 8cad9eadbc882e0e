// A Hayes-compatible modem at the far end of a `sim` line.
//
// The modem is in command mode or in data mode. In command mode it echoes
// what it receives (E1), collects a command line that starts with "AT"
// (either letter in either case) and ends with the S3 character (CR),
// then executes its commands from left to right and answers with a result
// code: verbal (V1) "OK", "CONNECT 2400" ..., each between CR LF and CR LF,
// or numeric (V0) as digits and CR; Q1 silences every result. "A/" repeats
// the last command line at once.
//
// Dialling (D) takes modem time: the wait for the dial tone (S6 seconds),
// each digit (S11 ms tone plus S11 ms gap; 100 ms per pulse plus 700 ms
// between pulse digits), each comma (S8 seconds), W (a second dial tone,
// S6 seconds), ! (a 500 ms flash) and @ (5 s of quiet answer). Then the
// answer of the machine file's [modem] section for this attempt is given
// after its delay; a connect raises carrier detect (under &C1), says
// CONNECT with the connection speed and hands the line to the dialled
// party (remote.h). A character from the computer while dialling aborts
// the call with NO CARRIER (a LF alone, which follows a CR for some
// programs, does not).
//
// In data mode every byte goes to the party and the party's bytes come
// back, both at the connection's pace. The escape is three S2 characters
// ("+++") with at least the guard time (S12 fiftieths of a second, 1 s)
// of silence before the first, each within the guard time of the one
// before, and the guard time of silence after the third; the modem then
// says OK in command mode with the call still up (ATO returns to data mode,
// ATH hangs up). The escape characters also reach the party, as on a real
// line.
//
// DTR: under &D0 it is ignored; under &D1 a drop of DTR during a call goes
// to command mode with OK; under &D2 it hangs up (NO CARRIER) and under &D3
// it resets as ATZ does. Carrier detect follows the call under &C1 and is
// always on under &C0, unless the machine file says the cable has no CD
// line (`carrier = no`): then it never comes on. CTS and DSR are always on.
//
// The modem follows the computer's speed and format without being told, as
// the autobauding modems of its kind do, and compares command letters on
// their low seven bits (a 7E1 or 7O1 line sends the same commands).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "peers/modem/modem_settings.h"
#include "peers/modem/remote.h"
#include "platform/core/clock.h"
#include "platform/serial/line.h"

namespace peers {

// A device event the modem may have waiting, cancelled before it is
// replaced. What it does is kept here, so that the queue's event is a
// reference to it (no allocation per event, as a character is one).
struct PendingEvent {
  bool scheduled = false;
  pc::EventQueue::Id id = 0;
  std::function<void()> fn;
  void cancel(pc::EventQueue& q) {
    if (scheduled) q.cancel(id);
    scheduled = false;
    fn = nullptr;
  }
};

// The modem's command state, as AT commands set it.
struct ModemRegisters {
  bool echo = true;        // E
  bool quiet = false;      // Q
  bool verbal = true;      // V
  int result_set = 4;      // X0 to X4
  int speaker_volume = 1;  // L (kept, no speaker)
  int speaker_mode = 1;    // M
  int dcd_mode = 1;        // &C
  int dtr_mode = 2;        // &D
  std::array<uint8_t, 32> s{};
  ModemRegisters();  // the factory settings
};

// Result codes, by their numeric values.
enum class Result {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kNoDialtone = 6,
  kBusy = 7,
  kNoAnswer = 8,
};

class HayesModem : public pc::LineBackend {
 public:
  HayesModem(pc::Machine& m, ModemSettings settings,
             std::map<std::string, std::unique_ptr<RemoteParty>> parties);
  ~HayesModem() override;
  HayesModem(const HayesModem&) = delete;
  HayesModem& operator=(const HayesModem&) = delete;

  // LineBackend.
  void start() override;
  void transmit(uint8_t byte) override;
  void control_changed(const pc::ControlLines& lines) override;
  bool needs_real_clock() const override;

  // What a test looks at.
  const ModemRegisters& registers() const { return regs_; }
  bool off_hook() const { return off_hook_; }
  bool dialing() const { return dialing_; }
  bool connected() const { return connected_; }
  bool data_mode() const { return data_mode_; }
  int dial_attempts() const { return attempts_; }
  // The digits of the last number dialled.
  const std::string& last_number() const { return number_; }
  // Machine time at which the last dial's digits were done.
  int64_t dialled_at_ns() const { return dialled_at_ns_; }
  const ModemSettings& settings() const { return settings_; }

  // Applies AT commands (without "AT") of the kinds a stored profile may
  // hold (E L M Q V X &C &D S); false when the text holds anything else.
  bool apply_profile(const std::string& commands);

 private:
  class CallLink;
  enum class LineState { kIdle, kGotA, kLine };

  int64_t now() const;
  // Runs `fn` at machine time `at_ns`, replacing what `slot` held.
  void schedule(PendingEvent& slot, int64_t at_ns, std::function<void()> fn);
  // Command mode.
  void command_byte(uint8_t c);
  void execute(const std::string& line);
  // Runs the commands of `line` (upper case, no blanks); returns true when
  // a command has given its own result (or none is due), false to end with
  // OK or ERROR as `ok` says.
  bool run_commands(const std::string& line, bool profile_only, bool& ok);
  void respond(Result r);
  void respond_text(const std::string& text);
  void to_computer(const std::string& bytes);
  void reset();
  // Dialling and the call.
  void dial(const std::string& dial_string);
  int64_t dial_duration_ns(const std::string& dial_string);
  void end_dial(Result r);
  void answered();
  void go_online();
  // Ends a call or a dial from the modem's side; tells the party.
  void hang_up();
  void party_hung_up();
  void finish_call();
  void data_byte(uint8_t c);
  void escape_complete();
  void pump_to_party();
  void pump_to_computer();
  void update_status_lines();
  RemoteParty* party_for(const std::string& number);
  int64_t connection_char_ns() const;
  int64_t guard_ns() const;

  pc::Machine& m_;
  ModemSettings settings_;
  std::map<std::string, std::unique_ptr<RemoteParty>> parties_;
  std::unique_ptr<CallLink> link_;
  ModemRegisters regs_;

  LineState line_state_ = LineState::kIdle;
  std::string line_;
  std::string last_line_;
  bool line_overflow_ = false;

  bool off_hook_ = false;
  bool dialing_ = false;
  bool connected_ = false;
  bool data_mode_ = false;
  bool pulse_ = false;  // the last dial mode, which the next dial keeps
  int attempts_ = 0;
  std::string number_;
  int64_t dialled_at_ns_ = 0;
  PendingEvent dial_event_;
  bool dtr_ = false;
  uint8_t lines_ = 0;
  bool lines_told_ = false;

  RemoteParty* party_ = nullptr;
  bool party_closing_ = false;
  std::deque<uint8_t> to_party_;
  std::deque<uint8_t> to_computer_;
  PendingEvent to_party_event_;
  PendingEvent to_computer_event_;

  int64_t last_data_ns_ = 0;
  int plus_count_ = 0;
  PendingEvent escape_event_;
};

// The simulated modem on port `port` (1 to 4) of `m`, or null when that
// port has no UART or another kind of line.
HayesModem* find_modem(pc::Machine& m, int port);

}  // namespace peers
