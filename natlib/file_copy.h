// Copying files and testing a list of names, over the DOS file layer.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"

namespace natlib {

constexpr uint16_t copy_buffer_size = 4096;
constexpr int32_t COPY_ALL = -2;
constexpr int32_t COPY_FAILED = -1;
constexpr int32_t COPY_STOPPED = -2;

// Called once per chunk, after it was read and before it is written: the
// chunk's byte count, the far address of the data pointer (which it may
// change), the total to copy and what is still to copy with this chunk. Its
// answer is the number of bytes to write; 0 stops the copy.
using CopyProgress = uint16_t (*)(uint16_t chunk, pc::FarPtr data_pointer, int32_t total,
                                  int32_t remaining);

int32_t file_copy(pc::FarPtr source, pc::FarPtr target);
int32_t file_copy_handles(int16_t source, int16_t target, int32_t count, CopyProgress progress);
int16_t file_date_time(int16_t handle, pc::FarPtr date, pc::FarPtr time, uint16_t operation);
int16_t file_list_test(pc::FarPtr list, int16_t attribute);

}  // namespace natlib
