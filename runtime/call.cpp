// One call of a native: the frame that the param_* and return_* operations
// work on while it runs.
//
// A text argument reaches conventional memory only when the native asks for
// its address: param_text copies it into a heap block of its length plus the
// NUL, and the stand-in keeps the value as it was. After the call a
// by-reference text's bytes go back into the caller's variable (its length
// unchanged); a by-value text and every NUL terminator must be as they were,
// or the call is reported as a contract violation.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/pc.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

struct Frame {
  std::span<Arg> args;
  std::vector<pc::FarPtr> texts;  // per argument: its block once param_text asked for it
  Value result;
};

std::vector<Frame*>& frames() {
  static std::vector<Frame*> stack;
  return stack;
}

Frame* top() {
  return frames().empty() ? nullptr : frames().back();
}

const Value* arg(int n) {
  Frame* f = top();
  if (!f || n < 1 || static_cast<size_t>(n) > f->args.size()) return nullptr;
  return &f->args[n - 1].value();
}

// A number as a native reads it: truncated toward zero, then the low 32 bits
// as a two's complement value. Not finite reads as 0.
int32_t low_32(double x) {
  if (!std::isfinite(x)) return 0;
  double t = std::fmod(std::trunc(x), 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(t));
}

void set_result(Value v) {
  if (Frame* f = top()) f->result = std::move(v);
}

// Copies the text at p into a host string: up to its NUL, at most `limit`
// bytes, never past the address space.
std::string read_far(pc::FarPtr p, uint32_t limit, bool stop_at_nul) {
  std::string out;
  pc::Memory& mem = pc::machine().memory();
  uint32_t linear = pc::far_linear(p);
  for (uint32_t i = 0; i < limit && linear + i < pc::Memory::kSize; ++i) {
    uint8_t c = mem.read8(linear + i);
    if (stop_at_nul && c == 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

void finish_texts(Frame& f) {
  for (size_t i = 0; i < f.texts.size(); ++i) {
    pc::FarPtr block = f.texts[i];
    if (!block) continue;
    Arg& a = f.args[i];
    const std::string& before = a.value().text;
    uint8_t* p = pc::host_ptr(block, before.size() + 1);
    bool nul_kept = p[before.size()] == 0;
    if (a.by_ref()) {
      a.variable()->text.assign(reinterpret_cast<const char*>(p), before.size());
    } else if (std::memcmp(p, before.data(), before.size()) != 0) {
      host_free(block);
      f.texts[i] = 0;
      throw ContractViolation("a native wrote into a text passed by value");
    }
    host_free(block);
    f.texts[i] = 0;
    if (!nul_kept) throw ContractViolation("a native wrote past the end of a text");
  }
}

struct FrameScope {
  explicit FrameScope(Frame& f) : frame(f) { frames().push_back(&f); }
  ~FrameScope() {
    frames().pop_back();
    // On an exception the blocks go back unchecked; the program is ending.
    for (pc::FarPtr& b : frame.texts)
      if (b) {
        try {
          host_free(b);
        } catch (const ContractViolation&) {
        }
        b = 0;
      }
  }
  Frame& frame;
};

}  // namespace

uint16_t param_info(int n) {
  Frame* f = top();
  if (n == 0) return f ? static_cast<uint16_t>(f->args.size()) : 0;
  const Value* v = arg(n);
  if (!v) return 0;
  uint16_t code = 0;
  switch (v->kind) {
    case Kind::Text:
      code = PT_TEXT;
      break;
    case Kind::Number:
      code = PT_NUMBER;
      break;
    case Kind::Logical:
      code = PT_LOGICAL;
      break;
    case Kind::Date:
      code = PT_DATE;
      break;
    case Kind::Array:
      code = PT_ARRAY;
      break;
    case Kind::Nil:
      return 0;
  }
  if (f->args[n - 1].by_ref()) code |= PT_BYREF;
  return code;
}

pc::FarPtr param_text(int n) {
  const Value* v = arg(n);
  if (!v || v->kind != Kind::Text) return 0;
  Frame& f = *top();
  if (f.texts.size() < f.args.size()) f.texts.resize(f.args.size(), 0);
  pc::FarPtr& block = f.texts[n - 1];
  if (!block) {
    uint16_t len = static_cast<uint16_t>(v->text.size());
    block = host_alloc(static_cast<uint16_t>(len + 1));
    uint8_t* p = pc::host_ptr(block, len + 1u);
    if (len) std::memcpy(p, v->text.data(), len);
    p[len] = 0;
  }
  return block;
}

uint16_t param_text_len(int n) {
  const Value* v = arg(n);
  return v && v->kind == Kind::Text ? static_cast<uint16_t>(v->text.size()) : 0;
}

int16_t param_int(int n) {
  return static_cast<int16_t>(param_long(n) & 0xFFFF);
}

int32_t param_long(int n) {
  const Value* v = arg(n);
  if (!v) return 0;
  if (v->kind == Kind::Number) return low_32(v->number);
  if (v->kind == Kind::Date) return v->day;
  return 0;
}

uint16_t param_logical(int n) {
  const Value* v = arg(n);
  return v && v->kind == Kind::Logical && v->logical ? 1 : 0;
}

void return_logical(int v) {
  set_result(Value::of_logical(v != 0));
}

void return_text(pc::FarPtr p) {
  set_result(Value::of_text(p ? read_far(p, 0xFFFF, true) : std::string()));
}

void return_text_len(pc::FarPtr p, uint16_t n) {
  set_result(Value::of_text(read_far(p, n, false)));
}

void return_int(int16_t v) {
  set_result(Value::of_number(v));
}

void return_long(int32_t v) {
  set_result(Value::of_number(v));
}

Value call(NativeProc proc, std::span<Arg> args) {
  for (const Arg& a : args)
    if (a.value().kind == Kind::Text && a.value().text.size() > 0xFFFE)
      throw std::invalid_argument("a text argument is longer than 65,534 bytes");
  Frame f;
  f.args = args;
  FrameScope scope(f);
  proc();
  finish_texts(f);
  check_heap_guards();
  return std::move(f.result);
}

Value call(const NativeTable& table, std::string_view name, std::span<Arg> args) {
  NativeProc proc = table.find(name);
  if (!proc) throw UnknownNative("no native is named " + std::string(name));
  return call(proc, args);
}

Value call(const NativeTable& table, std::string_view name, std::initializer_list<Value> values) {
  std::vector<Arg> args(values.begin(), values.end());
  return call(table, name, std::span<Arg>(args));
}

}  // namespace rt
