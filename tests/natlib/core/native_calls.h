// Calling the library's natives by name in a test, as the application layer
// does.
#pragma once

#include <string>
#include <vector>

#include "natlib/natives.h"
#include "runtime/runtime.h"

namespace natlib_test {

using rt::Arg;
using rt::Value;

inline Value T(const std::string& s) {
  return Value::of_text(s);
}
inline Value N(double n) {
  return Value::of_number(n);
}
inline Value L(bool b) {
  return Value::of_logical(b);
}

inline Value call(const char* name, std::vector<Arg> args = {}) {
  return rt::call(natlib::natives(), name, std::span<Arg>(args));
}

}  // namespace natlib_test
