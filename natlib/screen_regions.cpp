/*
 * Copies rectangles of the text screen to and from memory and scrolls them in place. SAVEVIDEO,
 * RESTVIDEO and VSCROLL read their parameters from the run time and hand the corners to
 * region_save, region_restore and region_scroll. Those three go through region_clamped first,
 * which also fills the screen state record before the cell routines use it. A saved image is
 * packed by the region's width, while a source given to SAVEVIDEO is addressed as a full screen.
 */
#include "natlib/screen_regions.h"

#include <array>

#include "natlib/memory_blocks.h"
#include "natlib/screen_output.h"
#include "natlib/screen_state.h"
#include "platform/pc.h"

namespace natlib {

namespace {

// A text or a far address given in place of one.
struct Image {
  bool present = false;
  pc::FarPtr at = 0;
  uint32_t len = 0;
};

// A number is taken as a far address with no known length, so reads there have no limit; a
// parameter that yields no text comes back with present false.
Image image_param(int n) {
  if (rt::param_info(n) & rt::PT_NUMBER)
    return {true, static_cast<pc::FarPtr>(rt::param_long(n)), kNoLimit};
  pc::FarPtr t = rt::param_text(n);
  return {t != 0, t, t ? rt::param_text_len(n) : 0u};
}

// The image of a region must fit a block of the run time's 16-bit sizes;
// only a data area claiming an impossible geometry makes it bigger, and
// then the region loses rows at its bottom.
constexpr int kLargestImage = 0xFFFE;
// Rows go first because the row width, and so the layout RESTVIDEO expects, stays the same.
// Columns go only when one row alone is too long: 32768 columns take 65536 bytes and lose one,
// giving 65534.
Region fitting(Region g) {
  while (2 * g.height() * g.width() > kLargestImage && g.bottom > g.top)
    --g.bottom;
  while (2 * g.height() * g.width() > kLargestImage && g.right > g.left)
    --g.right;
  return g;
}

}  // namespace

pc::FarPtr region_save(int16_t top, int16_t left, int16_t bottom, int16_t right, pc::FarPtr dest,
                       pc::FarPtr source, uint32_t source_len) {
  Region g = region_clamped(top, left, bottom, right);
  const ScreenState& s = screen_state();
  uint8_t* out = pc::host_ptr(dest, static_cast<size_t>(2 * g.height() * g.width()));
  if (!out) return dest;
  for (int r = g.top; r <= g.bottom; ++r) {
    for (int c = g.left; c <= g.right; ++c) {
      uint16_t cell;
      if (!source) {
        cell = cell_read(cell_offset(r, c), SnowGuard::kInterruptsOff);
      } else {
        // The source is laid out as a whole screen, not as a packed region: at 80 columns, row 2
        // column 5 lies at 2 * 160 + 10 = 330.
        uint32_t at = static_cast<uint32_t>(r * s.row_bytes + 2 * c);
        cell = at + 2 <= source_len
                   ? static_cast<uint16_t>(far_byte(source, at) | far_byte(source, at + 1) << 8)
                   : 0;
      }
      *out++ = static_cast<uint8_t>(cell);
      *out++ = static_cast<uint8_t>(cell >> 8);
    }
  }
  return dest;
}

void region_restore(int16_t top, int16_t left, int16_t bottom, int16_t right, pc::FarPtr image,
                    uint32_t image_len) {
  Region g = region_clamped(top, left, bottom, right);
  uint32_t at = 0;
  for (int r = g.top; r <= g.bottom; ++r) {
    for (int c = g.left; c <= g.right; ++c, at += 2) {
      // A 5-byte image restores two cells; the odd byte is dropped.
      if (at + 2 > image_len) return;
      cell_write(cell_offset(r, c), far_byte(image, at), far_byte(image, at + 1),
                 SnowGuard::kInterruptsOff);
    }
  }
}

void region_scroll(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t lines,
                   int16_t attr, pc::FarPtr fill) {
  Region g = region_clamped(top, left, bottom, right);
  const ScreenState& s = screen_state();
  uint8_t ch = far_text_len(fill) ? far_byte(fill, 0) : static_cast<uint8_t>(s.fill_char);
  uint8_t a = static_cast<uint8_t>(attr < 0 ? s.normal_attr : attr);
  int k = lines < 0 ? -lines : lines;
  // Zero lines, or at least as many as the region is high, leave no row to keep, so both clear the
  // region.
  if (k >= g.height()) k = 0;
  auto copy_row = [&](int from, int to) {
    for (int c = g.left; c <= g.right; ++c) {
      uint16_t cell = cell_read(cell_offset(from, c), SnowGuard::kInterruptsOn);
      cell_write(cell_offset(to, c), static_cast<uint8_t>(cell), static_cast<uint8_t>(cell >> 8),
                 SnowGuard::kInterruptsOn);
    }
  };
  auto fill_rows = [&](int first, int last) {
    for (int r = first; r <= last; ++r)
      for (int c = g.left; c <= g.right; ++c)
        cell_write(cell_offset(r, c), ch, a, SnowGuard::kInterruptsOn);
  };
  if (k == 0) {
    fill_rows(g.top, g.bottom);
  } else if (lines > 0) {
    for (int r = g.top + k; r <= g.bottom; ++r)
      copy_row(r, r - k);
    fill_rows(g.bottom - k + 1, g.bottom);
  } else {
    // Scrolling down starts at the bottom for the same reason: with lines -2, row 8 goes to 10
    // first, and rows 5 and 6 are filled.
    for (int r = g.bottom - k; r >= g.top; --r)
      copy_row(r, r + k);
    fill_rows(g.top, g.top + k - 1);
  }
}

void SAVEVIDEO() {
  uint16_t n = rt::param_info(0);
  int16_t top = 0, left = 0, bottom, right;
  if (n <= 1) {
    bottom = static_cast<int16_t>(screen_max_row());
    right = static_cast<int16_t>(screen_max_col());
  } else {
    top = rt::param_int(1);
    left = rt::param_int(2);
    bottom = rt::param_int(3);
    right = rt::param_int(4);
  }
  Image source = n >= 5 ? image_param(5) : Image{};
  Region g = fitting(region_clamped(top, left, bottom, right));
  uint16_t size = static_cast<uint16_t>(2 * g.height() * g.width());
  // The extra byte leaves a zero after the image; fitting's limit of 0xFFFE keeps the sum within
  // 16 bits.
  pc::FarPtr block = block_alloc(static_cast<uint16_t>(size + 1));
  region_save(static_cast<int16_t>(g.top), static_cast<int16_t>(g.left),
              static_cast<int16_t>(g.bottom), static_cast<int16_t>(g.right), block, source.at,
              source.at ? source.len : kNoLimit);
  rt::return_text_len(block, size);
  block_free(block);
}

void RESTVIDEO() {
  uint16_t n = rt::param_info(0);
  int16_t top = 0, left = 0, bottom, right;
  Image image;
  // With at most one parameter the image comes first and covers the full screen; otherwise it
  // follows the four corners.
  if (n <= 1) {
    bottom = static_cast<int16_t>(screen_max_row());
    right = static_cast<int16_t>(screen_max_col());
    image = image_param(1);
  } else {
    top = rt::param_int(1);
    left = rt::param_int(2);
    bottom = rt::param_int(3);
    right = rt::param_int(4);
    image = image_param(5);
  }
  if (!image.present) return;
  region_restore(top, left, bottom, right, image.at, image.len);
}

void VSCROLL() {
  const ScreenState& s = screen();
  uint16_t n = rt::param_info(0);
  int16_t attr = n >= 6 ? rt::param_int(6) : static_cast<int16_t>(s.normal_attr);
  pc::FarPtr fill = n >= 7 ? rt::param_text(7) : 0;
  region_scroll(rt::param_int(1), rt::param_int(2), rt::param_int(3), rt::param_int(4),
                rt::param_int(5), attr, fill);
}

rt::NativeFamily screen_region_natives() {
  static constexpr std::array<rt::NativeEntry, 3> kNatives{{
      {"SAVEVIDEO", SAVEVIDEO},
      {"RESTVIDEO", RESTVIDEO},
      {"VSCROLL", VSCROLL},
  }};
  return kNatives;
}

}  // namespace natlib
