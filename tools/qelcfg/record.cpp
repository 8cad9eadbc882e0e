/*
 * Treats the configuration record as a flat byte array and describes it by a table of named pieces
 * whose offsets and widths come from the structs themselves. A caller takes a Record from
 * builtin_record or overlay, finds a Field by name or walks the table, and passes both to the get
 * and put functions. Those work on the bytes at the field's offset and check neither its kind nor
 * the value's range, so that is up to the caller.
 */
#include "tools/qelcfg/record.h"

#include <algorithm>
#include <cstring>

#include "comm/config.h"

namespace qelcfg {

// builtin_record copies the struct into the array byte for byte, so a change of member or padding
// that alters the size must stop the build.
static_assert(sizeof(CONFIG_STRUCT) == kRecordSize);

namespace {

constexpr size_t kModem = offsetof(CONFIG_STRUCT, modem);

// Entries are added in record order, which is also the order show prints them in.
std::vector<Field> build_fields() {
  std::vector<Field> t;
  auto add = [&](std::string name, size_t offset, size_t size, FieldKind kind) {
    t.push_back({std::move(name), offset, size, kind});
  };
// The name is the member's own spelling, so renaming a struct member also changes what find_field
// matches; write_command dereferences that result without a null test.
#define TOP(member, kind) \
  add(#member, offsetof(CONFIG_STRUCT, member), sizeof(CONFIG_STRUCT::member), kind)
#define MODEM(member, kind) \
  add("modem." #member, kModem + offsetof(MODEM_DATA, member), sizeof(MODEM_DATA::member), kind)
  using K = FieldKind;
  TOP(header, K::kText);
  TOP(id, K::kText);
  TOP(mailslot, K::kText);
  TOP(psw, K::kSecret);
  TOP(credit_data, K::kBytes);
  TOP(orig_id, K::kText);
  TOP(phone, K::kText);
  TOP(baud, K::kInt32);
  TOP(fmt, K::kText);
  TOP(retries, K::kInt16);
  TOP(redial_delay, K::kInt16);
  TOP(resend, K::kInt16);
  TOP(nextctl, K::kInt32);
  TOP(tmo_banner, K::kInt32);
  TOP(tmo_msgdisp, K::kInt32);
  TOP(tmo_logon, K::kInt32);
  TOP(tmo_ready, K::kInt32);
  TOP(tmo_logoff, K::kInt32);
  TOP(MsgRows, K::kInt16);
  TOP(MsgCols, K::kInt16);
  TOP(dbpath, K::kText);
  TOP(printer, K::kText);
  TOP(logcnt, K::kInt16);
  TOP(logmax, K::kInt16);
  TOP(logdays, K::kInt16);
  TOP(debug, K::kInt16);
  TOP(processing_time, K::kInt16);
  TOP(gotsr, K::kInt16);
  MODEM(name, K::kText);
  MODEM(port, K::kInt16);
  MODEM(chardelay, K::kInt16);
  MODEM(cmddelay, K::kInt16);
  MODEM(dialtmo, K::kInt16);
  MODEM(reserved1, K::kInt16);
  MODEM(reserved2, K::kInt16);
  MODEM(reserved3, K::kInt16);
  MODEM(func, K::kAddress);
  // The command slots, each a text to send, a text to await and a time.
  const std::pair<const char*, size_t> cmds[] = {
      {"init1", offsetof(MODEM_DATA, init1)},
      {"init2", offsetof(MODEM_DATA, init2)},
      {"dialbeg", offsetof(MODEM_DATA, dialbeg)},
      {"dialend", offsetof(MODEM_DATA, dialend)},
      {"hangup", offsetof(MODEM_DATA, hangup)},
      {"cmdmd", offsetof(MODEM_DATA, cmdmd)},
      {"reserved4", offsetof(MODEM_DATA, reserved4)},
      {"reserved5", offsetof(MODEM_DATA, reserved5)},
      {"reserved6", offsetof(MODEM_DATA, reserved6)},
      {"reserved7", offsetof(MODEM_DATA, reserved7)},
      {"reserved8", offsetof(MODEM_DATA, reserved8)},
      {"reserved9", offsetof(MODEM_DATA, reserved9)},
      {"reserved10", offsetof(MODEM_DATA, reserved10)},
  };
  // Each slot becomes three entries, such as modem.init1.cmd, modem.init1.rsp and modem.init1.tmo.
  for (const auto& [name, at] : cmds) {
    std::string base = std::string("modem.") + name;
    size_t o = kModem + at;
    add(base + ".cmd", o + offsetof(MODEM_CMD, cmd), sizeof(MODEM_CMD::cmd), K::kText);
    add(base + ".rsp", o + offsetof(MODEM_CMD, rsp), sizeof(MODEM_CMD::rsp), K::kText);
    add(base + ".tmo", o + offsetof(MODEM_CMD, tmo), sizeof(MODEM_CMD::tmo), K::kInt16);
  }
  MODEM(busy, K::kText);
  MODEM(noans, K::kText);
  MODEM(nocar, K::kText);
  MODEM(nodi, K::kText);
  MODEM(err, K::kText);
  MODEM(reserved11, K::kText);
  MODEM(reserved12, K::kText);
  MODEM(reserved13, K::kText);
  for (size_t i = 0; i < sizeof(MODEM_DATA::rspbaud) / sizeof(MODEM_RSPBAUD); ++i) {
    std::string base = "modem.rspbaud[" + std::to_string(i) + "]";
    size_t o = kModem + offsetof(MODEM_DATA, rspbaud) + i * sizeof(MODEM_RSPBAUD);
    add(base + ".rsp", o + offsetof(MODEM_RSPBAUD, rsp), sizeof(MODEM_RSPBAUD::rsp), K::kText);
    add(base + ".baud", o + offsetof(MODEM_RSPBAUD, baud), sizeof(MODEM_RSPBAUD::baud), K::kInt32);
  }
  MODEM(baud, K::kInt32);
  MODEM(cmdtmo, K::kInt32);
  MODEM(tmo, K::kInt32);
  MODEM(status, K::kInt16);
  MODEM(cmdmode, K::kInt16);
  MODEM(prevcarr, K::kInt16);
  MODEM(pulse, K::kInt16);
  MODEM(xbusy, K::kInt16);
  MODEM(xnoans, K::kInt16);
  MODEM(xnocar, K::kInt16);
  MODEM(xnodi, K::kInt16);
  MODEM(xerr, K::kInt16);
  MODEM(ix, K::kInt16);
  for (size_t i = 0; i < sizeof(MODEM_DATA::xbaud) / sizeof(int16_t); ++i) {
    add("modem.xbaud[" + std::to_string(i) + "]",
        kModem + offsetof(MODEM_DATA, xbaud) + i * sizeof(int16_t), sizeof(int16_t), K::kInt16);
  }
  MODEM(init, K::kInt16);
  MODEM(reserved14, K::kBytes);
  TOP(reserved, K::kBytes);
#undef TOP
#undef MODEM
  return t;
}

}  // namespace

Record builtin_record() {
  // `cfg` holds the built-in values until ConfigLoad runs, and nothing here
  // calls it.
  Record rec;
  std::memcpy(rec.data(), &cfg, rec.size());
  return rec;
}

Record overlay(std::span<const uint8_t> file_bytes) {
  Record rec = builtin_record();
  // A longer file is cut at the record's size and a shorter one replaces only its own length: 100
  // bytes set bytes 0 to 99, and a field across that edge ends up mixed.
  size_t n = std::min(file_bytes.size(), rec.size());
  std::copy_n(file_bytes.begin(), n, rec.begin());
  return rec;
}

const std::vector<Field>& record_fields() {
  // Built once, on the first call, and const from then on, so the pointers find_field returns stay
  // valid.
  static const std::vector<Field> fields = build_fields();
  return fields;
}

const Field* find_field(std::string_view name) {
  for (const Field& f : record_fields()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The file is little-endian whatever the host is, so integers are taken
// apart byte by byte rather than through the struct.
int32_t get_int(const Record& rec, const Field& f) {
  // Bytes 34 12 give 0x1234. The field may be at most 4 bytes wide, as a shift by 32 or more is
  // undefined.
  uint32_t v = 0;
  for (size_t i = 0; i < f.size_bytes; ++i)
    v |= uint32_t{rec[f.offset + i]} << (8 * i);
  // Carries the sign over: bytes FF FF make v 65535, which the 16-bit cast turns into -1.
  if (f.size_bytes == 2) return static_cast<int16_t>(v);
  return static_cast<int32_t>(v);
}

void put_int(Record& rec, const Field& f, int32_t value) {
  // A 2-byte field keeps only the low half, so 70000 (0x11170) would be stored as 4464 (0x1170);
  // write_command checks the range first.
  uint32_t v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < f.size_bytes; ++i)
    rec[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string get_text(const Record& rec, const Field& f) {
  const auto* begin = rec.data() + f.offset;
  // Without a zero the search stops at the field's end, and show_command recognises that case by
  // the text being as long as the field.
  const auto* end = std::find(begin, begin + f.size_bytes, 0);
  return std::string(begin, end);
}

void put_text(Record& rec, const Field& f, std::string_view text) {
  auto* begin = rec.data() + f.offset;
  // Clearing first removes the tail of a longer earlier text; the copy then stops one byte short,
  // so a zero always ends the text.
  std::fill_n(begin, f.size_bytes, 0);
  std::copy_n(text.begin(), std::min(text.size(), f.size_bytes - 1), begin);
}

}  // namespace qelcfg
