// Calls a native with every kind of value in every parameter position in
// turn, the others valid, and with more parameters than it takes. The native
// must come back with its one kind of result, give back every heap block it
// took and write nothing outside the texts it was given (the run time checks
// that after every call). A family of natives adds its cases to a table of
// its own and runs them through `expect_survives_hostile_params`.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace natlib_test {

struct HostileCase {
  const char* native;
  std::vector<rt::Value> valid;  // an ordinary call's arguments
  rt::Kind result;               // the kind of every result, failure or not
  size_t by_ref = 0;             // a valid argument passed by reference (1-based), or 0
};
inline void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.native;
}

// One hostile argument: a value, passed by value or by reference; `absent`
// ends the call before the position.
struct HostileArg {
  const char* what;
  rt::Value value;
  bool by_ref = false;
  bool absent = false;
};

inline std::vector<HostileArg> hostile_args() {
  using rt::Value;
  return {
      {"absent", Value::nil(), false, true},
      {"NIL", Value::nil()},
      {"0", Value::of_number(0)},
      {"-1", Value::of_number(-1)},
      {"32767", Value::of_number(32767)},
      {"-32768", Value::of_number(-32768)},
      {"70000", Value::of_number(70000)},
      {"-2^31", Value::of_number(-2147483648.0)},
      {"1e12", Value::of_number(1e12)},
      {"3.9", Value::of_number(3.9)},
      {"text", Value::of_text("x")},
      {"empty text", Value::of_text("")},
      {"text with NUL", Value::of_text(std::string("\0a\0", 3))},
      {"long text", Value::of_text(std::string(3000, 'L'))},
      {"by-reference text", Value::of_text("ref"), true},
      {"by-reference empty text", Value::of_text(""), true},
      {"by-reference number", Value::of_number(5), true},
      {"logical", Value::of_logical(true)},
      {"date", Value::of_date(2026, 12, 21)},
      {"array", Value::of_array({Value::of_number(1)})},
  };
}

using NativeCaller = std::function<rt::Value(const char*, std::span<rt::Arg>)>;

// One call: the valid arguments with `h` at position `pos` (0-based; at the
// end, one more than the native takes), on a fresh program.
inline void hostile_call(const HostileCase& c, const HostileArg* h, size_t pos,
                         const std::function<void()>& fresh, const NativeCaller& call) {
  fresh();
  rt::Value variable, valid_variable;
  std::vector<rt::Arg> args;
  for (size_t i = 0; i < c.valid.size() || (h && i == pos); ++i) {
    if (h && i == pos) {
      if (h->absent) break;
      if (h->by_ref) {
        variable = h->value;
        args.push_back(rt::Arg::ref(variable));
      } else {
        args.push_back(h->value);
      }
    } else if (i + 1 == c.by_ref) {
      valid_variable = c.valid[i];
      args.push_back(rt::Arg::ref(valid_variable));
    } else {
      args.push_back(c.valid[i]);
    }
  }
  SCOPED_TRACE(std::string(c.native) +
               (h ? std::string(": ") + h->what + " as parameter " + std::to_string(pos + 1)
                  : std::string(": valid parameters")));
  uint32_t blocks_before = rt::heap_stats().blocks;
  rt::Value result;
  EXPECT_NO_THROW(result = call(c.native, args));
  EXPECT_EQ(result.kind, c.result);
  EXPECT_EQ(rt::heap_stats().blocks, blocks_before);
}

// `fresh` gives each call a program of its own (a fresh machine with any
// files the valid arguments need) and `call` runs the native by name.
inline void expect_survives_hostile_params(const HostileCase& c, const std::function<void()>& fresh,
                                           const NativeCaller& call) {
  hostile_call(c, nullptr, 0, fresh, call);
  for (const HostileArg& h : hostile_args())
    for (size_t pos = 0; pos <= c.valid.size(); ++pos)
      hostile_call(c, &h, pos, fresh, call);
}

}  // namespace natlib_test
