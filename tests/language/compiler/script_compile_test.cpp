// The script compiler: sections and their events, Functions and Subs and
// their calls, the layouts of the control statements (which walk with the
// length rule), the commands, and the errors of bad scripts with their
// texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_support.h"

using compiletest::CompileFixture;
using compiletest::walks_cleanly;
using compiletest::words_of;

namespace QB_FILE_NS {

// Compiles whole scripts and compares the code they give, written out as one word per instruction,
// with strings set down by hand. The result lands in a Script, whose sections form a linked list
// while Functions and Subs are found by name. sections() gives the sections' words and checks that
// each block can be walked; body() wraps a few statements in a section and strips the frame, for
// the tables of statements. A script has to be freed before its Script is compiled into again. Bad
// scripts are checked by the error text that compile_script returns.
class ScriptCompile : public CompileFixture {
 protected:
  void TearDown() override {
    // The script is freed first, while what the base fixture set up still stands.
    script_free(&script_, Err()).ignore();
    CompileFixture::TearDown();
  }
  // The words of each section, one string each.
  std::vector<std::string> sections() {
    std::vector<std::string> out;
    for (CodeBlock* b = script_.sections; b; b = b->next) {
      // The walk is checked apart from the words, so a block whose instruction lengths do not add
      // up is reported even where its words look right.
      EXPECT_TRUE(walks_cleanly(b)) << words_of(b);
      out.push_back(words_of(b));
    }
    return out;
  }
  // The block still belongs to script_ and is gone after the next script_free.
  CodeBlock* function(const char* name) { return script_function_find(&script_.functions, name); }
  // Compiles a one-section script whose body is `body`, and gives the
  // section's words between the enter and leave instructions.
  std::string body(const std::string& text) {
    // body is called once per table row on the same script_, so the blocks of the row before must
    // go first.
    script_free(&script_, Err()).ignore();
    // Statements need a section around them: "Beep" alone is refused as not part of the
    // expression.
    const std::string e = compile_script(("On ClickLeft\n" + text).c_str(), &script_);
    // The "!" keeps an error text from being taken for words of code.
    if (!e.empty()) return "!" + e;
    // The first section is the one read, so the text given should not open another with On.
    std::string w = words_of(script_.sections);
    // Cuts at the outermost blanks: "c16(0) c25(0) fn(87) c26(0) c17(0)" leaves "c25(0) fn(87)
    // c26(0)". An empty body, "c16(0) c17(0)", has a single blank, so both positions agree and the
    // result is empty. The variable count in the enter word is lost here, which is why tests that
    // need it use sections().
    const size_t first = w.find(' '), last = w.rfind(' ');
    return first == last ? "" : w.substr(first + 1, last - first - 1);
  }

  Script script_;
};


TEST_F(ScriptCompile, EachSectionIsABlockOfItsOwn) {
  ASSERT_EQ(compile_script("", &script_), "");
  EXPECT_EQ(sections(), (std::vector<std::string>{""})) << "an empty script is one empty section";
  script_free(&script_, Err()).ignore();
  ASSERT_EQ(compile_script("On ClickLeft\n  Beep\nOn DoubleClickLeft ClickRight\n  Dim x As Integer\n  x = 5\n"
                           "On ClickMenu\n",
                           &script_),
            "");
  // The number in c16 counts the section's Dim variables: 0, then 1 for x, then 0. The last
  // section has no statements and consists of the enter and leave words alone.
  EXPECT_EQ(sections(), (std::vector<std::string>{"c16(0) c25(0) fn(87) c26(0) c17(0)",
                                                  "c16(1) c25(0) I(5) c15(0) c26(0) c17(1)", "c16(0) c17(0)"}));
  // The second section names two events, so its mask has two bits, 4 + 256 = 260.
  std::vector<uint32_t> masks;
  for (CodeBlock* b = script_.sections; b; b = b->next) masks.push_back(b->event_mask);
  EXPECT_EQ(masks, (std::vector<uint32_t>{1u << 10, (1u << 2) | (1u << 8), 1u << 1}));
  // The script's own mask joins those of its sections: 1024 + 260 + 2 = 1286.
  EXPECT_EQ(script_.event_mask, (1u << 10) | (1u << 2) | (1u << 8) | (1u << 1));
}

// A jump counts code words from the word after it. In the If with an Else, J12(5) passes the four
// words of the first branch and the J13 behind them, landing on the Else branch; J13(4) then
// passes that branch's four words.
TEST_F(ScriptCompile, ControlStatementsAreLaidOutWithJumps) {
  // Backward jumps count their own word too. In the While, J13(-11) goes back over itself, the six
  // words of the assignment, J12 and the three words of the condition, so the condition is worked
  // out again. Repeat has its condition at the end, and J12(-10) returns to the first word of the
  // body while it does not hold.
  const struct {
    const char* text;
    // In the For with a Step, J13(4) passes the three words of Beep and c18, landing on c19, so
    // c18 is not run before the first pass. J12(-6) returns to the start of the body. A missing
    // Step is written as B(2), the same word that Null gives.
    const char* words;
  } cases[] = {
      {"Dim i As Integer\nIf i > 1 Then\n i = 2\nEndIf\n", "c14(0) I(1) > J12(4) c25(0) I(2) c15(0) c26(0)"},
      {"Dim i As Integer\nIf i > 1 Then\n i = 2\nElse\n i = 3\nEndIf\n",
       "c14(0) I(1) > J12(5) c25(0) I(2) c15(0) c26(0) J13(4) c25(0) I(3) c15(0) c26(0)"},
      {"Dim i As Integer\nWhile i < 10\n i = i + 1\nEndWhile\n",
       "c14(0) I(10) < J12(7) c25(0) c14(0) I(1) + c15(0) c26(0) J13(-11)"},
      {"Dim i As Integer\nRepeat\n i = i + 1\nUntil i > 10\n",
       "c25(0) c14(0) I(1) + c15(0) c26(0) c14(0) I(10) > J12(-10)"},
      {"Dim i As Integer\nFor i = 1 To 10 Step 2\n Beep\nNext\n",
       "c25(0) I(1) c15(0) c26(0) I(10) I(2) J13(4) c25(0) fn(87) c26(0) c18(0) c19(0) J12(-6) c20(2)"},
      {"Dim d As Date\nFor d = \"1.1.2000\" To Today\nNext\n",
       "c25(0) D(2000,8650751) c15(0) c26(0) fn(67) B(2) J13(1) c18(0) c19(0) J12(-3) c20(2)"},
      {"Try\n Beep\nExcept\n Cls(\"x\")\nEndTry\n",
       "c28(5) c25(0) fn(87) c26(0) c20(5) J13(5) c25(0) Q(x) fn(89) c26(0)"},
      // A While inside an If: the inner jumps are inserted before the outer.
      {"Dim i As Integer\nIf i = 0 Then\n While i < 2\n  i = i + 1\n EndWhile\nEndIf\n",
       "c14(0) I(0) = J12(11) c14(0) I(2) < J12(7) c25(0) c14(0) I(1) + c15(0) c26(0) J13(-11)"},
  };
  // The Try row shows that offsets count words, not instructions: J13(5) passes c25, Q(x), fn(89)
  // and c26, four instructions, of which Q takes two words. c28(5) leads past the Try body, c20
  // and J13 to the Except part.
  for (const auto& c : cases) EXPECT_EQ(body(c.text), c.words) << c.text;
}

// Arguments left out are still written: Layout gets an empty text T() for its second, SaveData and
// SetCaret the Integer null 2147483647 for their last. The instruction that follows thus finds the
// same number of arguments either way.
TEST_F(ScriptCompile, CommandsAndAssignments) {
  const struct {
    const char* text;
    // Assigning the Integer field Age to a Real puts a cvt before the store, while a Variant takes
    // the Date field as it is. In chained calls the result of one call is the receiver of the
    // next, so no c14 stands before fn(129) or fn(137); r.MoveNext has to load its variable with
    // c14(0) first.
    const char* words;
  } cases[] = {
      {"Layout(\"Main\")", "Q(Main) T() c27(14)"},
      {"Save \"x\"", "Q(x) c27(15)"},
      {"SaveData(\"f\", 'Age')", "Q(f) F(Age) I(2147483647) c27(16)"},
      {"ChooseMenu \"File\"", "Q(File) T() c27(20)"},
      {"CloseMenu\nSearch", "c27(19) c27(22)"},
      {"SetCaret(\"Name\", 3)", "c25(0) Q(Name) I(3) I(2147483647) fn(85) c26(0)"},
      {"Dim r As Real\nr = 'Age'", "c25(0) F(Age) cvt(4) c15(0) c26(0)"},
      {"Dim v As Variant\nv = 'Born'", "c25(0) F(Born) c15(0) c26(0)"},
      // Object variables take Null, and methods chain on object results.
      {"Dim q As QueryDef\nq = Null", "c25(0) B(2) c15(0) c26(0)"},
      {"Dim r As Recordset\nDim b As Boolean\nr = CurrentRecSet(\"x\")\nb = r.MoveNext",
       "c25(0) Q(x) fn(141) c15(0) c26(0) c25(0) c14(0) fn(123) c15(1) c26(0)"},
      {"Dim t As Text\nt = CurrentRecSet.Field(\"Name\").GetName",
       "c25(0) T() fn(141) Q(Name) fn(129) fn(137) c15(0) c26(0)"},
      {"Dim q As QueryDef\nq.KeepIndex = True", "c25(0) c14(0) B(1) B(1) c29(104) c26(0)"},
      // The count of the repeated argument follows the call as a data word
      // (which the length rule reads as an operator word: 3 is "<=", 1 "Or"),
      // also when it was given once.
      {"Dim r As Recordset\nDim b As Boolean\nb = r.Seek(\"a\", \"b\", \"c\")",
       "c25(0) c14(0) Q(a) Q(b) Q(c) fn(126) <= c15(1) c26(0)"},
      {"Dim r As Recordset\nDim b As Boolean\nb = r.Seek(\"a\")",
       "c25(0) c14(0) Q(a) fn(126) Or c15(1) c26(0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.text), c.words) << c.text;
}

TEST_F(ScriptCompile, FunctionsAndSubs) {
  // The section calls Twice and Show before the text defines them, so calls must be resolved
  // whatever the order of the parts.
  ASSERT_EQ(compile_script("On ClickLeft\n  Dim n As Integer\n  n = Twice(3)\n  Show(\"x\", Today)\n"
                           "Function Twice(v As Integer) As Integer\n  Dim t As Integer\n  t = v\n  Twice = t * 2\n"
                           "EndFunction\n"
                           "Sub Show(a As Text, d As Date)\nEndSub\n"
                           "Function Span(a As Date, b As Time, f As File) As Interval\n  Span = a - b\nEndFunction\n",
                           &script_),
            "");
  // Functions and Subs are not sections: the list holds one block although the script has four
  // parts. Both calls have the same frame of c21 and c24 around their arguments.
  EXPECT_EQ(sections(), (std::vector<std::string>{
                            "c16(1) c25(0) c21(5) I(3) c24(0) c15(0) c26(0) c25(0) c21(5) Q(x) fn(67) c24(0) c26(0) "
                            "c17(1)"}));
  CodeBlock* twice = function("Twice");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->is_function, 1);
  EXPECT_EQ(twice->parameter_count, 1);
  EXPECT_EQ(twice->result_type, kTypeInteger);
  // The entry's data word counts the body's Dim variables; slots run from
  // the return slot (0) through the parameters.
  EXPECT_EQ(words_of(twice), "c22(1,1) c25(0) c14(1) c15(2) c26(0) c25(0) c14(2) I(2) * c15(0) c26(0) c23(1)");
  CodeBlock* show = function("Show");
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->is_function, 0);
  // A Sub has no type to return, which is marked by -1.
  EXPECT_EQ(show->result_type, -1);
  // Two parameters and no Dim variables; the empty body adds nothing between entry and exit.
  EXPECT_EQ(words_of(show), "c22(2,0) c23(0)");
  CodeBlock* span = function("Span");
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span->result_type, kTypeInterval);
  std::vector<FieldType> types;
  // The list runs from the newest variable to the oldest, so inserting at the front restores the
  // order of declaration.
  for (const Variable* v = span->variables; v; v = v->next) types.insert(types.begin(), v->type);
  EXPECT_EQ(types, (std::vector<FieldType>{kTypeInterval, kTypeDate, kTypeDate, kTypeFile}))
      << "Time is a Date; the return slot comes first";
}

TEST_F(ScriptCompile, ErrorsOfBadScripts) {
  // Stands before the section in the rows that use it, and takes one parameter; the other takes
  // two, so that a call can stop short after a valid first argument.
  const char* one = "Function f(a As Integer) As Integer\n f = a\nEndFunction\n";
  const char* two = "Function g(a As Integer, b As Integer) As Integer\n g = a\nEndFunction\n";
  // The ending of a message tells where the compiler was: " : In action Button" inside a section,
  // " : In function s" inside a Function or Sub. Errors found between the parts have no such
  // ending. A stray EndIf after Beep belongs to these, since it ends the section's statements and
  // is then met at the outer level.
  const struct {
    std::string text;
    // Variable names count up to 31 characters: the two long names differ in the 32nd alone, so
    // the second is refused, and the message shows the shortened name.
    const char* error;
  } cases[] = {
      {std::string(one) + "On ClickLeft\n Dim y As Integer\n y = f()", "Syntax error: ) encountered unexpectedly : In action Button"},
      {std::string(one) + "On ClickLeft\n Dim y As Integer\n y = f(1, 2)", "Syntax error: missing ')' : In action Button"},
      {std::string(two) + "On ClickLeft\n Dim y As Integer\n y = g(1)",
       "Missing parameter 2 in the call to the function 'g' : In action Button"},
      {std::string(one) + "On ClickLeft\n Dim y As Integer\n y = f(\"abc\")",
       "Parameter 1 of the function 'f' has type integer : In action Button"},
      {"On ClickLeft\n Dim x As Integer\n x < 5",
       "Syntax error: expected <variable> = <expression> but found <variable> < : In action Button"},
      {"On ClickLeft\n Dim x As Integer, x As Real", "'x' is already a variable name : In action Button"},
      {"On ClickLeft\n Dim x Integer", "Syntax error: missing 'As' : In action Button"},
      {"On ClickLeft\n Dim x As Colour", "'Colour' is not a variable type : In action Button"},
      {"On ClickLeft\n Dim abcdefghijabcdefghijabcdefghijK1 As Integer, abcdefghijabcdefghijabcdefghijK2 As Real",
       "Variable 'abcdefghijabcdefghijabcdefghijK' already exists : In action Button"},
      {"On ClickLeft\n Dim Integer As Real",
       "'Integer' is a reserved keyword and cannot be used as a function or variable name : In action Button"},
      {"On ClickLeft\n If 1 = 1\n Beep\n EndIf", "Syntax error: missing THEN following IF : In action Button"},
      {"On ClickLeft\n If 1 = 1 Then\n Beep", "Syntax error: missing ENDIF : In action Button"},
      {"On ClickLeft\n While 1 = 1\n Beep", "Syntax error: missing ENDWHILE : In action Button"},
      {"On ClickLeft\n Repeat\n Beep", "Syntax error: missing UNTIL : In action Button"},
      {"On ClickLeft\n For 5 = 1 To 2", "Syntax error: expected <variable> following FOR : In action Button"},
      {"On ClickLeft\n Dim t As Text\n For t = 1 To 2",
       "Type mismatch: FOR can only be used with Integer, Real, Date and Interval types : In action Button"},
      {"On ClickLeft\n Dim i As Integer\n For i = 1 Step 2",
       "Syntax error: expected TO following FOR <variable> = <expr> : In action Button"},
      {"On ClickLeft\n Dim i As Integer\n For i = 1 To 2\n EndWhile",
       "Syntax error: expected NEXT but found EndWhile : In action Button"},
      {"On ClickLeft\n Try\n Beep\n EndTry", "Missing Except statement : In action Button"},
      {"On ClickLeft\n Try\n Beep\n Except\n Beep", "Missing EndTry statement : In action Button"},
      {"On ClickLeft\n Layout(\"a\", Today)", "Type mismatch: Text or RecordSet expected but found date/time : In action Button"},
      {"On ClickLeft\n Save 5 = 5", "Type mismatch: text expected but found boolean : In action Button"},
      {"On ClickLeft\n SaveData(\"a\" 1)", "Syntax error: expected ',' but found '1' : In action Button"},
      {"On ClickLeft\n Left$(\"a\", 1)", "The return value of a function is not used : In action Button"},
      {"On ClickLeft\n Dim d As Database\n d = 5", "Database's can only be assigned to Database's : In action Button"},
      {"On ClickLeft\n Dim d As Database\n d = Today", "Type Database cannot be assigned to type date/time : In action Button"},
      {"On ClickLeft\n Dim q As QueryDef\n q.KeepIndex 1",
       "Syntax error: expected <variable> = <expression> but found <variable> 1 : In action Button"},
      {"On ClickLeft\n Beep\nEndIf", "Syntax error: 'EndIf' is not part of the expression"},
      {"Beep", "Syntax error: 'Beep' is not part of the expression"},
      {"Function f() As Integer\nEndFunction\nFunction f() As Integer\nEndFunction", "'f' is already a function name"},
      {"Function f()\nEndFunction", "The function 'f' must return a value "},
      {"Function f As Integer\nEndFunction", "Syntax error: missing '(' after function name"},
      {"Function f(a As Integer As Integer\nEndFunction", "Syntax error: missing ')'"},
      {"Function f() As Integer\n Beep\nEndSub", "Syntax error in the function f"},
      {"Sub s()\n Beep\nEndFunction", "Syntax error in the subroutine s"},
      {"Sub s()\n Dim x As Integer\n x = \"a\" - 1\nEndSub",
       "Type mismatch: text cannot be combined with text in this context : In function s"},
  };
  for (const auto& c : cases) {
    // A Script for each row, so nothing left by one failed compile can reach the next.
    Script s;
    EXPECT_EQ(compile_script(c.text.c_str(), &s), c.error) << c.text;
    // This holds also where statements had compiled before the error, as Beep has in the row with
    // the stray EndIf.
    EXPECT_EQ(s.sections, nullptr) << "a script with an error keeps no block";
    // The check above covers the sections alone, so the script is freed even after an error.
    script_free(&s, Err()).ignore();
  }
}

TEST_F(ScriptCompile, StatementsNestOnlySoDeep) {
  std::string text = "On ClickLeft\n";
  // All the Ifs are opened before the first EndIf, so they nest 300 deep instead of following one
  // another. Each is closed, which leaves the depth as the one thing to refuse.
  for (int i = 0; i < 300; ++i) text += "If 1 = 1 Then\n";
  for (int i = 0; i < 300; ++i) text += "EndIf\n";
  // Too much depth has to come back as an ordinary error with the usual ending, in the wording
  // used for nested expressions.
  EXPECT_EQ(compile_script(text.c_str(), &script_),
            "Expressions are too deeply nested (increasing the WimpSlot may help) : In action Button");
}

}  // namespace QB_FILE_NS
