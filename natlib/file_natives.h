// The file functions that the application layer calls by name.
#pragma once

#include "runtime/runtime.h"

namespace natlib {

void FCLOSE();
void FCOPY();
void FCREATE();
void FEOF();
void FERASE();
void FERROR();
void FLEN();
void FOPEN();
void FREAD();
void FREADLINE();
void FREADSTR();
void FRENAME();
void FSEEK();
void FWRITE();
void ISFILE();

rt::NativeFamily file_natives();

}  // namespace natlib
