#include "natlib/ems_buffers.h"

#include <array>
#include <cstring>

#include "natlib/exit_procs.h"
#include "natlib/memory_blocks.h"
#include "platform/pc.h"
#include "runtime/runtime.h"

namespace natlib {
namespace {

constexpr char kDriverName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

struct EmsLayer {
  int16_t presence = 1;
  bool frame_set = false;
  uint16_t frame_seg = 0;
  std::array<uint16_t, kEmsRegistrySize> registry{};
  uint16_t release_registered = 0;
  int16_t status = 0;
};

EmsLayer& layer() {
  return rt::program_static<EmsLayer>();
}

pc::Regs lim(uint8_t function, uint8_t sub = 0) {
  pc::Regs r;
  r.set_ah(function);
  r.set_al(sub);
  return r;
}

// One driver service; 0, or -1 with the driver's status kept.
int16_t lim_call(pc::Regs& r) {
  pc::int86(0x67, r);
  if (r.ah() == 0) return 0;
  ems_set_status(r.ah());
  return -1;
}

}  // namespace

void ems_set_status(uint8_t status) {
  layer().status = static_cast<int8_t>(status);
}

int16_t ems_last_status() {
  return layer().status;
}

int16_t ems_present() {
  EmsLayer& s = layer();
  if (s.presence == 0) return 0;
  pc::Regs r;
  r.ax = 0x3567;
  pc::int86(0x21, r);
  const uint8_t* name = pc::host_ptr(pc::make_far(r.es, 0x0A), sizeof kDriverName);
  s.presence = name && std::memcmp(name, kDriverName, sizeof kDriverName) == 0 ? 1 : 0;
  return s.presence;
}

int16_t ems_version() {
  if (!ems_present()) return 0;
  pc::Regs r = lim(0x46);
  if (lim_call(r) != 0) return -1;
  return static_cast<int16_t>((r.al() >> 4) * 10 + (r.al() & 0x0F));
}

uint16_t ems_pages_for(uint16_t size) {
  return static_cast<uint16_t>(static_cast<uint16_t>(size + 1) / 16384 + 1);
}

int16_t ems_alloc_pages(uint16_t pages) {
  if (!ems_present() || pages == 0) return -1;
  pc::Regs r = lim(0x43);
  r.bx = pages;
  if (lim_call(r) != 0) return -1;
  ems_registry_add(r.dx);
  return static_cast<int16_t>(r.dx);
}

int16_t ems_free_handle(uint16_t handle) {
  if (!ems_present()) return -1;
  pc::Regs r = lim(0x45);
  r.dx = handle;
  if (lim_call(r) != 0) return -1;
  ems_registry_remove(handle);
  return 0;
}

int16_t ems_map_page(uint16_t handle, uint16_t logical, uint16_t physical) {
  if (!ems_present()) return -1;
  pc::Regs r = lim(0x44, static_cast<uint8_t>(physical));
  r.bx = logical;
  r.dx = handle;
  return lim_call(r);
}

namespace {

// Whether the driver's page map fits the caller's save area, by the size the
// driver reports (4Eh/03h); a driver that cannot tell counts as too large.
// The size comes in AL, so every size a driver can report fits the area.
static_assert(kPageMapAreaBytes >= 0xFF);
bool page_map_fits() {
  pc::Regs size = lim(0x4E, 0x03);
  return lim_call(size) == 0;
}

bool has_page_map() {
  int16_t v = ems_version();
  return !(v >= 0 && v < 32);
}

}  // namespace

// The map is saved only when the driver reports a size that the caller's
// area holds. A driver whose map is larger (or that cannot tell its size)
// would write past the area, so the save is refused instead, without a
// write; ems_buffer_alloc then serves the buffer from the heap.
int16_t ems_save_map(pc::FarPtr area) {
  if (!has_page_map() || !page_map_fits()) return -1;
  pc::Regs r = lim(0x4E, 0x00);
  r.es = pc::far_seg(area);
  r.di = pc::far_off(area);
  return lim_call(r);
}

int16_t ems_restore_map(pc::FarPtr area) {
  if (!has_page_map()) return -1;
  pc::Regs r = lim(0x4E, 0x01);
  r.ds = pc::far_seg(area);
  r.si = pc::far_off(area);
  return lim_call(r);
}

pc::FarPtr ems_frame_address(int16_t physical) {
  if (physical < 0 || physical > 3) return 0;
  EmsLayer& s = layer();
  if (!s.frame_set) {
    s.frame_seg = 0;
    if (ems_present()) {
      pc::Regs r = lim(0x41);
      if (lim_call(r) == 0) s.frame_seg = r.bx;
    }
    s.frame_set = true;
  }
  if (s.frame_seg == 0) return 0;
  return pc::make_far(s.frame_seg, static_cast<uint16_t>(physical * 16384));
}

void ems_registry_add(uint16_t handle) {
  EmsLayer& s = layer();
  if (!s.release_registered) {
    exit_proc_register(pc::native_routine([](pc::Regs&) { ems_release_all(); }));
    s.release_registered = 1;
  }
  uint16_t* free_entry = nullptr;
  for (uint16_t& e : s.registry)
    if (e == 0) {
      free_entry = &e;
      break;
    }
  if (!free_entry) return;
  for (uint16_t e : s.registry)
    if (e == handle) return;
  *free_entry = handle;
}

void ems_registry_remove(uint16_t handle) {
  for (uint16_t& e : layer().registry)
    if (e == handle) e = 0;
}

void ems_release_all() {
  EmsLayer& s = layer();
  for (uint16_t i = 0; i < kEmsRegistrySize; ++i)
    if (s.registry[i] != 0) ems_free_handle(s.registry[i]);
}

uint16_t ems_registry_entry(uint16_t index) {
  return index < kEmsRegistrySize ? layer().registry[index] : 0;
}

pc::FarPtr ems_buffer_alloc(pc::FarPtr handle_out, uint16_t size, pc::FarPtr map_area) {
  uint16_t pages = ems_pages_for(size);
  int16_t handle = -1;
  pc::FarPtr buffer = 0;
  // The map must be kept before page 0 changes: where the driver's map would
  // not fit the caller's area, the buffer comes from the heap, so page 0 is
  // never left changed with no way back (a driver before 3.2 has no map to
  // keep and serves the buffer all the same).
  if (size >= kEmsThreshold && ems_present() && (!has_page_map() || page_map_fits())) {
    handle = ems_alloc_pages(pages);
    if (handle != -1) {
      ems_save_map(map_area);
      if (ems_map_page(static_cast<uint16_t>(handle), 0, 0) != 0)
        handle = -1;
      else
        buffer = ems_frame_address(0);
    }
  }
  if (uint8_t* out = handle_out ? pc::host_ptr(handle_out, 2) : nullptr) {
    out[0] = static_cast<uint8_t>(handle);
    out[1] = static_cast<uint8_t>(static_cast<uint16_t>(handle) >> 8);
  }
  if (handle == -1) buffer = block_alloc(size);
  return buffer;
}

int32_t ems_buffer_free(pc::FarPtr buffer, int16_t handle, pc::FarPtr map_area) {
  if (handle == -1) {
    block_free(buffer);
  } else {
    ems_free_handle(static_cast<uint16_t>(handle));
    ems_restore_map(map_area);
  }
  return 0;
}

}  // namespace natlib
