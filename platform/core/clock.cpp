#include "platform/core/clock.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {
// The later of two heap entries (ids are in the order of scheduling), so
// that the heap's top is the earliest.
struct Later {
  template <class E>
  bool operator()(const E& a, const E& b) const {
    return a.at != b.at ? a.at > b.at : a.id > b.id;
  }
};
}  // namespace

EventQueue::Id EventQueue::schedule(int64_t at_ns, std::function<void()> fn) {
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    if (slots_.size() > kSlotMask) {
      std::fprintf(stderr, "too many events at once\n");
      std::abort();
    }
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  uint64_t seq = seq_++;
  Slot& s = slots_[slot];
  s.fn.swap(fn);  // a free slot's function is empty
  s.seq = seq;
  s.live = true;
  ++live_;
  Id id = (seq << kSlotBits) | slot;
  heap_.push_back({at_ns, id});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  return id;
}

void EventQueue::free_slot(uint32_t slot) {
  slots_[slot].live = false;
  --live_;
  release_slot(slot);
}

void EventQueue::release_slot(uint32_t slot) {
  slots_[slot].fn = nullptr;  // what the function held goes now
  free_slots_.push_back(slot);
}

void EventQueue::pop_top() {
  std::pop_heap(heap_.begin(), heap_.end(), Later{});
  heap_.pop_back();
}

void EventQueue::drop_stale() {
  while (!heap_.empty() && stale(heap_.front()))
    pop_top();
}

void EventQueue::cancel(Id id) {
  uint64_t slot = id & kSlotMask;
  if (slot >= slots_.size() || !slots_[slot].live || slots_[slot].seq != id >> kSlotBits) return;
  free_slot(static_cast<uint32_t>(slot));
  drop_stale();
  // Entries of events cancelled long before their time would pile up under
  // a queue that re-arms a far deadline often; past a bound they go at once.
  if (heap_.size() > 2 * live_ + 64) {
    std::erase_if(heap_, [this](const Entry& e) { return stale(e); });
    std::make_heap(heap_.begin(), heap_.end(), Later{});
  }
}

int EventQueue::run_due_now(int64_t now_ns) {
  int count = 0;
  while (!heap_.empty() && heap_.front().at <= now_ns) {
    uint32_t slot = slot_of(heap_.front().id);
    pop_top();
    // Run in its slot, which is no longer live (a cancel of it does nothing)
    // and not yet free (an event it schedules takes another).
    Slot& s = slots_[slot];
    s.live = false;
    --live_;
    drop_stale();
    try {
      s.fn();
    } catch (...) {
      release_slot(slot);
      throw;
    }
    release_slot(slot);
    ++count;
  }
  return count;
}

Clock::Clock(ClockMode mode, time_t start_local, int64_t start_sub_ns)
    : mode_(mode), start_local_(start_local), start_sub_ns_(start_sub_ns) {
  clock_gettime(CLOCK_MONOTONIC, &host_start_);
}

int64_t Clock::host_elapsed_ns() const {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t{t.tv_sec} - host_start_.tv_sec) * 1'000'000'000 +
         (t.tv_nsec - host_start_.tv_nsec);
}

timespec Clock::host_time_at(int64_t ns) const {
  const int64_t at = int64_t{host_start_.tv_nsec} + ns;
  return {host_start_.tv_sec + static_cast<time_t>(at / 1'000'000'000), at % 1'000'000'000};
}

int64_t Clock::local_ns_of_day() const {
  struct tm t = local_tm(start_local_);
  int64_t start_of_day_ns = (int64_t{t.tm_hour} * 3600 + t.tm_min * 60 + t.tm_sec) * 1'000'000'000;
  return (start_of_day_ns + start_sub_ns_ + now_ns_) % (86'400LL * 1'000'000'000);
}

int64_t Clock::host_sleep(bool polling, int64_t quiet_for_ns, int64_t limit_ns,
                          int64_t host_ns) const {
  if (mode_ != ClockMode::kReal) return 0;
  const int64_t ahead = now_ns_ - host_ns;
  if (!polling) return ahead > kRealLeadNs ? ahead - kRealWakeEarlyNs : 0;
  // Behind the host the machine catches up; an event within the lead it
  // runs on to, ahead of the host.
  if (ahead <= 0 || limit_ns - host_ns <= kRealLeadNs) return 0;
  const int64_t slice = quiet_for_ns > kRealLongQuietNs ? kRealLongSliceNs : kRealSliceNs;
  return std::min(limit_ns - kRealWakeEarlyNs, now_ns_ + slice) - host_ns;
}

struct tm local_tm(time_t local) {
  struct tm t;
  gmtime_r(&local, &t);
  return t;
}

}  // namespace pc
