// The lexer: a table of texts in each syntax mode and the tokens they give.
#include <gtest/gtest.h>

#include <string>

#include "fields/field_type.h"
#include "host/text/messages.h"
#include "language/compiler/code_block.h"
#include "language/keywords/keywords.h"
#include "language/compiler/lexer.h"

namespace QB_FILE_NS {

// Runs short texts through the lexer and compares the tokens, flattened into one string, with a
// string written by hand. tokenise drives the table rows and the tests of context words and long
// texts; ScriptLexer::run does the same over declared variables, a function and a sub. Where the
// flattened form would hide a detail, a test steps the lexer itself and looks at the LexerState.
// Calls go in a fixed order: source into the context, lexer_init, lex_next_token with a position
// the caller keeps between calls, then lexer_free.
struct LexCase {
  // Goes into CompileContext::syntax_mode as it stands. The same text can give other tokens under
  // another mode: 'abc' in single quotes is class 3 in mode 3, while 'Name' in mode 2 is class 10.
  int mode;
  const char* text;
  const char* tokens;  // "class:text" separated by "|"; "!" and the error text on failure
};

// Tokenises the whole text; stops at the first error.
std::string tokenise(CompileContext* context, const std::string& text) {
  // lexer_init is handed no text, so the context must carry the source before that call.
  context->source = text;
  LexerState lexer;
  lexer_init(&lexer, context);
  std::string out;
  size_t position = 0;
  // The bound ends the loop if the lexer never reaches kEnd; the progress check below only records
  // a failure and does not leave the loop.
  for (int guard = 0; guard < 1000; ++guard) {
    size_t before = position;
    Err e = lex_next_token(&position, &lexer);
    if (e) {
      // Tokens read before the error stay in the result: 'Name' = Smith in mode 2 gives
      // "10:Name|52:=|!Undeclared variable or function 'Smith'". An error on the first token has
      // no bar before its "!".
      out += std::string(out.empty() ? "!" : "|!") + e.text();
      break;
    }
    // The end token is not written, so an empty text gives an empty string. Leaving here also
    // keeps it from the progress check, which it could not meet at the end of the text.
    if (lexer.token_class == tok::kEnd) break;
    if (!out.empty()) out += "|";
    out += std::to_string(lexer.token_class) + ":" + lex_token_text(&lexer);
    EXPECT_GT(position, before) << "no progress in " << text;
  }
  // Both an error and the end leave the loop by break, so the lexer is freed on either path.
  lexer_free(&lexer, Err()).ignore();
  return out;
}

// Makes a new context for each call, so no row sees words, functions or variables left by another.
// A test that needs to prepare the context calls the other overload.
std::string tokenise(int mode, const std::string& text) {
  CompileContext context;
  context.syntax_mode = mode;
  return tokenise(&context, text);
}

// Class numbers are written out as literals, so a change to the tok values shows up here.
// Neighbouring rows often differ in one condition: "x-y" splits into three tokens, but after
// Select "a-b" stays one, and "Id - 1" splits again because of the blanks.
const LexCase kCases[] = {
    // Names of several words stop before a keyword and at operators.
    {1, "Place of birth > 30", "2:Place of birth|52:>|2:30"},
    {1, "Date > 5", "41:Date|52:>|2:5"},
    {1, "Height And Name", "2:Height|0:And|2:Name"},
    {1, "Age And Name", "41:Age|0:And|2:Name"},
    {1, "People.Surname = 1", "2:People.Surname|52:=|2:1"},
    {1, "3 days", "2:3 days"},
    {1, "a  b  ", "2:a  b"},
    {1, "x-y", "2:x|53:-|2:y"},
    // After Select the arithmetic characters are not operators.
    {1, "Select * From T", "64:Select|2:*|65:From|2:T"},
    {1, "Select a-b From T", "64:Select|2:a-b|65:From|2:T"},
    // ...but written apart from the name they are its operators.
    {1, "Select Id - 1 From T", "64:Select|2:Id|53:-|2:1|65:From|2:T"},
    {1, "Select Id * 2, a", "64:Select|2:Id|54:*|2:2|60:,|2:a"},
    {1, "a * b", "2:a|54:*|2:b"},
    // Punctuation and operators.
    {1, "( ) : ; , @", "56:(|57:)|13::|59:;|60:,|10:@"},
    {1, "< <= <> = => > >= ^ + - * /",
     "52:<|52:<=|52:<>|52:=|62:=>|52:>|52:>=|55:^|53:+|53:-|54:*|54:/"},
    {1, "a // comment\n+ b", "2:a|53:+|2:b"},
    {1, "Left$(x, 3)", "41:Left$|56:(|2:x|60:,|2:3|57:)"},
    {1, "12.5 + 1", "2:12.5|53:+|2:1"},
    {1, "Not True Or False", "1:Not|4:True|0:Or|4:False"},
    {1, "x Div 2 Mod 3", "2:x|54:Div|2:2|54:Mod|2:3"},
    {1, "Null", "2:"},
    // Mouse events are keywords only in scripts.
    {1, "ClickLeft", "2:ClickLeft"},
    {4, "On ClickLeft", "46:On|47:ClickLeft"},
    // Quoted texts and their escapes.
    {1, "\"a\"\"b\"", "3:a\"b"},
    {1, "\"a\\\"b\"", "3:a\"b"},
    {1, "\"a\\nb\\tc\\\\d\\qe\"", "3:a\nb\tc\\d\\qe"},
    {1, "'it''s'", "10:it's"},
    {1, "'Name\\#'", "10:Name#"},
    {1, "\"\"", "3:"},
    {1, "\"abc", "!Mismatched quotes"},
    {1, "'abc", "!Mismatched quotes"},
    {1, "\"ab\ncd\"", "!Mismatched quotes"},
    // Control characters such as placeholders left from a template.
    {1, "a \x05 b", "2:a|!Expression is incomplete"},
    {2, "If \x05", "61:If|!Expression is incomplete"},
    // Empty text: the end at once.
    {1, "", ""},
    {1, "   // only a comment", ""},
    // Mode 2: field names quoted, texts in double quotes, bare words constants.
    {2, "'Name' = \"Smith\"", "10:Name|52:=|3:Smith"},
    {2, "'Height' > 30", "10:Height|52:>|2:30"},
    {2, "'Price' < 12.5", "10:Price|52:<|2:12.5"},
    {2, "'Flag' = yes", "10:Flag|52:=|2:yes"},
    {2, "'Name' = Smith", "10:Name|52:=|!Undeclared variable or function 'Smith'"},
    {2, "Null", "2:"},
    // Mode 3: texts in either quote, bare words are field names unless constants.
    {3, "'abc'", "3:abc"},
    {3, "abc", "10:abc"},
    {3, "12.5", "2:12.5"},
    {3, "Place of birth = 'Leeds'", "10:Place of birth|52:=|3:Leeds"},
    {3, "@ > 3", "10:@|52:>|2:3"},
    {3, "Height > 30 And Name = \"Smith\"", "10:Height|52:>|2:30|0:And|10:Name|52:=|3:Smith"},
    // Mode 4: scripts; a name is one word and a bare word must be a constant.
    {4, "x = 1", "!Undeclared variable or function 'x'"},
    {4, "Dim total As Integer", "27:Dim|!Undeclared variable or function 'total'"},
    {4, "Dim n As Integer", "27:Dim|2:n|71:As|48:Integer"},  // "n" reads as a Boolean
    {4, "While True", "27:While|4:True"},
    {4, "Percent(50)", "42:Percent|56:(|2:50|57:)"},
};


TEST(Lexer, TokenisesTheDocumentedTexts) {
  // EXPECT_EQ lets the remaining rows run after a failure, and the streamed text tells which row
  // it was.
  for (const LexCase& c : kCases) EXPECT_EQ(tokenise(c.mode, c.text), c.tokens) << c.text;
}

// With a context, a bare word such as Smith can be refused as undeclared; lexer_init_text gives
// the lexer no context, so the word comes back as kBareWord without an error.
TEST(Lexer, WithoutAnOwnerNothingIsResolved) {
  std::string text = "Smith > 'x'";
  LexerState lexer;
  lexer_init_text(&lexer, text);
  size_t position = 0;
  ASSERT_FALSE(lex_next_token(&position, &lexer));
  EXPECT_EQ(lexer.token_class, tok::kBareWord);
  EXPECT_EQ(lexer.start, 0u);
  ASSERT_FALSE(lex_next_token(&position, &lexer));
  EXPECT_EQ(lexer.value, static_cast<int>(op::kGreater));
  // start is the token's offset in the source: five letters and a blank stand before ">", so it is
  // 6.
  EXPECT_EQ(lexer.start, 6u);
  // The single quotes alone make this a field token; there is no owner in which the name could be
  // found, so the pointer stays null.
  ASSERT_FALSE(lex_next_token(&position, &lexer));
  EXPECT_EQ(lexer.token_class, tok::kField);
  EXPECT_EQ(lexer.field, nullptr);  // unresolved
  ASSERT_FALSE(lex_next_token(&position, &lexer));
  EXPECT_EQ(lexer.token_class, tok::kEnd);
  // At the end the token text is a message from the table, not an empty string, so error texts can
  // quote it.
  EXPECT_STREQ(lex_token_text(&lexer), msgs_lookup("eol"));
  lexer_free(&lexer, Err()).ignore();
}

TEST(Lexer, KeywordTokensCarryOpcodeAndSignature) {
  std::string text = "mid$(";
  LexerState lexer;
  lexer_init_text(&lexer, text);
  size_t position = 0;
  ASSERT_FALSE(lex_next_token(&position, &lexer));
  EXPECT_EQ(lexer.token_class, tok::kSigFunction);
  EXPECT_EQ(lexer.value, 42);
  EXPECT_STREQ(lexer.signature, "(t,n[,n]):t");
  // The keyword is found, yet the text keeps the spelling of the source. The "(" stays unread
  // because a single call is made.
  EXPECT_STREQ(lex_token_text(&lexer), "mid$");
  lexer_free(&lexer, Err()).ignore();
}

TEST(Lexer, SingleQuotedHashIsTheFirstContextWord) {
  CompileContext context;
  compile_context_set_words(&context, "2 Second ThirdIgnored");
  EXPECT_STREQ(context.context_words[0], "2");
  EXPECT_STREQ(context.context_words[1], "Second");
  // The words set on the context outlive the lexer_init inside tokenise. "#" becomes "2" in single
  // quotes and stays "#" in double quotes.
  EXPECT_EQ(tokenise(&context, "'Name#' + \"Name#\""), "10:Name2|53:+|3:Name#");
  compile_context_set_words(&context, "AVeryLongContextWord");
  // A word is cut to 11 characters; this one has 20.
  EXPECT_STREQ(context.context_words[0], "AVeryLongCo");
  // A missing second word becomes "#" and does not keep "Second" from the call before.
  EXPECT_STREQ(context.context_words[1], "#");
  // Null clears the words as well: 'a#' then keeps its "#" instead of taking "AVeryLongCo".
  compile_context_set_words(&context, nullptr);
  EXPECT_EQ(tokenise(&context, "'a#'"), "10:a#");
}

TEST(Lexer, LongTokenTextsGoToTheHeap) {
  std::string word(40, 'w');
  // Two long texts in one lexer, with a short one between them: each must come back whole after
  // the other has been replaced.
  EXPECT_EQ(tokenise(1, "\"" + word + "\" + " + word), "3:" + word + "|53:+|2:" + word);
  std::string exact(31, 'x');
  // 31 characters and their NUL fill 32 bytes; the next text is one character longer. Putting the
  // short text after the long one checks that nothing of the long text is still shown.
  EXPECT_EQ(tokenise(1, exact), "2:" + exact);
  std::string longer(32, 'x');
  EXPECT_EQ(tokenise(1, longer + " And " + exact), "2:" + longer + "|0:And|2:" + exact);
}

// A script context that knows one function, Twice, and one sub, Show, built by hand without
// compiling anything. run adds an Integer x and a Recordset rs for each text.
class ScriptLexer : public ::testing::Test {
 protected:
  void SetUp() override {
    context.syntax_mode = kModeScript;
    // The context holds a pointer to the fixture's list, so blocks inserted further down are seen
    // by the lexer too.
    context.script_functions = &functions;
    ASSERT_FALSE(code_block_new(nullptr, kBlockFunction, nullptr, &function));
    ASSERT_FALSE(flex_strdup("Twice", &function->name));
    // This flag separates the two call classes: Twice comes out as 31, Show, whose flag is left as
    // code_block_new made it, as 32.
    function->is_function = 1;
    script_function_insert(&functions, function);
    ASSERT_FALSE(code_block_new(nullptr, kBlockFunction, nullptr, &sub));
    ASSERT_FALSE(flex_strdup("Show", &sub->name));
    script_function_insert(&functions, sub);
  }
  void TearDown() override {
    code_block_delete(function);
    code_block_delete(sub);
  }
  // Declares the variables after lexer_init has emptied the list.
  std::string run(const std::string& text) {
    context.source = text;
    LexerState lexer;
    lexer_init(&lexer, &context);
    Variable* v = nullptr;
    // The order of declaration sets the slots: x gets index 0 and rs index 1, which the "#"
    // suffixes show.
    EXPECT_FALSE(variable_add(&context.variables, "x", kTypeInteger, &v));
    EXPECT_FALSE(variable_add(&context.variables, "rs", kTypeRecordSet, &v));
    std::string out;
    size_t position = 0;
    for (;;) {
      Err e = lex_next_token(&position, &lexer);
      if (e) {
        out += std::string(out.empty() ? "!" : "|!") + e.text();
        break;
      }
      if (lexer.token_class == tok::kEnd) break;
      if (!out.empty()) out += "|";
      out += std::to_string(lexer.token_class) + ":" + lex_token_text(&lexer);
      // lexer.variable is read for these two classes alone, since other tokens need not have set
      // it.
      if (lexer.token_class == tok::kVariable || lexer.token_class == tok::kObjectVariable)
        out += "#" + std::to_string(lexer.variable->index);
      // A method token carries its receiver's slot in number, so rs.MoveNext prints "@1". A
      // receiver in slot 0 would print no suffix, which is why rs is declared second. Plain
      // numbers have no keyword row and print none either.
      if (lexer.keyword_row >= 0 && lexer.number != 0)
        out += "@" + std::to_string(static_cast<int>(lexer.number));
    }
    lexer_free(&lexer, Err()).ignore();
    // lexer_free empties the variable list of the context, so the next run in the same test can
    // declare x and rs again from slot 0.
    EXPECT_EQ(context.variables, nullptr);
    return out;
  }

  CompileContext context;
  ScriptFunctions functions;
  CodeBlock* function = nullptr;
  CodeBlock* sub = nullptr;
};

TEST_F(ScriptLexer, VariablesFunctionsAndMethods) {
  EXPECT_EQ(run("x = 1"), "14:x#0|52:=|2:1");
  // Names are matched without regard to case, and the object variable has a class of its own, 30
  // instead of 14.
  EXPECT_EQ(run("X = rs"), "14:x#0|52:=|30:rs#1");
  EXPECT_EQ(run("x = Twice(2)"), "14:x#0|52:=|31:Twice|56:(|2:2|57:)");
  EXPECT_EQ(run("show (x)"), "32:show|56:(|14:x#0|57:)");
  // A call form is not a variable, and a variable is not a call form.
  EXPECT_EQ(run("x(1)"), "!Undeclared variable or function 'x'");
  EXPECT_EQ(run("Twice = 1"), "!Undeclared variable or function 'Twice'");
  // A method of an object variable: the row "Recordset_MoveNext", the
  // receiver's slot in the token number.
  EXPECT_EQ(run("rs.MoveNext"), "41:MoveNext@1");
  EXPECT_EQ(run("rs.delete"), "42:delete@1");
  EXPECT_EQ(run("rs.Fly"), "!Class Recordset does not have a method called 'Fly'");
  // An Integer has no class of methods, so x is read as a plain variable and the dot itself is
  // what fails.
  EXPECT_EQ(run("x.MoveNext"), "14:x#0|!Undeclared variable or function '.'");
}

// Here the receiver is the result of an expression, not a variable, so the caller passes its type
// and the text begins at the dot.
TEST_F(ScriptLexer, MethodOfAComputedValue) {
  std::string text = ".GetName";
  context.source = text;
  LexerState lexer;
  lexer_init(&lexer, &context);
  size_t position = 0;
  bool follows = false;
  ASSERT_FALSE(lex_method_call(&position, &lexer, kTypeQueryDef, &follows));
  EXPECT_TRUE(follows);
  EXPECT_EQ(lexer.token_class, tok::kSigFunction);
  EXPECT_EQ(lexer.value, 100);
  // No variable slot holds the receiver, hence -1 where rs.MoveNext gives its slot.
  EXPECT_EQ(lexer.number, -1.0);
  // Left on, the flag would make later dots and names read as in a declaration.
  EXPECT_FALSE(context.declaring);
  // The first call moved the position, so the same text is offered again from its start.
  position = 0;
  ASSERT_FALSE(lex_method_call(&position, &lexer, kTypeInteger, &follows));
  EXPECT_FALSE(follows);
  // A type without methods is no error; the position stays put so that the caller can go on
  // reading from the dot.
  EXPECT_EQ(position, 0u);
  lexer_free(&lexer, Err()).ignore();
}

TEST_F(ScriptLexer, DeclarationModeReadsDotsAndSkipsChecks) {
  // lexer_init leaves the flag as it is, so it holds throughout run. The undeclared f passes, and
  // even the declared rs comes out as a plain name followed by a dot token.
  context.declaring = true;
  EXPECT_EQ(run("Function f(a As Integer) rs.x"),
            "33:Function|2:f|56:(|2:a|71:As|48:Integer|57:)|2:rs|58:.|2:x");
  context.declaring = false;
}

TEST(LexerNames, IdentifiersForDeclarations) {
  const struct {
    const char* text;
    const char* error;  // null when accepted
  } cases[] = {
      {"total_2", nullptr},
      {"_x", nullptr},
      {"Gr\xf6\xdf" "e", nullptr},  // Latin-1 letters
      {"And", "'And' is a reserved keyword and cannot be used as a function or variable name"},
      {"\"s\"", "'s' is a reserved keyword and cannot be used as a function or variable name"},
      {"2x", "'2x' cannot be used as a function or variable name"},
      {"a$", "'a$' cannot be used as a function or variable name"},
  };
  for (const auto& c : cases) {
    CompileContext context;
    context.syntax_mode = kModeScript;
    context.declaring = true;
    std::string text = c.text;
    context.source = text;
    LexerState lexer;
    lexer_init(&lexer, &context);
    size_t position = 0;
    // Even the bad names must lex without an error; refusing them is the work of
    // name_check_identifier, which looks at the token just read.
    ASSERT_FALSE(lex_next_token(&position, &lexer)) << c.text;
    Err e = name_check_identifier(&lexer);
    if (c.error == nullptr) {
      EXPECT_FALSE(e) << c.text;
    } else {
      EXPECT_STREQ(e.text(), c.error);
    }
    lexer_free(&lexer, Err()).ignore();
  }
}

TEST(LexerNames, ConstantWordsInDeclarationModeAreNotChecked) {
  CompileContext context;
  context.syntax_mode = kModeStored;
  // The flag has to be set on the context beforehand, so this uses the overload of tokenise that
  // takes a context. Without it a bare word may be looked up and refused.
  context.declaring = true;
  EXPECT_EQ(tokenise(&context, "Smith"), "2:Smith");
}

}  // namespace QB_FILE_NS
