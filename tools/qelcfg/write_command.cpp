// `qelcfg write`: the installed configuration file is the built-in record
// with the installation's own values set in it, which is what QELCOMM,
// setup and entry all expect to find (setup later rewrites single fields
// in place). Every value is checked before anything is written, and the
// file is put in place whole, so a refused or failed write leaves the old
// file as it was.
#include <charconv>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>

#include "tools/qelcfg/qelcfg.h"
#include "tools/qelcfg/record.h"
#include "tools/qelcfg/save_file.h"

namespace qelcfg {

namespace {

// The settable fields and what each may hold. Limits beyond the field's
// width are those the program's use of the value sets:
// - baud: the port takes 2 to 115,200 bit/s (a divisor of the 115,200 base)
//   and silently keeps its old speed for anything else;
// - port: COM1 to COM4;
// - retries: dial attempts in all, so at least one;
// - time-outs: QELCOMM counts deadlines in the BIOS ticks of one day, so a
//   wait of more than a day (86,400,000 ms) cannot be kept.
// Texts may hold no control characters: they go into modem commands and
// host lines ended by CR. The password may hold no comma either, since the
// logon line separates its fields by commas.
struct Option {
  const char* flag;
  const char* field;
  int32_t min = 0;  // numbers only
  int32_t max = 0;
  bool no_comma = false;  // texts only
};

constexpr int32_t kMaxTimeoutMs = 86'400'000;
constexpr int32_t kInt16Max = std::numeric_limits<int16_t>::max();

const Option kOptions[] = {
    {"--psw", "psw", 0, 0, true},
    {"--phone", "phone"},
    {"--id", "id"},
    {"--orig-id", "orig_id"},
    {"--mailslot", "mailslot"},
    {"--port", "modem.port", 1, 4},
    {"--baud", "baud", 2, 115200},
    {"--retries", "retries", 1, kInt16Max},
    {"--redial-delay", "redial_delay", 0, kInt16Max},
    {"--processing-time", "processing_time", 0, kInt16Max},
    {"--debug", "debug", 0, 1},
    {"--tmo-logon", "tmo_logon", 0, kMaxTimeoutMs},
    {"--tmo-ready", "tmo_ready", 0, kMaxTimeoutMs},
    {"--tmo-logoff", "tmo_logoff", 0, kMaxTimeoutMs},
};

const Option* find_option(const std::string& flag) {
  for (const Option& o : kOptions) {
    if (flag == o.flag) return &o;
  }
  return nullptr;
}

bool is_text(const Field& f) {
  return f.kind == FieldKind::kText || f.kind == FieldKind::kSecret;
}

std::optional<int32_t> parse_number(const std::string& s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

// Why `value` cannot go into the option's field, or empty. The message never
// repeats the value, so a mistyped password does not reach a terminal or log.
std::string check(const Option& o, const Field& f, const std::string& value) {
  if (is_text(f)) {
    if (value.size() > f.size_bytes - 1) {
      return "longer than " + std::to_string(f.size_bytes - 1) + " characters";
    }
    for (unsigned char c : value) {
      if (c < 0x20 || c == 0x7F) return "holds a control character";
      if (o.no_comma && c == ',') return "holds a comma";
    }
    return {};
  }
  std::optional<int32_t> n = parse_number(value);
  if (!n || *n < o.min || *n > o.max) {
    return "not a whole number from " + std::to_string(o.min) + " to " + std::to_string(o.max);
  }
  return {};
}

// Names an argument that is no option. It is repeated only when it looks
// like an option's name: anything else may be a value, the password among
// them, that lost its option.
std::string unknown(const std::string& arg, size_t index) {
  bool named = arg.size() > 2 && arg.compare(0, 2, "--") == 0 &&
               arg.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2) == std::string::npos;
  if (named) return "unknown option " + arg;
  return "argument " + std::to_string(index + 2) + " is not an option";
}

// The password from the first line of standard input, without its line end.
std::optional<std::string> read_secret_line(std::istream& in) {
  std::string line;
  if (!std::getline(in, line) && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int write_command(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  if (args.empty()) {
    err << "qelcfg: write needs a file name\n";
    return 2;
  }
  const std::string& path = args[0];
  Record rec = builtin_record();
  bool force = false;
  std::vector<const Option*> given;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--force") {
      force = true;
      continue;
    }
    const Option* o = find_option(flag);
    if (o == nullptr) {
      err << "qelcfg: " << unknown(flag, i) << "; nothing written\n";
      return 2;
    }
    for (const Option* g : given) {
      if (g == o) {
        err << "qelcfg: " << flag << " given twice; nothing written\n";
        return 2;
      }
    }
    given.push_back(o);
    if (i + 1 >= args.size()) {
      err << "qelcfg: " << flag << " needs a value; nothing written\n";
      return 2;
    }
    std::string value = args[++i];
    const Field& f = *find_field(o->field);
    if (f.kind == FieldKind::kSecret && value == "-") {
      std::optional<std::string> line = read_secret_line(in);
      if (!line) {
        err << "qelcfg: " << flag << " -: nothing on standard input; nothing written\n";
        return 2;
      }
      value = *line;
    }
    std::string why = check(*o, f, value);
    if (!why.empty()) {
      err << "qelcfg: " << flag << ": " << why << "; nothing written\n";
      return 2;
    }
    if (is_text(f)) {
      put_text(rec, f, value);
    } else {
      put_int(rec, f, *parse_number(value));
    }
  }
  // A file without a password or a dial string cannot make a call. Checked
  // on the record, not the options, because the build may leave the
  // built-in values empty.
  if (get_text(rec, *find_field("psw")).empty()) {
    err << "qelcfg: the record would have no password: give --psw; nothing written\n";
    return 2;
  }
  if (get_text(rec, *find_field("phone")).empty()) {
    err << "qelcfg: the record would have no dial string: give --phone; nothing written\n";
    return 2;
  }
  std::string error = save_file(path, rec, force);
  if (!error.empty()) {
    err << "qelcfg: " << path << ": " << error << "; nothing written\n";
    return 1;
  }
  out << "wrote " << path << " (" << kRecordSize << " bytes)\n";
  return 0;
}

}  // namespace qelcfg
