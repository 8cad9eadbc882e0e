/*
 * Builds values and renders them as text. Each factory sets the kind and its one payload and
 * leaves the other fields at their defaults, which matters because the defaulted comparison of
 * Value compares every field. describe picks the form by kind and calls itself for array items;
 * the stream operator prints its result.
 */
#include <cstdio>
#include <ostream>

#include "runtime/runtime.h"

namespace rt {

Value Value::of_text(std::string_view bytes) {
  Value v;
  v.kind = Kind::Text;
  // The explicit size keeps NUL bytes inside the text.
  v.text.assign(bytes.data(), bytes.size());
  return v;
}

Value Value::of_number(double n) {
  Value v;
  v.kind = Kind::Number;
  v.number = n;
  return v;
}

Value Value::of_logical(bool b) {
  Value v;
  v.kind = Kind::Logical;
  v.logical = b;
  return v;
}

// The Julian day number of a Gregorian date (the Fliegel and Van Flandern
// formula, exact for every year after -4800).
Value Value::of_date(int year, int month, int day) {
  // The year is counted from March, so that a leap day falls at its end: 2000-01-01 gives a = 1, y
  // = 6799, m = 10 and the day number 2451545.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  int32_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return of_day_number(jdn);
}

Value Value::of_day_number(int32_t julian_day) {
  Value v;
  v.kind = Kind::Date;
  v.day = julian_day;
  return v;
}

Value Value::of_array(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Array;
  v.items = std::move(items);
  return v;
}

namespace {

std::string describe_number(double n) {
  char buf[64];
  if (n == static_cast<double>(static_cast<long long>(n)) && n > -1e18 && n < 1e18)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  else
    std::snprintf(buf, sizeof buf, "%.10g", n);
  return buf;
}

std::string describe_date(int32_t jdn) {
  // The inverse of of_date.
  int64_t a = int64_t{jdn} + 32044;
  // b counts centuries, d the years within the century and e the days since 1 March: 2451545 gives
  // b = 67, d = 99, e = 306 and m = 10, hence 2000-01-01.
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  int64_t day = e - (153 * m + 2) / 5 + 1;
  int64_t month = m + 3 - 12 * (m / 10);
  int64_t year = 100 * b + d - 4800 + m / 10;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buf;
}

}  // namespace

std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Nil:
      return "NIL";
    case Kind::Logical:
      return v.logical ? ".T." : ".F.";
    case Kind::Number:
      return describe_number(v.number);
    case Kind::Date:
      return describe_date(v.day);
    case Kind::Array: {
      std::string out = "{";
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ", ";
        out += describe(v.items[i]);
      }
      return out + "}";
    }
    case Kind::Text: {
      // A text of printable ASCII shows as itself; any other byte (NUL among
      // them, and the double quote) turns the whole text into the hex form
      // that natcall reads back.
      bool plain = true;
      // An empty text stays plain and shows as "" (0).
      for (unsigned char c : v.text)
        plain = plain && c >= 0x20 && c <= 0x7E && c != '"';
      std::string out;
      if (plain) {
        out = "\"" + v.text + "\"";
      } else {
        out = "X\"";
        for (unsigned char c : v.text) {
          char buf[4];
          std::snprintf(buf, sizeof buf, "%02X", c);
          out += buf;
        }
        out += "\"";
      }
      // The length counts the text's bytes, not the characters shown: an A followed by a NUL gives
      // X"4100" (2).
      return out + " (" + std::to_string(v.text.size()) + ")";
    }
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, const Value& v) {
  return out << describe(v);
}

}  // namespace rt
