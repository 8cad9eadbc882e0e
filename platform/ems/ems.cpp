/*
 * Emulates expanded memory by copying pages between a backing store per handle and a frame in
 * ordinary emulated memory. The installer reads the machine file and adds the device, whose
 * constructor writes the driver header and points vector 67h at the entry; calls made there arrive
 * in the service dispatcher. Two tables hold the state: the pages each handle owns, and which page
 * each part of the frame shows. While a page is mapped the frame has its newest bytes and its
 * store may be stale, so frame contents go back before they are replaced or inspected.
 */
#include "platform/ems/ems.h"

#include <cstring>
#include <string>

namespace pc {
namespace {

// Clear of the device header, which ends at 12h (the name starts at 0Ah and takes 8 bytes).
constexpr uint16_t kEntryOffset = 0x0020;

FarPtr frame_page(int physical) {
  return make_far(kEmsFrameSeg, static_cast<uint16_t>(physical * kEmsPageBytes));
}

// "4.0" -> 40h; any single-digit M.N from 3.0 to 4.0.
int parse_version(const std::string& v) {
  if (v.size() != 3 || v[1] != '.' || v[0] < '0' || v[0] > '9' || v[2] < '0' || v[2] > '9')
    return -1;
  int major = v[0] - '0', minor = v[2] - '0';
  // "3.2" gives 32, inside 30 to 40, and is returned as 32h, so versions compare in order as plain
  // numbers.
  if (major * 10 + minor < 30 || major * 10 + minor > 40) return -1;
  return major << 4 | minor;
}

}  // namespace

ExpandedMemory::ExpandedMemory(Machine& m, uint8_t version_bcd) : m_(m), version_bcd_(version_bcd) {
  // The device header of a character device: no next driver, attributes,
  // strategy and interrupt entries, then the name the programs look for.
  Memory& mem = m.memory();
  uint32_t base = uint32_t{kEmsDriverSeg} * 16;
  mem.write32(base, 0xFFFFFFFF);
  mem.write16(base + 4, 0xC000);
  mem.write16(base + 6, kEntryOffset);
  mem.write16(base + 8, kEntryOffset);
  // Exactly eight bytes: the name field has no room for a terminating NUL.
  std::memcpy(mem.linear_ptr(base + 0x0A, 8), "EMMXXXX0", 8);
  FarPtr entry = make_far(kEmsDriverSeg, kEntryOffset);
  m.register_native_at(entry, [this](Regs& r) { service(r); });
  m.set_vector(0x67, entry);
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    std::memset(mem.host(frame_page(p), kEmsPageBytes), 0xFF, kEmsPageBytes);
}

std::vector<uint16_t> ExpandedMemory::handles() const {
  std::vector<uint16_t> out;
  for (const auto& [h, pages] : handles_)
    out.push_back(h);
  return out;
}

// 0 means either an unknown handle or, before version 4.0, one allocated with no pages.
uint16_t ExpandedMemory::pages_of(uint16_t handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? 0 : static_cast<uint16_t>(it->second.size());
}

uint32_t ExpandedMemory::pages_allocated() const {
  uint32_t n = 0;
  for (const auto& [h, pages] : handles_)
    n += static_cast<uint32_t>(pages.size());
  return n;
}

// Cannot wrap below zero, because 43h refuses a request larger than what is free.
uint32_t ExpandedMemory::free_pages() const {
  return kEmsTotalPages - pages_allocated();
}

// Pages still in the frame are written back first, since the store alone may be out of date. A
// handle, page or offset that does not exist reads as FFh.
uint8_t ExpandedMemory::logical_byte(uint16_t handle, uint16_t page, uint16_t offset) {
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    if (map_[p].handle == handle && map_[p].logical == page) write_back(p);
  auto it = handles_.find(handle);
  if (it == handles_.end() || page >= it->second.size() || offset >= kEmsPageBytes) return 0xFF;
  return it->second[page][offset];
}

void ExpandedMemory::write_back(int physical) {
  Mapping mp = map_[physical];
  auto it = handles_.find(mp.handle);
  // Unmapped entries carry FFFFh, which is never allocated, so they stop here, as does a handle
  // just erased by 45h. For a live handle the logical page must be in range; 44h and read_map
  // check that before mapping.
  if (it == handles_.end()) return;
  std::memcpy(it->second[mp.logical].data(), m_.memory().host(frame_page(physical), kEmsPageBytes),
              kEmsPageBytes);
}

void ExpandedMemory::map(int physical, uint16_t handle, uint16_t logical) {
  // Every mapped page goes back to its store first, so that a page mapped at
  // two places keeps the bytes written through either.
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    write_back(p);
  uint8_t* frame = m_.memory().host(frame_page(physical), kEmsPageBytes);
  auto it = handles_.find(handle);
  // An unknown handle, normally FFFFh, is how callers unmap: the frame part then reads as FFh.
  if (it == handles_.end()) {
    map_[physical] = Mapping{};
    std::memset(frame, 0xFF, kEmsPageBytes);
    return;
  }
  map_[physical] = Mapping{handle, logical};
  std::memcpy(frame, it->second[logical].data(), kEmsPageBytes);
}

// The saved map: per physical page its handle and logical page, two words
// each, then zeros up to the map's size.
void ExpandedMemory::write_map(FarPtr area) {
  uint8_t* p = m_.memory().host(area, map_bytes_);
  if (!p) return;
  std::memset(p, 0, map_bytes_);
  // Low byte first whatever the host's byte order: handle 0102h is stored as 02h, 01h. The size is
  // never below 16, so the four entries fit.
  for (int i = 0; i < kEmsPhysicalPages; ++i) {
    p[i * 4 + 0] = static_cast<uint8_t>(map_[i].handle);
    p[i * 4 + 1] = static_cast<uint8_t>(map_[i].handle >> 8);
    p[i * 4 + 2] = static_cast<uint8_t>(map_[i].logical);
    p[i * 4 + 3] = static_cast<uint8_t>(map_[i].logical >> 8);
  }
}

uint8_t ExpandedMemory::read_map(FarPtr area) {
  const uint8_t* p = m_.memory().host(area, map_bytes_);
  if (!p) return EMS_MAP_CORRUPTED;
  // The whole map is checked into this copy before anything is mapped, so a corrupted one leaves
  // the current mapping as it was.
  std::array<Mapping, kEmsPhysicalPages> next{};
  for (int i = 0; i < kEmsPhysicalPages; ++i) {
    uint16_t h = static_cast<uint16_t>(p[i * 4] | p[i * 4 + 1] << 8);
    uint16_t l = static_cast<uint16_t>(p[i * 4 + 2] | p[i * 4 + 3] << 8);
    // A page whose handle has been given back since the save is left
    // unmapped; a live handle with a page it does not have is a bad map.
    if (h == 0xFFFF || !handles_.count(h)) continue;
    if (l >= handles_[h].size()) return EMS_MAP_CORRUPTED;
    next[i] = Mapping{h, l};
  }
  for (int i = 0; i < kEmsPhysicalPages; ++i)
    map(i, next[i].handle, next[i].logical);
  return EMS_OK;
}

void ExpandedMemory::service(Regs& r) {
  uint8_t status = EMS_OK;
  // A refused function returns before it can change any state. A stored status of 0 counts as no
  // refusal.
  if (auto it = refusals_.find(r.ah()); it != refusals_.end() && it->second != 0) {
    r.set_ah(it->second);
    return;
  }
  switch (r.ah()) {
    case 0x40:
      break;
    case 0x41:
      r.bx = kEmsFrameSeg;
      break;
    case 0x42:
      r.bx = static_cast<uint16_t>(free_pages());
      r.dx = kEmsTotalPages;
      break;
    case 0x43: {
      uint16_t n = r.bx;
      if (n == 0 && version_bcd_ >= 0x40) {
        status = EMS_ZERO_PAGES;
      } else if (n > kEmsTotalPages) {
        // Tested before the free count so the two failures stay distinct: 300 pages exceed the
        // total of 256, while 200 with 100 free is only more than is free.
        status = EMS_MORE_THAN_TOTAL;
      } else if (n > free_pages()) {
        status = EMS_MORE_THAN_FREE;
      } else {
        // The lowest unused number is taken, so with 1 and 3 open the next handle is 2; a freed
        // number comes back into use.
        uint16_t h = 1;
        while (h < kEmsMaxHandles && handles_.count(h))
          ++h;
        if (h >= kEmsMaxHandles) {
          status = EMS_NO_HANDLES;
          break;
        }
        auto& pages = handles_[h];
        pages.resize(n);
        for (auto& page : pages)
          page.fill(0);
        r.dx = h;
      }
      break;
    }
    case 0x44: {
      int physical = r.al();
      auto it = handles_.find(r.dx);
      if (it == handles_.end()) {
        status = EMS_INVALID_HANDLE;
      } else if (physical >= kEmsPhysicalPages) {
        status = EMS_PHYSICAL_OUT_OF_RANGE;
      } else if (r.bx == 0xFFFF && version_bcd_ >= 0x40) {
        map(physical, 0xFFFF, 0);
      } else if (r.bx >= it->second.size()) {
        status = EMS_LOGICAL_OUT_OF_RANGE;
      } else {
        map(physical, r.dx, r.bx);
      }
      break;
    }
    case 0x45: {
      auto it = handles_.find(r.dx);
      if (it == handles_.end()) {
        status = EMS_INVALID_HANDLE;
        break;
      }
      // Erased before unmapping, so the write-back in map finds no store and drops the frame's
      // bytes. The mappings must be cleared too, or a later handle given the same number would
      // receive those bytes.
      handles_.erase(it);
      for (int p = 0; p < kEmsPhysicalPages; ++p)
        if (map_[p].handle == r.dx) map(p, 0xFFFF, 0);
      break;
    }
    case 0x46:
      r.set_al(version_bcd_);
      break;
    case 0x4B:
      r.bx = static_cast<uint16_t>(handles_.size());
      break;
    case 0x4E:
      if (version_bcd_ < 0x32) {
        status = EMS_UNDEFINED_FUNCTION;
        break;
      }
      switch (r.al()) {
        case 0x00:
          write_map(make_far(r.es, r.di));
          break;
        case 0x01:
          status = read_map(make_far(r.ds, r.si));
          break;
        case 0x02:
          // Saved first, because read_map replaces the mapping being saved.
          write_map(make_far(r.es, r.di));
          status = read_map(make_far(r.ds, r.si));
          break;
        case 0x03:
          // The size is one byte; a map that a byte cannot count is
          // reported as a failure rather than as a wrong size.
          if (map_bytes_ > 0xFF)
            status = EMS_INVALID_SUBFUNCTION;
          else
            r.set_al(static_cast<uint8_t>(map_bytes_));
          break;
        default:
          status = EMS_INVALID_SUBFUNCTION;
      }
      break;
    default:
      status = EMS_UNDEFINED_FUNCTION;
  }
  // AH is written last: it holds the function number until here, and results go in other
  // registers.
  r.set_ah(status);
}

void install_ems(Machine& m) {
  const MachineFile& f = m.file();
  bool present = f.get_bool("ems", "present", true);
  std::string version = f.get("ems", "version", "4.0");
  int bcd = parse_version(version);
  // Checked even when the driver is absent, so a bad version is reported either way.
  if (bcd < 0)
    f.fail("ems", "version", "expected a LIM version from 3.0 to 4.0, got '" + version + "'");
  if (!present) return;
  m.add_device(std::make_unique<ExpandedMemory>(m, static_cast<uint8_t>(bcd)));
}

}  // namespace pc
