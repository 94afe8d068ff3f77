// Operators and value functions, compiled and run: three-valued logic and
// the rules for nulls, comparisons of texts, Like and LikeIn, arithmetic of
// every type with its faults built soundly, conversions, and the
// one-argument functions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <climits>
#include <cstring>

#include "host/text/territory.h"
#include "language/compiler/code_block.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_operators.h"
#include "language/vm/vm_workspace.h"
#include "run_support.h"

using runtest::RunFixture;

namespace QB_FILE_NS {

class Operators : public RunFixture {
 protected:
  struct Case {
    const char* text;
    const char* expected;
  };
  void expect(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
  }
};


TEST_F(Operators, NullsAreMaybeUnlessALiteralNullIsCompared) {
  // Name and Town are null fields; Age is 5.
  set_integer("Age", 5);
  expect({
      {"Null = Null", "B:Yes"},
      {"'Town' = Null", "B:Yes"},
      {"Null = 'Town'", "B:Yes"},
      {"'Town' <> Null", "B:No"},
      {"'Age' = Null", "B:No"},
      {"'Name' = 'Town'", "B:Maybe"},
      {"'Name' <> 'Town'", "B:Maybe"},
      {"Null < 5", "B:No"},
      {"Null > 5", "B:Yes"},
      {"Null >= 'Town'", "B:Yes"},
      {"'Town' < \"x\"", "B:Maybe"},
      {"'Town' + \"x\"", "T:x"},
      {"\"x\" + 'Town'", "T:x"},
      {"'Age' + 'Price'", "null R"},
  });
}

TEST_F(Operators, ThreeValuedLogic) {
  set_integer("Age", 5);
  // 'Town' = "x" is Maybe: Town is a null field.
  expect({
      {"'Age' = 5 And 'Town' = \"x\"", "B:Maybe"},
      {"'Age' = 4 And 'Town' = \"x\"", "B:No"},
      {"'Age' = 5 Or 'Town' = \"x\"", "B:Yes"},
      {"'Age' = 4 Or 'Town' = \"x\"", "B:Maybe"},
      {"Not ('Town' = \"x\")", "B:Maybe"},
      {"NotTrue ('Town' = \"x\")", "B:Yes"},
      {"NotTrue ('Age' = 5)", "B:No"},
      {"Not ('Age' = 4)", "B:Yes"},
      // The conditional takes its else branch on Maybe as on No.
      {"'Town' = \"x\" => 1 : 2", "I:2"},
  });
}

TEST_F(Operators, TextsCompareWithoutRegardToCaseAndEmptyTextsLast) {
  expect({
      {"\"abc\" = \"ABC\"", "B:Yes"},
      {"\"abc\" = \"ab\"", "B:No"},
      {"\"abc\" < \"abd\"", "B:Yes"},
      {"\"Zebra\" > \"apple\"", "B:Yes"},
      {"\"abc\" <= \"ABC\"", "B:Yes"},
  });
  set_text("Name", "a");
  EXPECT_EQ(eval("'Town' > 'Name'"), "B:Maybe") << "a null field is no literal";
  // The empty text sorts after every other.
  CodeBlock* block = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockFormula, nullptr, &block));
  ScriptValue empty, z;
  vm_value_set_null(&empty, kTypeText);
  ASSERT_FALSE(vm_set_text(block, &z, "z", 1));
  EXPECT_EQ(vm_compare(block, &empty, &z), 1);
  EXPECT_EQ(vm_compare(block, &z, &empty), -1);
  EXPECT_EQ(vm_compare(block, &empty, &empty), 0);
  code_block_delete(block);
}

// Dates are equal part by part: a part that neither date has (the time of
// day of two dates) is equal, one that only one has leaves it open.
TEST_F(Operators, DatesAreEqualPartByPart) {
  expect({
      {"Date(2000, 1, 2) = Date(2000, 1, 2)", "B:Yes"},
      {"Date(2000, 1, 2) <> Date(2000, 1, 2)", "B:No"},
      {"Not (Date(2000, 1, 2) = Date(2000, 1, 2))", "B:No"},
      {"Date(2000, 1, 2) = Date(2000, 1, 3)", "B:No"},
      {"Date(2000, 1, 2) = Date(0, 1, 2)", "B:Maybe"},
      {"Date(2000, 1, 2) = DateValue(\"2/1/2000 10:30\")", "B:Maybe"},
      {"DateValue(\"2/1/2000 10:30\") = DateValue(\"2/1/2000 10:30\")", "B:Yes"},
      {"Date(0, 1, 2) Like Date(0, 1, 2)", "B:Yes"},
  });
}

TEST_F(Operators, LikeAndLikeIn) {
  expect({
      {"\"report.txt\" Like \"*.TXT\"", "B:Yes"},
      {"\"ab\" Like \"a?\"", "B:Yes"},
      {"\"ab\" Like \"a#\"", "B:Yes"},
      {"\"a\" Like \"a#\"", "B:No"},
      {"\"ab\" LikeIn \"b\"", "B:Yes"},
      {"\"ab\" Like \"b\"", "B:No"},
      {"\"abcabd\" Like \"*abd\"", "B:Yes"},
      {"\"aXbXc\" Like \"a*c\"", "B:Yes"},
      // An empty pattern is the null literal.
      {"\"abc\" LikeIn \"\"", "B:No"},
  });
  const uint8_t* fold = territory_casefold_table(territory_current());
  struct Match {
    const char* text;
    const char* pattern;
    bool in;
    int expected;
  };
  const Match matches[] = {
      {"", "", false, 0},         {"", "*", false, 0},        {"", "?", false, 1},
      {"abc", "abc", false, 0},   {"abc", "ab", false, 1},    {"abc", "ab", true, 0},
      {"xabcx", "b?c", true, 1},  {"xabcx", "b*x", true, 0},  {"mississippi", "*ss*pi", false, 0},
      {"mississippi", "*pis*", false, 1}, {"aaa", "a*a*a", false, 0}, {"ab", "*?*?*", false, 0},
      // Plain bytes and then stars, or none: the text's start, or all of it.
      {"Apple", "A*", false, 0},  {"apple", "A*", false, 0},  {"A", "A*", false, 0},
      {"", "A*", false, 1},       {"Banana", "A*", false, 1}, {"abc", "abc**", false, 0},
      {"ab", "abc*", false, 1},   {"abcd", "ABC", false, 1},  {"ABC", "abc", false, 0},
      {"abcd", "ab#*", false, 0}, {"xab", "ab*", true, 0},    {"ab*", "ab\\*", false, 1},
  };
  for (const Match& m : matches) {
    EXPECT_EQ(vm_like_match(reinterpret_cast<const uint8_t*>(m.text), std::strlen(m.text),
                            reinterpret_cast<const uint8_t*>(m.pattern), std::strlen(m.pattern), fold, m.in),
              m.expected)
        << m.text << " / " << m.pattern << (m.in ? " (in)" : "");
  }
  // Every text and pattern of up to four bytes of "aA*?#", with and without
  // case, in and not, as a plain recursive matcher gives them.
  std::function<bool(const std::string&, size_t, const std::string&, size_t, const uint8_t*)> matches_at =
      [&](const std::string& t, size_t i, const std::string& p, size_t j, const uint8_t* f) {
        if (j == p.size()) return i == t.size();
        if (p[j] == '*') return matches_at(t, i, p, j + 1, f) || (i < t.size() && matches_at(t, i + 1, p, j, f));
        if (i == t.size()) return false;
        const bool one = p[j] == '?' || p[j] == '#' ||
                         f[static_cast<uint8_t>(p[j])] == f[static_cast<uint8_t>(t[i])];
        return one && matches_at(t, i + 1, p, j + 1, f);
      };
  uint8_t exact[256];
  for (int i = 0; i < 256; ++i) exact[i] = static_cast<uint8_t>(i);
  std::vector<std::string> words{""};
  for (size_t from = 0, length = 1; length <= 4; ++length) {
    const size_t to = words.size();
    for (size_t w = from; w < to; ++w)
      for (char c : std::string("aA*?#")) words.push_back(words[w] + c);
    from = to;
  }
  for (const uint8_t* f : {fold, static_cast<const uint8_t*>(exact)})
    for (const std::string& t : words)
      for (const std::string& p : words)
        for (bool in : {false, true}) {
          const bool expected = matches_at(t, 0, in ? "*" + p + "*" : p, 0, f);
          ASSERT_EQ(vm_like_match(reinterpret_cast<const uint8_t*>(t.data()), t.size(),
                                  reinterpret_cast<const uint8_t*>(p.data()), p.size(), f, in),
                    expected ? 0 : 1)
              << t << " / " << p << (in ? " (in)" : "") << (f == fold ? "" : " (case kept)");
        }
}

// An Integer result an Integer cannot hold (beyond 32 bits, or onto the
// words that mark the null and a deleted value) is the overflow error,
// never a wrapped number that a field would store.
TEST_F(Operators, IntegerOverflowAndDivisionFaultsAreErrors) {
  const char* const overflow = "Expression cannot be calculated due to arithmetic overflow";
  set_integer("Age", INT_MIN);
  expect({
      {"7 Div -2", "I:-3"},
      {"7 Mod -2", "I:1"},
      {"-7 Div 2", "I:-3"},
      {"-7 Mod 2", "I:-1"},
      {"7.9 Div 2", "I:3"},
      {"1 Div 0", "Run time error:Division by Zero"},
      {"1 Mod 0", "Run time error:Division by Zero"},
      {"'Age' Div -1", overflow},
      {"'Age' Mod -1", "I:0"},
      {"(-2147483647 - 1) Div (-1)", overflow},
      {"2000000000 + 2000000000", overflow},
      {"-2000000000 - 2000000000", overflow},
      {"65536 * 65536", overflow},
      {"-'Age'", overflow},
      {"Abs('Age')", overflow},
      {"'Age' - 1", overflow},
      {"2147483640 + 5", "I:2147483645"},
      {"2147483640 + 6", overflow},
      {"-2147483640 - 7", "I:-2147483647"},
      {"2 ^ 10", "I:1024"},
      {"2 ^ 40", overflow},
      {"7 / 2", "R:3.5"},
  });
}

// A real division by zero is refused as Div refuses it, whatever the
// operands' types; a null on either side still gives a null.
TEST_F(Operators, RealDivisionByZeroIsAnErrorAsDivIs) {
  set_integer("Age", 0);
  expect({
      {"1.0 / 0", "Run time error:Division by Zero"},
      {"0.0 / 0", "Run time error:Division by Zero"},
      {"6 / 0", "Run time error:Division by Zero"},
      {"6 / 'Age'", "Run time error:Division by Zero"},
      {"2.5 / (1.5 - 1.5)", "Run time error:Division by Zero"},
      {"-3 / -0.0", "Run time error:Division by Zero"},
      {"'Price' / 0", "null R"},
      {"6 / 'Price'", "null R"},
      {"6 / 4", "R:1.5"},
  });
}

// A Real result too large for a Real is a run time error, as a division
// by zero is: a quiet null would let a condition or a calculated field
// pass over it.  Conversions out of an Integer's range stay null.
TEST_F(Operators, RealOverflowIsAnErrorAndOtherNonFiniteResultsAreNull) {
  const char* const overflow = "Expression cannot be calculated due to arithmetic overflow";
  set_integer("Age", 10);
  expect({
      {"1e308 * 10.0", overflow},
      {"-1e308 - 1e308", overflow},
      {"1e308 + 1e308", overflow},
      {"1e300 * 1e300 - 1", overflow},
      {"1e308 * 'Age'", overflow},
      {"1e300 / (1 / 1e300)", overflow},
      {"10.0 ^ 400", overflow},
      {"Exp(1000)", overflow},
      {"Deg(1e307)", overflow},
      {"1e308 * 2.0 / 1.5", overflow},
      {"1e307 * 10.0", "R:1e+308"},
      {"(1 / 1e300) * (1 / 1e300)", "R:0"},
      {"'Price' * 1e308", "null R"},
      {"Exp('Price')", "null R"},
      {"Ln(0)", "null R"},
      {"2.0 ^ 0.5", "R:1.4142135623731"},
      {"Int(1e20)", overflow},
      {"Int(-2.7)", "I:-2"},
      {"1e20 Div 2", overflow},
      {"7 Mod 1e20", overflow},
      {"Int('Price')", "null I"},
  });
}

TEST_F(Operators, IntervalsDivideByGroups) {
  struct Division {
    IntervalValue interval;
    int32_t divisor;
    const char* expected;
  };
  constexpr int32_t u = kIntervalAbsent;
  const Division divisions[] = {
      // 13 months / 2, rounded half away from zero: 7 months, years 0.
      {{{1, 1, u, u, u, u}}, 2, "V:0,7,-,-,-,-"},
      // 10 days / 3: 3 days 8 hours; minutes and seconds stay unset.
      {{{u, u, 10, u, u, u}}, 3, "V:-,-,3,8,-,-"},
      {{{u, u, u, 1, 30, u}}, 1, "V:-,-,-,1,30,-"},
      {{{u, u, u, 0, 90, u}}, 1, "V:-,-,-,1,30,-"},
      {{{u, u, -10, u, u, u}}, 3, "V:-,-,-3,-8,-,-"},
      {{{2, u, u, u, u, u}}, -2, "V:-1,-,-,-,-,-"},
      {{{u, 3, u, u, u, u}}, -2, "V:-,-2,-,-,-,-"},
      {{{u, u, u, u, u, u}}, 3, "V:-,-,-,-,-,-"},
  };
  for (const Division& d : divisions) {
    TypedValue v;
    v.interval = d.interval;
    interval_divide(&v.interval, d.divisor);
    EXPECT_EQ(runtest::describe(kTypeInterval, v), d.expected) << d.divisor;
  }
  // Through the operator: a Real divisor is truncated, a null one makes
  // the interval unset, and 0 is a division by zero.
  ScriptValue interval, by;
  interval.type = kTypeInterval;
  interval.value.interval = {{u, u, 10, u, u, u}};
  vm_set_real(&by, 3.9);
  ASSERT_FALSE(vm_binary(nullptr, op::kDivide, &interval, &by));
  EXPECT_EQ(runtest::describe(kTypeInterval, interval.value), "V:-,-,3,8,-,-");
  vm_set_integer(&by, 0);
  EXPECT_STREQ(vm_binary(nullptr, op::kDivide, &interval, &by).text(), "Run time error:Division by Zero");
  vm_set_integer(&by, kIntNull);
  ASSERT_FALSE(vm_binary(nullptr, op::kDivide, &interval, &by));
  EXPECT_EQ(runtest::describe(kTypeInterval, interval.value), "V:-,-,-,-,-,-");
}

TEST_F(Operators, OneArgumentFunctions) {
  expect({
      {"Chr$(65)", "T:A"},
      {"Chr$(0)", "null T"},
      {"Chr$(300)", "null T"},
      {"Chr$(-1)", "null T"},
      {"Val(\"&1F\")", "R:31"},
      {"Val(\" - &10\")", "R:-16"},
      {"Val(\"  2.5e1xyz\")", "R:25"},
      {"Val(\"abc\")", "R:0"},
      {"Val(\"1e999\")", "null R"},
      {"Len(\"abc\")", "I:3"},
      {"Len(\"\")", "null I"},
      {"Asc(\"A\")", "I:65"},
      {"Asc(\"\")", "null I"},
      {"Abs(-3)", "I:3"},
      {"Abs(-2.5)", "R:2.5"},
      {"Sgn(-0.5)", "I:-1"},
      {"Sgn(0)", "I:0"},
      {"Int(7.9)", "I:7"},
      {"XCodeX(\"a\")", "null I"},
      {"XCodeZ(\"a\")", "null T"},
      {"Sqr(4)", "R:2"},
  });
}

TEST_F(Operators, ConversionsFollowTheirTargetOrder) {
  CodeBlock* block = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockFormula, nullptr, &block));
  // A Real that is a whole number becomes an Integer: both are Integers.
  ScriptValue a, b;
  vm_set_integer(&a, 7);
  vm_set_real(&b, 3.0);
  ASSERT_FALSE(vm_convert(block, &a, &b, 0x18));
  EXPECT_EQ(a.type, kTypeInteger);
  EXPECT_EQ(b.type, kTypeInteger);
  EXPECT_EQ(b.value.word, 3);
  // One that is not is refused as an Integer: both become Reals.
  vm_set_integer(&a, 7);
  vm_set_real(&b, 2.5);
  ASSERT_FALSE(vm_convert(block, &a, &b, 0x18));
  EXPECT_EQ(a.type, kTypeReal);
  EXPECT_EQ(b.type, kTypeReal);
  // A Date and an Interval under "+" keep their types.
  ScriptValue date, interval;
  date.type = kTypeDate;
  date.value.date = {2000, date_pack(1, 1, kNoHour, kNoMinute, kNoSecond)};
  interval.type = kTypeInterval;
  interval.value.interval = {{kIntervalAbsent, kIntervalAbsent, 1, kIntervalAbsent, kIntervalAbsent, kIntervalAbsent}};
  ASSERT_FALSE(vm_convert(block, &date, &interval, kOperatorMasks[op::kAdd]));
  EXPECT_EQ(date.type, kTypeDate);
  EXPECT_EQ(interval.type, kTypeInterval);
  // Through their texts: a number becomes a Text, a Text a number.
  ScriptValue text;
  ASSERT_FALSE(vm_set_text(block, &text, "42", 2));
  vm_set_integer(&a, 5);
  ASSERT_FALSE(vm_convert(block, &text, &a, type_bit(kTypeInteger)));
  EXPECT_EQ(text.type, kTypeInteger);
  EXPECT_EQ(text.value.word, 42);
  vm_set_real(&a, 2.5);
  ASSERT_FALSE(value_cast(block, &a, kTypeText));
  EXPECT_EQ(runtest::describe(a.type, a.value), "T:2.5");
  // A failed conversion names both types and leaves the slots alone.
  ASSERT_FALSE(vm_set_text(block, &text, "x", 1));
  vm_set_integer(&a, 5);
  EXPECT_STREQ(vm_convert(block, &text, &a, type_bit(kTypeInteger)).text(),
               "Run time error:Cannot combine Text with Integer");
  EXPECT_EQ(text.type, kTypeText);
  EXPECT_STREQ(vm_convert(block, &text, nullptr, 0x18).text(), "Run time error:Cannot convert Text to Integer");
  EXPECT_STREQ(vm_type_mask_name(0), "(don't know)");
  // An object converts to Boolean only.
  ScriptValue object;
  object.type = kTypeRecordSet;
  object.value.object = nullptr;
  ASSERT_FALSE(value_cast(block, &object, kTypeBoolean));
  EXPECT_EQ(object.value.word, 0);
  object.type = kTypeRecordSet;
  object.value.object = nullptr;
  EXPECT_NE(value_cast(block, &object, kTypeInteger).text(), std::string());
  code_block_delete(block);
}

TEST_F(Operators, TheConvertOperatorWorksAtRunTime) {
  set_integer("Age", 3);
  expect({
      {"'Age' * 1.5", "R:4.5"},
      {"'Age' + 'Price'", "null R"},
      {"\"12\" + \"3\"", "T:123"},
  });
  set_real("Price", 0.25);
  EXPECT_EQ(eval("'Age' + 'Price'"), "R:3.25");
}

}  // namespace QB_FILE_NS
