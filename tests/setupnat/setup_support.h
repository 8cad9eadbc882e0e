// setup's natives called by name, through the table setup links (the
// library's natives and setup's own), with the screen helpers of the
// library's screen tests.
#pragma once

#include "setupnat/natives.h"
#include "tests/natlib/screen/screen_support.h"

namespace setup_test {

using namespace screen_test;

inline Value setup_call(const char* name, std::vector<Arg> args = {}) {
  return rt::call(setupnat::natives(), name, std::span<Arg>(args));
}

}  // namespace setup_test
