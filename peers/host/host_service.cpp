/*
 * Plays the host's side of a call as a state machine driven by received bytes and timers. Outside
 * a transfer, bytes collect into lines for command; during one, they go to the block receiver or
 * sender, whose end callback switches back to lines. Answers at the dialogue's steps pass through
 * after_answer, where the configured faults take hold, and outgoing bytes pass through emit, which
 * counts them and adds noise. Losing the carrier cancels the timers and discards the transfer, so
 * no callback acts on a finished call.
 */
#include "peers/host/host_service.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace peers::host {

namespace fs = std::filesystem;

namespace {

// Bytes past this length are dropped until the CR, so a caller that sends no CR cannot make line_
// grow without end.
constexpr size_t kLongestLine = 200;

bool starts_with(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Empty parts are kept, unlike in the configuration's split: "a,,c" has three fields and goes on
// to the account lookup with an empty user.
std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(',', from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// A mailbox name comes from the caller; only plain names are looked up, so
// no name can reach outside the mailbox folder.
bool plain_name(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

}  // namespace

// rng_ and faults_ read config_, not the moved-from parameter, which works because config_ is
// declared before them.
HostService::HostService(HostConfig config, HostLink& link)
    : config_(std::move(config)),
      link_(link),
      rng_(config_.faults.noise_seed),
      faults_(config_.faults) {}

HostService::~HostService() {
  for (HostLink::TimerId id : timers_)
    link_.cancel(id);
}

void HostService::carrier_up() {
  ++calls_;
  const long faulty = config_.faults.faulty_calls;
  // calls_ already counts this call: with faulty_calls 2, calls 1 and 2 show the faults and call 3
  // does not; 0 means no call does.
  faults_ = faulty < 0 || calls_ <= faulty ? config_.faults : no_faults_;
  flip_ = std::bernoulli_distribution(faults_.bit_error_rate);
  connected_ = true;
  logged_on_ = false;
  in_transfer_ = false;
  line_.clear();
}

// The early return makes a second call harmless, as when the link reports the end of a call that
// drop has just closed. The resets destroy the transfer objects, so this must not run from inside
// one of them.
void HostService::carrier_down() {
  if (!connected_) return;
  connected_ = false;
  logged_on_ = false;
  in_transfer_ = false;
  for (HostLink::TimerId id : timers_)
    link_.cancel(id);
  timers_.clear();
  receiver_.reset();
  sender_.reset();
}

void HostService::drop() {
  if (!connected_) return;
  carrier_down();
  link_.hang_up();
}

// A step named in several sets follows the first match: silent, then drop, then late. Without a
// fault, fn runs at once, inside the caller.
void HostService::after_answer(Step step, std::function<void()> fn) {
  if (fault(faults_.silent, step)) return;
  if (fault(faults_.drop, step)) {
    drop();
    return;
  }
  if (!fault(faults_.late, step)) {
    fn();
    return;
  }
  later(faults_.late_ms, fn);
}

void HostService::later(int64_t ms, std::function<void()> fn) {
  // The callback needs its own timer id, which is known only once after_ms has returned, so both
  // share this holder. The id leaves timers_ before fn runs, because fn may drop the call, which
  // cancels every id still listed.
  auto holder = std::make_shared<HostLink::TimerId>(0);
  *holder = link_.after_ms(ms, [this, holder, fn] {
    timers_.erase(std::remove(timers_.begin(), timers_.end(), *holder), timers_.end());
    fn();
  });
  timers_.push_back(*holder);
}

void HostService::answer(Step step, const std::string& text) {
  after_answer(step, [this, text] { emit_text(text); });
}

bool HostService::fault(const std::set<Step>& steps, Step step) const {
  return steps.count(step) != 0;
}

// Each bit is tried on its own, so one byte may take several flips. At rate 0 no random number is
// drawn.
uint8_t HostService::noise(uint8_t byte) {
  if (faults_.bit_error_rate <= 0) return byte;
  for (int bit = 0; bit < 8; ++bit)
    if (flip_(rng_)) byte ^= static_cast<uint8_t>(1u << bit);
  return byte;
}

void HostService::transfer_byte_counted() {
  if (!in_transfer_ || faults_.drop_after_bytes < 0) return;
  // Bytes of both directions count, from 0 at the start of each transfer. Testing for equality
  // schedules the drop once: with a limit of 100 the 100th byte does it and the 101st does not.
  if (++transfer_bytes_ != faults_.drop_after_bytes) return;
  // Not from inside the transfer that is handling this byte.
  later(0, [this] { drop(); });
}

void HostService::emit(uint8_t byte) {
  if (!connected_) return;
  transfer_byte_counted();
  link_.send(noise(byte));
}

void HostService::emit_text(const std::string& text) {
  for (char c : text)
    emit(static_cast<uint8_t>(c));
}

void HostService::receive(uint8_t byte) {
  if (!connected_) return;
  byte = noise(byte);
  if (in_transfer_) {
    transfer_byte_counted();
    // A finished receiver or sender stays in place until it is replaced or the carrier goes, so
    // active() decides which one gets the byte.
    if (receiver_ && receiver_->active()) receiver_->on_byte(byte);
    if (sender_ && sender_->active()) sender_->on_byte(byte);
    return;
  }
  if (byte == '\r') {
    // line_ is emptied before the command runs, so the next line starts clean. An LF is ignored
    // wherever it comes, so lines ending in CR LF work too.
    std::string line;
    line.swap(line_);
    command(line);
  } else if (byte != '\n' && line_.size() < kLongestLine) {
    line_.push_back(static_cast<char>(byte));
  }
}

void HostService::command(const std::string& line) {
  if (starts_with(line, "+LOGON ")) {
    // The password is not kept in what the service records.
    std::string shown = line;
    // One asterisk stands for each character after the last comma: "+LOGON A,B,xyz" is recorded as
    // "+LOGON A,B,***".
    size_t last = shown.rfind(',');
    if (last != std::string::npos)
      std::fill(shown.begin() + static_cast<long>(last) + 1, shown.end(), '*');
    commands_.push_back(shown);
    const std::string args = line.substr(7);
    after_answer(Step::kLogon, [this, args] { logon(args); });
    return;
  }
  commands_.push_back(line);
  if (line == "+LOGOFF") {
    after_answer(Step::kLogoff, [this] {
      emit_text("+SESSION TERMINATED\r\n");
      // As a timer of this call, the drop is cancelled if the caller hangs up within the 500 ms.
      later(500, [this] { drop(); });
    });
    return;
  }
  // An empty line is recorded but gets no answer. From here on the commands need a logon; +LOGOFF
  // above does not.
  if (line.empty()) return;
  if (!logged_on_) {
    emit_text("+ERROR NOT LOGGED ON\r\n");
    return;
  }
  if (line == "+SEND") {
    // The two steps are nested, so their faults add up: with both late at 5000 ms, +READY comes
    // after 5 seconds and the receiver starts after 10.
    after_answer(Step::kSend, [this] {
      emit_text("+READY\r\n");
      after_answer(Step::kUpload, [this] { start_upload(); });
    });
  } else if (line == "+EOF") {
    answer(Step::kEof, "+READY\r\n");
  } else if (starts_with(line, "+SELECT,EMID=")) {
    const std::string emid = line.substr(13);
    after_answer(Step::kSelect, [this, emid] { select(emid); });
  } else {
    emit_text("+ERROR UNKNOWN COMMAND\r\n");
  }
}

// A refusal asked for in the configuration wins over the accounts. Otherwise the reply names the
// first thing that fails: an unknown originator is NOT FOUND, a known one with an unknown user is
// an invalid ID, and only then is the password compared.
void HostService::logon(const std::string& args) {
  const std::string& refuse = faults_.refuse;
  std::vector<std::string> f = split_commas(args);
  std::string reply;
  if (refuse == "id") {
    reply = "+ERROR INVALID LOGON ID";
  } else if (refuse == "password") {
    reply = "+ERROR INVALID LOGON PASSWORD";
  } else if (refuse == "notfound" || f.size() != 3) {
    reply = "+ERROR LOGON RECORD NOT FOUND";
  } else {
    bool originator = false;
    const Account* user = nullptr;
    for (const Account& a : config_.accounts) {
      if (a.originator != f[0]) continue;
      originator = true;
      if (a.user == f[1]) user = &a;
    }
    if (!originator)
      reply = "+ERROR LOGON RECORD NOT FOUND";
    else if (!user)
      reply = "+ERROR INVALID LOGON ID";
    else if (user->password != f[2])
      reply = "+ERROR INVALID LOGON PASSWORD";
    else
      reply = "+READY";
    if (user && reply == "+READY") {
      logged_on_ = true;
      ++logons_;
      account_ = user->originator + "_" + user->user;
    }
  }
  emit_text(reply + "\r\n");
}

void HostService::start_upload() {
  // This is set before start, so that bytes the receiver sends from there already count towards
  // the transfer.
  in_transfer_ = true;
  transfer_bytes_ = 0;
  TransferIo io{[this](uint8_t b) { emit(b); }, &link_};
  receiver_ = std::make_unique<BlockReceiver>(
      io, faults_,
      [this](TransferEnd end, std::vector<uint8_t> data) { upload_done(end, std::move(data)); });
  receiver_->start();
}

void HostService::upload_done(TransferEnd end, std::vector<uint8_t> data) {
  in_transfer_ = false;
  // An upload that did not complete leaves no file and gets no answer line.
  if (end != TransferEnd::kDone) return;
  std::error_code ec;
  fs::create_directories(config_.inbox, ec);
  // The next free name; written under a temporary name first, so that the
  // inbox never shows a partial upload.
  for (int n = 1; n < 100000; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "_%04d.ASC", n);
    // For account_ "A_B" the names run A_B_0001.ASC, A_B_0002.ASC and so on, and the first one not
    // taken is used.
    fs::path path = fs::path(config_.inbox) / (account_ + name);
    if (fs::exists(path)) continue;
    fs::path part = path;
    part += ".part";
    {
      // The end of this block closes the file, so its data is written out before the rename gives
      // it the final name.
      std::ofstream out(part, std::ios::binary);
      out.write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
      if (!out) return;
    }
    fs::rename(part, path, ec);
    if (!ec) stored_.push_back(path.string());
    return;
  }
}

void HostService::select(const std::string& emid) {
  sending_.clear();
  std::vector<uint8_t> data;
  fs::path box = fs::path(config_.mailboxes) / emid;
  std::error_code ec;
  if (plain_name(emid) && fs::is_directory(box, ec)) {
    // Skipping whatever is not a regular file also keeps out the "delivered" folder. The sort is
    // needed because a directory is listed in no set order.
    for (const auto& entry : fs::directory_iterator(box, ec))
      if (entry.is_regular_file()) sending_.push_back(entry.path().string());
    std::sort(sending_.begin(), sending_.end());
  }
  for (const std::string& path : sending_) {
    std::ifstream in(path, std::ios::binary);
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The test is on the files, not on their bytes: a mailbox with one empty file still starts a
  // download.
  if (sending_.empty()) {
    emit_text("+SELECT NO DOCUMENTS\r\n");
    return;
  }
  emit_text("+SELECT DOCUMENTS FOLLOW\r\n");
  // The data is captured by value, since a late fault can start the download after select has
  // returned.
  after_answer(Step::kDownload, [this, data] {
    in_transfer_ = true;
    transfer_bytes_ = 0;
    TransferIo io{[this](uint8_t b) { emit(b); }, &link_};
    sender_ =
        std::make_unique<BlockSender>(io, faults_, [this](TransferEnd end) { download_done(end); });
    sender_->start(data);
  });
}

void HostService::download_done(TransferEnd end) {
  in_transfer_ = false;
  // After a failed download the files stay in the mailbox, and the next +SELECT sends them again.
  if (end != TransferEnd::kDone) return;
  // The moves follow the list made by select, so a file that arrived during the download waits for
  // the next one.
  for (const std::string& path : sending_) {
    fs::path from(path);
    fs::path dir = from.parent_path() / "delivered";
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path to = dir / from.filename();
    // A name already taken gets a number: X.TXT becomes X.TXT.1, then X.TXT.2, so earlier
    // deliveries are not overwritten.
    for (int n = 1; fs::exists(to); ++n)
      to = dir / (from.filename().string() + "." + std::to_string(n));
    fs::rename(from, to, ec);
    if (!ec) delivered_.push_back(to.string());
  }
  sending_.clear();
  emit_text("+EOF\r\n+READY\r\n");
}

}  // namespace peers::host
