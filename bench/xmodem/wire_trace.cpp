/*
 * Loads a relay trace and works out from it where an XMODEM transfer spent its time. The measuring
 * splits the characters by direction, finds the receiver's first request and the sender's blocks
 * and EOT, then walks the blocks and answers in step, with one index into the answers that only
 * moves forward. It relies on each direction being in time order. When a stage can't be found, it
 * sets the fault and returns early, so later fields keep their zeros.
 */
#include "bench/xmodem/wire_trace.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

constexpr uint8_t kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCrcRequest = 0x43;
constexpr int kBlockChars = 133;

struct Block {
  int number;
  size_t first;  // index of its SOH among the sender's characters
};

// Sorts its own copy; an even count gives the upper middle value, so 1, 2, 3, 4 yields 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

std::vector<WireChar> read_wire_trace(const std::string& path) {
  std::vector<WireChar> trace;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return trace;
  WireChar c{};
  long long s, e, d, h;
  unsigned b;
  // Reading ends at the first line that doesn't yield all six fields, keeping what came before.
  while (std::fscanf(f, "%d %lld %lld %lld %lld %u", &c.direction, &s, &e, &d, &h, &b) == 6) {
    c.start_ns = s;
    c.end_ns = e;
    c.due_ns = d;
    c.handed_ns = h;
    c.byte = static_cast<uint8_t>(b);
    trace.push_back(c);
  }
  std::fclose(f);
  return trace;
}

WireMeasure measure_wire(std::vector<WireChar> trace, int sender_direction, int bps,
                         size_t command_chars) {
  WireMeasure m;
  // Command characters are dropped first, or their bytes could pass for protocol characters.
  for (auto it = trace.begin(); command_chars > 0 && it != trace.end();) {
    if (it->direction != 0) {
      ++it;
      continue;
    }
    it = trace.erase(it);
    --command_chars;
  }
  const double char_ns = 1e10 / bps;
  std::vector<WireChar> out, back;  // the sender's characters, the receiver's
  std::vector<double> late;
  for (const WireChar& c : trace) {
    (c.direction == sender_direction ? out : back).push_back(c);
    late.push_back(static_cast<double>(c.handed_ns - c.due_ns) / 1e3);
  }
  std::sort(late.begin(), late.end());
  // With 200 characters this picks index 198; the index stays below the size.
  if (!late.empty()) m.late_us = late[late.size() * 99 / 100];

  // The receiver's first request.
  size_t r = 0;
  while (r < back.size() && back[r].byte != kCrcRequest && back[r].byte != kNak)
    ++r;
  if (r == back.size()) {
    m.fault = "no request";
    return m;
  }
  const WireChar request = back[r];

  // The sender's blocks and its first EOT.
  std::vector<Block> blocks;
  size_t eot = out.size();
  // A block is skipped whole, so data bytes equal to SOH or EOT are not mistaken for control
  // characters.
  for (size_t i = 0; i < out.size() && eot == out.size();) {
    if (out[i].byte == kSoh && i + kBlockChars <= out.size()) {
      blocks.push_back({out[i + 1].byte, i});
      i += kBlockChars;
    } else {
      if (out[i].byte == kEot) eot = i;
      ++i;
    }
  }
  if (blocks.empty() || eot == out.size()) {
    m.fault = "no whole transfer";
    return m;
  }
  for (size_t k = r + 1; k < back.size() && back[k].start_ns < out[blocks[0].first].start_ns; ++k)
    if (back[k].byte == kCrcRequest || back[k].byte == kNak) ++m.again;

  // Each block's answer is the receiver's next character after it began.
  std::vector<double> recv_answers, send_answers;
  size_t a = r + 1;
  const WireChar* last_answer = nullptr;
  for (size_t k = 0; k < blocks.size(); ++k) {
    const WireChar& soh = out[blocks[k].first];
    const WireChar& last = out[blocks[k].first + kBlockChars - 1];
    m.gaps_ms += (static_cast<double>(last.end_ns - soh.start_ns) - kBlockChars * char_ns) / 1e6;
    // Only neighbours are compared, because the one-byte number wraps and returns after 256
    // blocks.
    if (k > 0 && blocks[k].number == blocks[k - 1].number) ++m.again;
    if (k == 0 || blocks[k].number != blocks[k - 1].number) ++m.blocks;
    while (a < back.size() && back[a].start_ns < soh.start_ns)
      ++a;
    if (a == back.size()) {
      m.fault = "a block without an answer";
      return m;
    }
    // Taking the answer moves the index on, so no character answers two blocks.
    const WireChar& answer = back[a++];
    if (answer.byte == kAck)
      recv_answers.push_back(static_cast<double>(answer.start_ns - last.end_ns) / 1e6);
    // The last block is left out, since the purge and EOT follow it.
    if (answer.byte == kAck && k + 1 < blocks.size())
      send_answers.push_back(
          static_cast<double>(out[blocks[k + 1].first].start_ns - answer.end_ns) / 1e6);
    last_answer = &answer;
  }
  m.recv_answer_ms = median(recv_answers);
  m.send_answer_ms = median(send_answers);
  m.blocks_s = static_cast<double>(last_answer->end_ns - request.end_ns) / 1e9;

  // The end: the sender's purge, its EOT (or more) and the ACK of one.
  for (; a < back.size(); ++a) {
    if (back[a].byte != kAck || back[a].start_ns < out[eot].end_ns) continue;
    // If the EOT was repeated, the answer is timed from the latest one finished before the ACK:
    // EOTs ending at 10 s and 13 s with an ACK starting at 13.5 s give 500 ms.
    size_t answered = eot;
    for (size_t i = eot; i < out.size() && out[i].end_ns <= back[a].start_ns; ++i)
      if (out[i].byte == kEot) answered = i;
    m.end_s = static_cast<double>(back[a].end_ns - last_answer->end_ns) / 1e9;
    m.eot_answer_ms = static_cast<double>(back[a].start_ns - out[answered].end_ns) / 1e6;
    return m;
  }
  m.fault = "EOT not acknowledged";
  return m;
}

}  // namespace bench
