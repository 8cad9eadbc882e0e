// Tokens of a text under a set of separator characters: a token is a longest
// run of characters none of which is a separator, counted from 1.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"

namespace natlib {

// Blank . , ! ? / ; : ( ) ^ # & % + - * " TAB LF CR and LF, CR with the high
// bit set: 23 characters.
extern const char kDefaultSeparators[];

struct Token {
  pc::FarPtr address;  // of its first character within the text; of no use when length is 0
  uint16_t length;
  uint16_t position;  // 1-based; 0 when there is no token
};

// n >= 1: the n-th token; n = -1: the last; any other n: no token. Null or
// empty separators mean the default set. A null text has no token.
Token token_find(pc::FarPtr text, pc::FarPtr separators, int16_t n);
// The token (any negative n: the last) and a NUL into the buffer, which must
// hold its length plus 1 bytes; an empty string when there is none.
pc::FarPtr token_copy(pc::FarPtr text, pc::FarPtr separators, int16_t n, pc::FarPtr buffer);

}  // namespace natlib
