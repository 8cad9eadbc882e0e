// The machine's one clock, in integer nanoseconds since the machine started,
// and the queue of device events ordered by it.
//
// Time moves only at platform boundaries (a port access, `sti`, a read of a
// BIOS data word, a software interrupt). A boundary at which something
// happens - a device event, an interrupt, a port write, a DOS call - costs a
// fine step; once the program has made a few boundaries in a row at which
// nothing happened it is polling, and each further quiet boundary costs a
// coarse step, never past the next due event. Both the calibrating loop and
// the delay loop of a program therefore see the same cost per iteration, so
// calibrated delays come out right, and a silent 45-second wait takes a few
// million steps.
//
// Under the virtual clock that is all there is: runs are repeatable to the
// byte. Under the real clock the same steps are paced against the host's
// monotonic clock, and the host sleeps whenever the machine has nothing to do
// before its next device event: on the descriptors of its lines, with that
// event's time as the timeout, so that the kernel itself wakes the process
// when a byte comes, and no look is needed to learn of one. Two cases:
//  - The program is polling: a run of quiet boundaries longer than any the
//    program makes between what it was given (a byte, a tick) and what it
//    does about it. The host sleeps until a little before the next device
//    event, at most a slice; an event close by the machine runs through
//    ahead of the host instead, so that a character a time on a fast line
//    does not cost a wake-up each.
//  - The program is answering or busy: it runs on, up to a lead ahead of the
//    host, and only then sleeps until the host has come most of the way.
//    Between the last byte of a block and its answer a program does only
//    reads, which look quiet: a sleep there would hold the answer up.
// So the machine's time lies between a slice behind the host's and the lead
// ahead of it. What the machine hands a host line goes when the program
// hands it over, up to the lead early, and what is beyond the descriptor
// paces the line (a terminal's driver, a relay, a real port): a character a
// sleep late would leave a gap on a line that is never made up, one that is
// early only waits there. A byte from the host enters RBR at the machine's
// time, and the answer goes at once. Time the machine lost beyond what its
// own sleeps explain (the process was not scheduled for a while) is caught
// up at once, as soon as the program polls again, not spread over the waits
// that follow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace pc {

enum class ClockMode { kReal, kVirtual };

constexpr int64_t kFineStepNs = 1'000;
constexpr int64_t kQuietStepNs = 20'000;
// How far the machine's time may run ahead of host time: while the program
// answers what just came in or is busy, and through device events close by
// while it polls. A character the machine sends at an event within the lead
// goes to the host that much early, so a sleep that ends late by less than
// what the host already has in hand leaves no gap on the line; and a sleep
// covers several characters on a fast line (a wake-up costs the host some
// 20 us, a character at 115,200 bit/s lasts 87). At 1 ms, with the sleeps
// ending 0.3 ms early, a transfer at 115,200 bit/s on a host loaded with some
// twenty runnable processes left about twice the gaps that this leaves.
constexpr int64_t kRealLeadNs = 2'000'000;
// A sleep towards a device event ends this much before the event is due, and
// a busy program's sleep while the machine is still this far ahead: what the
// host has in hand then covers a wake-up that comes late on a loaded host.
constexpr int64_t kRealWakeEarlyNs = 1'000'000;
// The quiet boundaries in a row after which the program is taken to be
// polling. Between what it was given and its answer the program makes a few:
// after the last byte of a block two or three before its ACK, after the
// tick that ends a wait up to seven before what it sends then.
constexpr int kPollingRun = 8;
// While the machine runs, the host descriptors of its lines are looked at
// this often in host time, so that a byte from the host is taken within this
// of its arrival when the machine does not sleep; in host time, as the quiet
// steps that catch up after a sleep run many times faster than the host's
// clock and would otherwise look at them many times for nothing.
constexpr int64_t kRealDescriptorPollNs = 50'000;
// How long the host sleeps at most when no device event falls due: short at
// the start of a quiet stretch, and longer once the program has been waiting
// a while, so that a long wait wakes the host less often. A calibrated delay
// ends at no event, so it may end up to a slice late in host time: the longer
// slice stays short enough for a 50 ms delay that follows a long wait to keep
// within 10% (at 10 ms it came out 42 to 55 ms).
constexpr int64_t kRealSliceNs = 2'000'000;
constexpr int64_t kRealLongSliceNs = 4'000'000;
constexpr int64_t kRealLongQuietNs = 200'000'000;
// Behind the host by more than this, the machine lost the time (the process
// was not scheduled); less is its own sleep's doing, a slice and a wake-up
// that came a little late.
constexpr int64_t kRealLostNs = kRealLongSliceNs + 500'000;
constexpr int kQuietThreshold = 4;

class EventQueue {
 public:
  using Id = uint64_t;
  Id schedule(int64_t at_ns, std::function<void()> fn);
  void cancel(Id id);
  bool empty() const { return live_ == 0; }
  int64_t next_time() const { return heap_.empty() ? INT64_MAX : heap_.front().at; }
  // Runs every event due at or before `now_ns`, in time order, ties in the
  // order they were scheduled. Returns the number run.
  int run_due(int64_t now_ns) {
    return heap_.empty() || heap_.front().at > now_ns ? 0 : run_due_now(now_ns);
  }

 private:
  // A heap of times over slots that hold the functions: a timer tick or a
  // character on the line is an event, so scheduling and running one is a
  // push and a pop in place, with no node allocated or tree rebalanced. A
  // cancelled event leaves its heap entry behind, known by the slot having
  // gone to another event (or none); the top is never such an entry.
  struct Entry {
    int64_t at;
    uint64_t id;  // the event's sequence number over its slot
  };
  // An id is the event's sequence number over its slot: unique for the life
  // of the queue, so that the id of an event gone never reaches the next
  // event of its slot, and in the order of scheduling.
  static constexpr int kSlotBits = 24;
  static constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;
  struct Slot {
    std::function<void()> fn;
    uint64_t seq = 0;
    bool live = false;
  };
  int run_due_now(int64_t now_ns);
  static uint32_t slot_of(uint64_t id) { return static_cast<uint32_t>(id & kSlotMask); }
  bool stale(const Entry& e) const {
    const Slot& s = slots_[slot_of(e.id)];
    return !s.live || s.seq != e.id >> kSlotBits;
  }
  void pop_top();
  void drop_stale();
  void free_slot(uint32_t slot);
  void release_slot(uint32_t slot);
  std::vector<Entry> heap_;
  std::deque<Slot> slots_;  // each stays where it is while its event runs in it
  std::vector<uint32_t> free_slots_;
  uint64_t seq_ = 0;
  size_t live_ = 0;
};

class Clock {
 public:
  // `start_local` is the local date and time at which the machine starts,
  // and `start_sub_ns` how far into that second; for the real clock both are
  // taken from the host, so the tick count and DOS's time start where the
  // host's clock stands rather than up to a second behind it.
  Clock(ClockMode mode, time_t start_local, int64_t start_sub_ns = 0);

  ClockMode mode() const { return mode_; }
  int64_t now_ns() const { return now_ns_; }

  // Local calendar time now (the program's local time of day and date).
  time_t local_time() const {
    return start_local_ + static_cast<time_t>((start_sub_ns_ + now_ns_) / 1'000'000'000);
  }
  int64_t local_ns_of_day() const;
  time_t start_local() const { return start_local_; }

  // Advances the clock for one boundary; `quiet` says nothing happened since
  // the one before. Never moves past `limit_ns`, the next device event, on a
  // quiet step. Time the host lost is not caught up here but by catch_up, on
  // the program's main line: within an interrupt handler, a catch-up of even
  // 10 us a boundary on top of the steps let the next character into RBR
  // between the handler's read of IIR and its read of RBR, an overrun.
  void step(bool quiet, int64_t limit_ns) {
    if (quiet) {
      int64_t next = now_ns_ + kQuietStepNs;
      if (next > limit_ns) next = limit_ns > now_ns_ ? limit_ns : now_ns_;
      now_ns_ = next;
    } else {
      now_ns_ += kFineStepNs;
    }
  }
  // How long the host may sleep now, 0 for not at all, host time being
  // `host_ns` (real clock only): when the machine has nothing to do before
  // the host has caught up.
  // A program that is `polling`, with the machine ahead of the host, sleeps
  // until a little before `limit_ns`, the next device event, or for a slice
  // (the longer once it has been quiet for `quiet_for_ns`), whichever comes
  // first; an event within the lead of host time it runs on to. Any other
  // program runs on up to the lead ahead and then sleeps until the host has
  // come most of the way. A descriptor that becomes ready ends the sleep
  // early.
  int64_t host_sleep(bool polling, int64_t quiet_for_ns, int64_t limit_ns, int64_t host_ns) const;
  // Moves the clock straight on to `ns`, never back; for the virtual clock
  // only (the real one must follow the host).
  void skip_to(int64_t ns) {
    if (ns > now_ns_) now_ns_ = ns;
  }

  // Being behind host time by up to a slice is the pacing's own doing (the
  // host slept; the steps run now). More than that (kRealLostNs) was lost
  // while the process was not scheduled (real clock only).
  bool lost_time(int64_t host_ns) const {
    return mode_ == ClockMode::kReal && host_ns - now_ns_ > kRealLostNs;
  }
  // Moves the machine's time up to host time, but not past `limit_ns`.
  void catch_up(int64_t limit_ns, int64_t host_ns) {
    now_ns_ = std::max(now_ns_, std::min(host_ns, limit_ns));
  }

  // Host time since the machine started, on the machine's scale: where the
  // machine's time would stand if it kept exactly to the host's (real clock).
  int64_t host_elapsed_ns() const;
  // The host's monotonic clock when host_elapsed_ns() reaches `ns`.
  timespec host_time_at(int64_t ns) const;

 private:
  ClockMode mode_;
  time_t start_local_;
  int64_t start_sub_ns_;
  int64_t now_ns_ = 0;
  timespec host_start_{};
};

// Broken-down local time of a time_t that already holds local time (no zone
// applied again).
struct tm local_tm(time_t local);

}  // namespace pc
