// Framed boxes with a title in the top or bottom edge and a shadow on one
// of eight sides or corners, drawn straight into video memory, and the
// blink bit. The frame, the title and the shadow are settings that last
// for the whole program: a frame given to one box is the frame of every
// later box drawn without one, a title stays until it is changed.
//
// Shadow positions are laid out like a numeric keypad (7 8 9 above, 4 and
// 6 beside, 1 2 3 below); a shadow character FFh keeps the character on the
// screen and only darkens it with the shadow attribute.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"
#include "runtime/runtime.h"

namespace natlib {

struct BoxSettings {
  uint8_t frame[8] = {0xDA, 0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3};
  uint8_t fill = 0x00;
  uint8_t title[131] = {};
  uint16_t title_len = 0;
  int16_t title_align = 1;
  uint8_t title_attr = 0x07;
};

struct ShadowSettings {
  uint16_t position = 1;
  uint16_t attr = 8;
  uint8_t hchar = 0xFF;
  uint8_t vchar = 0xFF;
  uint8_t double_width = 0x00;
  uint16_t on = 1;
};

BoxSettings& box_settings();
ShadowSettings& shadow_settings();

void BOX();
void SETTITLE();
void SETSHADOW();
void BLINKBIT();

void box_draw(int16_t top, int16_t left, int16_t bottom, int16_t right, pc::FarPtr frame,
              int16_t attr);
void box_frame_set(pc::FarPtr text);
pc::FarPtr box_frame_get(pc::FarPtr buffer);  // at least 10 bytes
void box_title_set(pc::FarPtr text, int16_t align, int16_t attr);
pc::FarPtr box_title_get(pc::FarPtr buffer);  // at least 131 bytes
void shadow_draw(int16_t top, int16_t left, int16_t bottom, int16_t right);
void shadow_settings_set(int16_t position, int16_t attr, pc::FarPtr text);
int16_t shadow_enable(int16_t flag);

rt::NativeFamily box_natives();

}  // namespace natlib
