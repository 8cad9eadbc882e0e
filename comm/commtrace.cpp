// Module COMM, the trace dump: the trace ring written out as pairs of lines,
// the sent side above the received side, sixteen byte events per pair, each
// column one byte that passed the port in one direction or the other.
#include <cstdio>

#include "comm/comm.h"

namespace {

// One side of a group: a 48-character hex column, a blank, and `cnt`
// characters. Returns the length written (49 + cnt).
int traceline(char* buffer, const uint16_t* entries, int cnt, int snd) {
  static const char hex[] = "0123456789ABCDEF";
  char* o = buffer;
  for (int i = 0; i < 16; ++i) {
    uint8_t b = 0;
    if (i < cnt) b = static_cast<uint8_t>(snd ? entries[i] >> 8 : entries[i] & 0xFF);
    o[0] = b ? hex[b >> 4] : ' ';
    o[1] = b ? hex[b & 0x0F] : ' ';
    o[2] = ' ';
    o += 3;
  }
  *o++ = ' ';
  for (int i = 0; i < cnt; ++i) {
    uint8_t b = static_cast<uint8_t>(snd ? entries[i] >> 8 : entries[i] & 0xFF);
    *o++ = b == 0 ? ' ' : (b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');
  }
  *o = '\0';
  return static_cast<int>(o - buffer);
}

}  // namespace

int CommTrace(int port, crt::FILE* fp) {
  if (port < 1 || port > 4) return 0;
  PORT_DATA* p = &portdata[port - 1];
  if (p->tbuf != nullptr && fp != nullptr) {
    char line[16 * 3 + 1 + 16 + 1];
    // `tin` is read afresh for each group: the service may still be adding.
    for (unsigned j = 0;; j += 16) {
      unsigned tin = p->tin;
      if (j >= tin) break;
      int cnt = tin - j < 16 ? static_cast<int>(tin - j) : 16;
      traceline(line, p->tbuf + j, cnt, 1);
      crt::fprintf(fp, "< %05u:  %s\n", j, line);
      traceline(line, p->tbuf + j, cnt, 0);
      crt::fprintf(fp, ">      :  %s\n", line);
    }
    std::time_t now = crt::time(nullptr);
    std::tm* t = crt::localtime(&now);
    crt::fprintf(fp, "%02d:%02d:%02d\n\n", t->tm_hour, t->tm_min, t->tm_sec);
  }
  p->tin = 0;
  return 0;
}
