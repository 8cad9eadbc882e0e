// The simulated host mailbox service KORIM: the far end of QELCOMM's call.
//
// It speaks a line dialogue - each command a line ending in CR, each answer
// a line ending in CR LF - and moves files by XMODEM in both directions:
//   +LOGON orig,user,password   +READY, or a refusal naming the LOGON ID, the
//                               LOGON PASSWORD, or a logon record NOT FOUND
//   +SEND                       +READY, then it receives the upload
//   +EOF                        +READY
//   +SELECT,EMID=mailbox        +SELECT DOCUMENTS FOLLOW and it sends the
//                               mailbox's waiting decision files as one file,
//                               then +EOF and +READY; or +SELECT NO DOCUMENTS
//   +LOGOFF                     +SESSION TERMINATED, then it hangs up
// A completed upload is stored whole as a new file in the inbox; decision
// files, once the caller has acknowledged the end of the download, move
// into the mailbox's "delivered" folder so that they are sent only once.
//
// Faults asked for in the configuration (host_config.h) are shown here and in
// the transfers (host_xmodem.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "peers/host/host_config.h"
#include "peers/host/host_link.h"
#include "peers/host/host_xmodem.h"

namespace peers::host {

class HostService {
 public:
  HostService(HostConfig config, HostLink& link);
  ~HostService();

  // The caller's modem has connected; the session starts.
  void carrier_up();
  // The line has dropped (the caller hung up, or we did).
  void carrier_down();
  // A byte from the caller.
  void receive(uint8_t byte);

  // What a test looks at afterwards. Command lines as heard, the password
  // of a logon line replaced by asterisks.
  const std::vector<std::string>& commands() const { return commands_; }
  // Files stored in the inbox by this service, full paths in order.
  const std::vector<std::string>& stored() const { return stored_; }
  // Decision files moved to delivered.
  const std::vector<std::string>& delivered() const { return delivered_; }
  int logons() const { return logons_; }
  bool connected() const { return connected_; }

 private:
  void command(const std::string& line);
  void answer(Step step, const std::string& text);
  void after_answer(Step step, std::function<void()> fn);
  void later(int64_t ms, std::function<void()> fn);
  void emit(uint8_t byte);
  void emit_text(const std::string& text);
  void drop();
  void transfer_byte_counted();
  bool fault(const std::set<Step>& steps, Step step) const;
  uint8_t noise(uint8_t byte);

  void logon(const std::string& args);
  void start_upload();
  void upload_done(TransferEnd end, std::vector<uint8_t> data);
  void select(const std::string& emid);
  void download_done(TransferEnd end);

  HostConfig config_;
  HostLink& link_;
  std::mt19937 rng_;
  std::bernoulli_distribution flip_;

  bool connected_ = false;
  long calls_ = 0;
  // The faults of the configuration, or none once faulty_calls have passed.
  Faults faults_;
  const Faults no_faults_{};
  bool logged_on_ = false;
  bool in_transfer_ = false;
  long transfer_bytes_ = 0;
  std::string line_;
  std::unique_ptr<BlockReceiver> receiver_;
  std::unique_ptr<BlockSender> sender_;
  std::vector<std::string> sending_;  // the decision files of the download
  std::vector<HostLink::TimerId> timers_;

  std::vector<std::string> commands_;
  std::vector<std::string> stored_;
  std::vector<std::string> delivered_;
  int logons_ = 0;
  std::string account_;  // "orig_user" of the session, names uploads
};

}  // namespace peers::host
