/*
 * Turns the [host] section of a machine file into a HostConfig, with a default for each key that
 * is absent. Lists are split and trimmed first, and step names go through one table that serves
 * both directions of the conversion. A value that cannot be used is reported through the file's
 * fail with its section and key.
 */
#include "peers/host/host_config.h"

#include <cstdlib>
#include <sstream>

#include "platform/core/machine_file.h"

namespace peers::host {

// Equal to the built-in configuration record of QELCOMM, so that a call with
// no configuration file logs on; tests/peers/host holds them equal.
const Account kDefaultAccount = {"QELKORIM", "QTEST1", "40917"};
const char* const kDefaultMailbox = "TESTQ001";

namespace {

constexpr const char* kSection = "host";

struct StepName {
  Step step;
  const char* name;
};
constexpr StepName kStepNames[] = {
    {Step::kLogon, "logon"},   {Step::kSend, "send"},     {Step::kUpload, "upload"},
    {Step::kEof, "eof"},       {Step::kSelect, "select"}, {Step::kDownload, "download"},
    {Step::kLogoff, "logoff"},
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Parts that are empty after trimming are dropped, so "send,,eof" gives two parts and a trailing
// separator does no harm. It also means that an account with an empty field comes out short and
// fails the three-field check.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) {
    part = trim(part);
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

std::set<Step> read_steps(const pc::MachineFile& file, const char* key) {
  std::set<Step> steps;
  for (const std::string& name : split(file.get(kSection, key, ""), ',')) {
    Step step;
    // The code counts on fail not returning, because step has no value for an unknown name.
    if (!step_from_name(name, &step)) file.fail(kSection, key, "unknown step '" + name + "'");
    steps.insert(step);
  }
  return steps;
}

}  // namespace

// Names must match exactly, in small letters; *step is written only when the result is true.
bool step_from_name(const std::string& name, Step* step) {
  for (const StepName& s : kStepNames) {
    if (name == s.name) {
      *step = s.step;
      return true;
    }
  }
  return false;
}

const char* step_name(Step step) {
  for (const StepName& s : kStepNames)
    if (s.step == step) return s.name;
  return "?";
}

HostConfig read_host_config(const pc::MachineFile& file) {
  HostConfig c;
  // The root only supplies defaults: root "x" gives "x/inbox" and "x/mailbox", while an inbox or
  // mailboxes key is used as it stands, without the root.
  const std::string root = file.get(kSection, "root", "korim");
  c.inbox = file.get(kSection, "inbox", root + "/inbox");
  c.mailboxes = file.get(kSection, "mailboxes", root + "/mailbox");

  const std::string accounts = file.get(kSection, "accounts", "");
  // Semicolons part the accounts and commas their fields, so neither character can be part of a
  // field.
  for (const std::string& entry : split(accounts, ';')) {
    std::vector<std::string> f = split(entry, ',');
    if (f.size() != 3)
      file.fail(kSection, "accounts", "an account is originator,user,password: '" + entry + "'");
    c.accounts.push_back({f[0], f[1], f[2]});
  }
  // The built-in account is there only when none is listed; listing one account replaces it.
  if (c.accounts.empty()) c.accounts.push_back(kDefaultAccount);

  Faults& f = c.faults;
  f.silent = read_steps(file, "silent");
  f.late = read_steps(file, "late");
  // The default is the value the Faults member already holds, 5000.
  f.late_ms = file.get_int(kSection, "late_ms", f.late_ms);
  f.drop = read_steps(file, "drop");
  f.drop_after_bytes = file.get_int(kSection, "drop_after_bytes", -1);
  f.cancel_after_blocks = file.get_int(kSection, "cancel_after_blocks", -1);
  f.checksum_only = file.get_bool(kSection, "checksum_only", false);
  f.repeat_block = file.get_int(kSection, "repeat_block", -1);
  f.skip_block = file.get_int(kSection, "skip_block", -1);
  const std::string ber = file.get(kSection, "bit_error_rate", "0");
  char* end = nullptr;
  f.bit_error_rate = std::strtod(ber.c_str(), &end);
  // When end has not moved there was no number, and a character left at end means trailing text,
  // so "0.1x" is refused rather than read as 0.1.
  if (end == ber.c_str() || *end != '\0' || f.bit_error_rate < 0 || f.bit_error_rate > 1)
    file.fail(kSection, "bit_error_rate", "a probability from 0 to 1");
  f.noise_seed = static_cast<uint32_t>(file.get_int(kSection, "noise_seed", 1));
  f.refuse = file.get(kSection, "refuse", "");
  if (f.refuse != "" && f.refuse != "id" && f.refuse != "password" && f.refuse != "notfound")
    file.fail(kSection, "refuse", "one of id, password, notfound");
  f.faulty_calls = file.get_int(kSection, "faulty_calls", -1);
  if (f.late_ms < 0) file.fail(kSection, "late_ms", "not negative");
  return c;
}

}  // namespace peers::host
