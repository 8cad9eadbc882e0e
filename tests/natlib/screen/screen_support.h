// Screens in the tests of the screen natives: a fresh machine with the
// adapter a test names, the natives called by name, and the cells of a
// region as readable pictures (rows of characters, and a map of attributes
// through a legend of letters).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "natlib/natives.h"
#include "platform/pc.h"
#include "platform/video/screen_picture.h"
#include "runtime/runtime.h"
#include "tests/natlib/core/native_calls.h"
#include "tests/support/test_machine.h"

namespace screen_test {

using natlib_test::call;
using natlib_test::L;
using natlib_test::N;
using natlib_test::T;
using rt::Arg;
using rt::Value;
using Rows = std::vector<std::string>;

inline Value NIL() {
  return Value::nil();
}

inline std::unique_ptr<pc::Machine> machine_with(const std::string& video = "") {
  return testing_support::make_machine(video.empty() ? "" : "[video]\n" + video + "\n");
}

inline Rows chars(int top, int left, int bottom, int right) {
  return pc::picture_rows(pc::screen_picture(pc::machine()), top, left, bottom, right);
}

inline Rows attrs(int top, int left, int bottom, int right, const pc::AttrLegend& legend) {
  return pc::picture_attrs(pc::screen_picture(pc::machine()), top, left, bottom, right, legend);
}

// The bytes of `s` and a NUL in a heap block of the program, for the
// internal operations that take a far text.
inline pc::FarPtr far_text(const std::string& s) {
  pc::FarPtr p = rt::host_alloc(static_cast<uint16_t>(s.size() + 1));
  std::memcpy(pc::host_ptr(p, s.size() + 1), s.c_str(), s.size() + 1);
  return p;
}

// Fills the page with a pattern that shows which cells a function touched:
// "a" to "z" by column, in attribute 07h.
inline void patterned_screen() {
  pc::ScreenPicture p = pc::screen_picture(pc::machine());
  uint16_t seg = p.mono ? 0xB000 : 0xB800;
  for (int i = 0; i < p.rows * p.cols; ++i)
    pc::poke(seg, static_cast<uint16_t>(2 * i),
             static_cast<uint16_t>(0x0700 | ('a' + (i % p.cols) % 26)));
}

// Video memory beside the 80 x 25 page at B800:0000 (all of B000h, and
// B800h from the cell after the page's last) is marked, so that a test can
// tell that nothing wrote there.
namespace beside_page {
constexpr uint32_t kMono = 0xB0000, kPage = 0xB8000, kPageEnd = kPage + 4000, kEnd = 0xC0000;
constexpr uint8_t kMark = 0xA5;
}  // namespace beside_page

inline void mark_beside_page() {
  using namespace beside_page;
  pc::Memory& mem = pc::machine().memory();
  std::memset(mem.linear_ptr(kMono, kPage - kMono), kMark, kPage - kMono);
  std::memset(mem.linear_ptr(kPageEnd, kEnd - kPageEnd), kMark, kEnd - kPageEnd);
}

inline bool untouched_beside_page() {
  using namespace beside_page;
  pc::Memory& mem = pc::machine().memory();
  auto marked = [&](uint32_t from, uint32_t to) {
    const uint8_t* p = mem.linear_ptr(from, to - from);
    return std::all_of(p, p + (to - from), [](uint8_t b) { return b == kMark; });
  };
  return marked(kMono, kPage) && marked(kPageEnd, kEnd);
}

class ScreenTest : public ::testing::Test {
 protected:
  std::unique_ptr<pc::Machine> machine = machine_with();
};

}  // namespace screen_test
