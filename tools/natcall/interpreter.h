// Runs a parsed natcall script: each statement's call goes to the native by
// name through the run time, and its result is listed with the statement.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "tools/natcall/script.h"

namespace natcall {

class Interpreter {
 public:
  Interpreter(const rt::NativeTable& table, std::ostream& out) : table_(table), out_(out) {}

  // Runs the statements in order; a call that breaks the run time's rules
  // stops the run with a ScriptError naming its line and column.
  void run(const std::vector<Statement>& script);
  const rt::Value* variable(const std::string& name) const;

 private:
  rt::Value eval(const Expr& e, int line, std::vector<std::string>* by_ref);
  rt::Value builtin(const std::string& name, const std::vector<rt::Value>& args);

  const rt::NativeTable& table_;
  std::ostream& out_;
  std::map<std::string, rt::Value> vars_;
};

// Reads and runs one script; gives 0, or 2 after writing the error to `err`.
int run_script(const std::vector<std::string>& lines, const rt::NativeTable& table,
               std::ostream& out, std::ostream& err);

}  // namespace natcall
