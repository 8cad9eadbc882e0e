// The dial-time estimate of module MODEM, private to it (modem.cpp is its
// only caller); declared here so that its worked values can be tested.
#pragma once

#include <cstdint>

#include "comm/modem.h"

// Milliseconds the modem is estimated to take to dial the text `p`; the P
// and T it meets set md->pulse for the characters and texts that follow.
int32_t dialtime(MODEM_DATA* md, const char* p);
