// Local time, the speaker and the millisecond delay, on the machine's clock.
#include "platform/crt/crt.h"
#include "platform/pc.h"

namespace crt {

std::time_t time(std::time_t* t) {
  std::time_t now = pc::machine().clock().local_time();
  if (t != nullptr) *t = now;
  return now;
}

std::tm* localtime(const std::time_t* t) {
  static std::tm broken_down;
  if (t == nullptr) return nullptr;
  broken_down = pc::local_tm(*t);
  return &broken_down;
}

// The tone starts after the boundary of programming the timer and stops
// before the boundary of the port write, so a tone followed by delay(n) and
// nosound() lasts n milliseconds of machine time.
void sound(unsigned hz) {
  pc::Machine& m = pc::machine();
  m.boundary(true);
  m.speaker_on(static_cast<int>(hz));
}

void nosound() {
  pc::Machine& m = pc::machine();
  m.speaker_off();
  m.boundary(true);
}

// An event at the end of the wait keeps the clock's coarse steps from
// running past it, so the delay ends on time to within one fine step.
void delay(unsigned ms) {
  pc::Machine& m = pc::machine();
  int64_t until = m.clock().now_ns() + int64_t{ms} * 1'000'000;
  auto id = m.events().schedule(until, [] {});
  m.wait_until(until);
  m.events().cancel(id);
}

pc::FarPtr getvect(int n) {
  pc::Regs r;
  r.set_ah(0x35);
  r.set_al(static_cast<uint8_t>(n));
  pc::int86(0x21, r);
  return pc::make_far(r.es, r.bx);
}

void setvect(int n, pc::FarPtr handler) {
  pc::Regs r;
  r.set_ah(0x25);
  r.set_al(static_cast<uint8_t>(n));
  r.ds = pc::far_seg(handler);
  r.dx = pc::far_off(handler);
  pc::int86(0x21, r);
}

}  // namespace crt
