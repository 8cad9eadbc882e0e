/*
 * Turns script lines into statements by recursive descent. parse_script removes comments, skips
 * blank lines and gives each remaining line to its own LineParser, where expr limits the depth and
 * value reads literals, variables and calls, going back to expr for arguments. The set of assigned
 * names is shared across the lines, so a variable can be used only after the line that assigns it.
 * Unknown natives and variables are refused here, as a ScriptError with line and column, before
 * anything is run.
 */
#include "tools/natcall/script.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace natcall {
namespace {

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char, which bytes above 127 can be.
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool ident_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Gives -1 for anything that is not a hex digit, which hex_bytes tests for.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The innermost value takes a level too, so 63 calls round a number fit and 64 do not.
constexpr int kMaxNesting = 64;

// Parses a single line from left to right, with pos_ at the next unread character. It keeps
// references to the text, the table and the set of names, which must outlive it.
class LineParser {
 public:
  LineParser(const std::string& text, int line, const rt::NativeTable& table,
             std::set<std::string>& assigned)
      : s_(text), line_(line), table_(table), assigned_(assigned) {}

  Statement statement() {
    Statement st;
    st.line = line_;
    skip_space();
    // A leading name may be an assignment's target or the start of the expression, and only the :=
    // after it tells. Without one, the position goes back so that expr reads the name again.
    size_t save = pos_;
    if (ident_start(peek())) {
      std::string name = identifier();
      skip_space();
      if (s_.compare(pos_, 2, ":=") == 0) {
        pos_ += 2;
        st.assign = upper(name);
      } else {
        pos_ = save;
      }
    }
    skip_space();
    if (at_end()) fail("expected a call or a value");
    st.expr = expr();
    skip_space();
    if (!at_end()) fail("unexpected '" + std::string(1, peek()) + "'");
    // Added only after the expression is parsed, so x := x is refused unless an earlier line gave
    // x a value.
    if (!st.assign.empty()) assigned_.insert(st.assign);
    return st;
  }

  // The statement's text without its comment, or empty for a line that is
  // nothing but blanks and a comment.
  static std::string strip_comment(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    // An asterisk makes the line a comment only as its first character after blanks; further on it
    // is left for the parser.
    if (i < line.size() && line[i] == '*') return "";
    // Holds the quote character that is open, so "a//b" is kept whole and the other kind of quote
    // inside a text does not end it. A text left open keeps the rest of the line, and quoted_at
    // reports it later.
    char quote = 0;
    for (size_t k = i; k < line.size(); ++k) {
      char c = line[k];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      if ((line.compare(k, 2, "//") == 0 || line.compare(k, 2, "&&") == 0)) {
        std::string kept = line.substr(0, k);
        while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t'))
          kept.pop_back();
        return kept;
      }
    }
    return line;
  }

 private:
  // Positions count from 0 and columns from 1. Without a position, the error is placed at the next
  // unread character.
  [[noreturn]] void fail(const std::string& what, size_t at = std::string::npos) {
    throw ScriptError(line_, static_cast<int>((at == std::string::npos ? pos_ : at) + 1), what);
  }
  bool at_end() const { return pos_ >= s_.size(); }
  // Past the end this gives a zero character, which matches no token, so callers can look ahead
  // without checking the length.
  char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t'))
      ++pos_;
  }
  std::string identifier() {
    size_t start = pos_;
    while (!at_end() && ident_char(peek()))
      ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // Calls nest by recursion here and when they run, so their depth is
  // bounded well inside the host's stack.
  std::unique_ptr<Expr> expr() {
    if (depth_ == kMaxNesting) fail("nested more than " + std::to_string(kMaxNesting) + " deep");
    ++depth_;
    std::unique_ptr<Expr> e = value();
    --depth_;
    return e;
  }

  std::unique_ptr<Expr> value() {
    skip_space();
    auto e = std::make_unique<Expr>();
    e->column = static_cast<int>(pos_ + 1);
    char c = peek();
    if (c == '"' || c == '\'') {
      e->literal = rt::Value::of_text(quoted());
      return e;
    }
    // Tested before names, as X and D are also valid starts of one. Only a double quote directly
    // after the letter makes a hex text or date; otherwise the letter is read as part of a name.
    if ((c == 'X' || c == 'x') && peek(1) == '"') {
      // Keeps the prefix's position for errors and moves on to the quote, where quoted_at has to
      // start.
      size_t at = pos_++;
      e->literal = rt::Value::of_text(hex_bytes(quoted_at(pos_), at));
      return e;
    }
    if ((c == 'D' || c == 'd') && peek(1) == '"') {
      size_t at = pos_++;
      e->literal = date(quoted_at(pos_), at);
      return e;
    }
    // A point followed by a digit, as in .5, is left to the number branch below.
    if (c == '.' && !std::isdigit(static_cast<unsigned char>(peek(1)))) {
      std::string word = upper(s_.substr(pos_, 3));
      if (word == ".T." || word == ".F.") {
        pos_ += 3;
        e->literal = rt::Value::of_logical(word == ".T.");
        return e;
      }
      fail("expected .T. or .F.");
    }
    if (c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
      e->literal = number();
      return e;
    }
    if (!ident_start(c))
      fail(c ? "expected a value, found '" + std::string(1, c) + "'" : "expected a value");
    size_t name_at = pos_;
    std::string name = identifier();
    std::string up = upper(name);
    skip_space();
    // Without a parenthesis the name is NIL or a variable. NIL is tested first and returns the
    // expression just as it was created.
    if (peek() != '(') {
      if (up == "NIL") return e;
      if (!assigned_.count(up)) fail("variable " + name + " has no value", name_at);
      e->type = Expr::Type::Variable;
      e->name = up;
      return e;
    }
    if (!is_builtin(up) && !table_.find(up)) fail("no native is named " + name, name_at);
    e->type = Expr::Type::Call;
    e->name = up;
    ++pos_;  // (
    skip_space();
    if (peek() == ')') {
      ++pos_;
      return e;
    }
    // An argument followed at once by a comma or the closing parenthesis stays empty, with neither
    // expression nor variable. F(1,) therefore has two arguments, the second left out, while F()
    // was handled above and has none.
    for (;;) {
      skip_space();
      Expr::Argument arg;
      if (peek() == '@') {
        ++pos_;
        skip_space();
        size_t at = pos_;
        if (!ident_start(peek())) fail("expected a variable after @");
        std::string var = identifier();
        // The variable must already have a value, since a reference lends the native an existing
        // one to change.
        if (!assigned_.count(upper(var))) fail("variable " + var + " has no value", at);
        arg.by_ref = upper(var);
      } else if (peek() != ',' && peek() != ')') {
        arg.expr = expr();
      }
      e->args.push_back(std::move(arg));
      skip_space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ')') {
        ++pos_;
        return e;
      }
      fail(at_end() ? "expected ')'" : "expected ',' or ')'");
    }
  }

  std::string quoted() { return quoted_at(pos_); }
  // The character at this position must be the opening quote. There are no escapes: the text runs
  // to the next quote of the same kind, so "it's" is fine. The position ends up after the closing
  // quote.
  std::string quoted_at(size_t at) {
    char q = s_[at];
    size_t end = s_.find(q, at + 1);
    if (end == std::string::npos) fail("the text has no closing quote", at);
    pos_ = end + 1;
    return s_.substr(at + 1, end - at - 1);
  }

  // Each pair of digits gives one byte, so 41004243 becomes four bytes, the second of them NUL.
  std::string hex_bytes(const std::string& digits, size_t at) {
    if (digits.size() % 2) fail("a hex text needs two digits per byte", at);
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2) {
      int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
      if (hi < 0 || lo < 0) fail("a hex text holds only the digits 0-9 and A-F", at);
      out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
  }

  rt::Value date(const std::string& text, size_t at) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The final %c catches anything after the day: 2026-12-21x converts four items, not three, and
    // is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 ||
        d < 1 || d > 31)
      fail("a date is written D\"YYYY-MM-DD\"", at);
    return rt::Value::of_date(y, m, d);
  }

  rt::Value number() {
    size_t start = pos_;
    if (peek() == '-') ++pos_;
    // Digits on both sides of the point are counted together, so 5. and .5 are numbers, but a lone
    // minus sign or point is not.
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(peek())))
      ++pos_, ++digits;
    if (peek() == '.') {
      ++pos_;
      while (std::isdigit(static_cast<unsigned char>(peek())))
        ++pos_, ++digits;
    }
    if (digits == 0) fail("expected a number", start);
    // strtod rather than stod: a number beyond a double is bad input, not a
    // reason to stop the tool, and one too small to hold reads as 0.
    double v = std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
    if (std::isinf(v)) fail("the number is too large", start);
    return rt::Value::of_number(v);
  }

  const std::string& s_;
  int line_;
  const rt::NativeTable& table_;
  std::set<std::string>& assigned_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

ScriptError::ScriptError(int l, int c, const std::string& what)
    : std::runtime_error("line " + std::to_string(l) + ", column " + std::to_string(c) + ": " +
                         what),
      line(l),
      column(c) {}

// Expects the name in upper case. A name added here also needs its own branch in
// Interpreter::builtin, which takes whatever it does not recognise as LEN.
bool is_builtin(const std::string& upper_name) {
  return upper_name == "SPACE" || upper_name == "REPLICATE" || upper_name == "LEN";
}

std::vector<Statement> parse_script(const std::vector<std::string>& lines,
                                    const rt::NativeTable& table, int first_line) {
  std::vector<Statement> out;
  std::set<std::string> assigned;
  // Skipped lines still advance the index, so reported line numbers match the script as written.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string text = LineParser::strip_comment(lines[i]);
    // Drops the CR left by reading a file with CR LF line ends, which the parser would refuse as
    // an unexpected character.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    LineParser p(text, first_line + static_cast<int>(i), table, assigned);
    Statement st = p.statement();
    // The listing drops leading blanks, but the parser was given them, so columns count from the
    // start of the script's line.
    size_t b = text.find_first_not_of(" \t");
    st.text = text.substr(b);
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace natcall
