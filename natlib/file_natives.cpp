// Each function reads its parameters, calls one routine of the DOS file layer
// or of the copy workers, and sets one result. Parameter k is read only when
// at least k were passed; a missing or non-numeric number reads as 0 and a
// name that is not text reaches the layer as a null pointer.
#include "natlib/file_natives.h"

#include <cstring>

#include "natlib/far_locals.h"
#include "natlib/file_copy.h"
#include "natlib/file_layer.h"
#include "natlib/memory_blocks.h"
#include "platform/pc.h"

namespace natlib {
namespace {

uint16_t argc() {
  return rt::param_info(0);
}
int16_t handle_param() {
  return rt::param_int(1);
}

constexpr uint16_t kReadStrLocal = 2048;

}  // namespace

void FCLOSE() {
  rt::return_logical(file_close(handle_param()));
}

void FCOPY() {
  rt::return_long(file_copy(rt::param_text(1), rt::param_text(2)));
}

void FCREATE() {
  uint16_t attribute = argc() >= 2 ? static_cast<uint16_t>(rt::param_int(2)) : 0;
  rt::return_int(file_create(rt::param_text(1), attribute));
}

void FEOF() {
  rt::return_logical(file_at_end(handle_param()));
}

void FERASE() {
  rt::return_logical(file_delete(rt::param_text(1)));
}

void FERROR() {
  rt::return_int(static_cast<int16_t>(file_error_code()));
}

void FLEN() {
  rt::return_long(file_length(handle_param()));
}

void FOPEN() {
  uint16_t mode = argc() >= 2 ? static_cast<uint16_t>(rt::param_int(2)) : 2;
  rt::return_int(file_open(rt::param_text(1), mode));
}

// The bytes go straight into the caller's variable, so only a text passed by
// reference is read into, and never past its length: a larger count is cut
// to the text's length, and a text passed by value (which is not the
// caller's to change) or a parameter that is not text reads nothing.
void FREAD() {
  uint16_t count = argc() >= 3 ? static_cast<uint16_t>(rt::param_int(3)) : 0;
  pc::FarPtr text = 0;
  uint16_t room = 0;
  if (argc() >= 2 && (rt::param_info(2) & rt::PT_BYREF)) {
    text = rt::param_text(2);
    room = rt::param_text_len(2);
  }
  if (!text) {
    file_error().code = 0;
    rt::return_int(0);
    return;
  }
  if (count > room) count = room;
  rt::return_int(static_cast<int16_t>(file_read(handle_param(), text, count)));
}

void FREADLINE() {
  uint16_t kept = line_max_get();
  if (argc() >= 2) line_max_put(rt::param_int(2));
  pc::FarPtr block = block_alloc(static_cast<uint16_t>(line_max_get() + 1));
  file_read_line(handle_param(), block);
  rt::return_text(block);
  line_max_put(static_cast<int16_t>(kept));
  block_free(block);
}

// The count is honoured from 0 to 65,534 (a block of count + 1 bytes must
// fit a 16-bit size); a negative count, or one beyond that, reads nothing and
// gives the empty text.
void FREADSTR() {
  int32_t count = argc() >= 2 ? rt::param_long(2) : 0;
  if (count < 0 || count > 0xFFFE) {
    file_error().code = 0;
    rt::return_text(0);
    return;
  }
  uint16_t n = static_cast<uint16_t>(count);
  if (n <= kReadStrLocal) {
    FarLocal local(kReadStrLocal + 2);
    rt::return_text(file_read_text(handle_param(), local.far(), n));
  } else {
    pc::FarPtr block = block_alloc(static_cast<uint16_t>(n + 1));
    rt::return_text(file_read_text(handle_param(), block, n));
    block_free(block);
  }
}

void FRENAME() {
  rt::return_logical(file_rename(rt::param_text(1), rt::param_text(2)));
}

void FSEEK() {
  int16_t origin = argc() >= 3 ? rt::param_int(3) : 0;
  rt::return_long(file_seek(handle_param(), rt::param_long(2), origin));
}

// The count never reaches past the text: a larger one is cut to its length.
void FWRITE() {
  pc::FarPtr text = rt::param_text(2);
  uint16_t length = rt::param_text_len(2);
  uint16_t count = argc() >= 3 ? static_cast<uint16_t>(rt::param_int(3)) : length;
  if (count > length) count = length;
  if (!text) count = 0;
  rt::return_int(static_cast<int16_t>(file_write(handle_param(), text, count)));
}

void ISFILE() {
  int16_t attribute = argc() >= 2 ? rt::param_int(2) : 0;
  rt::return_logical(file_list_test(rt::param_text(1), attribute));
}

namespace {
constexpr rt::NativeEntry kFileNatives[] = {
    {"FCLOSE", FCLOSE}, {"FCOPY", FCOPY},         {"FCREATE", FCREATE},   {"FEOF", FEOF},
    {"FERASE", FERASE}, {"FERROR", FERROR},       {"FLEN", FLEN},         {"FOPEN", FOPEN},
    {"FREAD", FREAD},   {"FREADLINE", FREADLINE}, {"FREADSTR", FREADSTR}, {"FRENAME", FRENAME},
    {"FSEEK", FSEEK},   {"FWRITE", FWRITE},       {"ISFILE", ISFILE},
};
}  // namespace

rt::NativeFamily file_natives() {
  return kFileNatives;
}

}  // namespace natlib
