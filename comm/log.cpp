// The communication log.
//
// In deferred mode lines are kept in memory, in the order logged and with
// the time at which they were logged, until LOG_ACTIVATE writes them, which
// it does not do while `datapath` lies on a floppy drive (A or B).
#include "comm/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "comm/path.h"
#include "comm/timeout.h"
#include "platform/crt/crt.h"

namespace {

// One kept line; the text follows the record in the same allocation.
struct LOGDEF {
  LOGDEF* nxt;
  char* str;
};

crt::FILE* logfp = nullptr;
int deferred = 0;
LOGDEF defhead = {nullptr, nullptr};
// The log is closed on an idle call at most once in this many ms.
constexpr int32_t FLUSH_MS = 1000;
int32_t flusher = 0;  // idle deadline in ticks
char logfilename[FILENAME_ROOM];
// Set once the file of this name has been created in this run. A line that
// comes after a close then re-opens the file for appending, so the lines
// before the close are kept, where creating it anew would lose them.
int created = 0;

// Names the file from datapath; a new name means a new log.
void setname() {
  char name[FILENAME_ROOM];
  pathbuild(name, datapath, TEXT.LOG_FILENAME);
  if (strcmp(name, logfilename) != 0) {
    strcpy(logfilename, name);
    created = 0;
  }
}

int logopen() {
  if (logfp == nullptr) {
    logfp = crt::fopen(logfilename, created ? "a" : "w");
    if (logfp == nullptr) return 1;
    created = 1;
  }
  return 0;
}

void logclose() {
  if (logfp != nullptr) {
    crt::fclose(logfp);
    logfp = nullptr;
  }
}

void writeline(const char* line) {
  crt::fputs(line, logfp);
  crt::fputs("\n", logfp);
  // Each line reaches the file at once, so a run that ends abruptly keeps
  // every line logged before.
  crt::fflush(logfp);
}

void keepline(const char* line) {
  size_t len = strlen(line);
  auto* d = static_cast<LOGDEF*>(crt::malloc(sizeof(LOGDEF) + len + 1));
  if (d == nullptr) return;  // no memory: the line is dropped
  d->nxt = nullptr;
  d->str = reinterpret_cast<char*>(d + 1);
  memcpy(d->str, line, len + 1);
  LOGDEF* last = &defhead;
  while (last->nxt != nullptr)
    last = last->nxt;
  last->nxt = d;
}

// Leaves deferred mode: the kept lines go to the file when it is open, and
// are released either way.
void flushkept() {
  LOGDEF* d = defhead.nxt;
  while (d != nullptr) {
    LOGDEF* next = d->nxt;
    if (logfp != nullptr) writeline(d->str);
    crt::free(d);
    d = next;
  }
  defhead.nxt = nullptr;
  deferred = 0;
}

void activate() {
  if (datapath[0] == 'A' || datapath[0] == 'B' || datapath[0] == 'a' || datapath[0] == 'b') return;
  setname();
  if (deferred) {
    logopen();
    flushkept();
  }
}

// The last two digits of a date or time field (the year's, for the year).
unsigned two(int v) {
  return static_cast<unsigned>(v % 100 + 100) % 100;
}

int message(int code, va_list ap) {
  if (logfp == nullptr && !deferred) {
    logopen();
    if (logfp == nullptr) return 0;
  }
  // A text longer than LOG_TEXT_MAX is cut at that many characters.
  char text[LOG_TEXT_MAX + 1];
  if (code < 0 || code >= LOGMSG_COUNT)
    snprintf(text, sizeof text, LOGMSG[LOG_BADMSG], code);
  else
    vsnprintf(text, sizeof text, LOGMSG[code], ap);
  for (char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n')
      *p = ' ';
    else if (c < 0x20 || c > 0x7E)
      *p = TEXT.HUH[0];
  }
  std::time_t now = crt::time(nullptr);
  std::tm* tm = crt::localtime(&now);
  char line[128];
  snprintf(line, sizeof line, "%02u/%02u/%02u %02u:%02u:%02u %-8.8s %s", two(tm->tm_mon + 1),
           two(tm->tm_mday), two(tm->tm_year), two(tm->tm_hour), two(tm->tm_min), two(tm->tm_sec),
           progid, text);
  if (deferred)
    keepline(line);
  else
    writeline(line);
  return 0;
}

}  // namespace

int Log(int code, ...) {
  switch (code) {
    case LOG_IDLE:
      // The idle calls may lie far apart, so the deadline is tested as one
      // set at most a second ahead: once passed it stays passed.
      if (logfp != nullptr && timeoutwithin(flusher, FLUSH_MS)) {
        logclose();
        flusher = timeoutset(FLUSH_MS);
      }
      return 0;
    case LOG_OPEN:
      return logopen();
    case LOG_CLOSE:
      logclose();
      return 0;
    case LOG_DEFERRED:
      deferred = 1;
      return 0;
    case LOG_ACTIVATE:
      activate();
      return 0;
    case LOG_STARTUP:
      // The start of a run's log: the next open creates the file anew.
      setname();
      created = 0;
      return 0;
    case LOG_ABNORMAL:
    case LOG_SHUTDOWN:
      Log(LOG_TEXT, LOGMSG[code]);
      logclose();
      return 0;
    default: {
      va_list ap;
      va_start(ap, code);
      int r = message(code, ap);
      va_end(ap);
      return r;
    }
  }
}
