// The machine file: an INI text that describes the PC a program runs on
// (clock, DOS, serial ports, video, expanded memory, and the simulated modem
// and host behind a `sim` line). Every part of the platform takes its own
// keys; a key that no part took is an error that names it, so a misspelt
// setting never passes silently.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pc {

class MachineFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MachineFile {
 public:
  MachineFile() = default;  // every default
  static MachineFile parse(const std::string& text, const std::string& name);
  // Throws MachineFileError for anything but a regular file of at most
  // kMaxBytes that reads and parses.
  static MachineFile load(const std::string& path);
  static constexpr size_t kMaxBytes = size_t{1} << 20;
  // The file named by PC_MACHINE, or the defaults.
  static MachineFile from_environment();

  const std::string& name() const { return name_; }
  bool has_section(const std::string& section) const;
  bool has(const std::string& section, const std::string& key) const;
  // A key's value (and marks it taken), or `fallback` when it is absent.
  std::string get(const std::string& section, const std::string& key,
                  const std::string& fallback) const;
  long get_int(const std::string& section, const std::string& key, long fallback) const;
  bool get_bool(const std::string& section, const std::string& key, bool fallback) const;
  // Keys of a section in file order (does not mark them taken).
  std::vector<std::string> keys(const std::string& section) const;
  // An error about a key, naming the file and its line.
  [[noreturn]] void fail(const std::string& section, const std::string& key,
                         const std::string& what) const;
  // Throws for the first key that no part took, or a section that no part
  // asked about.
  void check_all_taken() const;

  void set(const std::string& section, const std::string& key, const std::string& value);

 private:
  struct Entry {
    std::string value;
    int line = 0;
    size_t index = 0;  // of its flag in taken_
  };
  struct Section {
    int line = 0;      // of its header; 0 for one that set() made
    size_t index = 0;  // of its flag in looked_at_
    std::map<std::string, Entry> entries;
    std::vector<std::string> order;  // the keys in file order
  };
  using Sections = std::map<std::string, Section>;
  const Sections& sections() const;
  void look_at(const Sections::const_iterator& s) const;

  std::string name_ = "(defaults)";
  // What the text holds never changes once parsed, and every machine takes
  // its own copy of its file: the copies share it, and only what the parts
  // of each machine took and asked about is each copy's own. set() makes a
  // copy's sections its own first.
  std::shared_ptr<const Sections> sections_;
  mutable std::vector<bool> taken_;
  // The sections some part of the machine has asked about.
  mutable std::vector<bool> looked_at_;
};

}  // namespace pc
