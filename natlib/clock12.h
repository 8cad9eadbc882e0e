// The on-screen clock: eight cells ("12:30 pm", " 9:05 am") kept up to date
// by a handler on the timer-tick interrupt 1Ch. The handler works out the
// time of day from the BIOS tick count (65,544 ticks an hour, 1,092 a
// minute), recomputes the text every 18 ticks with the colon blinking,
// rewrites the cells at every tick and passes the tick on to the handler it
// replaced. The vector found at the first start is put back at program end
// by the library's exit procedures, whatever happened in between.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"
#include "runtime/runtime.h"

namespace natlib {

struct ClockSettings {
  uint8_t retrace_wait = 0;
  uint16_t video_seg = 0;
  uint16_t cell_offset = 0;
  uint8_t attr = 0;
  uint16_t running = 0;
  uint8_t countdown = 18;
  uint8_t colon_pair[2] = {':', ' '};
  uint8_t text[8] = {' ', ' ', ':', ' ', ' ', ' ', ' ', 'm'};
  pc::FarPtr previous = 0;
  pc::FarPtr handler = 0;  // clock12_tick's far address, made once per program
};

ClockSettings& clock_settings();

void CLOCK12();
void UNCLOCK12();

void clock_start(int16_t row, int16_t col, int16_t attr);
void clock_stop();
uint16_t clock_running();
// The far address of clock12_tick, the interrupt 1Ch handler.
pc::FarPtr clock12_tick_address();

rt::NativeFamily clock_natives();

}  // namespace natlib
