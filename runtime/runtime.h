// The database-application run time's extension interface, as the native
// functions see it, and the stand-in run time behind it.
//
// A native function is a parameterless procedure that the application layer
// calls by name. While it runs it reads its arguments with the param_*
// operations, sets its one result with the return_* operations and takes
// memory with host_alloc; the run time sets the result to NIL before each
// call, so a native that sets none returns NIL.
//
// Texts and memory blocks live in the emulated PC's conventional memory, so
// every pointer of this interface is a far address (pc::FarPtr) and a native
// reaches the bytes through pc::host_ptr, as it dereferenced a far pointer.
//
// The stand-in's side (for natcall, the tests and any caller of a native):
// values as the application layer has them (Value), arguments by value or by
// reference (Arg), tables that name the natives (NativeFamily, NativeTable),
// and `call`, which runs one native and gives back its result.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/memory.h"

namespace rt {

// ---------------------------------------------------------------------------
// The extension interface.

// Type codes of param_info. 0 stands for NIL, for a parameter not passed and
// for any other kind of value.
constexpr uint16_t PT_TEXT = 1;
constexpr uint16_t PT_NUMBER = 2;
constexpr uint16_t PT_LOGICAL = 4;
constexpr uint16_t PT_DATE = 8;
constexpr uint16_t PT_BYREF = 32;  // added to the code of a by-reference argument
constexpr uint16_t PT_ARRAY = 512;

// n = 0: the number of parameters passed; n >= 1: the type code of parameter
// n, 0 beyond the count.
uint16_t param_info(int n);
// The text of parameter n, NUL-terminated; null when it is not text. A text
// passed by reference is the caller's variable: the native may overwrite its
// bytes in place (never past its length) and the caller sees them. A text
// passed by value must not be written.
pc::FarPtr param_text(int n);
// The text's length in bytes; 0 when it is not text.
uint16_t param_text_len(int n);
// The number's low 16 bits; 0 when missing or not a number.
int16_t param_int(int n);
// The number (low 32 bits), or a date's day number; 0 otherwise.
int32_t param_long(int n);
// 1 for true, 0 for false; 0 when not passed or not a logical.
uint16_t param_logical(int n);

void return_logical(int v);      // true when v is not 0
void return_text(pc::FarPtr p);  // a copy of the NUL-terminated text (empty for null)
void return_text_len(pc::FarPtr p, uint16_t n);  // a copy of n bytes, NUL bytes included
void return_int(int16_t v);
void return_long(int32_t v);

// Blocks of conventional memory; never null. When memory is exhausted these
// do not return: the run time reports its unrecoverable error 5304 and ends
// the program.
pc::FarPtr host_alloc(uint16_t size);
pc::FarPtr host_alloc_zeroed(uint16_t size);
void host_free(pc::FarPtr p);  // a block of either allocator; null is ignored

// ---------------------------------------------------------------------------
// Values of the application layer.

enum class Kind : uint8_t { Nil, Text, Number, Logical, Date, Array };

// A number is kept as a double, as the application layer keeps it; one with
// a fraction reaches a native truncated toward zero, and then reduced to the
// width asked for (param_long: modulo 2^32, param_int: modulo 2^16, both as
// two's complement). A value that is not finite reads as 0.
struct Value {
  Kind kind = Kind::Nil;
  std::string text;          // Text: the bytes, NUL bytes allowed
  double number = 0;         // Number
  bool logical = false;      // Logical
  int32_t day = 0;           // Date: Julian day number (2451545 is 2000-01-01)
  std::vector<Value> items;  // Array

  static Value nil() { return {}; }
  static Value of_text(std::string_view bytes);
  static Value of_number(double v);
  static Value of_logical(bool v);
  static Value of_date(int year, int month, int day);  // a proleptic Gregorian date
  static Value of_day_number(int32_t julian_day);
  static Value of_array(std::vector<Value> items);

  bool operator==(const Value&) const = default;
};

// What natcall and the tests print for a value: NIL, .T./.F., a number
// (integers without a point), a date as YYYY-MM-DD, an array as {a, b}, a
// text in double quotes with its length in brackets; a text that holds a
// byte outside printable ASCII (NUL among them) or a double quote shows as
// X"..." in hex, the form natcall reads back.
std::string describe(const Value& v);
std::ostream& operator<<(std::ostream& out, const Value& v);  // describe's text

// One argument of a call. By value, the native gets a copy; by reference it
// works on the caller's variable (for a text: in place, same length).
class Arg {
 public:
  Arg(Value v) : value_(std::move(v)) {}  // NOLINT: a value converts to a by-value argument
  static Arg ref(Value& variable) {
    Arg a{Value{}};
    a.ref_ = &variable;
    return a;
  }
  bool by_ref() const { return ref_ != nullptr; }
  const Value& value() const { return ref_ ? *ref_ : value_; }
  Value* variable() const { return ref_; }

 private:
  Value value_;
  Value* ref_ = nullptr;
};

// ---------------------------------------------------------------------------
// Natives by name.

using NativeProc = void (*)();

struct NativeEntry {
  std::string_view name;  // as the application layer calls it, in capitals
  NativeProc proc;
};

// The natives of one family (file functions, strings, screen output, ...),
// defined beside them as a constant array.
using NativeFamily = std::span<const NativeEntry>;

class UnknownNative : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The natives a program links, gathered from its families. Names are matched
// without regard to case, as the application layer's compiler folds them.
class NativeTable {
 public:
  NativeTable(std::initializer_list<NativeFamily> families);
  explicit NativeTable(std::vector<NativeFamily> families);
  NativeProc find(std::string_view name) const;  // null when the table has no such native

 private:
  std::vector<NativeFamily> families_;
};

// Runs one native with the arguments and gives back its result. By-reference
// texts come back into the caller's variables. Throws UnknownNative.
Value call(const NativeTable& table, std::string_view name, std::span<Arg> args);
Value call(NativeProc proc, std::span<Arg> args);
// For a list of values passed by value.
Value call(const NativeTable& table, std::string_view name, std::initializer_list<Value> args);

// A native wrote outside a text it was given (past its length, or into a text
// passed by value), or outside a block of host_alloc. The stand-in checks the
// guard bytes it keeps around them after every call and at host_free.
class ContractViolation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// ---------------------------------------------------------------------------
// Library data.

// The static data of a library module: one value-initialised instance per
// program, living as long as the current machine (as a DOS program's data
// segment is fresh at every load), so each test's machine starts clean.
template <class T>
T& program_static();

namespace detail {
void* program_static_slot(std::type_index type, void* (*make)(), void (*destroy)(void*));
}

template <class T>
T& program_static() {
  return *static_cast<T*>(detail::program_static_slot(
      typeid(T), []() -> void* { return new T{}; }, [](void* p) { delete static_cast<T*>(p); }));
}

// ---------------------------------------------------------------------------
// The run time's console output.

// Writes to standard output through DOS. Character 7 is not written: it rings
// the bell through the procedure given to set_console_bell (the library's
// console_bell), or is written as it is while none is given.
void console_write(std::string_view bytes);
void set_console_bell(NativeProc bell);

// ---------------------------------------------------------------------------
// The conventional-memory heap, for tests that look at it.

// The heap takes the paragraphs of segments 2000h to 9FFFh (512 KiB), above
// the program's own image and below video memory.
constexpr uint16_t kHeapFirstSeg = 0x2000;
constexpr uint16_t kHeapEndSeg = 0xA000;  // one past the last

struct HeapStats {
  uint32_t blocks = 0;      // blocks taken and not yet given back
  uint32_t bytes = 0;       // their sizes as asked
  uint32_t free_paras = 0;  // paragraphs not in use
};
HeapStats heap_stats();

}  // namespace rt
