#include "platform/core/machine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace pc {

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

std::string lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A comment starts at ';' or '#' at the start of a line or after a blank, so
// that a command line in a value may still hold either character.
std::string strip_comment(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if ((line[i] == ';' || line[i] == '#') &&
        (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
      return line.substr(0, i);
  }
  return line;
}

}  // namespace

MachineFile MachineFile::parse(const std::string& text, const std::string& name) {
  MachineFile f;
  f.name_ = name;
  auto sections = std::make_shared<Sections>();
  // A byte-order mark, as an editor on another system may leave in front.
  std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
  std::string raw;
  Section* section = nullptr;
  std::string section_name;
  int line_no = 0;
  while (std::getline(in, raw)) {
    ++line_no;
    std::string line = trim(strip_comment(raw));
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']')
        throw MachineFileError(name + ":" + std::to_string(line_no) + ": bad section header");
      section_name = lower(trim(line.substr(1, line.size() - 2)));
      auto [it, made] = sections->try_emplace(section_name);
      section = &it->second;
      if (made) {
        section->line = line_no;
        section->index = f.looked_at_.size();
        f.looked_at_.push_back(false);
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      throw MachineFileError(name + ":" + std::to_string(line_no) + ": expected key = value");
    if (!section)
      throw MachineFileError(name + ":" + std::to_string(line_no) + ": key outside of a section");
    std::string key = trim(line.substr(0, eq));
    // Drive letters are keys of [dos] in capitals; every other key is matched
    // without regard to case.
    if (!(section_name == "dos" && key.size() == 1)) key = lower(key);
    if (section->entries.count(key))
      throw MachineFileError(name + ":" + std::to_string(line_no) + ": key '" + key +
                             "' given twice in [" + section_name + "]");
    section->entries[key] = Entry{trim(line.substr(eq + 1)), line_no, f.taken_.size()};
    f.taken_.push_back(false);
    section->order.push_back(key);
  }
  f.sections_ = std::move(sections);
  return f;
}

MachineFile MachineFile::load(const std::string& path) {
  // Opened without blocking, so that a FIFO with no writer cannot hold the
  // program before it has said anything; only a regular file of a sensible
  // size is read (a device such as /dev/zero would be read without end).
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw MachineFileError(path + ": cannot read the machine file");
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    // A directory would read as empty and pass for a file of defaults.
    throw MachineFileError(path + (dir ? ": a directory, not a machine file"
                                       : ": not a regular file, so not a machine file"));
  }
  // A file that grows while it is read is cut off here as well.
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw MachineFileError(path + ": cannot read the machine file");
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxBytes) {
      ::close(fd);
      throw MachineFileError(path + ": larger than 1 MiB, more than any machine file holds");
    }
  }
  ::close(fd);
  return parse(text, path);
}

MachineFile MachineFile::from_environment() {
  const char* path = std::getenv("PC_MACHINE");
  if (!path || !*path) return MachineFile();
  return load(path);
}

const MachineFile::Sections& MachineFile::sections() const {
  static const Sections none;
  return sections_ ? *sections_ : none;
}

void MachineFile::look_at(const Sections::const_iterator& s) const {
  if (s != sections().end()) looked_at_[s->second.index] = true;
}

bool MachineFile::has_section(const std::string& section) const {
  auto s = sections().find(section);
  look_at(s);
  return s != sections().end();
}

bool MachineFile::has(const std::string& section, const std::string& key) const {
  auto s = sections().find(section);
  look_at(s);
  return s != sections().end() && s->second.entries.count(key) != 0;
}

std::string MachineFile::get(const std::string& section, const std::string& key,
                             const std::string& fallback) const {
  auto s = sections().find(section);
  look_at(s);
  if (s == sections().end()) return fallback;
  auto k = s->second.entries.find(key);
  if (k == s->second.entries.end()) return fallback;
  taken_[k->second.index] = true;
  return k->second.value;
}

long MachineFile::get_int(const std::string& section, const std::string& key, long fallback) const {
  if (!has(section, key)) return fallback;
  std::string v = get(section, key, "");
  // Decimal, or hexadecimal after 0x; a leading zero is not octal, since a
  // person writing "0500" means five hundred.
  bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v.c_str(), &end, hex ? 16 : 10);
  if (v.empty() || *end != '\0' || errno == ERANGE)
    fail(section, key, "expected a number, got '" + v + "'");
  return n;
}

bool MachineFile::get_bool(const std::string& section, const std::string& key,
                           bool fallback) const {
  if (!has(section, key)) return fallback;
  std::string v = lower(get(section, key, ""));
  if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
  if (v == "no" || v == "false" || v == "off" || v == "0") return false;
  fail(section, key, "expected yes or no, got '" + v + "'");
}

std::vector<std::string> MachineFile::keys(const std::string& section) const {
  auto s = sections().find(section);
  look_at(s);
  return s == sections().end() ? std::vector<std::string>{} : s->second.order;
}

void MachineFile::fail(const std::string& section, const std::string& key,
                       const std::string& what) const {
  int line = 0;
  auto s = sections().find(section);
  if (s != sections().end()) {
    auto k = s->second.entries.find(key);
    if (k != s->second.entries.end()) line = k->second.line;
  }
  std::string text = name_;
  if (line) {
    text += ':';
    text += std::to_string(line);
  }
  text += ": [" + section + "] " + key + ": " + what;
  throw MachineFileError(text);
}

void MachineFile::check_all_taken() const {
  for (const auto& [name, section] : sections()) {
    // A misspelt section shows by its keys that no part took; one that holds
    // no key shows by no part having asked about it.
    if (section.entries.empty() && !looked_at_[section.index] && section.line) {
      std::string text = name_;
      text += ':';
      text += std::to_string(section.line);
      text += ": [" + name + "]: unknown section";
      throw MachineFileError(text);
    }
    for (const std::string& key : section.order) {
      if (!taken_[section.entries.at(key).index]) fail(name, key, "unknown key");
    }
  }
}

void MachineFile::set(const std::string& section, const std::string& key,
                      const std::string& value) {
  // The sections may be shared with other copies: this copy's own from here.
  auto own = std::make_shared<Sections>(sections());
  auto [s, made] = own->try_emplace(section);
  if (made) {
    s->second.index = looked_at_.size();
    looked_at_.push_back(false);
  }
  auto [k, added] = s->second.entries.try_emplace(key);
  if (added) {
    s->second.order.push_back(key);
    k->second.index = taken_.size();
    taken_.push_back(false);
  }
  k->second.value = value;
  k->second.line = 0;
  taken_[k->second.index] = false;
  sections_ = std::move(own);
}

}  // namespace pc
