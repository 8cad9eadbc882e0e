// natcall's scripts: calls written as the application layer writes them.
//
//   h := FOPEN("C:\STORE\QELOUT.ASC")     a call, its result kept in h
//   FREAD(h, @buf, 10)                    @buf passes the variable by reference
//   BOX(5, 20, 10, 40, "", 31)
//
// Values: texts in double or single quotes as the application layer writes
// them (no escapes, so a DOS path reads as itself), X"C9CD..." for any bytes
// in hex, numbers (an optional minus, digits, an optional fraction), .T. and
// .F., NIL, D"2026-12-21" for a date, variables, and calls (nested calls
// too). An argument left empty between commas is NIL. Names of natives and
// variables are matched without regard to case. A line that starts with *
// or //, and anything after // or &&, is a comment.
//
// The whole script is read before anything runs: a syntax error, an
// unknown native or a variable used before it has a value stops it with a
// message naming the line and the column, and no call is made.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace natcall {

struct Expr {
  enum class Type { Literal, Variable, Call } type = Type::Literal;
  rt::Value literal;
  std::string name;  // variable (folded to capitals) or function, as written
  struct Argument {
    std::unique_ptr<Expr> expr;  // null for an argument left empty
    std::string by_ref;          // the variable of @name, folded to capitals
  };
  std::vector<Argument> args;
  int column = 0;
};

struct Statement {
  int line = 0;
  std::string text;    // as written, for the listing
  std::string assign;  // the variable given the result, or empty
  std::unique_ptr<Expr> expr;
};

class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, int column, const std::string& what);
  int line;
  int column;
};

// The functions of the run time itself that a script may call beside the
// natives: SPACE(n), REPLICATE(text, n), LEN(text).
bool is_builtin(const std::string& upper_name);

// Reads one script line by line (lines numbered from `first_line`). Throws
// ScriptError.
std::vector<Statement> parse_script(const std::vector<std::string>& lines,
                                    const rt::NativeTable& table, int first_line = 1);

}  // namespace natcall
