/*
 * Small native functions are run through rt::call, and the Value that comes back is compared with
 * the expected one. The natives read their arguments with the param_ calls and answer with the
 * return_ calls, so the tests cover both the way in, from Arg to C types and far addresses, and
 * the way out again. Texts are reached through the emulated PC's memory, so the fixture keeps a
 * machine alive for the whole test. Forbidden writes come out of rt::call as exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/pc.h"
#include "runtime/runtime.h"
#include "tests/support/test_machine.h"

namespace {

using rt::Arg;
using rt::Value;

// Natives for the test: each does one thing with the interface.
void sets_nothing() {}
void returns_seven() {
  rt::return_int(7);
}
// Position 0 gives the number of parameters, and the loop runs one past it to show what a missing
// parameter reports. The block is freed before the native returns, so the result must not depend
// on it afterwards.
void returns_type_codes() {
  std::string codes;
  for (int n = 0; n <= rt::param_info(0) + 1; ++n)
    codes += std::to_string(rt::param_info(n)) + ",";
  pc::FarPtr block = rt::host_alloc(static_cast<uint16_t>(codes.size() + 1));
  std::memcpy(pc::host_ptr(block, codes.size() + 1), codes.c_str(), codes.size() + 1);
  rt::return_text(block);
  rt::host_free(block);
}
// Goes by the length, not by the NUL, so letters behind an embedded NUL are changed too. The
// pointer is asked for n + 1 bytes, the closing NUL included.
void uppercases_first_in_place() {
  pc::FarPtr p = rt::param_text(1);
  uint16_t n = rt::param_text_len(1);
  uint8_t* t = pc::host_ptr(p, n + 1u);
  for (uint16_t i = 0; i < n; ++i)
    t[i] = static_cast<uint8_t>(std::toupper(t[i]));
}
void writes_its_nul() {
  pc::FarPtr p = rt::param_text(1);
  pc::host_ptr(p, rt::param_text_len(1) + 1u)[rt::param_text_len(1)] = 'X';
}
// Sets two results; the tests expect the int, so the later one counts.
void returns_int_then_long() {
  rt::return_long(rt::param_long(1));
  rt::return_int(rt::param_int(1));
}
void returns_long() {
  rt::return_long(rt::param_long(1));
}
void returns_logical() {
  rt::return_logical(rt::param_logical(1));
}
void returns_text_len() {
  rt::return_text_len(rt::param_text(1), rt::param_text_len(1));
}
void returns_text_to_nul() {
  rt::return_text(rt::param_text(1));
}
void returns_null_text() {
  rt::return_text(0);
}

class CallFrame : public ::testing::Test {
 protected:
  std::unique_ptr<pc::Machine> machine = testing_support::make_machine();
};

TEST_F(CallFrame, ResultIsNilUnlessTheNativeSetsOne) {
  std::vector<Arg> none;
  EXPECT_EQ(rt::call(returns_seven, none), Value::of_number(7));
  EXPECT_EQ(rt::call(sets_nothing, none), Value::nil());
}

TEST_F(CallFrame, TypeCodesCountAndByReferenceFlag) {
  Value var = Value::of_text("abc");
  std::vector<Arg> args{Value::of_text("x"),
                        Value::of_number(1.5),
                        Value::of_logical(true),
                        Value::of_date(2026, 12, 21),
                        Value::of_array({}),
                        Value::nil(),
                        Arg::ref(var)};
  // 7 parameters, then text 1, number 2, logical 4, date 8, array 512 and NIL 0. The referenced
  // text gives 33, its type 1 plus 32 for by reference, and position 8, past the end, gives 0.
  EXPECT_EQ(rt::call(returns_type_codes, args), Value::of_text("7,1,2,4,8,512,0,33,0,"));
}

TEST_F(CallFrame, ByReferenceTextIsChangedInPlaceAndKeepsItsLength) {
  Value var = Value::of_text(std::string("ab\0c", 4));
  std::vector<Arg> args{Arg::ref(var)};
  rt::call(uppercases_first_in_place, args);
  EXPECT_EQ(var, Value::of_text(std::string("AB\0C", 4)));
}

TEST_F(CallFrame, WritingIntoATextPassedByValueIsReported) {
  Value text = Value::of_text("abc");
  std::vector<Arg> args{text};
  EXPECT_THROW(rt::call(uppercases_first_in_place, args), rt::ContractViolation);
  // The throw must not leave the call's text blocks on the heap.
  EXPECT_EQ(rt::heap_stats().blocks, 0u);
}

// Only the three characters may be changed: the NUL at index 3 is off limits even by reference.
TEST_F(CallFrame, WritingPastAByReferenceTextIsReported) {
  Value var = Value::of_text("abc");
  std::vector<Arg> args{Arg::ref(var)};
  EXPECT_THROW(rt::call(writes_its_nul, args), rt::ContractViolation);
}

struct NumberCase {
  Value in;
  int32_t as_long;
  int16_t as_int;
};

// 65537 is 65536 + 1, so 16 bits keep 1; 40000 does not fit and becomes 40000 - 65536 = -25536.
// 2147483648 wraps to the lowest long, whose low 16 bits are 0. Not-a-number, 1e300, texts and
// logicals give 0, but a date gives its day number.
TEST_F(CallFrame, NumbersReachNativesTruncatedTowardZeroThenCutToWidth) {
  const NumberCase cases[] = {
      {Value::of_number(3.7), 3, 3},
      {Value::of_number(-3.7), -3, -3},
      {Value::of_number(65537), 65537, 1},
      {Value::of_number(40000), 40000, -25536},
      {Value::of_number(2147483648.0), -2147483647 - 1, 0},
      {Value::of_number(-1), -1, -1},
      {Value::of_number(std::nan("")), 0, 0},
      {Value::of_number(1e300), 0, 0},
      {Value::of_date(2000, 1, 1), 2451545, static_cast<int16_t>(2451545 & 0xFFFF)},
      {Value::of_text("12"), 0, 0},
      {Value::of_logical(true), 0, 0},
  };
  for (const NumberCase& c : cases) {
    std::vector<Arg> args{c.in};
    EXPECT_EQ(rt::call(returns_long, args), Value::of_number(c.as_long)) << rt::describe(c.in);
    EXPECT_EQ(rt::call(returns_int_then_long, args), Value::of_number(c.as_int))
        << rt::describe(c.in);
  }
}

TEST_F(CallFrame, LogicalIsOneOnlyForTrue) {
  for (const Value& v :
       {Value::of_number(1), Value::of_text("T"), Value::nil(), Value::of_logical(false)}) {
    std::vector<Arg> args{v};
    EXPECT_EQ(rt::call(returns_logical, args), Value::of_logical(false)) << rt::describe(v);
  }
  std::vector<Arg> yes{Value::of_logical(true)};
  EXPECT_EQ(rt::call(returns_logical, yes), Value::of_logical(true));
}

TEST_F(CallFrame, TextResultsByLengthKeepNulBytesAndByNulStopAtTheFirst) {
  std::vector<Arg> args{Value::of_text(std::string("a\0b", 3))};
  EXPECT_EQ(rt::call(returns_text_len, args), Value::of_text(std::string("a\0b", 3)));
  EXPECT_EQ(rt::call(returns_text_to_nul, args), Value::of_text("a"));
  std::vector<Arg> none;
  // A null address gives an empty text, not NIL.
  EXPECT_EQ(rt::call(returns_null_text, none), Value::of_text(""));
}

TEST_F(CallFrame, NonTextParametersHaveNoTextAndLengthZero) {
  std::vector<Arg> args{Value::of_number(5)};
  EXPECT_EQ(rt::call(returns_text_len, args), Value::of_text(""));
  EXPECT_EQ(rt::call(returns_text_to_nul, {}), Value::of_text(""));
}

TEST_F(CallFrame, TableFindsNativesByNameWithoutRegardToCase) {
  static constexpr rt::NativeEntry family[] = {{"SEVEN", returns_seven}};
  rt::NativeTable table{family};
  EXPECT_EQ(rt::call(table, "seven", {}), Value::of_number(7));
  // A name that merely begins with a known one does not match. find answers null, while a call by
  // an unknown name throws.
  EXPECT_EQ(table.find("SEVENS"), nullptr);
  EXPECT_THROW(rt::call(table, "NOSUCH", {}), rt::UnknownNative);
}

TEST(Describe, ShowsEachKindAndTextsWithLength) {
  EXPECT_EQ(rt::describe(Value::nil()), "NIL");
  EXPECT_EQ(rt::describe(Value::of_logical(true)), ".T.");
  EXPECT_EQ(rt::describe(Value::of_number(-12)), "-12");
  EXPECT_EQ(rt::describe(Value::of_number(2.5)), "2.5");
  EXPECT_EQ(rt::describe(Value::of_date(2026, 12, 21)), "2026-12-21");
  EXPECT_EQ(rt::describe(Value::of_text("C:\\QEL")), "\"C:\\QEL\" (6)");
  // A text with a NUL byte is shown in hexadecimal: 61 is the letter a, 00 the NUL.
  EXPECT_EQ(rt::describe(Value::of_text(std::string("a\0", 2))), "X\"6100\" (2)");
  EXPECT_EQ(rt::describe(Value::of_array({Value::of_number(1), Value::nil()})), "{1, NIL}");
}

}  // namespace
