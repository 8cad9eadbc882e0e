// Work buffers from expanded memory, and the small LIM layer under them.
//
// A buffer of 4,000 bytes or more is one 16 KiB page of expanded memory
// mapped into physical page 0 of the driver's page frame, when a driver is
// present; anything else is a zero-filled heap block. The caller keeps the
// buffer's address, its handle (-1 for a heap buffer) and a page-map save
// area of its own from ems_buffer_alloc to ems_buffer_free, which puts the
// page map back as it was. Every handle the library takes is kept in a
// registry that an exit procedure empties at program end, so expanded memory
// never stays allocated after the program, however it ends.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"

namespace natlib {

constexpr uint16_t kEmsThreshold = 4000;
constexpr uint16_t kEmsRegistrySize = 256;
// The page-map save area that every caller supplies (the file copy keeps
// one of this size on its stack).
constexpr uint16_t kPageMapAreaBytes = 512;

pc::FarPtr ems_buffer_alloc(pc::FarPtr handle_out, uint16_t size, pc::FarPtr map_area);
int32_t ems_buffer_free(pc::FarPtr buffer, int16_t handle, pc::FarPtr map_area);

int16_t ems_present();
int16_t ems_version();
uint16_t ems_pages_for(uint16_t size);
int16_t ems_alloc_pages(uint16_t pages);
int16_t ems_free_handle(uint16_t handle);
int16_t ems_map_page(uint16_t handle, uint16_t logical, uint16_t physical);
int16_t ems_save_map(pc::FarPtr area);
int16_t ems_restore_map(pc::FarPtr area);
pc::FarPtr ems_frame_address(int16_t physical);
void ems_registry_add(uint16_t handle);
void ems_registry_remove(uint16_t handle);
void ems_release_all();
void ems_set_status(uint8_t status);
int16_t ems_last_status();

// For tests: the handles the registry holds, in entry order.
uint16_t ems_registry_entry(uint16_t index);

}  // namespace natlib
