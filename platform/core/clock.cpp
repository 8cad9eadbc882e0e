#include "platform/core/clock.h"

#include <algorithm>
#include <climits>

namespace pc {

EventQueue::Id EventQueue::schedule(int64_t at_ns, std::function<void()> fn) {
  Key key{at_ns, seq_++};
  if (spare_events_.empty()) {
    events_.emplace(key, std::move(fn));
    keys_.emplace(key.second, key);
    return key.second;
  }
  Events::node_type event = std::move(spare_events_.back());
  spare_events_.pop_back();
  Keys::node_type id = std::move(spare_keys_.back());
  spare_keys_.pop_back();
  event.key() = key;
  event.mapped() = std::move(fn);
  id.key() = key.second;
  id.mapped() = key;
  events_.insert(std::move(event));
  keys_.insert(std::move(id));
  return key.second;
}

void EventQueue::recycle(Events::node_type event, Keys::node_type key) {
  constexpr size_t kSpares = 64;
  event.mapped() = nullptr;  // what the function held goes now
  if (spare_events_.size() >= kSpares) return;
  spare_events_.push_back(std::move(event));
  spare_keys_.push_back(std::move(key));
}

void EventQueue::cancel(Id id) {
  auto it = keys_.find(id);
  if (it == keys_.end()) return;
  Events::node_type event = events_.extract(it->second);
  recycle(std::move(event), keys_.extract(it));
}

int64_t EventQueue::next_time() const {
  return events_.empty() ? INT64_MAX : events_.begin()->first.first;
}

int EventQueue::run_due(int64_t now_ns) {
  int count = 0;
  while (!events_.empty() && events_.begin()->first.first <= now_ns) {
    Events::node_type event = events_.extract(events_.begin());
    Keys::node_type key = keys_.extract(event.key().second);
    event.mapped()();
    recycle(std::move(event), std::move(key));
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

int64_t Clock::local_ns_of_day() const {
  struct tm t = local_tm(start_local_);
  int64_t start_of_day_ns = (int64_t{t.tm_hour} * 3600 + t.tm_min * 60 + t.tm_sec) * 1'000'000'000;
  return (start_of_day_ns + start_sub_ns_ + now_ns_) % (86'400LL * 1'000'000'000);
}

void Clock::step(bool quiet, int64_t limit_ns) {
  if (quiet) {
    int64_t next = now_ns_ + kQuietStepNs;
    if (next > limit_ns) next = limit_ns > now_ns_ ? limit_ns : now_ns_;
    now_ns_ = next;
  } else {
    now_ns_ += kFineStepNs;
  }
}

bool Clock::lost_time() const {
  return mode_ == ClockMode::kReal && host_elapsed_ns() - now_ns_ > kRealLongSliceNs;
}

void Clock::catch_up(int64_t limit_ns) {
  now_ns_ = std::max(now_ns_, std::min(host_elapsed_ns(), limit_ns));
}

void Clock::pace(int64_t quiet_for_ns, int64_t limit_ns, const std::function<void(int64_t)>& wait) {
  if (mode_ != ClockMode::kReal) return;
  int64_t host = host_elapsed_ns();
  if (now_ns_ - host <= kRealLeadNs) return;
  // Busy code, and code that has been quiet for less than a slice, waits only
  // for the host to catch up: a slice ahead would stop it in the middle of
  // its work for that long (between reading the last byte of a block and
  // sending the answer, a program does only reads, which look quiet), and
  // the machine would come out of the sleep that far behind. A wait that
  // has lasted a slice sleeps a slice ahead; its quiet steps catch up.
  int64_t slice = 0;
  if (quiet_for_ns > kRealLongQuietNs)
    slice = kRealLongSliceNs;
  else if (quiet_for_ns >= kRealSliceNs)
    slice = kRealSliceNs;
  wait(std::min(now_ns_ + slice, limit_ns) - host);
}

struct tm local_tm(time_t local) {
  struct tm t;
  gmtime_r(&local, &t);
  return t;
}

}  // namespace pc
