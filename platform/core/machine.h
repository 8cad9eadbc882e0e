// One emulated PC: its address space, clock, event queue, interrupt
// controllers, port bus and the devices built from the machine file. There
// is one machine per process (a fresh one per test); the program-facing
// calls of platform/pc.h act on the current one.
//
// Interrupts. The processor's interrupt flag is real: `cli` and `sti` clear
// and set it. Interrupt vectors hold far addresses; a far address that was
// registered as a native routine names a C++ function, so installing a
// handler is storing its far address and chaining is calling the far address
// found before. A pending unmasked request is delivered, while the flag is
// set, at the next platform boundary; the handler runs on the program's own
// thread between two of its platform calls, with the flag clear until it
// sets it itself or returns, as on a single-processor PC.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/io_bus.h"
#include "platform/core/machine_file.h"
#include "platform/core/memory.h"
#include "platform/core/pic8259.h"
#include "platform/core/regs.h"

namespace pc {

using NativeFn = std::function<void(Regs&)>;

// A part of the machine that lives as long as it does.
class Device {
 public:
  virtual ~Device() = default;
  // Called once the whole machine file has been read and accepted; a device
  // that reaches outside the process (a host serial line, a child process)
  // does so only from here on.
  virtual void start() {}
};

// A host descriptor that a device wants watched (a serial line, a socket).
class Pollable {
 public:
  virtual ~Pollable() = default;
  virtual int poll_fd() const = 0;
  virtual void poll_ready() = 0;
};

// A tone of the PC speaker, as a test or a benchmark sees it afterwards.
struct Tone {
  int64_t start_ns;
  int64_t end_ns;  // -1 while it sounds
  int hz;
};

class Machine {
 public:
  explicit Machine(const MachineFile& file);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Inline: every program-facing call of platform/pc.h asks for it.
  static Machine& current() {
    if (!current_) no_machine();
    return *current_;
  }
  static bool exists() { return current_ != nullptr; }

  const MachineFile& file() const { return file_; }
  Memory& memory() { return memory_; }
  Clock& clock() { return clock_; }
  EventQueue& events() { return events_; }
  Pic8259Pair& pic() { return pic_; }
  IoBus& io() { return io_; }

  // A platform boundary; `activity` says the program changed something here
  // (a port write, a DOS call), as opposed to only looking.
  void boundary(bool activity);

  // Under the virtual clock, with the skip on, a quiet boundary (the program
  // polling: a few boundaries in a row at which nothing happened) moves the
  // clock straight to the next due event instead of one quiet step. What a
  // polling program can see - the tick count, a port, a ring its interrupt
  // routine fills - changes only at events, so its waits and time-outs end at the same
  // machine time as when stepped, after far fewer boundaries. A loop that
  // counts its own iterations does see it: a calibrated delay, or its
  // calibration, counts next to none per tick. So only a caller that knows
  // no such loop runs while the skip is on turns it on (a fuzz target, around
  // code whose waits are all deadlines); off by default.
  void set_idle_skip(bool on) { idle_skip_ = on; }
  bool idle_skip() const { return idle_skip_; }

  bool interrupt_flag() const { return if_flag_; }
  void set_interrupt_flag(bool on);
  int interrupt_depth() const { return irq_depth_; }

  // Interrupt vectors and native routines.
  FarPtr vector(uint8_t n) const { return memory_.read32(n * 4u); }
  void set_vector(uint8_t n, FarPtr p) { memory_.write32(n * 4u, p); }
  FarPtr register_native(NativeFn fn);
  void register_native_at(FarPtr where, NativeFn fn);
  bool is_native(FarPtr p) const;
  // Calls the routine at a far address; an address that names no native
  // routine behaves as a bare IRET.
  void call_far(FarPtr p, Regs& r);
  void software_interrupt(uint8_t n, Regs& r);

  // Devices.
  template <class T>
  T& add_device(std::unique_ptr<T> d) {
    T& ref = *d;
    devices_.push_back(std::move(d));
    found_.clear();
    return ref;
  }
  // The answer for each type is kept until the next device comes: some are
  // looked for at every character the program writes, and a cast that fails
  // compares type names.
  template <class T>
  T* find_device() const {
    for (const auto& [type, device] : found_)
      if (type == &typeid(T)) return static_cast<T*>(device);
    T* found = nullptr;
    for (const auto& d : devices_)
      if ((found = dynamic_cast<T*>(d.get())) != nullptr) break;
    found_.emplace_back(&typeid(T), found);
    return found;
  }
  void start_devices();

  void add_pollable(Pollable* p);
  void remove_pollable(Pollable* p);

  // The speaker.
  void speaker_on(int hz);
  void speaker_off();
  const std::vector<Tone>& tones() const { return tones_; }

  // Runs boundaries until the clock reaches `until_ns` (a plain wait that
  // lets devices and interrupts run, for the platform's own delays).
  void wait_until(int64_t until_ns);

 private:
  [[noreturn]] static void no_machine();
  static inline Machine* current_ = nullptr;
  // Only while the program polls on its main line with interrupts enabled and
  // none waiting: a critical section, an interrupt routine or an interrupt
  // about to be taken keeps its steps, or it would end after the next event
  // instead of before it (a character overrun, a tick counted late).
  bool skips_ahead() const {
    return idle_skip_ && if_flag_ && irq_depth_ == 0 && clock_.mode() == ClockMode::kVirtual &&
           !events_.empty() && pic_.pending_vector() < 0;
  }
  bool take_pending_interrupts();
  void deliver_interrupts();
  void look_at_descriptors(int64_t timeout_ns);
  bool set_wake_timer(int64_t host_ns);
  std::unique_ptr<NativeFn>& native_slot(uint32_t linear);
  NativeFn* find_native(uint32_t linear) const;
  NativeFn* find_other_native(uint32_t linear) const;
  void pace(bool polling, int64_t host_ns);
  void end_native_call();

  MachineFile file_;
  Memory memory_;
  Clock clock_;
  EventQueue events_;
  Pic8259Pair pic_;
  IoBus io_;
  std::vector<std::unique_ptr<Device>> devices_;
  // A handful of types are looked for: a search of a short list beats a
  // hash.
  mutable std::vector<std::pair<const std::type_info*, void*>> found_;
  // The native routines: those register_native handed out by the order of
  // their offsets, the rest (placed at an address of the caller's) by
  // address; the table grows by one a routine handed out. Each
  // lives on its own, so that a call runs it in place; one replaced during
  // a call (a routine may replace its own registration) is kept until the
  // outermost call returns.
  std::vector<std::unique_ptr<NativeFn>> seg_natives_;
  std::unordered_map<uint32_t, std::unique_ptr<NativeFn>> other_natives_;
  std::vector<std::unique_ptr<NativeFn>> retired_natives_;
  int native_calls_ = 0;
  uint16_t next_native_off_ = 0x0100;
  std::vector<Pollable*> pollables_;
  std::vector<pollfd> poll_fds_;  // kept, so that a look allocates nothing
  std::vector<Pollable*> poll_owners_;
  std::vector<Tone> tones_;
  bool if_flag_ = true;
  int irq_depth_ = 0;
  int quiet_run_ = 0;
  bool idle_skip_ = false;
  bool in_events_ = false;
  int64_t last_fd_poll_ns_ = 0;  // host time
  static constexpr int kNoWakeTimer = -2;
  int wake_fd_ = -1;        // the timer that ends sleeps, made for the first
  int64_t wake_at_ns_ = 0;  // host time it is set for, 0 when it is not
  int64_t quiet_since_ns_ = 0;
};

// Builds the machine that the file describes, with every device, and makes
// it the current one. Throws MachineFileError for a bad file.
std::unique_ptr<Machine> boot(const MachineFile& file);
// The same short of starting the devices, for a caller that has more to
// refuse before anything outside the process is reached (a child process, a
// connection); it calls start_devices() itself.
std::unique_ptr<Machine> build_machine(const MachineFile& file);

// Where the reserved segment of native routines lies.
constexpr uint16_t kNativeSeg = 0xF800;
// The BIOS's dummy interrupt handler, a bare IRET.
constexpr FarPtr kBiosIret = make_far(0xF000, 0xFF53);

ClockMode clock_mode_from(const MachineFile& file);
time_t start_local_from(const MachineFile& file);

}  // namespace pc
