#include "platform/core/machine.h"

#include <poll.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace pc {

ClockMode clock_mode_from(const MachineFile& file) {
  std::string mode = file.get("clock", "mode", "real");
  if (mode == "real") return ClockMode::kReal;
  if (mode == "virtual") return ClockMode::kVirtual;
  file.fail("clock", "mode", "expected real or virtual, got '" + mode + "'");
}

time_t start_local_from(const MachineFile& file) {
  std::string start = file.get("clock", "start", "2026-12-21 04:01:30");
  struct tm t {};
  int y, mo, d, h, mi, s;
  char tail;
  if (std::sscanf(start.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 ||
      mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
      s < 0)
    file.fail("clock", "start", "expected YYYY-MM-DD HH:MM:SS, got '" + start + "'");
  // DOS's date services know the years 1980 to 2099 and no others.
  if (y < 1980 || y > 2099)
    file.fail(
        "clock", "start",
        "'" + start + "' is outside DOS's calendar, 1980-01-01 00:00:00 to 2099-12-31 23:59:59");
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  time_t at = timegm(&t);
  // timegm carries a day beyond the month's end into the next month; a date
  // that comes back changed is not in the calendar (2026-02-30, 2026-02-29).
  struct tm back {};
  gmtime_r(&at, &back);
  if (back.tm_mday != d || back.tm_mon != mo - 1 || back.tm_year != y - 1900)
    file.fail("clock", "start", "no such date: '" + start + "'");
  return at;
}

namespace {

Clock make_clock(const MachineFile& file) {
  ClockMode mode = clock_mode_from(file);
  // The start time is read in both modes so that the key is always taken;
  // only the virtual clock uses it.
  time_t start = start_local_from(file);
  if (mode == ClockMode::kVirtual) return Clock(mode, start);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm t;
  localtime_r(&now.tv_sec, &t);
  return Clock(mode, now.tv_sec + t.tm_gmtoff, now.tv_nsec);
}

}  // namespace

Machine::Machine(const MachineFile& file) : file_(file), clock_(make_clock(file_)) {
  register_native_at(kBiosIret, [](Regs&) {});
  for (int n = 0; n < 256; ++n)
    set_vector(static_cast<uint8_t>(n), kBiosIret);
  io_.claim(0x20, 2,
            {[this](uint16_t p) { return pic_.read(p); },
             [this](uint16_t p, uint8_t v) { pic_.write(p, v); }});
  io_.claim(0xA0, 2,
            {[this](uint16_t p) { return pic_.read(p); },
             [this](uint16_t p, uint8_t v) { pic_.write(p, v); }});
  current_ = this;
}

Machine::~Machine() {
  found_.clear();
  devices_.clear();  // before anything they may still reach
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (current_ == this) current_ = nullptr;
}

void Machine::no_machine() {
  std::fprintf(stderr, "no emulated machine has been built\n");
  std::abort();
}

void Machine::set_interrupt_flag(bool on) {
  if_flag_ = on;
  if (on) boundary(false);
}

void Machine::boundary(bool activity) {
  // Time lost while the process was not scheduled is caught up here, at the
  // program's next step, before it looks at the time again: spread over the
  // steps that follow, it would shorten the program's next wait. Device
  // events that fell due meanwhile still come one at a time, each with its
  // interrupt handled before the next. Not while the program has interrupts
  // disabled: on a PC such a section lasts microseconds and nothing arrives
  // in it, and caught up there the characters of the lost stretch would pile
  // into RBR with no interrupt between them and overrun. The next `sti` is a
  // boundary, where the catch-up runs.
  //
  // An interrupt already pending is taken before the catch-up moves on: a
  // character that entered RBR inside the critical section that has just
  // ended would otherwise be overrun by the next one the catch-up brings.
  //
  // The catch-up ends the run of quiet boundaries, as what it brings may want
  // an answer, but not the quiet stretch that picks the pacing's slice: a
  // sleep that ended a little late is no doing of the program's.
  //
  // Host time is read once a boundary, and again only after a catch-up or an
  // interrupt handler has run.
  const bool real = clock_.mode() == ClockMode::kReal;
  int64_t host_ns = real ? clock_.host_elapsed_ns() : 0;
  bool caught_up = false;
  if (irq_depth_ == 0 && !in_events_ && if_flag_) {
    while (clock_.lost_time(host_ns)) {
      take_pending_interrupts();
      clock_.catch_up(events_.next_time(), clock_.host_elapsed_ns());
      in_events_ = true;
      events_.run_due(clock_.now_ns());
      in_events_ = false;
      take_pending_interrupts();
      caught_up = true;
      host_ns = clock_.host_elapsed_ns();
    }
  }
  bool quiet = !activity && !caught_up && quiet_run_ >= kQuietThreshold;
  if (quiet && skips_ahead()) {
    clock_.skip_to(events_.next_time());
  } else {
    clock_.step(quiet, events_.next_time());
  }
  // Only what the program itself does ends a long wait for the pacing; the
  // timer's tick and its handler come every 55 ms in any wait.
  if (activity) quiet_since_ns_ = clock_.now_ns();
  activity = activity || caught_up;
  // The run of quiet boundaries ends here and now, not when this boundary
  // returns: an interrupt handler delivered below makes boundaries of its
  // own, and they must take fine steps, or a handler that reads IIR, LSR and
  // RBR would let the next character in before it has taken this one.
  if (activity) quiet_run_ = 0;
  if (!in_events_) {
    in_events_ = true;
    if (events_.run_due(clock_.now_ns()) > 0) activity = true;
    in_events_ = false;
  }
  if (real && !pollables_.empty() && host_ns - last_fd_poll_ns_ >= kRealDescriptorPollNs)
    look_at_descriptors(0);
  if (take_pending_interrupts()) {
    activity = true;
    if (real) host_ns = clock_.host_elapsed_ns();
  }
  quiet_run_ = activity ? 0 : quiet_run_ + 1;
  if (real) pace(quiet_run_ >= kPollingRun, host_ns);
}

// Sleeps as long as the clock's pacing lets the host. Busy code is held to
// host time as a wait is, within the lead: a fine step costs the host far
// less than its microsecond, so a loop of software interrupts (a key poll
// through int 16h) would run the machine's clock ahead of the host's and end
// its time-outs early.
void Machine::pace(bool polling, int64_t host_ns) {
  const int64_t quiet_for = polling ? clock_.now_ns() - quiet_since_ns_ : 0;
  const int64_t sleep_ns = clock_.host_sleep(polling, quiet_for, events_.next_time(), host_ns);
  if (sleep_ns > 0) look_at_descriptors(sleep_ns);
}

// The host's sleeps end at a timer of the machine's own, which stays set when
// a byte ends a sleep first: a timer that goes off before the end of the
// sleep that finds it costs a look and a sleep more, while one set for every
// sleep, as a timeout of the look, cost the host more than the wake-up itself
// (through a transfer each character ends a sleep, and a timer shorter than
// the host's tick has the kernel program its clock anew, twice a character).
// The timer is exact: Linux's timer slack does not reach it. False when
// there is no such timer; the look then takes the timeout.
bool Machine::set_wake_timer(int64_t host_ns) {
  if (wake_fd_ == kNoWakeTimer) return false;
  if (wake_fd_ < 0) {
    wake_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (wake_fd_ < 0) {
      wake_fd_ = kNoWakeTimer;
      return false;
    }
  }
  if (wake_at_ns_ > clock_.host_elapsed_ns() && wake_at_ns_ <= host_ns) return true;
  itimerspec at{};
  at.it_value = clock_.host_time_at(host_ns);
  if (timerfd_settime(wake_fd_, TFD_TIMER_ABSTIME, &at, nullptr) != 0) return false;
  wake_at_ns_ = host_ns;
  return true;
}

// The host sleeps on the descriptors of the lines, so that a byte that comes
// ends the sleep at once, and hands what it read to the devices before the
// machine's next step; a timeout of 0 only looks.
void Machine::look_at_descriptors(int64_t timeout_ns) {
  poll_fds_.clear();
  poll_owners_.clear();
  for (Pollable* p : pollables_) {
    int fd = p->poll_fd();
    if (fd < 0) continue;
    poll_fds_.push_back({fd, POLLIN, 0});
    poll_owners_.push_back(p);
  }
  const size_t lines = poll_fds_.size();
  timespec timeout{timeout_ns / 1'000'000'000, timeout_ns % 1'000'000'000};
  const timespec* until = &timeout;
  if (timeout_ns > 0 && set_wake_timer(clock_.host_elapsed_ns() + timeout_ns)) {
    poll_fds_.push_back({wake_fd_, POLLIN, 0});
    until = nullptr;
  }
  const int ready = ppoll(poll_fds_.data(), poll_fds_.size(), until, nullptr);
  last_fd_poll_ns_ = clock_.host_elapsed_ns();
  if (ready <= 0) return;
  if (poll_fds_.size() > lines && poll_fds_[lines].revents) {
    // Reading the count of expiries only empties the timer for the next.
    uint64_t expired;
    const ssize_t n = ::read(wake_fd_, &expired, sizeof expired);
    static_cast<void>(n);
    wake_at_ns_ = 0;
  }
  for (size_t i = 0; i < lines; ++i)
    if (poll_fds_[i].revents) poll_owners_[i]->poll_ready();
}

// The handler's own boundaries take fine steps: a run of quiet ones before
// it would give it steps of 20 us, and a handler that reads IIR, LSR and RBR
// would let the next character in first.
bool Machine::take_pending_interrupts() {
  if (!if_flag_ || pic_.pending_vector() < 0) return false;
  quiet_run_ = 0;
  deliver_interrupts();
  return true;
}

void Machine::deliver_interrupts() {
  while (if_flag_) {
    int vec = pic_.acknowledge();
    if (vec < 0) break;
    if_flag_ = false;
    ++irq_depth_;
    Regs r;
    call_far(vector(static_cast<uint8_t>(vec)), r);
    --irq_depth_;
    if_flag_ = true;  // IRET restores the flags that the interrupt pushed
  }
}

FarPtr Machine::register_native(NativeFn fn) {
  // The reserved segment has room for 16,320 routines. Past that the offset
  // would wrap and hand out the first routines' addresses again, so that a
  // vector installed long ago would call a routine it never named.
  if (next_native_off_ < 0x0100) {
    std::fprintf(stderr, "no room for another native routine\n");
    std::abort();
  }
  FarPtr p = make_far(kNativeSeg, next_native_off_);
  next_native_off_ = static_cast<uint16_t>(next_native_off_ + 4);
  // From now on the table holds the routine at this address; one placed
  // there before it was handed out goes, as it would have been replaced.
  seg_natives_.emplace_back();
  other_natives_.erase(far_linear(p));
  register_native_at(p, std::move(fn));
  return p;
}

namespace {
constexpr uint32_t kFirstNative = uint32_t{kNativeSeg} * 16 + 0x0100;
constexpr uint32_t kNativeCount = (0x10000 - 0x0100) / 4;
// The place of a routine of the reserved segment among them, or -1.
int64_t native_index(uint32_t linear) {
  uint32_t rel = linear - kFirstNative;
  return linear >= kFirstNative && rel % 4 == 0 && rel / 4 < kNativeCount ? int64_t{rel / 4} : -1;
}
}  // namespace

// An address of the reserved segment already handed out lies in the table,
// any other (one a program placed itself) by address.
std::unique_ptr<NativeFn>& Machine::native_slot(uint32_t linear) {
  int64_t i = native_index(linear);
  if (i >= 0 && static_cast<size_t>(i) < seg_natives_.size()) return seg_natives_[i];
  return other_natives_[linear];
}

NativeFn* Machine::find_native(uint32_t linear) const {
  int64_t i = native_index(linear);
  if (i >= 0 && static_cast<size_t>(i) < seg_natives_.size()) return seg_natives_[i].get();
  return find_other_native(linear);
}

NativeFn* Machine::find_other_native(uint32_t linear) const {
  auto it = other_natives_.find(linear);
  return it == other_natives_.end() ? nullptr : it->second.get();
}

void Machine::register_native_at(FarPtr where, NativeFn fn) {
  std::unique_ptr<NativeFn>& slot = native_slot(far_linear(where));
  if (slot && native_calls_ > 0) retired_natives_.push_back(std::move(slot));
  slot = std::make_unique<NativeFn>(std::move(fn));
}

bool Machine::is_native(FarPtr p) const {
  return find_native(far_linear(p)) != nullptr;
}

void Machine::call_far(FarPtr p, Regs& r) {
  NativeFn* fn = find_native(far_linear(p));
  if (!fn) return;
  // The depth goes back down however the call ends (a program's end
  // unwinds through it); not a guard object, which would cost every call a
  // guarded stack frame under the address sanitizer.
  ++native_calls_;
  try {
    (*fn)(r);
  } catch (...) {
    end_native_call();
    throw;
  }
  end_native_call();
}

void Machine::end_native_call() {
  if (--native_calls_ == 0) retired_natives_.clear();
}

void Machine::software_interrupt(uint8_t n, Regs& r) {
  boundary(true);
  call_far(vector(n), r);
}

void Machine::start_devices() {
  for (auto& d : devices_)
    d->start();
}

void Machine::add_pollable(Pollable* p) {
  pollables_.push_back(p);
}

void Machine::remove_pollable(Pollable* p) {
  std::erase(pollables_, p);
}

void Machine::speaker_on(int hz) {
  speaker_off();
  tones_.push_back({clock_.now_ns(), -1, hz});
}

void Machine::speaker_off() {
  if (!tones_.empty() && tones_.back().end_ns < 0) tones_.back().end_ns = clock_.now_ns();
}

void Machine::wait_until(int64_t until_ns) {
  while (clock_.now_ns() < until_ns)
    boundary(false);
}

}  // namespace pc
