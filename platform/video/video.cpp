/*
 * Emulates a PC text display at the level programs see it: BIOS interrupts, the BIOS data area,
 * video memory and controller ports. install_video checks the configuration and adds the device,
 * whose constructor hooks the interrupts, sets the first mode and claims the ports. From then on
 * the program drives it through int10 and the port handlers, and both change the same controller
 * registers and blink flag. Cursor positions, the active page and its offset live in the data area
 * and are read afresh when needed, so a program that writes them directly is obeyed. Mode,
 * geometry and blink state are kept in members instead.
 */
#include "platform/video/video.h"

#include <stdexcept>

namespace pc {

namespace {

// Pairs a spelling in the machine file with its adapter; the comparison in install_video is exact,
// so case matters.
struct AdapterName {
  const char* name;
  AdapterKind kind;
};
constexpr AdapterName kAdapterNames[] = {
    {"mda", AdapterKind::kMda},         {"cga", AdapterKind::kCga},   {"ega", AdapterKind::kEga},
    {"vga", AdapterKind::kVga},         {"mcga", AdapterKind::kMcga}, {"pgc", AdapterKind::kPgc},
    {"unknown", AdapterKind::kUnknown},
};

// Text rows each adapter's fonts give: the EGA's 8-line font makes 43
// rows, the VGA's 50; the unknown adapter's data area may say any of them.
bool adapter_has_rows(AdapterKind k, int rows) {
  if (rows == 25) return true;
  if (rows == 43)
    return k == AdapterKind::kEga || k == AdapterKind::kVga || k == AdapterKind::kUnknown;
  if (rows == 50) return k == AdapterKind::kVga || k == AdapterKind::kUnknown;
  return false;
}

// The raster behind the status port's bits: 262 lines of 63.556 us at
// 60 Hz; the last 23 us of a line are horizontal blanking, lines 200 to
// 261 vertical blanking with the vertical retrace in lines 224 to 227.
constexpr int64_t kLineNs = 63'556;
constexpr int64_t kLineActiveNs = 40'556;
// One frame lasts 262 x 63,556 = 16,651,672 ns.
constexpr int64_t kFrameLines = 262;
constexpr int64_t kFirstBlankLine = 200;
constexpr int64_t kFirstRetraceLine = 224;
constexpr int64_t kLastRetraceLine = 227;

// The bell of teletype output: 896 Hz for 31/64 of a second, during which the
// BIOS busy-waits.
constexpr int kBellHz = 896;
constexpr int64_t kBellNs = 484'375'000;  // 31/64 s

}  // namespace

// An MDA is monochrome whatever the last argument says. mono_ must be settled before set_mode
// runs, since it selects the controller's base port. The handlers capture this, so the object must
// stay at its address while the machine can call them.
VideoAdapter::VideoAdapter(Machine& m, AdapterKind kind, int rows, int cols, bool mono_display)
    : m_(m), kind_(kind), mono_(mono_display || kind == AdapterKind::kMda) {
  m_.set_vector(0x10, m_.register_native([this](Regs& r) { int10(r); }));
  m_.set_vector(0x11, m_.register_native([this](Regs& r) { r.ax = bda16(kBdaEquipment); }));
  uint8_t mode = mono_ ? 7 : (cols == 40 ? 1 : 3);
  set_mode(mode, rows);
  // Bits 4 and 5 give the initial video mode and are cleared before the new value goes in: 30h
  // monochrome, 10h colour with 40 columns, 20h colour with 80. The other equipment bits are kept,
  // except that bit 0 is set.
  uint16_t equipment = static_cast<uint16_t>((bda16(kBdaEquipment) & ~0x0030) | 0x0001);
  if (mono_)
    equipment |= 0x0030;
  else
    equipment |= cols == 40 ? 0x0010 : 0x0020;
  set_bda16(kBdaEquipment, equipment);
  if (has_ega_bios()) set_bda8(kBdaEgaSwitches, mono_ ? 0x0B : 0x09);
  claim_ports();
}

VideoAdapter::~VideoAdapter() {
  // The base stays 0 when claim_ports took nothing, as for the unknown adapter.
  if (claimed_base_) {
    m_.io().release(claimed_base_, 2);
    m_.io().release(static_cast<uint16_t>(claimed_base_ + 4), 1);
    m_.io().release(static_cast<uint16_t>(claimed_base_ + 6), 1);
  }
}

// Follows the mode, not the display, but the two agree: a monochrome display accepts only mode 7
// and a colour display only modes 0 to 3.
uint16_t VideoAdapter::video_segment() const {
  return mode_ == 7 ? kMonoVideoSeg : kColourVideoSeg;
}

bool VideoAdapter::has_crtc() const {
  return kind_ != AdapterKind::kUnknown;
}

// Governs only reads of the data port, where a refused register gives FFh. Writes are stored in
// every case, and crtc_register shows them.
bool VideoAdapter::crtc_readable(int index) const {
  switch (kind_) {
    case AdapterKind::kVga:
    case AdapterKind::kMcga:
      return true;
    case AdapterKind::kEga:
      return false;  // the EGA's controller registers are write-only
    default:
      return index >= 0x0E && index <= 0x11;  // the 6845's cursor and light pen
  }
}

bool VideoAdapter::has_mode_control() const {
  return kind_ == AdapterKind::kMda || kind_ == AdapterKind::kCga || kind_ == AdapterKind::kMcga ||
         kind_ == AdapterKind::kPgc;
}

bool VideoAdapter::keeps_extended_bda() const {
  return kind_ != AdapterKind::kMda && kind_ != AdapterKind::kCga;
}

// Any row count but 25 means the 8-line font, whatever the adapter, so that test comes first.
// rows_ must already hold the new mode's value.
int VideoAdapter::default_char_height() const {
  if (rows_ != 25) return 8;
  switch (kind_) {
    case AdapterKind::kMda:
      return 14;
    case AdapterKind::kEga:
      return 14;
    case AdapterKind::kCga:
    case AdapterKind::kPgc:
      return 8;
    default:
      return 16;
  }
}

// The data area starts at linear address 400h, so field 49h is read at 449h.
uint8_t VideoAdapter::bda8(uint16_t off) const {
  return m_.memory().read8(kBiosDataSeg * 16u + off);
}
void VideoAdapter::set_bda8(uint16_t off, uint8_t v) {
  m_.memory().write8(kBiosDataSeg * 16u + off, v);
}
uint16_t VideoAdapter::bda16(uint16_t off) const {
  return m_.memory().read16(kBiosDataSeg * 16u + off);
}
void VideoAdapter::set_bda16(uint16_t off, uint16_t v) {
  m_.memory().write16(kBiosDataSeg * 16u + off, v);
}

// The geometry is stored first because the page size, the character height and the cursor
// translation below are worked out from it.
void VideoAdapter::set_mode(uint8_t mode, int rows) {
  mode_ = mode;
  rows_ = rows;
  cols_ = (mode <= 1) ? 40 : 80;
  // Rounds the page up to a multiple of 256 bytes: 25 rows of 80 columns need 4000 bytes and take
  // 4096; 43 rows need 6880 and take 6912.
  int page_bytes = (rows_ * cols_ * 2 + 0xFF) & ~0xFF;
  set_bda8(kBdaVideoMode, mode);
  set_bda16(kBdaColumns, static_cast<uint16_t>(cols_));
  set_bda16(kBdaPageSize, static_cast<uint16_t>(page_bytes));
  set_bda16(kBdaPageOffset, 0);
  for (int p = 0; p < 8; ++p)
    set_bda16(static_cast<uint16_t>(kBdaCursorPos + 2 * p), 0);
  set_bda8(kBdaActivePage, 0);
  set_bda16(kBdaCrtcBase, crtc_base());
  static constexpr uint8_t kModeControl[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};
  set_bda8(kBdaModeControl, mode < 8 ? kModeControl[mode] : 0x29);
  set_bda8(kBdaPalette, 0x30);
  // The table entries for modes 0 to 3 and 7 all contain the blink bit, so the flag and the stored
  // byte agree.
  blink_ = true;
  if (keeps_extended_bda()) {
    set_bda8(kBdaMaxRow, static_cast<uint8_t>(rows_ - 1));
    set_bda16(kBdaCharHeight, static_cast<uint16_t>(default_char_height()));
    // Both EGA and VGA values have bit 0 clear, which turns cursor emulation on. This must be
    // written before set_cursor_shape, which reads it.
    set_bda8(kBdaEgaInfo, has_ega_bios() ? (mono_ ? 0x62 : 0x60) : 0x00);
  }
  for (uint8_t& reg : crtc_)
    reg = 0;
  set_cursor_shape(mode == 7 ? 0x0B0C : 0x0607);
  // The call just above logged itself, so clearing afterwards leaves a history of the program's
  // own calls since this mode set.
  cursor_calls_.clear();
  // Clear the page as the BIOS does: blanks in light grey on black, through
  // one host view of the page rather than two checked stores per cell.
  size_t cells = static_cast<size_t>(rows_) * static_cast<size_t>(cols_);
  uint8_t* page = m_.memory().linear_ptr(video_segment() * 16u, 2 * cells);
  // Without a host view only the clearing is skipped; the mode itself is already in force.
  if (page == nullptr) return;
  for (size_t i = 0; i < cells; ++i) {
    page[2 * i] = 0x20;
    page[2 * i + 1] = 0x07;
  }
}

// Takes the index and data ports at base and base + 1, the mode control at base + 4 where the
// adapter has one, and the status port at base + 6.
void VideoAdapter::claim_ports() {
  if (!has_crtc()) return;
  uint16_t base = crtc_base();
  claimed_base_ = base;
  m_.io().claim(base, 2,
                {[this, base](uint16_t port) -> uint8_t {
                   if (port == base) return crtc_index_;
                   return crtc_readable(crtc_index_) ? crtc_[crtc_index_] : 0xFF;
                 },
                 [this, base](uint16_t port, uint8_t v) {
                   // Five bits are kept, so the index always fits the 32 registers; writing 2Eh
                   // selects register 0Eh.
                   if (port == base)
                     crtc_index_ = v & 0x1F;
                   else
                     crtc_[crtc_index_] = v;
                 }});
  if (has_mode_control()) {
    // A port write changes only the blink flag; the mode-control byte in the data area stays as it
    // was.
    m_.io().claim(static_cast<uint16_t>(base + 4), 1, {nullptr, [this](uint16_t, uint8_t v) {
                                                         blink_ = (v & kModeControlBlink) != 0;
                                                       }});
  }
  m_.io().claim(static_cast<uint16_t>(base + 6), 1,
                {[this](uint16_t) { return status_port(); }, nullptr});
}

uint8_t VideoAdapter::status_port() const {
  int64_t t = m_.clock().now_ns();
  int64_t line = (t / kLineNs) % kFrameLines;
  bool hblank = t % kLineNs >= kLineActiveNs;
  bool vblank = line >= kFirstBlankLine;
  bool vretrace = line >= kFirstRetraceLine && line <= kLastRetraceLine;
  uint8_t v = 0xF0;
  if (hblank || vblank) v |= 0x01;
  if (vretrace) v |= 0x08;
  return v;
}

// Cursor emulation: with 0040:0087 bit 0 clear, the EGA and VGA BIOS take
// a shape in the 8-line cells of the CGA and move the lines of its lower
// half down to the bottom of the character cell. The VGA uses the cell
// height of the mode; the EGA BIOS always assumes its 14-line font, so in
// its 43-row mode (an 8-line cell) an emulated cursor falls below the cell
// - which is why programs switch the emulation off around that call.
void VideoAdapter::set_cursor_shape(uint16_t shape) {
  // Logged before translation, so the entry shows what the caller asked for.
  cursor_calls_.push_back({shape, bda8(kBdaEgaInfo)});
  set_bda16(kBdaCursorShape, shape);
  uint8_t start = static_cast<uint8_t>(shape >> 8);
  uint8_t end = static_cast<uint8_t>(shape);
  // Bit 5 of the start line hides the cursor, so such a shape goes to the registers untranslated.
  bool emulate =
      has_ega_bios() && !(bda8(kBdaEgaInfo) & kEgaInfoNoCursorEmulation) && !(start & 0x20);
  if (emulate) {
    int height = kind_ == AdapterKind::kEga ? 14 : default_char_height();
    auto move = [height](uint8_t line) -> uint8_t {
      return static_cast<uint8_t>(line >= 4 && line < 8 ? line + height - 8 : line);
    };
    start = move(start);
    end = move(end);
  }
  // The registers get the translated lines, while the data area keeps the shape as given, which is
  // what function 03h returns.
  crtc_[0x0A] = start;
  crtc_[0x0B] = end;
}

void VideoAdapter::set_cursor_position(uint8_t page, uint8_t row, uint8_t col) {
  // The data area has eight cursor slots; a higher page would write over the fields behind them.
  if (page > 7) return;
  set_bda16(static_cast<uint16_t>(kBdaCursorPos + 2 * page), static_cast<uint16_t>(row << 8 | col));
  if (page == bda8(kBdaActivePage)) {
    // The controller counts cells, not bytes, hence the halved page offset. At offset 4096 with 80
    // columns, row 2, column 5 is 2048 + 165 = 2213, stored as 08h and A5h.
    uint16_t at = static_cast<uint16_t>(bda16(kBdaPageOffset) / 2 + row * cols_ + col);
    crtc_[0x0E] = static_cast<uint8_t>(at >> 8);
    crtc_[0x0F] = static_cast<uint8_t>(at);
  }
}

void VideoAdapter::ring_bell() {
  bells_.push_back(m_.clock().now_ns());
  // Called ahead of the wait, so a front end rings when the tone starts, not when it ends.
  if (bell_listener_) bell_listener_();
  m_.speaker_on(kBellHz);
  m_.wait_until(m_.clock().now_ns() + kBellNs);
  m_.speaker_off();
}

// Writes at the active page's cursor, taken from the data area on each call. The position is
// worked out in locals and stored once at the end, after any scrolling.
void VideoAdapter::teletype(uint8_t ch) {
  uint8_t page = bda8(kBdaActivePage);
  uint16_t pos = bda16(static_cast<uint16_t>(kBdaCursorPos + 2 * page));
  int row = pos >> 8, col = pos & 0xFF;
  uint32_t base = video_segment() * 16u + bda16(kBdaPageOffset);
  switch (ch) {
    case 0x07:
      ring_bell();
      // Returns at once because a bell neither moves the cursor nor scrolls.
      return;
    case 0x08:
      // Backspace moves left without erasing and stops at column 0.
      if (col > 0) --col;
      break;
    case 0x0A:
      ++row;
      break;
    case 0x0D:
      col = 0;
      break;
    default:
      // Only the character byte is written, so the cell keeps its colours.
      m_.memory().write8(base + 2u * (row * cols_ + col), ch);
      if (++col >= cols_) {
        col = 0;
        ++row;
      }
  }
  if (row >= rows_) {
    row = rows_ - 1;
    // The attribute for the new blank row is read from the bottom row before the scroll, at the
    // column where the cursor will stand.
    uint8_t attr = m_.memory().read8(base + 2u * (row * cols_ + col) + 1);
    // Ascending order matters because source and target overlap: each cell is read before it is
    // overwritten. In a 25-row, 80-column mode this moves 24 x 80 = 1920 cells.
    for (int i = 0; i < (rows_ - 1) * cols_; ++i)
      m_.memory().write16(base + 2u * i, m_.memory().read16(base + 2u * (i + cols_)));
    for (int c = 0; c < cols_; ++c)
      m_.memory().write16(base + 2u * (row * cols_ + c), static_cast<uint16_t>(attr << 8 | 0x20));
  }
  set_cursor_position(page, static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}

// A function or probe the adapter does not support leaves the registers as they were, and that is
// how a program sees there is no answer.
void VideoAdapter::int10(Regs& r) {
  switch (r.ah()) {
    case 0x00: {  // set mode: the text modes of this adapter
      // Bit 7 is dropped, so 83h selects mode 3 just as 03h does.
      uint8_t mode = r.al() & 0x7F;
      bool ok = mono_ ? mode == 7 : mode <= 3;
      // A mode set by the program has 25 rows, even if the machine started with 43 or 50.
      if (ok) set_mode(mode, 25);
      break;
    }
    case 0x01:
      set_cursor_shape(r.cx);
      break;
    case 0x02:
      set_cursor_position(r.bh(), r.dh(), r.dl());
      break;
    case 0x03:
      r.dx = r.bh() < 8 ? bda16(static_cast<uint16_t>(kBdaCursorPos + 2 * r.bh())) : 0;
      r.cx = bda16(kBdaCursorShape);
      break;
    case 0x05: {
      uint8_t page = r.al();
      // The pages that fit the adapter's 16 KiB of text memory (the MDA has
      // one); a page size the program spoilt in the data area allows one.
      uint16_t size = bda16(kBdaPageSize);
      // With 4096-byte pages four fit, with 2048-byte pages eight, and with 8192-byte pages two. A
      // stored size above 4000h gives none, and the request is then ignored.
      int pages = size ? 0x4000 / size : 1;
      if (kind_ == AdapterKind::kMda) pages = 1;
      if (page < pages && page < 8) {
        set_bda8(kBdaActivePage, page);
        // teletype, set_cursor_position and screen_picture read the offset from here, so this
        // store is what moves them to the new page.
        set_bda16(kBdaPageOffset, static_cast<uint16_t>(page * bda16(kBdaPageSize)));
      }
      break;
    }
    case 0x0E:
      teletype(r.al());
      break;
    case 0x0F:
      r.set_al(mode_);
      r.set_ah(static_cast<uint8_t>(cols_));
      r.set_bh(bda8(kBdaActivePage));
      break;
    case 0x10:
      if (r.al() == 0x03 && (has_ega_bios() || kind_ == AdapterKind::kMcga)) {
        blink_ = r.bl() != 0;
        // The data area's copy follows the flag: with BL = 0 a stored 29h becomes 09h.
        uint8_t mc = bda8(kBdaModeControl);
        set_bda8(kBdaModeControl, static_cast<uint8_t>(blink_ ? (mc | kModeControlBlink)
                                                              : (mc & ~kModeControlBlink)));
      }
      break;
    case 0x11:
      if (r.al() == 0x30 && has_ega_bios()) {
        r.cx = bda16(kBdaCharHeight);
        r.set_dl(bda8(kBdaMaxRow));
      }
      break;
    case 0x12:
      // Programs call this with BL = 10h and take a changed BL as the sign of an EGA or VGA BIOS.
      if (r.bl() == 0x10 && has_ega_bios()) {
        r.set_bh(mono_ ? 1 : 0);
        r.set_bl(3);  // 256 KiB of display memory
        r.set_ch(0);
        r.set_cl(bda8(kBdaEgaSwitches) & 0x0F);
      }
      break;
    case 0x1A:
      if (r.al() == 0x00) {
        uint8_t code = 0;
        switch (kind_) {
          case AdapterKind::kVga:
            code = mono_ ? 0x07 : 0x08;
            break;
          case AdapterKind::kMcga:
            code = mono_ ? 0x0B : 0x0C;
            break;
          case AdapterKind::kPgc:
            code = 0x06;
            break;
          default:
            break;
        }
        // AL = 1Ah tells the caller that the function exists, so it is set only for adapters with
        // a display code.
        if (code) {
          r.set_al(0x1A);
          r.set_bl(code);
          r.set_bh(0);
        }
      }
      break;
    default:
      break;
  }
}

// Turns a missing device into an exception, so callers can use the reference without a check.
VideoAdapter& video_adapter(Machine& m) {
  VideoAdapter* v = m.find_device<VideoAdapter>();
  if (!v) throw std::logic_error("the machine has no display adapter");
  return *v;
}

// Checks each setting before the adapter is built, since its constructor changes vectors, memory
// and ports straight away. The checks rely on fail not returning: found is dereferenced right
// after the first one.
void install_video(Machine& m) {
  const MachineFile& f = m.file();
  std::string name = f.get("video", "adapter", "vga");
  const AdapterName* found = nullptr;
  for (const AdapterName& a : kAdapterNames)
    if (name == a.name) found = &a;
  if (!found)
    f.fail("video", "adapter",
           "expected mda, cga, ega, vga, mcga, pgc or unknown, got '" + name + "'");
  AdapterKind kind = found->kind;
  long rows = f.get_int("video", "rows", 25);
  if (!adapter_has_rows(kind, static_cast<int>(rows)))
    f.fail("video", "rows",
           "the " + name + " has no text mode with " + std::to_string(rows) + " rows");
  long cols = f.get_int("video", "columns", 80);
  if (cols != 80 && cols != 40) f.fail("video", "columns", "expected 80 or 40");
  std::string display = f.get("video", "display", kind == AdapterKind::kMda ? "mono" : "colour");
  bool mono = display == "mono";
  if (!mono && display != "colour") f.fail("video", "display", "expected colour or mono");
  // Only the EGA and VGA can drive either display, so "cga" with "mono" and "mda" with "colour"
  // are both refused.
  bool mono_choice = kind == AdapterKind::kEga || kind == AdapterKind::kVga;
  if (mono != (kind == AdapterKind::kMda) && !mono_choice)
    f.fail("video", "display",
           "the " + name + " drives a " + (kind == AdapterKind::kMda ? "mono" : "colour") +
               " display only");
  // The constructor puts a monochrome display in mode 7, which set_mode makes 80 columns wide, so
  // 40 could not be honoured.
  if ((mono || kind == AdapterKind::kMda) && cols != 80)
    f.fail("video", "columns", "monochrome text has 80 columns");
  if (mono && rows != 25 && kind != AdapterKind::kEga && kind != AdapterKind::kVga)
    f.fail("video", "rows", "monochrome text has 25 rows");
  m.add_device(std::make_unique<VideoAdapter>(m, kind, static_cast<int>(rows),
                                              static_cast<int>(cols), mono));
}

}  // namespace pc
