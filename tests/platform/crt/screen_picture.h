// Reads a stretch of the colour text screen back as a picture: the
// characters of each row, and an attribute map in which each attribute
// shows as a letter of the test's legend.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace crt_test {

inline const uint8_t* cell(int row, int col) {
  return pc::host_ptr(
      pc::make_far(pc::kColourVideoSeg, static_cast<uint16_t>((row * 80 + col) * 2)), 2);
}

// Rows and columns 1-based and inclusive, as the console counts them.
inline std::vector<std::string> text_rows(int top, int left, int bottom, int right) {
  std::vector<std::string> rows;
  for (int r = top; r <= bottom; ++r) {
    std::string s;
    for (int c = left; c <= right; ++c)
      s += static_cast<char>(cell(r - 1, c - 1)[0]);
    rows.push_back(s);
  }
  return rows;
}

inline std::vector<std::string> attr_rows(int top, int left, int bottom, int right,
                                          const std::map<uint8_t, char>& legend) {
  std::vector<std::string> rows;
  for (int r = top; r <= bottom; ++r) {
    std::string s;
    for (int c = left; c <= right; ++c) {
      auto it = legend.find(cell(r - 1, c - 1)[1]);
      s += it == legend.end() ? '?' : it->second;
    }
    rows.push_back(s);
  }
  return rows;
}

}  // namespace crt_test
