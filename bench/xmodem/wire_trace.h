// An XMODEM-CRC transfer as the line relay saw it, character by character,
// and what it took on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct WireChar {
  int direction;  // 0 from the relay's first end to its second, 1 back
  int64_t start_ns, end_ns, due_ns, handed_ns;
  uint8_t byte;
};

// Reads a relay's trace; empty when there is none.
std::vector<WireChar> read_wire_trace(const std::string& path);

struct WireMeasure {
  std::string fault;          // empty when the trace holds a whole transfer
  double blocks_s = 0;        // the first request's end to the last block's answer's end
  double end_s = 0;           // from there to the end of the ACK of the EOT
  double eot_answer_ms = 0;   // the EOT's end to the start of its ACK
  double recv_answer_ms = 0;  // median: a block's last character due to its answer's start
  double send_answer_ms = 0;  // median: an ACK's end to the next block's first character
  double gaps_ms = 0;         // time within blocks beyond 133 characters, all blocks
  double late_us = 0;         // 99th percentile: how late the relay handed characters over
  int blocks = 0;             // distinct blocks
  int again = 0;              // requests before the first block beyond one, blocks sent again
};

// Measures a 128-byte-block CRC transfer whose blocks go in `sender_direction`.
// The first `command_chars` characters from the station (in direction 0) are
// the command line that started the far end, not the protocol's.
WireMeasure measure_wire(std::vector<WireChar> trace, int sender_direction, int bps,
                         size_t command_chars = 0);

}  // namespace bench
