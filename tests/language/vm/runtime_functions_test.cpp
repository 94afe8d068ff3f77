// The runtime library: the one-argument functions (Str$ and the maths),
// the text functions, Random, the aggregates, Error and GetError, Percent,
// the running totals, and the stack that each function number leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/recording_script_host.h"
#include "language/compiler/code_emit.h"
#include "language/keywords/keywords.h"
#include "language/vm/running_totals.h"
#include "language/scripts/script_objects.h"
#include "language/vm/vm_random.h"
#include "net/client/busy_state.h"
#include "run_support.h"
#include "storage/remote/request_link.h"

using runtest::RunFixture;

namespace QB_FILE_NS {

// Compiles and runs formulas and scripts and compares what comes back, with some tests one level
// lower where text would hide the detail. Most go through eval or run_script, inherited from
// RunFixture, which give a string to compare. The Pi and Random tests compile a block themselves,
// to read raw bits or run the same code repeatedly, and the row check near the end assembles its
// instructions by hand. RunningTotals leaves out the interpreter and calls the summary routines
// directly. Tests that replace shared hooks put them back before they end, because the hooks
// outlive the fixture.
class Runtime : public RunFixture {
 protected:
  // A formula and the exact string eval must give: a type letter and value such as "R:1.5", "null"
  // and the letter such as "null T", or the bare error message.
  struct Case {
    const char* text;
    const char* expected;
  };
  // Uses EXPECT rather than ASSERT and prints the formula, so a failing row names itself and the
  // rows after it still run.
  void expect(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
  }
};


// An argument outside a function's domain gives a null that keeps the Real type, while a result
// too big for a double stops the formula: Exp(1000) is about 10^434 and the largest double is
// about 1.8 * 10^308. Log is to base 10, so Log(1000) is 3; Ln is the natural one.
TEST_F(Runtime, MathsGivesTheNullRealOutsideItsDomainAndRefusesOverflow) {
  expect({
      {"Sqr(-1)", "null R"},
      {"Ln(0)", "null R"},
      {"Log(0)", "null R"},
      {"ArcCos(2)", "null R"},
      {"ArcSin(-2)", "null R"},
      // Too large for a Real is an overflow, as in arithmetic.
      {"Exp(1000)", "Expression cannot be calculated due to arithmetic overflow"},
      {"Exp(0)", "R:1"},
      {"Sqr(2.25)", "R:1.5"},
      {"Log(1000)", "R:3"},
      {"Deg(Pi)", "R:180"},
      {"Rad(180)", "R:3.14159265358979"},
      {"Cos(0)", "R:1"},
      {"ArcTan(1) * 4", "R:3.14159265358979"},
      {"Sqr(Null)", "null R"},
  });
  // Pi is the constant with its own bit pattern, not the nearest double.
  CodeBlock* block = nullptr;
  // Compiled by hand because eval shows about fifteen digits, too few to tell Pi from the doubles
  // next to it. An Err tests true when it holds an error, so ASSERT_FALSE here means that the call
  // must succeed.
  FormulaCompile r;
  r.table = table_;
  r.text = "Pi";
  r.block = &block;
  ASSERT_FALSE(expr_compile_formula(r));
  FieldType type = 0;
  TypedValue value;
  ASSERT_FALSE(vm_run(block, nullptr, nullptr, record_, 0, &type, &value));
  uint64_t bits = 0;
  std::memcpy(&bits, &value.real, sizeof bits);
  // The nearest double to pi ends in the byte 18 (hex). This constant ends in 11, seven units
  // lower in the last place, so replacing it with a library constant would fail here.
  EXPECT_EQ(bits, 0x400921FB54442D11ull);
  EXPECT_FALSE(code_list_free(&block, Err()));
}

// Single quotes name a field and double quotes a literal, so 'Age' gives the stored 7 as text
// while "abc" comes back as it is.
TEST_F(Runtime, StrFormatsEachType) {
  set_integer("Age", 7);
  expect({
      {"Str$(True)", "T:Yes"},
      {"Str$(False)", "T:No"},
      {"Str$(2.5)", "T:2.5"},
      {"Str$(-12)", "T:-12"},
      {"Str$('Age')", "T:7"},
      {"Str$(\"abc\")", "T:abc"},
      {"Str$(IntervalValue(\"2 days\"))", "T:2 days"},
      {"Str$(Date(1999, 12, 25))", "T:25th Dec 1999"},
  });
  // A null argument stays null but still changes type: the answer is a null text, not a null
  // integer and not an empty string.
  set_null("Age");
  EXPECT_EQ(eval("Str$('Age')"), "null T");
}

// Positions count from 1 and a start of 0 is taken as the first character, so Mid$ from 3 for 2
// gives "cd" and from 0 for 2 gives "ab". Counts past the end are cut to what is there, and a
// result with no characters is a null text. Empty items still count, which is why item 3 of "a;;b"
// is "b".
TEST_F(Runtime, TextFunctions) {
  // Replace ignores case by default and gives the new text the case of each match: Cat becomes Dog
  // and CAT becomes DOG. The fourth argument changes that: "k" keeps the replacement as typed, "c"
  // matches case, and "w" takes whole words alone, so the cat inside concat stays. An empty search
  // text changes nothing.
  expect({
      {"Left$(\"abcdef\", 3)", "T:abc"},
      {"Left$(\"abcdef\", 0)", "null T"},
      {"Left$(\"abcdef\", -1)", "null T"},
      {"Left$(\"abc\", 10)", "T:abc"},
      {"Right$(\"abcdef\", 2)", "T:ef"},
      {"Right$(\"abc\", 10)", "T:abc"},
      {"Mid$(\"abcdef\", 0, 2)", "T:ab"},
      {"Mid$(\"abcdef\", 3, 2)", "T:cd"},
      {"Mid$(\"abcdef\", 3)", "T:cdef"},
      {"String$(\"ab\", 3)", "T:ababab"},
      {"String$(\"ab\", 1)", "T:ab"},
      {"String$(\"ab\", 0)", "null T"},
      {"Instr(\"Hello world\", \"WORLD\", 1)", "I:7"},
      {"Instr(\"Hello\", \"z\", 1)", "I:0"},
      {"Item$(\"a,b,c,d\", 2, 2, \",\")", "T:b,c"},
      {"Item$(\"a;;b\", 3, 1, \";\")", "T:b"},
      {"Item$(\"a,b\", 0, 1, \",\")", "null T"},
      {"ItemNo(\"red,green,blue\", \"BLUE\", \",\")", "I:3"},
      {"InCount(\"a,b,c\", \",\")", "I:2"},
      {"Lookup(\"a\" + Chr$(9) + \"1\" + Chr$(10) + \"b\" + Chr$(9) + \"2\", \"B\", 2)", "T:2"},
      {"Replace(\"Cat cat\", \"cat\", \"dog\")", "T:Dog dog"},
      {"Replace(\"Cat cat\", \"cat\", \"dog\", \"k\")", "T:dog dog"},
      {"Replace(\"Cat cat\", \"cat\", \"dog\", \"c\")", "T:Cat dog"},
      {"Replace(\"concat cat\", \"cat\", \"dog\", \"w\")", "T:concat dog"},
      {"Replace(\"CAT\", \"cat\", \"dog\")", "T:DOG"},
      {"Replace(\"abc\", \"\", \"x\")", "T:abc"},
      {"Replace(\"aaa\", \"a\", \"\")", "null T"},
      {"Replace(\"ab\", \"abc\", \"x\")", "T:ab"},
      {"Score(\"abc\", \"ABD\")", "I:2"},
      {"Score(\"abc\", \"\")", "null I"},
      {"Score(\"abcdef\", \"abc\")", "I:3"},
  });
  // Replace of texts built while the formula runs, long ones that make the
  // workspace grow, case kept from each match, bytes past ASCII.
  expect({
      {"Replace(\"Cat\" + \" cAT\", \"cat\", \"DOG\")", "T:Dog dOG"},
      {"Replace(\"a1b\", \"1\", \"Z\")", "T:azb"},
      {"Replace(\"caf\xe9 CAT\", \"cat\", \"dog\")", "T:caf\xe9 DOG"},
      {"Replace(Null, \"a\", \"b\")", "null T"},
      {"Len(Replace(String$(\"x\", 5000), \"x\", \"yy\"))", "I:10000"},
      {"Len(Replace(String$(\"ab\", 3000) + \"ab\", \"ab\", \"c\"))", "I:3001"},
  });
  // The one match lies after 600 other bytes, which must be copied unchanged, and DOG must still
  // take the case of Cat.
  EXPECT_EQ(eval("Replace(String$(\"ab\", 300) + \"Cat\", \"cat\", \"DOG\")"),
            "T:" + [] { std::string t; for (int i = 0; i < 300; ++i) t += "ab"; return t; }() + "Dog");
  // Score counts over the whole of a long shorter text.
  const std::string long_a(300, 'x');
  // 300 is more than one byte can count; a counter of that size would wrap to 44.
  EXPECT_EQ(eval(("Score(\"" + long_a + "\", \"" + long_a + "y\")").c_str()), "I:300");
}

// A limit below 1, or a null one, leaves no number to draw and gives a null integer. Random(1) has
// a single possible answer.
TEST_F(Runtime, RandomDrawsEveryValueOfItsRangeAndNoOther) {
  expect({{"Random(0)", "null I"}, {"Random(Null)", "null I"}, {"Random(-3)", "null I"}, {"Random(1)", "I:1"}});
  // A fixed seed makes the draws the same on each run, so a test of chance cannot fail now and
  // then.
  vm_random_seed(12345);
  CodeBlock* block = nullptr;
  FormulaCompile r;
  r.table = table_;
  r.text = "Random(6)";
  r.block = &block;
  ASSERT_FALSE(expr_compile_formula(r));
  std::set<int32_t> seen;
  // One compiled block is run again and again, which also shows that the draw happens at run time;
  // a value fixed while compiling would leave a single entry in the set. With a fair generator the
  // odds of missing one given value in 10000 draws are (5/6)^10000, about 10^-792.
  for (int i = 0; i < 10000; ++i) {
    FieldType type = 0;
    TypedValue value;
    ASSERT_FALSE(vm_run(block, nullptr, nullptr, record_, 0, &type, &value));
    ASSERT_EQ(type, kTypeInteger);
    ASSERT_GE(value.word, 1);
    ASSERT_LE(value.word, 6);
    seen.insert(value.word);
  }
  // With the bounds asserted above, six distinct values can only be 1 to 6.
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_FALSE(code_list_free(&block, Err()));
  // A seed gives its sequence again.
  vm_random_seed(7);
  // The range is wide so that two equal draws are good evidence of a repeated sequence; by chance
  // they would agree about once in a million.
  const int32_t a = vm_random_draw(1000000);
  vm_random_seed(7);
  EXPECT_EQ(vm_random_draw(1000000), a);
}

// Nulls are left out of both the total and the divisor: Average(1, 2, null, 6) is 9 / 3, not 9 /
// 4. When nothing but nulls remain, Sum and Average give null rather than 0. An even count of
// numbers takes the mean of the middle two, but texts have no mean, so the lower middle one is
// taken: apple, fig, kiwi, pear gives fig.
TEST_F(Runtime, Aggregates) {
  // Age is the one field set; the expected results rest on Price and Name being null. Count('Age',
  // 'Price', 'Name', 3) is therefore 2.
  set_integer("Age", 5);
  expect({
      {"Median(1, 2, 3, 4)", "R:2.5"},
      {"Median(3, 1, 2)", "R:2"},
      {"Median(\"pear\", \"apple\", \"fig\", \"kiwi\")", "T:fig"},
      {"Median(1, 'Price', 'Price')", "R:1"},
      {"Median(5, 'Price', 1, 'Price')", "R:3"},
      {"Count('Age', 'Price', 'Name', 3)", "I:2"},
      {"Count(*)", "I:0"},
      {"Sum(1, 2.5, 'Price')", "R:3.5"},
      {"Sum('Price', 'Price')", "null R"},
      {"Average(1, 2, 'Price', 6)", "R:3"},
      {"Average('Price')", "null R"},
      {"Min(3, 'Age', 9)", "R:3"},
      {"Max(3, 'Age', 9)", "R:9"},
      {"Max(\"b\", \"a\", \"c\")", "T:c"},
      {"Sum(Interval(0, 0, 0, 1, 0, 0), Interval(0, 0, 0, 0, 90, 0))", "V:-,-,-,2,30,-"},
  });
}

TEST_F(Runtime, ErrorStopsAndGetErrorReadsItBack) {
  DocumentWindow window;
  ScriptContext context;
  // Commands such as ChooseMenu reach the window through the context, and the window's list of
  // calls shows which branch of the script ran.
  context.window = &window;
  // A null message stops without a word, yet Try catches it.
  EXPECT_EQ(run_script("On ClickLeft\n  Error(\"\")\n", &context), "status 1");
  // Except runs although the message is empty, and GetError then gives an empty text: nothing
  // follows the comma in the recorded call.
  EXPECT_EQ(run_script("On ClickLeft\n  Try\n    Error(\"\")\n  Except\n    ChooseMenu \"caught\", GetError\n"
                       "  EndTry\n",
                       &context),
            "");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"menu_choose caught,"}));
  // The comparison is of the whole list, so the call recorded by the previous script has to go
  // first.
  window.calls.clear();
  EXPECT_EQ(run_script("On ClickLeft\n  Try\n    Error(\"x\")\n  Except\n    ChooseMenu \"caught\", GetError\n"
                       "  EndTry\n",
                       &context),
            "");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"menu_choose caught,x"}));
  EXPECT_EQ(run_script("On ClickLeft\n  Error(\"Stop here\")\n", &context), "Stop here");
  const std::string long_text(400, 'e');
  // Of the 400 characters given, the message that comes back holds the first 251.
  EXPECT_EQ(run_script(("On ClickLeft\n  Error(\"" + long_text + "\")\n").c_str(), &context), std::string(251, 'e'));
}

TEST_F(Runtime, PercentShowsZeroToNinetyNineElseAHundred) {
  struct Seen {
    // A local class may not have static data members, so the list is a static inside a function
    // and is reached by reference.
    static std::vector<int>& percents() {
      static std::vector<int> p;
      return p;
    }
    static Err poll(int percent) {
      // The value is stored as the hook receives it, after the range rule has been applied. The
      // empty Err reports no error, and the script goes on to its next line.
      percents().push_back(percent);
      return {};
    }
  };
  RequestLinkHooks recording;
  recording.escape_poll = Seen::poll;
  storage_set_request_link_hooks(recording);
  // The list lasts as long as the process, so a repeated run of this test would otherwise start
  // with old entries.
  Seen::percents().clear();
  EXPECT_EQ(run_script("On ClickLeft\n  Percent(50)\n  Percent(150)\n  Percent(-1)\n  Percent(99)\n  Percent(100)\n"), "");
  // The hooks are shared by the whole program. They go back to their defaults before the
  // comparison, so that later tests do not report to this list.
  storage_set_request_link_hooks(RequestLinkHooks());
  // Both 150 and -1 arrive as 100; the values from 50 to 99 arrive as written.
  EXPECT_EQ(Seen::percents(), (std::vector<int>{50, 100, 100, 99, 100}));
}

// The type is an argument and is not stored in the value, which is how one pair of variables can
// serve as integer, real, interval and date in turn.
TEST_F(Runtime, RunningTotals) {
  TypedValue total, value;
  total.word = 10;
  value.word = 5;
  EXPECT_FALSE(summary_value_add(kTypeInteger, &total, value));
  EXPECT_EQ(total.word, 15);
  EXPECT_FALSE(summary_value_subtract(kTypeInteger, &total, value, nullptr));
  EXPECT_EQ(total.word, 10);
  // 2147483644 + 10 is 7 above the largest 32-bit integer. The sum must be tested before it is
  // stored, or the total would be lost along with the error.
  value.word = INT32_MAX - 3;
  EXPECT_STREQ(summary_value_add(kTypeInteger, &total, value).text(),
               "Sorry, the numbers in the summary are too big to handle!");
  EXPECT_EQ(total.word, 10) << "the total stays as it was";
  // Twice 1e308 is beyond the largest double and would become infinity, which has to be reported
  // instead of kept.
  total.real = 1e308;
  value.real = 1e308;
  EXPECT_TRUE(summary_value_add(kTypeReal, &total, value).is_error());
  EXPECT_EQ(total.real, 1e308);
  // A Boolean total counts the True values.
  TypedValue count, truth;
  count.word = 0;
  truth.word = 1;
  EXPECT_FALSE(summary_value_add(kTypeBoolean, &count, truth));
  EXPECT_FALSE(summary_value_add(kTypeBoolean, &count, truth));
  EXPECT_FALSE(summary_value_subtract(kTypeBoolean, &count, truth, nullptr));
  EXPECT_EQ(count.word, 1);
  // Intervals add part by part; Dates do not change.
  total.interval = {{kIntervalAbsent, kIntervalAbsent, kIntervalAbsent, 1, kIntervalAbsent, kIntervalAbsent}};
  value.interval = {{kIntervalAbsent, kIntervalAbsent, kIntervalAbsent, kIntervalAbsent, 90, kIntervalAbsent}};
  EXPECT_FALSE(summary_value_add(kTypeInterval, &total, value));
  // The absent minutes of the total count as 0. 90 minutes are one hour and 30 minutes, and the
  // hour carries: 1 + 1 = 2.
  EXPECT_EQ(total.interval.part[3], 2);
  EXPECT_EQ(total.interval.part[4], 30);
  total.date = {2001, date_pack(1, 1, 31, 63, 63)};
  value.date = {2002, date_pack(1, 1, 31, 63, 63)};
  EXPECT_FALSE(summary_value_add(kTypeDate, &total, value));
  EXPECT_EQ(total.date.year, 2001);
  // Texts append; taking one off empties the total and says it is not exact.
  TypedValue text_total, text;
  // A text value has memory of its own, so it is initialised before its first use and freed at the
  // end, unlike the numbers above.
  value_init_text(&text_total);
  value_init_text(&text);
  ASSERT_FALSE(value_set_text(&text, "ab"));
  EXPECT_FALSE(summary_value_add(kTypeText, &text_total, text));
  EXPECT_FALSE(summary_value_add(kTypeText, &text_total, text));
  EXPECT_EQ(std::string(text_total.text.bytes(), 4), "abab");
  // Starts as true so that the call must write false itself for the check to pass.
  bool exact = true;
  EXPECT_FALSE(summary_value_subtract(kTypeText, &text_total, text, &exact));
  EXPECT_FALSE(exact);
  // Taking "ab" from "abab" does not leave "ab"; the whole total is dropped.
  EXPECT_EQ(text_total.text.length, 0);
  EXPECT_FALSE(value_free_text(&text_total, Err()));
  EXPECT_FALSE(value_free_text(&text, Err()));
}

// Each function number run with its operands leaves what its row says:
// those with a result exactly the one value that the instruction-length
// rule counts (1 minus its operands); procedures nothing.
TEST_F(Runtime, EachFunctionLeavesTheStackItsRowSays) {
  // Counts the functions really run, so that the test cannot pass by skipping them.
  int checked = 0;
  for (uint32_t number = 0; number <= 143; ++number) {
    const int row = keyword_row_by_code(ic::kBuiltin, number);
    if (row < 0) continue;
    const KeywordRow& k = keyword_row(row);
    const char* signature = k.signature;
    // Commands need a script and Error fails: both are tested apart.
    if (number == kOscliExpressionOpcode || number == kOscliOpcode || number == 83) continue;
    // Functions numbered 24 to 38, 85 to 89, or 91 and above are not run by this loop; one added
    // in those ranges needs a test of its own.
    if ((number >= 24 && number <= 38) || (number >= 85 && number <= 89) || number >= 91) continue;
    CodeBlock* block = nullptr;
    ASSERT_FALSE(code_block_new(nullptr, kBlockFormula, nullptr, &block));
    int operands = 0;
    if (signature) {
      // The letters before the colon are operands and what follows it is the result. A signature
      // shaped like "tn:t" would push a text and an integer, giving two operands and a stack
      // effect of -1.
      for (const char* s = signature; *s && *s != ':'; ++s) {
        switch (*s) {
          case 't':
            if (number == 59) ASSERT_FALSE(emit_text(block, "2 days", 6, ic::kQuotedText));
            else ASSERT_FALSE(emit_text(block, "2", 1, ic::kQuotedText));
            break;
          case 'n':
          case 'W': ASSERT_FALSE(emit_integer(block, 2)); break;
          case 'd':
          case 'e': ASSERT_FALSE(emit_date(block, 2001, date_pack(2, 3, 4, 5, 6))); break;
          case 'g': ASSERT_FALSE(emit_file_literal(block, 0xFF9, "sprite", 0, 6)); break;
          // Inside the switch, continue goes to the next letter of the loop and so passes over the
          // count below, while break reaches it. A letter that pushes nothing must therefore use
          // continue.
          default: continue;
        }
        ++operands;
      }
    } else {
      ASSERT_FALSE(emit_integer(block, 2));
      operands = 1;
    }
    // Compares the count made here with the one the keyword table gives; if they differed, the
    // right number of values would not be on the stack.
    EXPECT_EQ(operands, keyword_call_arguments(row)) << k.name;
    ASSERT_FALSE(putword(block, number, ic::kBuiltin));
    // Nothing after the colon means a procedure. The expression needs a colon in each signature
    // that gets this far, since strchr gives null without one.
    const bool result = signature ? std::strchr(signature, ':')[1] != '\0' : true;
    FieldType type = 0;
    TypedValue value;
    // A procedure leaves no value to fetch, so it is run with null result pointers.
    Err e = vm_run(block, nullptr, nullptr, record_, 0, result ? &type : nullptr, result ? &value : nullptr);
    EXPECT_FALSE(e) << k.name << ": " << runtest::error_text(e);
    uint32_t words = 0;
    int effect = 0;
    // The call was written last, so its instruction starts 4 before the end of the code.
    ASSERT_TRUE(code_instr_arity(block, block->code_length - 4, &words, &effect));
    if (result) { EXPECT_EQ(effect, 1 - operands) << k.name; }
    EXPECT_FALSE(code_list_free(&block, Err()));
    ++checked;
  }
  EXPECT_GT(checked, 60);
}

// The methods themselves are tried against databases in the script
// objects' tests; here only how they meet a run without any.
TEST_F(Runtime, MethodsWithoutADatabase) {
  DocumentWindow window;
  ScriptContext context;
  context.window = &window;
  EXPECT_EQ(run_script("On ClickLeft\n  Dim d As Database\n  d = OpenDatabase(\"x\")\n", &context),
            "x not found");
  // An object variable that was declared but never assigned is null, and calling its method is a
  // run time error that the script reports.
  EXPECT_EQ(run_script("On ClickLeft\n  Dim q As QueryDef\n  q.Execute\n", &context),
            "Run time error:Called a method on a NULL object");
  // A window without a record set of its own gives a null one.
  ScriptObjectHost& host = script_object_host();
  // The host is one shared object held by reference, so a copy is kept to put back after the two
  // changes below.
  const ScriptObjectHost saved = host;
  // A null answer is a valid one: the assignment succeeds and the script ends without an error.
  host.current_record_set = [](DocumentWindow*) -> RecordCursor* { return nullptr; };
  EXPECT_EQ(run_script("On ClickLeft\n  Dim r As RecordSet\n  r = CurrentRecSet\n", &context), "");
  // Without the windows' answer the script says what is missing.
  host.current_record_set = nullptr;
  EXPECT_EQ(run_script("On ClickLeft\n  Dim r As RecordSet\n  r = CurrentRecSet\n", &context),
            "Internal error: ScriptObjectHost.current_record_set is not installed");
  host = saved;
  // eval runs this as a formula, and Oscli is refused there with the message about context.
  EXPECT_EQ(eval("Oscli(\"true\", \"\")"),
            "A function was called in an invalid context (eg. CurrentRecSet called from a field's formula)");
}

}  // namespace QB_FILE_NS
