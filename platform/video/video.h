// The display adapter and its video BIOS: one of the adapters of the PC's
// text-screen years, chosen by the machine file ([video] adapter, rows,
// columns, display), answering the probes a program makes to tell them
// apart as that adapter does.
//
// What each adapter answers (x = answers, - = does not):
//
//                      MDA  CGA  EGA  VGA  MCGA PGC  unknown
//   int 10h 1A00h       -    -    -    x    x    x    -
//   int 10h 12h/BL=10h  -    -    x    x    -    -    -
//   int 10h 1003h       -    -    x    x    x    -    -
//   CRTC at 3D4h        -    x   col  col   x    x    -
//   mode control base+4 x    x    -    -    x    x    -
//   0040:0084-0087      -    -    x    x    x    x    x
//
// Every adapter answers int 10h functions 00h to 03h, 0Eh and 0Fh and int
// 11h. The "unknown" adapter is a text display whose BIOS keeps the data
// area but answers none of the identifying probes and has no controller
// ports. The video memory is the machine's own memory at B000h (monochrome
// modes) or B800h (colour modes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/machine.h"

namespace pc {

enum class AdapterKind { kMda, kCga, kEga, kVga, kMcga, kPgc, kUnknown };

// BIOS data area fields of the screen (segment 0040h).
constexpr uint16_t kBdaEquipment = 0x0010;
constexpr uint16_t kBdaVideoMode = 0x0049;
constexpr uint16_t kBdaColumns = 0x004A;
constexpr uint16_t kBdaPageSize = 0x004C;
constexpr uint16_t kBdaPageOffset = 0x004E;
constexpr uint16_t kBdaCursorPos = 0x0050;
constexpr uint16_t kBdaCursorShape = 0x0060;
constexpr uint16_t kBdaActivePage = 0x0062;
constexpr uint16_t kBdaCrtcBase = 0x0063;
constexpr uint16_t kBdaModeControl = 0x0065;
constexpr uint16_t kBdaPalette = 0x0066;
constexpr uint16_t kBdaMaxRow = 0x0084;
constexpr uint16_t kBdaCharHeight = 0x0085;
constexpr uint16_t kBdaEgaInfo = 0x0087;
constexpr uint16_t kBdaEgaSwitches = 0x0088;

// The mode-control register's blink-enable bit (MDA and CGA, port base + 4).
constexpr uint8_t kModeControlBlink = 0x20;
// 0040:0087 bit 0: the BIOS takes cursor scan lines as given, without
// translating them to the character height.
constexpr uint8_t kEgaInfoNoCursorEmulation = 0x01;

class VideoAdapter : public Device {
 public:
  struct CursorCall {
    uint16_t shape;    // CX as given to int 10h function 01h
    uint8_t ega_info;  // 0040:0087 at that moment
  };

  VideoAdapter(Machine& m, AdapterKind kind, int rows, int cols, bool mono_display);
  ~VideoAdapter() override;

  AdapterKind kind() const { return kind_; }
  // The mode's text geometry and the segment its video memory lies at.
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  uint8_t mode() const { return mode_; }
  uint16_t video_segment() const;
  bool colour_display() const { return !mono_; }
  // Attribute bit 7: blinking (true) or bright background (false).
  bool blink_enabled() const { return blink_; }

  // Rings of the bell by teletype output of character 07h, by start time.
  const std::vector<int64_t>& bells() const { return bells_; }
  // Called at each ring (a terminal front end rings the terminal's bell).
  void set_bell_listener(std::function<void()> fn) { bell_listener_ = std::move(fn); }
  // Every cursor-shape call, with the state of cursor emulation at the time.
  const std::vector<CursorCall>& cursor_calls() const { return cursor_calls_; }
  // The CRT controller's register file (cursor shape 0Ah/0Bh as shown).
  uint8_t crtc_register(int index) const { return crtc_[index & 0x1F]; }

 private:
  void set_mode(uint8_t mode, int rows);
  void int10(Regs& r);
  void teletype(uint8_t ch);
  void ring_bell();
  void set_cursor_shape(uint16_t shape);
  void set_cursor_position(uint8_t page, uint8_t row, uint8_t col);
  void claim_ports();
  uint8_t status_port() const;
  uint16_t crtc_base() const { return mono_ ? 0x3B4 : 0x3D4; }
  bool has_crtc() const;
  bool crtc_readable(int index) const;
  bool has_mode_control() const;
  bool has_ega_bios() const { return kind_ == AdapterKind::kEga || kind_ == AdapterKind::kVga; }
  bool keeps_extended_bda() const;
  int default_char_height() const;
  uint8_t bda8(uint16_t off) const;
  void set_bda8(uint16_t off, uint8_t v);
  uint16_t bda16(uint16_t off) const;
  void set_bda16(uint16_t off, uint16_t v);

  Machine& m_;
  AdapterKind kind_;
  bool mono_;
  int rows_ = 25;
  int cols_ = 80;
  uint8_t mode_ = 3;
  bool blink_ = true;
  uint8_t crtc_index_ = 0;
  uint8_t crtc_[32] = {};
  uint16_t claimed_base_ = 0;
  std::vector<int64_t> bells_;
  std::function<void()> bell_listener_;
  std::vector<CursorCall> cursor_calls_;
};

// The adapter of the current machine (every booted machine has one).
VideoAdapter& video_adapter(Machine& m);

void install_video(Machine& m);

}  // namespace pc
