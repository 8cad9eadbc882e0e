/*
 * Evaluates parsed scripts by walking each statement's expression tree, listing the result and
 * then storing it if the statement assigns. Variables last for one Interpreter and are shared by
 * run, which stores results, and eval, which reads them and lends them to natives by reference. An
 * error while running stops the script, but earlier calls keep their effects and output.
 */
#include "tools/natcall/interpreter.h"

#include <algorithm>
#include <cmath>

namespace natcall {
namespace {

constexpr size_t kTextMax = 0xFFFE;  // the longest text the run time passes

// Anything but a finite number from 0 up counts as 0; 2.9 gives 2. The limit is applied before the
// conversion, since a double too large for size_t has no defined result.
size_t count_of(const rt::Value& v) {
  if (v.kind != rt::Kind::Number || !std::isfinite(v.number) || v.number < 0) return 0;
  return static_cast<size_t>(std::min(v.number, static_cast<double>(kTextMax)));
}

}  // namespace

// The pointer leads into the map and stays valid while other variables are added, but the value
// behind it changes with later assignments.
const rt::Value* Interpreter::variable(const std::string& name) const {
  auto it = vars_.find(name);
  return it == vars_.end() ? nullptr : &it->second;
}

// Missing arguments count as NIL. The caller must have checked is_builtin, because any name not
// matched here is treated as LEN.
rt::Value Interpreter::builtin(const std::string& name, const std::vector<rt::Value>& args) {
  rt::Value a = args.size() > 0 ? args[0] : rt::Value::nil();
  rt::Value b = args.size() > 1 ? args[1] : rt::Value::nil();
  if (name == "SPACE") return rt::Value::of_text(std::string(count_of(a), ' '));
  if (name == "REPLICATE") {
    std::string out;
    // Only whole copies are added: a three-character text stops at 65532 characters, as one more
    // would pass 65534.
    if (a.kind == rt::Kind::Text && !a.text.empty())
      for (size_t n = count_of(b); n > 0 && out.size() + a.text.size() <= kTextMax; --n)
        out += a.text;
    return rt::Value::of_text(out);
  }
  // LEN
  if (a.kind == rt::Kind::Text) return rt::Value::of_number(static_cast<double>(a.text.size()));
  if (a.kind == rt::Kind::Array) return rt::Value::of_number(static_cast<double>(a.items.size()));
  return rt::Value::of_number(0);
}

// Collects in by_ref the variables passed with @ by the outermost call; nested calls pass null, so
// theirs are not listed.
rt::Value Interpreter::eval(const Expr& e, int line, std::vector<std::string>* by_ref) {
  switch (e.type) {
    case Expr::Type::Literal:
      return e.literal;
    case Expr::Type::Variable:
      return vars_[e.name];
    case Expr::Type::Call:
      break;
  }
  // All arguments are evaluated before any reference is taken. One passed by reference holds a NIL
  // here, which keeps the indexes in step with e.args.
  std::vector<rt::Value> values;
  values.reserve(e.args.size());
  for (const Expr::Argument& a : e.args)
    values.push_back(a.expr ? eval(*a.expr, line, nullptr) : rt::Value::nil());
  if (is_builtin(e.name)) return builtin(e.name, values);
  std::vector<rt::Arg> args;
  for (size_t i = 0; i < e.args.size(); ++i) {
    if (!e.args[i].by_ref.empty()) {
      args.push_back(rt::Arg::ref(vars_[e.args[i].by_ref]));
      if (by_ref) by_ref->push_back(e.args[i].by_ref);
    } else {
      args.push_back(values[i]);
    }
  }
  try {
    return rt::call(table_, e.name, args);
  } catch (const std::logic_error& x) {  // a contract broken, a text too long
    throw ScriptError(line, e.column, e.name + ": " + x.what());
  }
}

void Interpreter::run(const std::vector<Statement>& script) {
  for (const Statement& st : script) {
    std::vector<std::string> by_ref;
    rt::Value result = eval(*st.expr, st.line, &by_ref);
    out_ << st.text << "  =>  " << rt::describe(result) << "\n";
    for (const std::string& name : by_ref)
      out_ << "    @" << name << " = " << rt::describe(vars_[name]) << "\n";
    // Stored after the references are listed, so x := F(@x) lists what the native left in x before
    // the result replaces it.
    if (!st.assign.empty()) vars_[st.assign] = result;
    out_.flush();
  }
}

int run_script(const std::vector<std::string>& lines, const rt::NativeTable& table,
               std::ostream& out, std::ostream& err) {
  try {
    std::vector<Statement> script = parse_script(lines, table);
    Interpreter(table, out).run(script);
  } catch (const ScriptError& e) {
    // Results already listed go out ahead of the error when both streams share a terminal.
    out.flush();
    err << "natcall: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

}  // namespace natcall
