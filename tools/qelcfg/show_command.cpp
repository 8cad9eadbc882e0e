// `qelcfg show`: a record as the programs see it. They take whatever the
// file holds, of any length, laid over the built-in record, so show reads
// the file the same way and marks the fields that the file did not reach.
// Texts are printed escaped, since a file may hold any byte, and the
// password is never printed.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <vector>

#include "tools/qelcfg/qelcfg.h"
#include "tools/qelcfg/record.h"

namespace qelcfg {

namespace {

// A text between quotes with every byte outside printable ASCII, the quote
// and the backslash escaped, so that nothing in a file can move the cursor
// or change the terminal.
std::string escaped_text(const std::string& text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\r':
        s += "\\r";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\t':
        s += "\\t";
        break;
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          s += hex;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

std::string bytes_value(const Record& rec, const Field& f) {
  const uint8_t* p = rec.data() + f.offset;
  bool zero = true;
  for (size_t i = 0; i < f.size_bytes; ++i)
    zero = zero && p[i] == 0;
  if (zero) return "all zero";
  std::string s;
  for (size_t i = 0; i < f.size_bytes; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", p[i]);
    if (i > 0) s += i % 16 == 0 ? "\n                                 " : " ";
    s += hex;
  }
  return s;
}

std::string value(const Record& rec, const Field& f) {
  switch (f.kind) {
    case FieldKind::kSecret:
      // A fixed mask whatever the length, so not even that is told.
      return rec[f.offset] == 0 ? "(empty)" : "********";
    case FieldKind::kText: {
      std::string t = get_text(rec, f);
      std::string s = escaped_text(t);
      if (t.size() == f.size_bytes) s += " (fills the field: no terminating zero)";
      return s;
    }
    case FieldKind::kInt16:
    case FieldKind::kInt32:
      return std::to_string(get_int(rec, f));
    case FieldKind::kAddress: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(get_int(rec, f)));
      return hex;
    }
    case FieldKind::kBytes:
      return bytes_value(rec, f);
  }
  return {};
}

void describe_source(std::ostream& out, const std::string& path, size_t from_file, bool longer) {
  out << path << ": ";
  if (longer) {
    out << "more than " << kRecordSize << " bytes; the first " << kRecordSize
        << " make the record, the rest is not read\n";
  } else if (from_file == kRecordSize) {
    out << kRecordSize << " bytes, the whole record\n";
  } else if (from_file == 0) {
    out << "0 bytes; every field keeps its built-in value\n";
  } else {
    out << from_file << " bytes; bytes 0 to " << from_file - 1 << " come from the file, "
        << from_file << " to " << kRecordSize - 1 << " keep their built-in values\n";
  }
}

}  // namespace

int show_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "qelcfg: show needs one file name\n";
    return 2;
  }
  const std::string& path = args[0];
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    err << "qelcfg: " << path << ": cannot open it\n";
    return 1;
  }
  // One byte beyond the record tells a longer file from one of the size.
  std::vector<uint8_t> bytes(kRecordSize + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) {
    err << "qelcfg: " << path << ": cannot read it\n";
    return 1;
  }
  size_t got = static_cast<size_t>(file.gcount());
  bool longer = got > kRecordSize;
  size_t from_file = longer ? kRecordSize : got;
  bytes.resize(from_file);
  Record rec = overlay(bytes);

  describe_source(out, path, from_file, longer);
  for (const Field& f : record_fields()) {
    std::string mark;
    if (f.offset >= from_file) {
      mark = "  (built-in)";
    } else if (f.offset + f.size_bytes > from_file) {
      mark = "  (partly built-in)";
    }
    // A dump of several lines carries the mark on its first.
    std::string v = value(rec, f);
    v.insert(std::min(v.find('\n'), v.size()), mark);
    out << std::setw(4) << f.offset << "  " << std::left << std::setw(25) << f.name << std::right
        << "  " << v << "\n";
  }
  return 0;
}

}  // namespace qelcfg
