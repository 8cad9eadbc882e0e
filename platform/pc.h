// What a program sees of the PC: port input and output, the interrupt flag,
// far memory, software interrupts and interrupt routines. Each call is a
// platform boundary of the current machine, at which time moves, devices
// run and pending interrupts are delivered.
#pragma once

#include <cstdint>

#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/regs.h"

namespace pc {

inline Machine& machine() {
  return Machine::current();
}

inline uint8_t inp(uint16_t port) {
  Machine& m = machine();
  m.boundary(false);
  return m.io().read(port);
}

inline void outp(uint16_t port, uint8_t value) {
  Machine& m = machine();
  m.io().write(port, value);
  m.boundary(true);
}

inline void cli() {
  machine().set_interrupt_flag(false);
}
inline void sti() {
  machine().set_interrupt_flag(true);
}

// Far memory reads and writes, as `peek` and `poke` did them.
inline uint8_t peekb(uint16_t seg, uint16_t off) {
  Machine& m = machine();
  m.boundary(false);
  return m.memory().read8(far_linear(make_far(seg, off)));
}
inline uint16_t peek(uint16_t seg, uint16_t off) {
  Machine& m = machine();
  m.boundary(false);
  return m.memory().read16(far_linear(make_far(seg, off)));
}
inline void pokeb(uint16_t seg, uint16_t off, uint8_t v) {
  Machine& m = machine();
  m.memory().write8(far_linear(make_far(seg, off)), v);
  m.boundary(true);
}
inline void poke(uint16_t seg, uint16_t off, uint16_t v) {
  Machine& m = machine();
  m.memory().write16(far_linear(make_far(seg, off)), v);
  m.boundary(true);
}

// The host view of far memory; null when the range leaves the address
// space. Access through it is plain memory, not a boundary (as a far pointer
// dereference was).
inline uint8_t* host_ptr(FarPtr p, size_t len = 1) {
  return machine().memory().host(p, len);
}

inline void int86(uint8_t n, Regs& r) {
  machine().software_interrupt(n, r);
}

// A far address for an interrupt routine or far procedure of the program.
inline FarPtr native_routine(NativeFn fn) {
  return machine().register_native(std::move(fn));
}
inline void call_far(FarPtr p) {
  Regs r;
  machine().call_far(p, r);
}

}  // namespace pc
