// The lexer: cuts formula, condition, SQL and script text into tokens.
//
// It works on the owner's source text in place; only the token text is
// copied (into a 32-byte inline buffer, or an anchored heap block once a
// text of 32 bytes or more is needed).  Words are resolved against the
// keyword table, the local variables and script functions of the
// compilation, and, in formulas, several words join into one name that
// stops before a keyword.
//
// Token classes are those of the keyword table (language/keywords/keywords.h, tok::).
// The end of the text is class 63 with the text of message "eol".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fields/field_type.h"
#include "host/base/error.h"
#include "host/base/flex.h"
#include "language/compiler/compile_context.h"

struct LexerState {
  LexerState() = default;
  LexerState(const LexerState&) = delete;
  LexerState& operator=(const LexerState&) = delete;

  CompileContext* owner = nullptr;  // null: mode 1, nothing resolved
  int32_t token_class = 63;
  int32_t value = 0;               // a keyword's opcode; the character of class 95
  Variable* variable = nullptr;    // classes 14 and 30
  CodeBlock* function = nullptr;   // classes 31 and 32
  FieldDesc* field = nullptr;      // a resolved field name (null while unresolved)
  double number = 0;               // a method token: the receiver's slot, -1 for a computed receiver
  size_t start = 0;                // offset of the token's first character
  const char* signature = nullptr; // of the token's keyword row
  int keyword_row = -1;            // the keyword row of the token, -1 when none

  // The token text (use lex_token_text()).
  char inline_text[32] = {};
  FlexAnchor heap_text;
  size_t text_length = 0;
  bool text_on_heap = false;

  std::string_view text;  // the source text
};

// Class 63, token start 0, the token text inline, the owner set; empties the
// owner's list of local variables.  The text is the owner's source.
void lexer_init(LexerState* state, CompileContext* owner);
// The same without an owner, over the given text (mode 1).
void lexer_init_text(LexerState* state, std::string_view text);
// Frees the owner's list of local variables and a heap token text; returns
// `pending`.
Err lexer_free(LexerState* state, Err pending);

// A blank between tokens: a space, a tab or a line end.
inline bool lex_is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Scans the next token from *position, advances past it and checks it
// (lex_check_token).  A control character in the text is "ErExpr34".  On
// an error the position is left after the failing token.
Err lex_next_token(size_t* position, LexerState* state);
// By the owner's mode: 2 and 4, a bare word must read as a constant
// ("ErScript1"); 3, a quoted field name is a text and a bare word that is
// not a constant is a field name.
Err lex_check_token(LexerState* state);
// A bare word outside declaration mode must read as a Boolean, Integer,
// Real, Date or Interval: "ErScript1" otherwise.
Err lex_check_constant_word(LexerState* state);
// When the character at *position is "." and the type is an object type:
// reads the method word after it, resolves it and sets *method_follows.
Err lex_method_call(size_t* position, LexerState* state, FieldType operand_type, bool* method_follows);
// Resolves the token text as a method of the object type: the row named
// "<Type>_<method>" ("ErBadMethod" when none).
Err lex_resolve_method(FieldType type, LexerState* state);
// A name being declared must be a bare word ("ErBadName1") made of a letter
// or "_" followed by letters, digits or "_" ("ErBadName2").
Err name_check_identifier(const LexerState* state);
// Whether a byte is a letter of a name: A-Z, a-z, "_" or a Latin-1 letter.
inline bool lex_is_name_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

const char* lex_token_text(const LexerState* state);
inline int lex_syntax_mode(const LexerState* state) {
  return state->owner ? state->owner->syntax_mode : kModeNoContext;
}
