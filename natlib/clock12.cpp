/*
 * Shows the time of day in eight screen cells from a timer-tick handler. clock_start fills the
 * shared settings and then hooks clock12_tick, which reads them at every tick, draws, and calls
 * the handler it replaced; clock_stop unhooks it. The vector is set only after the settings are
 * complete, because a tick may arrive at once.
 */
#include "natlib/clock12.h"

#include <array>
#include <utility>

#include "natlib/exit_procs.h"
#include "natlib/screen_state.h"
#include "platform/pc.h"

namespace natlib {

namespace {

constexpr uint8_t kTimerTick = 0x1C;
constexpr uint32_t kTicksPerHour = 65'544;
constexpr uint32_t kTicksPerMinute = 1'092;

pc::FarPtr tick_vector_get() {
  pc::Regs r;
  r.ax = 0x3500 | kTimerTick;
  pc::int86(0x21, r);
  return pc::make_far(r.es, r.bx);
}

void tick_vector_set(pc::FarPtr p) {
  pc::Regs r;
  r.ax = 0x2500 | kTimerTick;
  r.ds = pc::far_seg(p);
  r.dx = pc::far_off(p);
  pc::int86(0x21, r);
}

void recompute(ClockSettings& c, uint32_t t) {
  c.countdown = 18;
  uint32_t h = t / kTicksPerHour;
  uint32_t m = (t % kTicksPerHour) / kTicksPerMinute;
  // Sixty minutes of 1,092 ticks make 65,520, which is 24 short of an hour, so the last ticks of
  // an hour give minute 60. Tick 1,573,039 gives hour 23 and minute 60, which becomes 12:00 am.
  if (m == 60) {
    m = 0;
    h = (h + 1) % 24;
  }
  uint8_t letter = h < 12 ? 'a' : 'p';
  uint32_t h12 = h % 12 == 0 ? 12 : h % 12;
  c.text[0] = h12 / 10 ? static_cast<uint8_t>('0' + h12 / 10) : ' ';
  c.text[1] = static_cast<uint8_t>('0' + h12 % 10);
  c.text[3] = static_cast<uint8_t>('0' + m / 10);
  c.text[4] = static_cast<uint8_t>('0' + m % 10);
  c.text[6] = letter;
  std::swap(c.colon_pair[0], c.colon_pair[1]);
  c.text[2] = c.colon_pair[0];
}

// At interrupt time: no DOS or BIOS service, only the tick count, the eight
// cells, and the handler hooked before.
void clock12_tick(pc::Regs& r) {
  ClockSettings& c = clock_settings();
  pc::Regs entry = r;
  const uint8_t* count = pc::host_ptr(pc::make_far(pc::kBiosDataSeg, 0x6C), 4);
  uint32_t t =
      count ? static_cast<uint32_t>(count[0] | count[1] << 8 | count[2] << 16 | count[3] << 24) : 0;
  // The countdown must not be 0 here, or the decrement would wrap to 255. clock_start sets it to
  // 1, so the next tick builds the text.
  if (--c.countdown == 0) recompute(c, t);
  for (int i = 0; i < 8; ++i) {
    if (c.retrace_wait) retrace_wait();
    uint16_t off = static_cast<uint16_t>(c.cell_offset + 2 * i);
    if (uint8_t* p = pc::host_ptr(pc::make_far(c.video_seg, off), 2)) {
      p[0] = c.text[i];
      p[1] = c.attr;
    }
  }
  r = entry;
  pc::machine().call_far(c.previous, r);
}

}  // namespace

ClockSettings& clock_settings() {
  return rt::program_static<ClockSettings>();
}

pc::FarPtr clock12_tick_address() {
  ClockSettings& c = clock_settings();
  if (!c.handler) c.handler = pc::native_routine(clock12_tick);
  return c.handler;
}

void clock_start(int16_t row, int16_t col, int16_t attr) {
  ClockSettings& c = clock_settings();
  pc::FarPtr handler = clock12_tick_address();
  if (!c.running) {
    pc::FarPtr found = tick_vector_get();
    // Keeping the handler's own address as the previous one would make each tick call itself
    // without end.
    if (found != handler) c.previous = found;
  }
  const ScreenState& s = screen();
  // Interrupts stay off so that no tick draws with half-changed settings.
  pc::cli();
  c.retrace_wait = static_cast<uint8_t>(s.snow_check);
  c.countdown = 1;
  c.colon_pair[0] = ':';
  c.colon_pair[1] = ' ';
  c.text[2] = ':';
  c.cell_offset = static_cast<uint16_t>(row * s.row_bytes + col * 2 + s.page_offset);
  c.video_seg = s.screen_seg;
  c.attr = static_cast<uint8_t>(attr >= 0 ? attr : s.normal_attr);
  pc::sti();
  if (!c.running) {
    timer_vector_save();
    tick_vector_set(handler);
    c.running = 1;
  }
}

void clock_stop() {
  ClockSettings& c = clock_settings();
  // The vector is put back only while it still points here; otherwise a handler hooked later would
  // be cut off. In that case the clock goes on running.
  if (c.running && tick_vector_get() == clock12_tick_address()) {
    tick_vector_set(c.previous);
    c.running = 0;
  }
}

uint16_t clock_running() {
  return clock_settings().running;
}

void CLOCK12() {
  uint16_t n = rt::param_info(0);
  if (n == 0) {
    rt::return_logical(clock_running());
    return;
  }
  // Any negative attribute makes clock_start use the normal one.
  int16_t attr = n >= 3 ? rt::param_int(3) : -2;
  clock_start(rt::param_int(1), rt::param_int(2), attr);
  rt::return_logical(1);
}

void UNCLOCK12() {
  clock_stop();
}

rt::NativeFamily clock_natives() {
  static constexpr std::array<rt::NativeEntry, 2> kNatives{{
      {"CLOCK12", CLOCK12},
      {"UNCLOCK12", UNCLOCK12},
  }};
  return kNatives;
}

}  // namespace natlib
