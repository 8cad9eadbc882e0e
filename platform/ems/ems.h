// LIM expanded memory: the driver behind interrupt 67h.
//
// Expanded memory is a store of 16 KiB logical pages outside the address
// space, handed out to handles; a program sees a page only while it is
// mapped into one of the four physical pages of the page frame (segment
// D000h, offsets 0, 4000h, 8000h, C000h). Here the frame is ordinary emulated
// memory and each logical page has a backing store: mapping a page out copies
// the frame's bytes to its backing, mapping it in copies them back, so a
// page keeps its contents while it is not mapped. A logical page mapped into
// two physical pages at once is two copies, not one memory.
//
// A program recognises the driver by its device header: the name "EMMXXXX0"
// at offset 0Ah of the segment that the interrupt 67h vector points to. The
// driver's entry lies at a far address of its own segment (kEmsDriverSeg),
// with the header written at the start of that segment. Without a driver the
// vector is left as the BIOS set it, and nothing shows the name.
//
// Functions: 40h status, 41h page frame segment, 42h page counts, 43h
// allocate, 44h map (logical page FFFFh unmaps, from 4.0), 45h deallocate,
// 46h version, 4Bh handle count, 4Eh page map (00h get, 01h set, 02h get and
// set, 03h size). Status codes in AH as LIM EMS numbers them.
//
// Machine file: [ems] present = yes|no, version = 3.2 | 4.0 (any M.N from 3.0
// to 4.0; 4Eh needs 3.2).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/core/machine.h"

namespace pc {

constexpr uint16_t kEmsDriverSeg = 0xE000;
constexpr uint16_t kEmsFrameSeg = 0xD000;
constexpr uint32_t kEmsPageBytes = 16384;
constexpr int kEmsPhysicalPages = 4;
constexpr uint16_t kEmsTotalPages = 256;  // 4 MiB of expanded memory
constexpr int kEmsMaxHandles = 255;       // handles 1 to 254 for programs; 0 is the system's

// LIM status codes.
constexpr uint8_t EMS_OK = 0x00;
constexpr uint8_t EMS_INVALID_HANDLE = 0x83;
constexpr uint8_t EMS_UNDEFINED_FUNCTION = 0x84;
constexpr uint8_t EMS_NO_HANDLES = 0x85;
constexpr uint8_t EMS_MORE_THAN_TOTAL = 0x87;
constexpr uint8_t EMS_MORE_THAN_FREE = 0x88;
constexpr uint8_t EMS_ZERO_PAGES = 0x89;
constexpr uint8_t EMS_LOGICAL_OUT_OF_RANGE = 0x8A;
constexpr uint8_t EMS_PHYSICAL_OUT_OF_RANGE = 0x8B;
constexpr uint8_t EMS_INVALID_SUBFUNCTION = 0x8F;
constexpr uint8_t EMS_MAP_CORRUPTED = 0xA3;

class ExpandedMemory : public Device {
 public:
  ExpandedMemory(Machine& m, uint8_t version_bcd);

  // What a test looks at.
  uint8_t version_bcd() const { return version_bcd_; }
  std::vector<uint16_t> handles() const;  // open handles, in order
  uint16_t pages_of(uint16_t handle) const;
  uint32_t pages_allocated() const;
  struct Mapping {
    uint16_t handle = 0xFFFF;  // FFFFh: nothing mapped
    uint16_t logical = 0;
  };
  Mapping mapping(int physical) const { return map_[physical]; }
  // A byte of a logical page, wherever the page is at the moment.
  uint8_t logical_byte(uint16_t handle, uint16_t page, uint16_t offset);

  // The size of the page map that 4Eh saves (16 bytes for four physical
  // pages); a test may make it larger to see how a program copes. A size
  // above 255 cannot be reported by 4Eh/03h, which then fails. A size below
  // the map's own four 4-byte entries counts as those 16 bytes.
  void set_page_map_bytes(uint16_t n) { map_bytes_ = n < kMapEntryBytes ? kMapEntryBytes : n; }
  // Makes one function (AH) fail with a status from now on, as a faulty or
  // exhausted driver would; status 0 makes it work again.
  void set_refusal(uint8_t function, uint8_t status) { refusals_[function] = status; }

 private:
  void service(Regs& r);
  void map(int physical, uint16_t handle, uint16_t logical);
  void write_back(int physical);
  void write_map(FarPtr area);
  uint8_t read_map(FarPtr area);
  uint32_t free_pages() const;

  Machine& m_;
  uint8_t version_bcd_;
  static constexpr uint16_t kMapEntryBytes = 4 * kEmsPhysicalPages;
  uint16_t map_bytes_ = kMapEntryBytes;
  std::map<uint8_t, uint8_t> refusals_;
  std::map<uint16_t, std::vector<std::array<uint8_t, kEmsPageBytes>>> handles_;
  std::array<Mapping, kEmsPhysicalPages> map_{};
};

void install_ems(Machine& m);

}  // namespace pc
