// The simulated host mailbox service's settings: its accounts, where it puts
// uploads and finds decisions, and the faults it shows on request. Read from
// the machine file's [host] section (every key is described in README.md).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace pc {
class MachineFile;
}

namespace peers::host {

struct Account {
  std::string originator;
  std::string user;
  std::string password;
};

// The steps of the dialogue at which a fault can be asked for.
enum class Step { kLogon, kSend, kUpload, kEof, kSelect, kDownload, kLogoff };

struct Faults {
  std::set<Step> silent;  // no answer at all at these steps
  std::set<Step> late;    // the answer comes late_ms late
  int64_t late_ms = 5000;
  std::set<Step> drop;            // the carrier drops instead of the answer
  long drop_after_bytes = -1;     // during a transfer, after this many bytes
  long cancel_after_blocks = -1;  // CAN once this many blocks have passed
  bool checksum_only = false;     // sender ignores C; receiver asks with NAK
  long repeat_block = -1;         // sender sends this block twice
  long skip_block = -1;           // sender leaves this block number out
  double bit_error_rate = 0;      // each bit of each byte, both directions
  uint32_t noise_seed = 1;
  std::string refuse;      // "", "id", "password" or "notfound"
  long faulty_calls = -1;  // the faults show in the first n calls only; -1: all
};

struct HostConfig {
  std::vector<Account> accounts;
  std::string inbox;      // each completed upload becomes a file here
  std::string mailboxes;  // one folder per mailbox, named by its EMID
  Faults faults;
};

// The built-in account, the same as QELCOMM's built-in originator, user and
// password (a test holds the two equal), and the built-in mailbox.
extern const Account kDefaultAccount;
extern const char* const kDefaultMailbox;

// The settings of [host]; fails through MachineFile::fail for a bad value.
// Relative folders are taken from the process's working directory.
HostConfig read_host_config(const pc::MachineFile& file);

// "logon" -> Step::kLogon ...; false for an unknown name.
bool step_from_name(const std::string& name, Step* step);
const char* step_name(Step step);

}  // namespace peers::host
