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
// monotonic clock. The machine may run only a little ahead of host time (a
// lead, enough for the program to answer what just came in without a pause);
// past that the host sleeps, for a slice or until the next device event falls
// due or a line back end's descriptor becomes readable, whichever comes
// first, and then runs the machine's steps at full speed until it has caught
// up. So the machine's time lies between a slice behind the host's and a
// lead ahead of it: a byte from the host arrives at a machine that is not
// ahead of it by more than the lead (and enters RBR at the machine's time),
// and what the machine sends at an event goes out when that event is due in
// host time. Time the machine lost beyond a slice (the process was
// not scheduled for a while) is caught up at once, as soon as the program
// polls again, not spread over the waits that follow.
#pragma once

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
// How far the machine's time may run ahead of host time before the host
// sleeps: enough for the steps of the program's answer to what just came in
// (an interrupt handler, the reading loop, the byte sent back: some 30 us),
// so that the answer is not held up by a sleep, and no more. The lead is
// latency: a byte from the host enters RBR after the machine's time, and
// what the machine sends goes out once host time has reached the machine's,
// so a machine this far ahead answers this much later. At 200 us the
// station's answer to a block came 0.1 to 0.2 ms after a peer's.
constexpr int64_t kRealLeadNs = 30'000;
// While the machine runs, the host descriptors of its lines are looked at
// this often in host time, so that a byte from the host is taken within this
// of its arrival when the machine does not sleep; in host time, as the quiet
// steps that catch up after a sleep run many times faster than the host's
// clock and would otherwise look at them many times for nothing.
constexpr int64_t kRealDescriptorPollNs = 50'000;
// Waits up to this long spin instead of sleeping: about what a wake-up from
// a short sleep comes late by on a loaded host.
constexpr int64_t kRealSpinNs = 150'000;
// How long the host sleeps at most when nothing falls due: short at the start
// of a quiet stretch, so that short calibrated delays keep their length in
// host time too, and longer once the program has been waiting a while, so
// that a long wait wakes the host less often. The host-time length of any
// stretch of machine time is off by up to a slice, so the longer slice stays
// short enough for a 50 ms delay that follows a long wait to keep within 10%
// (at 10 ms it came out 42 to 55 ms).
constexpr int64_t kRealSliceNs = 2'000'000;
constexpr int64_t kRealLongSliceNs = 4'000'000;
constexpr int64_t kRealLongQuietNs = 200'000'000;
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
  // Lets the host sleep once the machine's time has run more than the lead
  // ahead of host time (real clock only): in a quiet stretch that has lasted
  // a slice (`quiet_for_ns`) for a slice, or until the host reaches
  // `limit_ns`, the next device event; otherwise until the host reaches the
  // machine's time. `wait` is given the longest sleep in nanoseconds and
  // returns early when a descriptor is ready.
  void pace(int64_t quiet_for_ns, int64_t limit_ns, const std::function<void(int64_t)>& wait);
  // Moves the clock straight on to `ns`, never back; for the virtual clock
  // only (the real one must follow the host).
  void skip_to(int64_t ns) {
    if (ns > now_ns_) now_ns_ = ns;
  }

  // Being behind host time by up to a slice is the pacing's own doing (the
  // host slept; the steps run now). More than that was lost while the
  // process was not scheduled (real clock only).
  bool lost_time() const { return mode_ == ClockMode::kReal && lost_host_time(); }
  // Moves the machine's time up to host time, but not past `limit_ns`.
  void catch_up(int64_t limit_ns);

  // Host time since the machine started, on the machine's scale: where the
  // machine's time would stand if it kept exactly to the host's (real clock).
  int64_t host_elapsed_ns() const;

 private:
  bool lost_host_time() const;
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
