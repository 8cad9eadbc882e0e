/*
 * Hooks the terminate address in the program segment prefix, so that registered far procedures run
 * before control goes on to the address found there. exit_proc_register fills the slots that
 * exit_proc_run later walks, and both work on the same ExitList. The timer pair builds on this:
 * the save registers the restore, and its flag makes a restore without a kept vector do nothing.
 */
#include "natlib/exit_procs.h"

#include <array>

#include "platform/pc.h"
#include "runtime/runtime.h"

namespace natlib {
namespace {

constexpr uint16_t kPspTerminate = 0x0A;

struct ExitList {
  std::array<pc::FarPtr, kExitProcSlots> slots{};
  uint16_t count = 0;
  uint16_t hooked = 0;
  pc::FarPtr saved_terminate = 0;
  pc::FarPtr handler = 0;  // exit_proc_run's far address, made at the hooking
};

struct TimerKeeper {
  uint8_t saved = 0;
  pc::FarPtr vector = 0;
  pc::FarPtr restore_proc = 0;
};

ExitList& list() {
  return rt::program_static<ExitList>();
}

// Entered by DOS at program end: every slot in order, then on to the
// terminate address found before, with the registers as they came.
void exit_proc_run(pc::Regs& r) {
  ExitList& l = list();
  pc::Regs entry = r;
  for (uint16_t i = 0; i < kExitProcSlots; ++i) {
    pc::FarPtr p = l.slots[i];
    // Unused slots hold 0; a null registration takes a slot too and is passed over here.
    if (!p) continue;
    // A fresh copy for each call, so registers changed by one procedure do not reach the next.
    pc::Regs scratch = entry;
    pc::machine().call_far(p, scratch);
  }
  r = entry;
  pc::machine().call_far(l.saved_terminate, r);
}

}  // namespace

pc::FarPtr psp_address() {
  pc::Regs r;
  r.ax = 0x5100;
  pc::int86(0x21, r);
  return pc::make_far(r.bx, 0);
}

void exit_proc_register(pc::FarPtr procedure) {
  ExitList& l = list();
  if (!l.hooked) {
    l.handler = pc::native_routine(exit_proc_run);
    uint16_t psp = pc::far_seg(psp_address());
    // Interrupts stay off while both words are exchanged, so no interrupt handler meets a
    // half-changed address: the offset lies at 0Ah, the segment at 0Ch.
    pc::cli();
    uint16_t off = pc::peek(psp, kPspTerminate);
    uint16_t seg = pc::peek(psp, kPspTerminate + 2);
    l.saved_terminate = pc::make_far(seg, off);
    pc::poke(psp, kPspTerminate, pc::far_off(l.handler));
    pc::poke(psp, kPspTerminate + 2, pc::far_seg(l.handler));
    l.hooked = 0xFFFF;
    pc::sti();
  }
  pc::cli();
  if (l.count < kExitProcSlots) l.slots[l.count++] = procedure;
  pc::sti();
}

void timer_vector_save() {
  TimerKeeper& k = rt::program_static<TimerKeeper>();
  if (k.saved == 1) return;
  pc::Regs r;
  r.ax = 0x351C;
  pc::int86(0x21, r);
  k.vector = pc::make_far(r.es, r.bx);
  k.saved = 1;
  if (!k.restore_proc)
    k.restore_proc = pc::native_routine([](pc::Regs&) { timer_vector_restore(); });
  exit_proc_register(k.restore_proc);
}

void timer_vector_restore() {
  TimerKeeper& k = rt::program_static<TimerKeeper>();
  if (k.saved != 1) return;
  pc::Regs r;
  r.ax = 0x251C;
  r.ds = pc::far_seg(k.vector);
  r.dx = pc::far_off(k.vector);
  pc::int86(0x21, r);
  k.saved = 0;
}

pc::FarPtr exit_proc_handler() {
  return list().handler;
}

pc::FarPtr exit_proc_saved_terminate() {
  return list().saved_terminate;
}

}  // namespace natlib
