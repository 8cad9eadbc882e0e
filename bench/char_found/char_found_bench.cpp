// What CHRFOUND costs the host on long texts: each character of the first
// text is looked for in the second until it is found, so the cost follows
// how far into the second text the characters first occur.
//
//   bench_char_found
//
// Prints, per case and length, the result and the host time of one call.
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "runtime/runtime.h"
#include "setupnat/natives.h"

namespace {

double seconds_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The letters a to z over and over, `n` of them.
std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += static_cast<char>('a' + i % 26);
  return s;
}

struct Case {
  const char* label;
  std::string chars;
  std::string text;
};

void measure(const Case& c) {
  std::vector<rt::Arg> args{rt::Value::of_text(c.chars), rt::Value::of_text(c.text)};
  double t0 = seconds_now();
  rt::Value v = rt::call(setupnat::natives(), "CHRFOUND", std::span<rt::Arg>(args));
  double ms = (seconds_now() - t0) * 1000;
  std::printf("%-28s  %6zu  %6zu  %-4s  %10.3f\n", c.label, c.chars.size(), c.text.size(),
              v.logical ? ".T." : ".F.", ms);
}

}  // namespace

int main() {
  auto m = pc::boot(pc::MachineFile::parse("[clock]\nmode = virtual\n", "bench.machine"));
  std::printf("CHRFOUND, one call each, virtual clock\n\n");
  std::printf("%-28s  %6s  %6s  %-4s  %10s\n", "case", "chars", "text", "res", "host ms");
  for (size_t n : {1024u, 16384u, 65534u}) {
    const std::string all = letters(n);
    measure({"all occur at once", all, all});
    measure({"last one missing", all.substr(1) + "Z", all});
  }
  // Every character first occurs at the end of the text: each search reads
  // it through, as a count did for every character.
  for (size_t n : {1024u, 16384u}) {
    measure({"all occur only at the end", letters(n), std::string(n - 26, '.') + letters(26)});
  }
  return 0;
}
