// The incremental matcher with which every answer of the modem and the host
// is awaited: fed one received character at a time, it reports when a fixed
// text has just been completed.
#pragma once

#include <cstdint>

// Feeds the character `c` to the match of `str`; `ix` is the text's state
// word (the number of its characters matched so far, 0 to start). Returns 1
// when `c` completes the text (the word is then 0 again), else 0. A null or
// empty text never matches and leaves the word alone. Characters compare as
// exact 8-bit values. A broken match restarts at 1 when the breaking
// character is the text's first, else at 0; it does not look back for a
// shorter partial match among the characters already matched.
int strmatch(int c, const char* str, int16_t* ix);
