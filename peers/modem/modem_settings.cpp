/*
 * Turns the text of the modem section into a ModemSettings and answers lookups on it by dial
 * attempt or by number. read_modem_settings starts from the struct's defaults and replaces a list
 * only when its key has text, so a lookup on its result finds at least one entry. Bad values are
 * reported through MachineFile::fail with the section and key. parse_destination serves both the
 * default destination and the per-number ones, and writes its output only on success.
 */
#include "peers/modem/modem_settings.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/core/machine_file.h"

namespace peers {

namespace {

constexpr const char* kSection = "modem";

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A blank between two commas stays as an empty item, which both list parsers refuse, but a comma
// at the very end adds none: "busy," gives one item.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    items.push_back(trim(item));
  return items;
}

// "no answer", "no_answer", "NO-ANSWER" and "noanswer" are one answer.
std::string answer_word(std::string s) {
  std::string out;
  for (char c : s)
    if (std::isalpha(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool parse_answer(const std::string& text, Answer& out) {
  static const std::pair<const char*, Answer> kAnswers[] = {
      {"connect", Answer::kConnect},       {"busy", Answer::kBusy},
      {"noanswer", Answer::kNoAnswer},     {"nocarrier", Answer::kNoCarrier},
      {"nodialtone", Answer::kNoDialtone}, {"error", Answer::kError},
      {"silent", Answer::kSilent},
  };
  std::string word = answer_word(text);
  for (const auto& [name, answer] : kAnswers)
    if (word == name) {
      out = answer;
      return true;
    }
  return false;
}

bool parse_ms(const std::string& text, int64_t& out) {
  // Nine digits at most keep std::stoll from throwing out of range; a sign, an inner blank or a
  // decimal point fails the digit test.
  if (text.empty() || text.size() > 9) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::stoll(text);
  return true;
}

}  // namespace

Answer ModemSettings::answer_for(int attempt) const {
  // Attempts count from 0 and stay on the last entry: with "busy, connect", attempt 0 is busy and
  // attempts 1, 2 and later connect. The list must not be empty, as size() - 1 would then wrap
  // around and the index run past the end.
  size_t i = std::min<size_t>(static_cast<size_t>(attempt), answers.size() - 1);
  return answers[i];
}

int64_t ModemSettings::answer_delay_for(int attempt) const {
  // Clamped on this list's own length, so several answers can share a single delay.
  size_t i = std::min<size_t>(static_cast<size_t>(attempt), answer_delay_ms.size() - 1);
  return answer_delay_ms[i];
}

const Destination& ModemSettings::destination_for(const std::string& number) const {
  auto it = numbers.find(number);
  return it == numbers.end() ? destination : it->second;
}

bool parse_destination(const std::string& text, Destination& out) {
  std::string t = trim(text);
  if (t == "host") {
    out = Destination{};
    return true;
  }
  if (t == "none") {
    out = Destination{Destination::Kind::kNone, "", ""};
    return true;
  }
  if (t.rfind("tcp:", 0) == 0) {
    std::string rest = t.substr(4);
    // The last colon splits, so the host may hold colons itself: tcp:::1:23 gives host ::1 and
    // port 23. The port only has to be non-empty here.
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return false;
    out = Destination{Destination::Kind::kTcp, rest.substr(0, colon), rest.substr(colon + 1)};
    return true;
  }
  return false;
}

ModemSettings read_modem_settings(const pc::MachineFile& file) {
  ModemSettings s;

  if (std::string text = file.get(kSection, "answers", ""); !text.empty()) {
    s.answers.clear();
    for (const std::string& item : split_list(text)) {
      Answer a;
      if (!parse_answer(item, a))
        file.fail(kSection, "answers",
                  "'" + item +
                      "' is none of connect, busy, no answer, no carrier, no dialtone, error, "
                      "silent");
      s.answers.push_back(a);
    }
  }

  if (std::string text = file.get(kSection, "answer_delay_ms", ""); !text.empty()) {
    s.answer_delay_ms.clear();
    for (const std::string& item : split_list(text)) {
      int64_t ms;
      if (!parse_ms(item, ms))
        file.fail(kSection, "answer_delay_ms", "'" + item + "' is not a number of milliseconds");
      s.answer_delay_ms.push_back(ms);
    }
  }

  long speed = file.get_int(kSection, "connect_speed", s.connect_speed);
  if (speed < 300 || speed > 115'200)
    file.fail(kSection, "connect_speed", "expected 300 to 115200 bit/s");
  s.connect_speed = static_cast<int>(speed);

  s.carrier_wired = file.get_bool(kSection, "carrier", true);
  s.profile = file.get(kSection, "profile", "");

  if (!parse_destination(file.get(kSection, "destination", "host"), s.destination))
    file.fail(kSection, "destination", "expected host, none or tcp:HOST:PORT");

  for (const std::string& key : file.keys(kSection)) {
    if (key.rfind("dial.", 0) != 0) continue;
    std::string number = key.substr(5);
    bool digits = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) || c == '#' || c == '*' ||
             (c >= 'a' && c <= 'd');
    });
    if (!digits) file.fail(kSection, key, "a dialled number is digits, #, * and A to D");
    // Stored in upper case because destination_for needs an exact match: the key dial.555a is
    // found as 555A.
    for (char& c : number)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Destination d;
    if (!parse_destination(file.get(kSection, key, ""), d))
      file.fail(kSection, key, "expected host, none or tcp:HOST:PORT");
    s.numbers[number] = d;
  }
  return s;
}

}  // namespace peers
