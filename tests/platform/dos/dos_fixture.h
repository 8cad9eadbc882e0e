// A machine whose drive C: is a fresh temporary directory, and int 21h
// calls as a program makes them: names staged in emulated memory, results
// read from the registers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "tests/support/temp_drive.h"

namespace dos_test {

// All test data shares one segment. The name slots lie 0x100 bytes apart, so a name of up to 255
// characters and its closing zero fits before the next slot. The buffer has the 0xF000 bytes up to
// the segment's end.
constexpr uint16_t kDataSeg = 0x5000;
constexpr uint16_t kName1 = 0x0000;
constexpr uint16_t kName2 = 0x0100;
constexpr uint16_t kDta = 0x0200;
constexpr uint16_t kBuffer = 0x1000;

// The registers as an int 21h call left them. Carry decides how to read ax: an error code when
// set, otherwise a result such as a handle or a byte count.
struct Call {
  pc::Regs r;
  bool ok() const { return !r.carry(); }
  uint16_t error() const { return r.carry() ? r.ax : 0; }
};

class DosTest : public testing_support::TempDriveTest {
 protected:
  void TearDown() override {
    TempDriveTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(outside(), ec);
  }
  // Search results go to the disk transfer area, so it must point at kDta before found_name and
  // found_attr can read anything there.
  void booted() override { set_dta(); }

  // A directory beside the drive's, for what a program must not reach.
  std::string outside() const { return root_ + "_outside"; }

  void put_text(uint16_t off, const std::string& s) {
    uint8_t* p = pc::host_ptr(pc::make_far(kDataSeg, off), s.size() + 1);
    std::copy(s.begin(), s.end(), p);
    p[s.size()] = 0;
  }
  std::string text_at(uint16_t off) const {
    return reinterpret_cast<const char*>(pc::host_ptr(pc::make_far(kDataSeg, off)));
  }
  uint8_t* data(uint16_t off, size_t len = 1) {
    return pc::host_ptr(pc::make_far(kDataSeg, off), len);
  }

  // Takes the registers by value, so a test can change one field of its own Regs and call again.
  Call int21(pc::Regs r) {
    pc::int86(0x21, r);
    return Call{r};
  }
  // Stages the name in the kName1 slot on each call, overwriting the one before. A call that needs
  // two names at once, such as rename, has to fill kName2 as well.
  Call with_name(uint16_t ax, const std::string& name, uint16_t cx = 0) {
    put_text(kName1, name);
    pc::Regs r;
    r.ax = ax;
    r.cx = cx;
    r.ds = kDataSeg;
    r.dx = kName1;
    return int21(r);
  }
  Call create(const std::string& name, uint16_t attr = 0) { return with_name(0x3C00, name, attr); }
  Call open(const std::string& name, uint8_t mode) {
    return with_name(static_cast<uint16_t>(0x3D00 | mode), name);
  }
  // 5700h: the handle's time (cx) and date (dx).
  Call stamp(uint16_t h) {
    pc::Regs r;
    r.ax = 0x5700;
    r.bx = h;
    return int21(r);
  }
  Call close(uint16_t h) {
    pc::Regs r;
    r.ax = 0x3E00;
    r.bx = h;
    return int21(r);
  }
  Call write(uint16_t h, const std::string& bytes) {
    // The extra byte keeps the requested range at one byte or more when `bytes` is empty, a case
    // the tests use to cut a file.
    std::copy(bytes.begin(), bytes.end(), data(kBuffer, bytes.size() + 1));
    pc::Regs r;
    r.ax = 0x4000;
    r.bx = h;
    r.cx = static_cast<uint16_t>(bytes.size());
    r.ds = kDataSeg;
    r.dx = kBuffer;
    return int21(r);
  }
  // Reads up to `count` bytes; the bytes read are in `out`.
  Call read(uint16_t h, uint16_t count, std::string* out = nullptr) {
    pc::Regs r;
    r.ax = 0x3F00;
    r.bx = h;
    r.cx = count;
    r.ds = kDataSeg;
    r.dx = kBuffer;
    Call c = int21(r);
    // ax is the count really read, which is below `count` near the end of the file. On an error ax
    // holds a code instead, so `out` is left as it was.
    if (out && c.ok()) out->assign(reinterpret_cast<const char*>(data(kBuffer)), c.r.ax);
    return c;
  }
  Call seek(uint16_t h, int32_t offset, uint8_t origin) {
    pc::Regs r;
    r.ax = static_cast<uint16_t>(0x4200 | origin);
    r.bx = h;
    // The signed offset is split into two words: -5 is 0xFFFFFFFB, which gives cx = 0xFFFF and dx
    // = 0xFFFB.
    r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.dx = static_cast<uint16_t>(offset);
    return int21(r);
  }
  Call remove(const std::string& name) { return with_name(0x4100, name); }
  Call rename(const std::string& from, const std::string& to) {
    put_text(kName1, from);
    put_text(kName2, to);
    pc::Regs r;
    r.ax = 0x5600;
    r.ds = kDataSeg;
    r.dx = kName1;
    r.es = kDataSeg;
    r.di = kName2;
    return int21(r);
  }
  Call get_attributes(const std::string& name) { return with_name(0x4300, name); }
  Call set_attributes(const std::string& name, uint16_t attr) {
    return with_name(0x4301, name, attr);
  }
  void set_dta() {
    pc::Regs r;
    r.ax = 0x1A00;
    r.ds = kDataSeg;
    r.dx = kDta;
    int21(r);
  }
  Call find_first(const std::string& pattern, uint16_t attr) {
    return with_name(0x4E00, pattern, attr);
  }
  // Passes no pattern, because DOS continues from the search state that find_first left in the
  // transfer area. Nothing may overwrite that area between the two calls.
  Call find_next() {
    pc::Regs r;
    r.ax = 0x4F00;
    return int21(r);
  }
  std::string found_name() const { return text_at(kDta + pc::dos::kDtaName); }
  uint8_t found_attr() { return *data(kDta + pc::dos::kDtaAttribute); }
  Call extended_error() {
    pc::Regs r;
    r.ax = 0x5900;
    r.bx = 0;
    return int21(r);
  }
};

}  // namespace dos_test
