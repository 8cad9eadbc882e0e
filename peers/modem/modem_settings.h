// The [modem] section of the machine file: how the simulated modem of a
// `sim` line answers each dial attempt, the speed it connects at, whether
// the cable carries carrier detect, its stored profile, and where each
// number leads. Every key is documented in peers/modem/README.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pc {
class MachineFile;
}

namespace peers {

// What the far end does about one dial attempt.
enum class Answer {
  kConnect,     // CONNECT, carrier, the call goes to the destination
  kBusy,        // BUSY
  kNoAnswer,    // NO ANSWER
  kNoCarrier,   // NO CARRIER (the answer tone never came)
  kNoDialtone,  // NO DIALTONE, before any digit is dialled
  kError,       // ERROR (a modem that refuses the dial)
  kSilent,      // nothing at all: the modem stays off hook and says nothing
};

// Where a connected call goes.
struct Destination {
  enum class Kind { kHost, kNone, kTcp } kind = Kind::kHost;
  std::string host;  // kTcp
  std::string port;  // kTcp
  bool operator==(const Destination&) const = default;
};

struct ModemSettings {
  // One entry per dial attempt; the last one stands for every later one.
  std::vector<Answer> answers{Answer::kConnect};
  // Milliseconds from the end of dialling to the answer, per attempt like
  // `answers` (one value: every attempt).
  std::vector<int64_t> answer_delay_ms{3000};
  int connect_speed = 2400;
  bool carrier_wired = true;
  // AT commands (without "AT") applied over the factory settings at power-on
  // and at every ATZ.
  std::string profile;
  Destination destination;                     // numbers not in `numbers`
  std::map<std::string, Destination> numbers;  // keyed by the dialled digits

  Answer answer_for(int attempt) const;
  int64_t answer_delay_for(int attempt) const;
  const Destination& destination_for(const std::string& number) const;
};

// Reads [modem]; fails through MachineFile::fail for a bad key.
ModemSettings read_modem_settings(const pc::MachineFile& file);

// Parses a destination text (`host`, `none`, `tcp:HOST:PORT`); false when
// it is none of them.
bool parse_destination(const std::string& text, Destination& out);

}  // namespace peers
