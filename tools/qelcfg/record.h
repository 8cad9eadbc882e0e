// The configuration record as bytes: the built-in record of QELCOMM, the
// overlay of a file's bytes on it, and a table of every field with its
// offset, width and kind, from which `show` prints a record and `write`
// sets one. The layout itself is comm/config.h's CONFIG_STRUCT; the table
// only names its pieces, and a test holds it to the record byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qelcfg {

constexpr size_t kRecordSize = 1562;

using Record = std::array<uint8_t, kRecordSize>;

enum class FieldKind {
  kText,     // zero-terminated text in a fixed array
  kSecret,   // a text that is never shown
  kInt16,    // signed 16-bit, little-endian
  kInt32,    // signed 32-bit, little-endian
  kAddress,  // 32-bit far address, shown in hex
  kBytes,    // room whose inner layout belongs to another program
};

struct Field {
  std::string name;  // as the record names it: "phone", "modem.init1.cmd"
  size_t offset;
  size_t size_bytes;
  FieldKind kind;
};

// The record QELCOMM runs with when it finds no file, as comm_core builds it.
Record builtin_record();

// What QELCOMM, setup and entry make of a file: its first bytes (at most
// kRecordSize) laid over the built-in record.
Record overlay(std::span<const uint8_t> file_bytes);

// Every field of the record in file order, covering it without gap.
const std::vector<Field>& record_fields();

// The field of that name, or null.
const Field* find_field(std::string_view name);

int32_t get_int(const Record& rec, const Field& f);
void put_int(Record& rec, const Field& f, int32_t value);

// The text of a text field: up to its first zero or its end.
std::string get_text(const Record& rec, const Field& f);
// Stores `text` (at most size_bytes - 1 long) and zeroes the rest of the
// field, as the built-in record leaves unused bytes.
void put_text(Record& rec, const Field& f, std::string_view text);

}  // namespace qelcfg
