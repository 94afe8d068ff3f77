// The expression compiler: types, literal re-typing and conversions, the
// implicit field of searches and checks, calls and built-ins, checked by
// the instructions emitted, the result type and the listing.
#include <gtest/gtest.h>

#include <string>

#include "compile_support.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/lexer.h"

using compiletest::CompileFixture;
using compiletest::Outcome;

namespace QB_FILE_NS {

// Feeds short expression texts to the compiler and compares the Outcome with strings written by
// hand. Inputs that should succeed in full are Case rows, in tables or built in place, and go
// through the fixture's compile() and then expect_cases(); inputs that should fail are checked by
// their error text alone. The further arguments of compile() give the syntax mode, the field a
// search or check is about, the type wanted and the compile flags. Names such as 'Age' resolve to
// the fixture's fields, and a test that needs another field adds it before compiling. The last
// tests leave the tables and drive the lexer directly, or build their inputs in loops.
class ExprCompile : public CompileFixture {};

struct Case {
  const char* text;
  FieldType type;
  const char* words;
  const char* listing;
};

// The checks are EXPECT and not ASSERT, so a row that fails one still shows the other three, and
// the later rows still run. Each failure prints the input text; rows built in place with "" as
// their text print nothing there.
void expect_cases(CompileFixture* f, const Outcome& o, const Case& c) {
  EXPECT_EQ(o.error, "") << c.text;
  EXPECT_EQ(o.type, c.type) << c.text;
  EXPECT_EQ(o.words, c.words) << c.text;
  EXPECT_EQ(o.listing, c.listing) << c.text;
}


// Covers how the two sides of an operator come to one type. A literal is rewritten where it
// stands, while a field keeps its instruction and gets a cvt after it.
TEST_F(ExprCompile, OperandsAreTypedAndConverted) {
  // Example: in 'Age' > 30.5 the field is pushed first, then the Real literal is met, so cvt(4)
  // has to go in straight after F(Age) and before R(30.5); after the literal it would convert the
  // wrong operand. In 7 Mod 2.5 the 7 simply becomes R(7), yet the result is an Integer. In -2^2
  // the neg comes before the second operand, so the minus binds tighter than the power and the
  // value is 4, not -4.
  const Case cases[] = {
      // Two bare words compare as numbers, two quoted texts as texts.
      {"3 < 10", kTypeBoolean, "I(3) I(10) <", "3 < 10"},
      {"\"3\" < \"10\"", kTypeBoolean, "Q(3) Q(10) <", "\"3\" < \"10\""},
      // A literal takes the type of the field it meets; a Real literal
      // makes an Integer field Real.
      {"'Age' > 30", kTypeBoolean, "F(Age) I(30) >", "'Age' > 30"},
      {"'Age' > 30.5", kTypeBoolean, "F(Age) cvt(4) R(30.5) >", "'Age' > 30.5"},
      {"'Price' + 'Age'", kTypeReal, "F(Price) F(Age) cvt(4) +", "'Price' + 'Age'"},
      {"'Age' * 'Price'", kTypeReal, "F(Age) cvt(4) F(Price) *", "'Age' * 'Price'"},
      {"1/2", kTypeReal, "I(1) I(2) /", "1 / 2"},
      {"7 Div 2", kTypeInteger, "I(7) I(2) Div", "7 Div 2"},
      {"7 Mod 2.5", kTypeInteger, "R(7) R(2.5) Mod", "7 Mod 2.5"},
      {"'Dur' / 2", kTypeInterval, "F(Dur) I(2) /", "'Dur' / 2"},
      {"Today - 'Born'", kTypeInterval, "fn(67) F(Born) -", "Today - 'Born'"},
      {"'Born' + 7", kTypeDate, "F(Born) I(7) +", "'Born' + 7"},
      {"'Born' - 'Dur'", kTypeDate, "F(Born) F(Dur) -", "'Born' - 'Dur'"},
      {"\"a\" + \"b\"", kTypeText, "Q(a) Q(b) +", "\"a\" + \"b\""},
      {"\"\" + 'Pic'", kTypeGraphic, "fn(24,5,2815,0,0) F(Pic) +", "NULL + 'Pic'"},
      {"'Name' + 'Doc'", kTypeFile, "F(Name) F(Doc) +", "'Name' + 'Doc'"},
      {"-2^2", kTypeInteger, "I(2) neg I(2) ^", "- 2 ^ 2"},
      {"Not 'Flag' And 'Age' = 1", kTypeBoolean, "F(Flag) not F(Age) I(1) = And", "Not 'Flag' And 'Age' = 1"},
      {"(1 + 2) * 3", kTypeInteger, "I(1) I(2) + I(3) *", "( 1 + 2 ) * 3"},
      // The conditional and its If form.
      {"'Flag' => 1 : 2.5", kTypeReal, "F(Flag) J12(4) R(1) J13(3) R(2.5)", "'Flag' => 1 : 2.5"},
      {"If 'Age' > 1 Then \"y\" Else \"n\"", kTypeText, "F(Age) I(1) > J12(3) Q(y) J13(2) Q(n)",
       "'Age' > 1 => \"y\" : \"n\""},
      // Type names convert what follows (a literal keeps the type asked for:
      // it no longer stands as a literal that an operator may re-type);
      // named constants are typed Integers.
      {"Integer \"12\"", kTypeInteger, "I(12) cvt(3)", "12"},
      {"Integer \"12\" + \"3\"", kTypeInteger, "I(12) cvt(3) I(3) +", "12 + 3"},
      {"Real (1.5) + 1", kTypeReal, "R(1.5) cvt(4) R(1) +", "1.5 + 1"},
      {"Real 'Age'", kTypeReal, "F(Age) cvt(4)", "'Age'"},
      {"FieldType_Date", kTypeFieldTypeEnum, "I(7)", "7"},
      {"Window_ShowMaximized", kTypeShowWindowTypeEnum, "I(3)", "3"},
  };
  for (const Case& c : cases) expect_cases(this, compile(c.text), c);
}

// Covers how arguments are pushed before the fn word, how they are converted to what the function
// takes, and which spellings of a call are accepted: Str$ 'Age' needs no brackets, and Today()
// lists without them.
TEST_F(ExprCompile, CallsAndBuiltIns) {
  // The defaults count as part of the code: Mid$('Name', 2) must push a third operand, 2147483647,
  // which the listing shows as NULL. For an aggregate, the second number in fn is how many
  // arguments were pushed and the third a type. Sum(1, 2) gives fn(30,2,4), with its first
  // argument converted by cvt(4) and its second rewritten as R(2); Count(*) pushes nothing and
  // gives fn(31,0,3).
  const Case cases[] = {
      {"Left$('Name', 3)", kTypeText, "F(Name) I(3) fn(39)", "Left$ ( 'Name' , 3 )"},
      // An absent optional argument is pushed as its default.
      {"Mid$('Name', 2)", kTypeText, "F(Name) I(2) I(2147483647) fn(42)", "Mid$ ( 'Name' , 2 , NULL )"},
      {"Item$('Name', 1)", kTypeText, "F(Name) I(1) I(2147483647) T() fn(44)",
       "Item$ ( 'Name' , 1 , NULL , \"\" )"},
      {"Len('Name') + 1", kTypeInteger, "F(Name) fn(5) I(1) +", "Len ( 'Name' ) + 1"},
      {"Abs('Price')", kTypeReal, "F(Price) fn(0)", "Abs ( 'Price' )"},
      {"Int('Price')", kTypeInteger, "F(Price) fn(2)", "Int ( 'Price' )"},
      {"Str$ 'Age'", kTypeText, "F(Age) fn(10)", "Str$ ( 'Age' )"},
      {"Pi * 2", kTypeReal, "fn(36) R(2) *", "Pi * 2"},
      {"Today()", kTypeDate, "fn(67)", "Today"},
      {"YearOf(\"1.2.2000\")", kTypeInteger, "D(2000,17039359) fn(74)", "YearOf ( 1st Feb 2000 )"},
      {"Oscli(\"ls\", \"\")", kTypeText, "Q(ls) Q() I(1) fn(142)", "Oscli ( \"ls\" , \"\" , 1 )"},
      {"Error(\"x\")", kTypeBoolean, "Q(x) fn(83)", "Error ( \"x\" )"},
      {"FileName('Doc')", kTypeText, "F(Doc) fn(28)", "FileName ( 'Doc' )"},
      {"FileData(\"a\")", kTypeFile, "Q(a) fn(26)", "FileData ( \"a\" )"},
      // The aggregates: the first argument fixes the type.
      {"Sum(1, 2)", kTypeReal, "I(1) cvt(4) R(2) fn(30,2,4)", "Sum ( 1 , 2 )"},
      {"Max('Born', \"1.1.2000\")", kTypeDate, "F(Born) D(2000,8650751) fn(34,2,7)",
       "Max ( 'Born' , 1st Jan 2000 )"},
      {"Median(\"a\", \"b\")", kTypeText, "Q(a) Q(b) fn(29,2,1)", "Median ( \"a\" , \"b\" )"},
      {"Count('Name', 'Age')", kTypeInteger, "F(Name) F(Age) fn(31,2,1)", "Count ( 'Name' , 'Age' )"},
      {"Count(*)", kTypeInteger, "fn(31,0,3)", "Count ( )"},
      // Case compares with its field; FileIn is a literal of the source's bytes.
      {"Case('Age', > 3)", kTypeBoolean, "F(Age) I(3) >", "'Age' > 3"},
      {"FileIn(1,4095,5,ab,c))", kTypeText, "fn(24,1,4095,0,5)", "FILEIN(1,4095,5,ab,c))"},
      {"FileIn(6,4093,0,)", kTypeFile, "fn(24,6,4093,0,0)", "NULL"},
  };
  // The rows share one fixture and so the same fields; a compile that altered a field would show
  // up in the rows after it.
  for (const Case& c : cases) expect_cases(this, compile(c.text), c);
  // Count('x', 'y') in the second syntax counts two texts.
  expect_cases(this, compile("Count('x', 'y')", kModeUser),
               {"", kTypeInteger, "Q(x) Q(y) fn(31,2,1)", "Count ( \"x\" , \"y\" )"});
}

// The third argument of compile() is the field that a bare value or a leading operator refers to.
// Without it the same "> 5" is a syntax error, as ErrorsOfBadInputs checks.
TEST_F(ExprCompile, ValueAloneInASearchIsComparedWithItsField) {
  // The comparison is added to each value on its own, before the logical operator is applied. "A"
  // Or "B" therefore pushes F(Name) twice, with an = after each text and Or last; in Not "A" the =
  // comes before the not.
  const Case text_field[] = {
      {"\"Smith\"", kTypeBoolean, "F(Name) Q(Smith) =", "'Name' = \"Smith\""},
      {"> \"M\"", kTypeBoolean, "F(Name) Q(M) >", "'Name' > \"M\""},
      {"\"A\" Or \"B\"", kTypeBoolean, "F(Name) Q(A) = F(Name) Q(B) = Or", "'Name' = \"A\" Or 'Name' = \"B\""},
      {"Not \"A\"", kTypeBoolean, "F(Name) Q(A) = not", "Not 'Name' = \"A\""},
  };
  for (const Case& c : text_field) expect_cases(this, compile(c.text, kModeStored, field("Name")), c);
  // An explicit @ also pushes the field. As @ + 1 > 5 is already a Boolean, no further = is added
  // to it.
  const Case number_field[] = {
      {"> 5", kTypeBoolean, "F(Age) I(5) >", "'Age' > 5"},
      {"5", kTypeBoolean, "F(Age) I(5) =", "'Age' = 5"},
      {"@ + 1 > 5", kTypeBoolean, "F(Age) I(1) + I(5) >", "'Age' + 1 > 5"},
  };
  for (const Case& c : number_field) expect_cases(this, compile(c.text, kModeStored, field("Age")), c);
  // A bare word where the syntax keeps it one (the query compiler's modes)
  // is a text, and lists in quotes.
  expect_cases(this, compile("Smith", kModeQuery5, field("Name")),
               {"", kTypeBoolean, "F(Name) T(Smith) =", "'Name' = \"Smith\""});
  // A Text field whose base field asks for it finds texts with Like.
  field("Name")->flags |= 0x1000;
  // The text is the same kind of quoted value as before; only the flag bit on the field turns the
  // implied = into Like.
  expect_cases(this, compile("\"Sm*\"", kModeStored, field("Name")),
               {"", kTypeBoolean, "F(Name) Q(Sm*) Like", "'Name' Like \"Sm*\""});
  // The bit must be cleared before the next compile, which uses the same field and expects = for
  // 'Name'.
  field("Name")->flags &= ~0x1000u;
  // With every field asked for, each other field of the type is compared too.
  expect_cases(this, compile("\"Kew\"", kModeStored, field("Name"), kTypeBoolean, kCompileEveryField),
               {"", kTypeBoolean, "F(Name) Q(Kew) = F(Town) Q(Kew) = Or", "'Name' = \"Kew\" Or 'Town' = \"Kew\""});
}

// Each row must stop with exactly this message, so a change of wording in the compiler has to be
// made here too.
TEST_F(ExprCompile, ErrorsOfBadInputs) {
  // A Formula field with no formula text, for the row 'Empty' + 1. Only its presence in the table
  // matters, hence the cast to void.
  FieldDesc* empty = add("Empty", kTypeFormula);
  (void)empty;
  // A row that gives no mode is compiled in kModeStored, through the member's default value.
  const struct {
    const char* text;
    const char* error;
    int mode = kModeStored;
  } cases[] = {
      {"1 )", "Syntax error: ')' is not part of the expression"},
      {"'Age' => 1 : 2", "Type mismatch: boolean expected but found integer"},
      {"-\"abc\"", "Type mismatch: number expected but found text"},
      {"Sum('Born')", "Type mismatch: number expected but found date/time"},
      {"Average(\"a\")", "Type mismatch: number expected but found text"},
      {"'Dur' * 2", "Type mismatch: time interval cannot be combined with integer in this context"},
      {"'Born' + 'Born'", "Type mismatch: date/time cannot be combined with date/time in this context"},
      {"\"a\" - \"b\"", "Type mismatch: text cannot be combined with text in this context"},
      {"'Age' = 'Born'", "Type mismatch: integer cannot be combined with date/time in this context"},
      {"Sum(1, 'Born')", "Type mismatch: date/time cannot be combined with real in this context"},
      {"\"a\" * \"b\"", "Type mismatch: number expected but found text"},
      {"> 5", "Syntax error: > can only be used as a unary operator in search and check formulae"},
      {"(1 + 2", "Syntax error: missing ')'"},
      {"If 'Flag' 1 Else 2", "Syntax error: missing THEN following IF"},
      {"'Flag' => 1", "Syntax error: missing ELSE"},
      {")", "Syntax error: ) encountered unexpectedly"},
      {"Beep", "Syntax error: Beep encountered unexpectedly"},
      {"File('Name')", "Syntax error: FILE ( \"<filename>\" ) is the only legal case"},
      {"File(\"a\" + \"b\")", "Syntax error: FILE ( \"<filename>\" ) is the only legal case"},
      {"Left$ 'Name'", "Syntax error: missing '(' after function name"},
      {"Sum(1; 2)", "Syntax error: expected ',' or ')', but found ';'"},
      {"Left$('Name' 3)", "Syntax error: expected ',' but found '3'"},
      {"Left$('Name', 3 \"x\")", "Syntax error: expected ')' but found 'x'"},
      {"Left$(Today, 2)", "Type mismatch: text expected but found date/time"},
      {"Str$ 'Pic'", "Type mismatch: graphic cannot be converted to text"},
      {"Shift('Name', 1, 2)", "Type mismatch: graphic expected but found text"},
      {"Case(1, 2)", "Syntax error: CASE ( <fieldname>, <expression> ) is the only legal case"},
      {"Case('Age' 2)", "Syntax error: CASE ( <fieldname>, <expression> ) is the only legal case"},
      {"Case('Age', 2 \"x\")", "Syntax error: expected ')' but found 'x'"},
      {"FileIn(1,4095,6,abc)", "Syntax error: FILEIN ( <fieldtype>, <filetype>, <size>, <data> ) is the only legal case"},
      {"FileIn(1,4095,4294967296,abc)",
       "Syntax error: FILEIN ( <fieldtype>, <filetype>, <size>, <data> ) is the only legal case"},
      {"FileIn(1 4095,3,abc)", "Syntax error: FILEIN ( <fieldtype>, <filetype>, <size>, <data> ) is the only legal case"},
      {"FileIn(1,4095,3,abc", "Syntax error: missing ')'"},
      {"DateOnly('Age')", "Type mismatch: date expected but found integer"},
      {"YearOf('Age')", "Type mismatch: date or interval expected but found integer"},
      {"'Nothing'", "Fieldname 'Nothing' is invalid in this context"},
      {"Len('Age')", "Type mismatch (expression evaluates to integer, but should be text)"},
      {"FileName('Age')", "Type mismatch (expression evaluates to integer, but should be file)"},
      {"'Empty' + 1", "The formula for field 'Empty' is not defined"},
      {"CurrentRecSet.Place(CurrentQdef)", "Type mismatch: RecordSet expected but found QueryDef"},
      {"CurrentRecSet.Fly", "Class Recordset does not have a method called 'Fly'"},
      {"@ = 1", "Sorry, you can only use '@' in a search or update expression"},
      {"'Na*me'", "Use of the '*' is not allowed in this context"},
      {"Count('Other.*')", "Cannot find the table 'Other'"},
      {"Count(* 2)", "Syntax error: expected ',' or ')', but found '2'"},
      {"1 For 'Query'", "Cannot find the query 'Query' for the For statement"},
      {"1 For 2", "Expecting a query name after the For statement"},
  };
  for (const auto& c : cases) EXPECT_EQ(compile(c.text, c.mode).error, c.error) << c.text;
  // A value that cannot be what the formula must give.
  EXPECT_EQ(compile("5", kModeStored, nullptr, kTypeGraphic).error,
            "Sorry, fields of type text cannot be translated into type graphic");
  // Re-typing a literal as a Formula, and reading a name after As.
  CodeBlock* block = nullptr;
  // The block is built by hand so that it holds one bare text and nothing else, which puts the
  // literal at offset 0.
  ASSERT_FALSE(code_block_new(nullptr, kBlockFormula, nullptr, &block));
  ASSERT_FALSE(emit_text(block, "1", 1, ic::kBareText));
  CompileContext cx;
  cx.block = block;
  // The literal runs from offset 0 to the end of the code. The end is passed by address, so it
  // needs a variable of its own.
  uint32_t end = block->code_length;
  EXPECT_STREQ(literal_retype(&cx, 0, &end, kTypeFormula).text(), "The formula for the referenced field is not defined");
  code_block_delete(block);
  // The block has just been deleted; the context is used again below and must not keep a pointer
  // to it.
  cx.block = nullptr;
  // Three tokens: a quoted text, which is refused as a name, a field name, which is taken, and a
  // number that is left unread.
  cx.source = "\"x\" 'y' 1";
  cx.syntax_mode = kModeStored;
  LexerState lexer;
  // sql_parse_as_name is given the context and not the lexer, so the lexer has to be set up on
  // this context and a token read before the first call.
  lexer_init(&lexer, &cx);
  ASSERT_FALSE(lex_next_token(&cx.position, &lexer));
  FlexAnchor name;
  EXPECT_STREQ(sql_parse_as_name(&name, &cx).text(), "Syntax error: <expr> AS <fieldname> expected");
  // Steps from "x" to 'y' after the refusal.
  ASSERT_FALSE(lex_next_token(&cx.position, &lexer));
  EXPECT_FALSE(sql_parse_as_name(&name, &cx)) << "a field name is taken";
  EXPECT_STREQ(name.bytes(), "y");
  // The inner call runs first, so the name is freed before the lexer; its result is handed on to
  // lexer_free, and the final one is dropped.
  lexer_free(&lexer, flex_free(&name)).ignore();
}

// Pins the depth bound between 200 and 300 brackets, and checks that other nesting constructs meet
// a bound as well instead of using up the stack.
TEST_F(ExprCompile, NestingIsBounded) {
  const auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
  EXPECT_EQ(compile(nested(200).c_str()).error, "");
  EXPECT_EQ(compile(nested(300).c_str()).error,
            "Expressions are too deeply nested (increasing the WimpSlot may help)");
  // A run of minus signs is refused as syntax, so it gives this message and not the one about
  // nesting.
  EXPECT_EQ(compile((std::string(400, '-') + "1").c_str()).error, "Syntax error: - encountered unexpectedly");
  std::string nots;
  // Each Not takes the rest of the text as its operand, so 300 of them nest 300 deep without a
  // single bracket.
  for (int i = 0; i < 300; ++i) nots += "Not ";
  EXPECT_EQ(compile((nots + "'Flag'").c_str()).error,
            "Expressions are too deeply nested (increasing the WimpSlot may help)");
  std::string ifs;
  // Each If stands in the Else part of the one before, so the depth grows with the length of the
  // chain.
  for (int i = 0; i < 300; ++i) ifs += "If 'Flag' Then 1 Else ";
  EXPECT_EQ(compile((ifs + "2").c_str()).error,
            "Expressions are too deeply nested (increasing the WimpSlot may help)");
}

// A word that reads as a constant but is also a field's name is refused,
// never quietly taken as the constant; named as a field it is the field.
TEST_F(ExprCompile, AConstantWordThatNamesAFieldIsRefused) {
  // From here on the word Y has two readings, the constant and this field.
  add("Y", kTypeInteger);
  // One message serves the three refusals below: neither the syntax mode nor the side of the
  // operator changes it.
  const std::string refused =
      "'Y' names a field but reads as a constant (Yes, No, a number, a date or an interval); "
      "write the field with its table's name in front, as Table.Field";
  EXPECT_EQ(compile("Y > 1", kModeUser).error, refused);
  EXPECT_EQ(compile("Y > 1", kModeStored).error, refused);
  EXPECT_EQ(compile("'Flag' = Y", kModeStored).error, refused);
  // In double quotes Y is a text to search for, so there is nothing to confuse and it compiles.
  EXPECT_EQ(compile("\"Y\"", kModeStored, field("Name")).error, "");
  expect_cases(this, compile("'Y' > 1"), {"", kTypeBoolean, "F(Y) I(1) >", "'Y' > 1"});
  // A constant word that no field is named is the constant.
  EXPECT_EQ(compile("'Flag' = Yes").error, "");
  // The field Y does not affect other constant words: No is still read as the constant, next to a
  // field written without quotes.
  EXPECT_EQ(compile("Flag = No", kModeUser).error, "");
}

}  // namespace QB_FILE_NS
