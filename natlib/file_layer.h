// The DOS file layer: small routines over the interrupt 21h file services,
// the library's one DOS error record, the settings of line reading, a retry
// hook for open and create, and a private transfer area for find-first.
//
// Every operation clears the error code before it calls DOS and records a
// failure in `file_error`: under DOS 3 and later the extended error (code,
// class, action, locus from function 59h), before that the failing call's
// own code. A name that is not text (a null pointer) reaches DOS as the empty
// name, which DOS refuses, so nothing reads through a null pointer.
#pragma once

#include <cstdint>

#include "platform/core/memory.h"

namespace natlib {

struct FileError {
  uint16_t code = 0;
  uint16_t error_class = 0;
  uint16_t action = 0;
  uint16_t locus = 0;
};

constexpr uint16_t FILE_OP_OPEN = 0;
constexpr uint16_t FILE_OP_CREATE = 1;
constexpr uint16_t kLineMaxLimit = 2048;

// Consulted when an open or a create fails: not 0 to try again.
using FileRetryHandler = uint16_t (*)(uint16_t operation, uint16_t dos_error, pc::FarPtr name);

FileError& file_error();

int16_t file_open(pc::FarPtr name, uint16_t mode);
int16_t file_create(pc::FarPtr name, uint16_t attribute);
int16_t file_close(int16_t handle);
int16_t file_delete(pc::FarPtr name);
int16_t file_rename(pc::FarPtr old_name, pc::FarPtr new_name);
uint16_t file_read(int16_t handle, pc::FarPtr buffer, uint16_t count);
uint16_t file_write(int16_t handle, pc::FarPtr buffer, uint16_t count);
int32_t file_seek(int16_t handle, int32_t offset, int16_t origin);
int32_t file_tell(int16_t handle);
int32_t file_length(int16_t handle);
int16_t file_at_end(int16_t handle);
// The buffer must hold count + 1 bytes; it gets the bytes read and a NUL.
pc::FarPtr file_read_text(int16_t handle, pc::FarPtr buffer, uint16_t count);
// The destination must hold line_max + 1 bytes (at most 2049).
pc::FarPtr file_read_line(int16_t handle, pc::FarPtr destination);
int16_t file_find_first(pc::FarPtr name, int16_t attribute);
pc::FarPtr file_dta_private();
void file_dta_restore();

uint16_t file_error_record(uint16_t dos_error);
uint16_t file_retry_call(uint16_t operation, uint16_t dos_error, pc::FarPtr name);
uint16_t file_error_code();
uint16_t file_error_class();
uint16_t file_error_action();
uint16_t file_error_locus();

FileRetryHandler file_retry_handler_set(FileRetryHandler handler);
FileRetryHandler file_retry_handler_get();
int16_t line_delimiter_set(int16_t value);
int16_t line_max_set(int16_t value);
int16_t file_aux_setting_a_set(int16_t value);
int16_t file_aux_setting_b_set(int16_t value);

// FREADLINE's own change of line_max for one call: any value is cut to
// 1..2048, a negative one too.
uint16_t line_max_get();
void line_max_put(int16_t value);

}  // namespace natlib
