// Keys put in front of the application as if they had been typed, straight
// into the BIOS keyboard ring (0040:001A head, 001C tail, 0080 start, 0082
// end), where the run time's own keyboard reading finds them; and the bell.
//
// __NSTUFF takes a key code as the run time's INKEY reports keys: the codes
// of the function and cursor keys come from a table, a code from 256 to 511
// is the key with scan code code - 256, and a code from 0 to 255 a plain
// character with scan code 0. The BIOS keyboard interrupt appends typed
// keys at the same tail, so an insertion holds interrupts off while it
// reads the tail, stores the word and moves the tail.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"
#include "runtime/runtime.h"

namespace natlib {

void __NSTUFF();
void BEEP();
void console_bell();

void kbd_init();
uint16_t kbd_stuff_key(uint8_t character, uint8_t scan);
uint16_t kbd_stuff_word(uint16_t word);
uint16_t kbd_stuff_text(pc::FarPtr text);
uint16_t kbd_last_key();
uint16_t kbd_key_waiting();
void kbd_flush();
// The key word of an INKEY code; 0 (no key) for a code outside the table
// and outside 0 to 511.
uint16_t inkey_to_bios_key(int16_t code);
void kbd_stuff_unless_repeated(int16_t code);

rt::NativeFamily keyboard_natives();

}  // namespace natlib
