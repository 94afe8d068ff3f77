// Bare words in SQL text: which read as constants and which are names.
// The lexer turns most words away with a cheap test before it tries each
// type's parser; every word here is also tried against the parsers
// themselves, so the cheap test never turns away a word that one of them
// reads, and a refused word keeps its exact message.
#include <gtest/gtest.h>

#include <string>

#include "fields/field_type.h"
#include "fields/value_text.h"
#include "host/base/flex.h"
#include "language/compiler/code_block.h"
#include "language/compiler/compile_context.h"
#include "language/keywords/keywords.h"
#include "language/compiler/lexer.h"

namespace QB_FILE_NS {

// Tokens as "class:text" joined by "|"; "!" and the message on an error.
std::string tokens_of(int mode, const std::string& text) {
  CompileContext context;
  context.syntax_mode = mode;
  context.source = text;
  LexerState lexer;
  lexer_init(&lexer, &context);
  std::string out;
  size_t position = 0;
  for (int guard = 0; guard < 100; ++guard) {
    Err e = lex_next_token(&position, &lexer);
    if (e) {
      out += std::string(out.empty() ? "!" : "|!") + e.token() + ": " + e.text();
      break;
    }
    if (lexer.token_class == tok::kEnd) break;
    if (!out.empty()) out += "|";
    out += std::to_string(lexer.token_class) + ":" + lex_token_text(&lexer);
  }
  lexer_free(&lexer, Err()).ignore();
  return out;
}

// Whether any of the five constant types' parsers reads the word.
bool a_parser_reads(const std::string& word) {
  FlexAnchor text;
  EXPECT_FALSE(flex_strdup(word.c_str(), &text));
  bool reads = false;
  for (FieldType type : {kTypeInteger, kTypeReal, kTypeBoolean, kTypeDate, kTypeInterval}) {
    TypedValue value;
    if (!value_parse(type, &value, 0, nullptr, kContentText, &text, 0, static_cast<int32_t>(word.size())))
      reads = true;
  }
  flex_free(&text).ignore();
  return reads;
}

TEST(ConstantWordLexer, WordsThatAreAndAreNotConstants) {
  const struct {
    int mode;
    const char* text;
    const char* tokens;
  } cases[] = {
      // Names: no digit, no Boolean word, no month at their start.
      {kModeUser, "Orders", "10:Orders"},
      {kModeUser, "Id", "10:Id"},
      {kModeUser, "Customer sums", "10:Customer sums"},
      {kModeUser, "Quantity", "10:Quantity"},
      {kModeUser, "Yv", "10:Yv"},
      {kModeUser, "Nothing", "10:Nothing"},
      {kModeUser, "Mayor", "10:Mayor"},
      {kModeUser, "Decimal", "10:Decimal"},
      {kModeUser, "Ma", "10:Ma"},
      {kModeUser, "inf", "10:inf"},
      {kModeUser, "NaN", "10:NaN"},
      {kModeUser, "Infinity", "10:Infinity"},
      // Boolean words, any case.
      {kModeUser, "Yes", "2:Yes"},
      {kModeUser, "no", "2:no"},
      {kModeUser, "Y", "2:Y"},
      {kModeUser, "N", "2:N"},
      // Numbers, signs and exponents.
      {kModeUser, "12", "2:12"},
      {kModeUser, "0", "2:0"},
      {kModeUser, "12.5", "2:12.5"},
      {kModeUser, "1e5", "2:1e5"},
      {kModeUser, "2E3", "2:2E3"},
      {kModeUser, "1.5e", "10:1.5e"},
      {kModeUser, "-7", "53:-|2:7"},
      {kModeUser, "+7", "53:+|2:7"},
      {kModeUser, "1.5e-3", "10:1.5e|53:-|2:3"},
      {kModeUser, "12345678901", "2:12345678901"},
      {kModeUser, "0x1F", "2:0x1F"},
      {kModeUser, "T1", "10:T1"},
      {kModeUser, "Field2", "10:Field2"},
      {kModeUser, "3rd", "2:3rd"},  // the third day of a month
      {kModeUser, "3rdly", "10:3rdly"},
      // Dates: a month's name alone, with a day or a year.
      {kModeUser, "May", "2:May"},
      {kModeUser, "march", "2:march"},
      {kModeUser, "Dec", "2:Dec"},
      {kModeUser, "September", "2:September"},
      {kModeUser, "Dec 1999", "2:Dec 1999"},
      {kModeUser, "25th Dec 1999", "2:25th Dec 1999"},
      {kModeUser, "1999", "2:1999"},
      {kModeUser, "31/12/99", "2:31|54:/|2:12|54:/|2:99"},
      // Intervals.
      {kModeUser, "3 days", "2:3 days"},
      {kModeUser, "2 hours 5 minutes", "2:2 hours 5 minutes"},
      {kModeUser, "days", "10:days"},
      // Quoted texts are texts, whatever they hold.
      {kModeUser, "'12'", "3:12"},
      {kModeUser, "\"Yes\"", "3:Yes"},
      {kModeUser, "'May'", "3:May"},
      // In a condition.
      {kModeUser, "Quantity = 7 And Placed > May", "10:Quantity|52:=|2:7|0:And|10:Placed|52:>|2:May"},
      {kModeUser, "Status = 'Open' Or Done = Yes", "10:Status|52:=|3:Open|0:Or|10:Done|52:=|2:Yes"},
      // Stored syntax: a bare word must be a constant, else it is refused
      // with its own text.
      {kModeStored, "'Quantity' = 7", "10:Quantity|52:=|2:7"},
      {kModeStored, "'Done' = yes", "10:Done|52:=|2:yes"},
      {kModeStored, "'Placed' > March", "10:Placed|52:>|2:March"},
      {kModeStored, "'Amount' > 1e5", "10:Amount|52:>|2:1e5"},
      {kModeStored, "'Name' = Smith", "10:Name|52:=|!ErScript1: Undeclared variable or function 'Smith'"},
      {kModeStored, "'Name' = Mayor", "10:Name|52:=|!ErScript1: Undeclared variable or function 'Mayor'"},
      {kModeStored, "'Name' = NaN", "10:Name|52:=|!ErScript1: Undeclared variable or function 'NaN'"},
      {kModeStored, "'Name' = T1", "10:Name|52:=|!ErScript1: Undeclared variable or function 'T1'"},
      {kModeStored, "'Name' = \"Smith\"", "10:Name|52:=|3:Smith"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.mode, c.text), c.tokens) << c.text;
}

// Every word, name or constant: the cheap test says "may be" for each word
// a parser reads, and the lexer's verdict is the parsers' verdict.
TEST(ConstantWordLexer, TheCheapTestAgreesWithTheParsers) {
  const char* const words[] = {
      "", " ", "  ", "\t", "Orders", "Id", "Yes", "yes", "YES", "y", "n", "No", "1", "0", "-1", "+1", "-", "+", ".",
      "1.", ".5", "-.5", "1e5", "1E+5", "1e-5", "1.5e", "e5", "inf", "-inf", "nan", "Infinity", "0x10", "1,000",
      "(5)", "12345678901234567890", "May", "may", "MAY", "Mayor", "Ma", "Jan", "January", "Janus", "Sept",
      "Dec 1999", "1st", "31st Dec", "25 Dec", "12:30", ":", "a:b", "2 pm", "14:30", "1999", "99", "3 days",
      "1 day", "day", "days", "2 hours 5 minutes", "\xa0May", " May ", "Customer sums", "T1", "x1", "\x01",
      "a\x01b", "Nothing", "Octopus", "Augment", "Apr", "Mar 5", "5 Mar"};
  for (const char* w : words) {
    const bool reads = a_parser_reads(w);
    if (reads) { EXPECT_TRUE(value_text_may_be_constant(w)) << "'" << w << "'"; }
    // A word the lexer takes whole is a constant exactly when a parser
    // reads it, else a field's name.
    const std::string alone = tokens_of(kModeUser, w);
    if (alone == std::string("2:") + w || alone == std::string("10:") + w) {
      EXPECT_EQ(alone[0] == '2', reads) << "'" << w << "'";
    }
  }
  // Names that the cheap test alone turns away; a word that begins with a
  // month's short name is left to the parsers.
  for (const char* w : {"Orders", "Id", "Customer sums", "Nothing", "inf", "NaN", "Infinity", "days", "Ordinal"})
    EXPECT_FALSE(value_text_may_be_constant(w)) << w;
  for (const char* w : {"Mayor", "Octopus", "Sept", "Augment"}) {
    EXPECT_TRUE(value_text_may_be_constant(w)) << w;
    EXPECT_FALSE(a_parser_reads(w)) << w;
  }
}

}  // namespace QB_FILE_NS
