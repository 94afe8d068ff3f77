// Converting SQL and formula text between the stored syntax (2) and the
// second syntax (3).
#include <string>

#include "language/compiler/compile_context.h"
#include "language/keywords/keywords.h"
#include "language/compiler/lexer.h"
#include "sql/statements/sql_text.h"

namespace {

// The text between the quotes, written so that the lexer reads it back:
// the quote itself and the backslash escaped; in single quotes "#" too,
// which would otherwise stand for the context word.  A name of several
// words may hold the tab or line end that parted them, which no quoted
// token may hold: they are written as escapes (a carriage return, which has
// none, as "\r", which no field's name holds either).
std::string quoted(const std::string& text, char quote) {
  std::string out(1, quote);
  for (char ch : text) {
    if (ch == '\t') {
      out += "\\t";
      continue;
    }
    if (ch == '\n' || ch == '\r') {
      out += ch == '\n' ? "\\n" : "\\r";
      continue;
    }
    if (ch == quote || ch == '\\' || (quote == '\'' && ch == '#')) out += '\\';
    out += ch;
  }
  out += quote;
  return out;
}

}  // namespace

Err text_convert_syntax(std::string_view source, std::string* out, int from_mode, int to_mode) {
  size_t fault_at = 0;
  return text_convert_syntax_mapped(source, out, from_mode, to_mode, nullptr, &fault_at);
}

size_t text_source_offset(const SyntaxOffsets& offsets, size_t out_offset) {
  if (offsets.out_starts.empty()) return out_offset;
  size_t at = 0;
  for (size_t i = 0; i < offsets.out_starts.size() && offsets.out_starts[i] <= out_offset; ++i)
    at = offsets.source_starts[i];
  return at;
}

Err text_convert_syntax_mapped(std::string_view source, std::string* out, int from_mode, int to_mode,
                               SyntaxOffsets* offsets, size_t* fault_at) {
  out->clear();
  *fault_at = 0;
  if (from_mode == to_mode) {
    out->assign(source);
    return Err();
  }
  CompileContext cx;
  cx.syntax_mode = from_mode;
  cx.source = source;
  LexerState lexer;
  lexer_init(&lexer, &cx);
  size_t copied = 0;
  Err e;
  for (;;) {
    if ((e = lex_next_token(&cx.position, &lexer))) {
      *fault_at = lexer.start;
      break;
    }
    if (lexer.token_class == tok::kEnd) {
      out->append(source.substr(copied));
      // The end of the text is a place too (a statement cut short).
      if (offsets) {
        offsets->source_starts.push_back(source.size());
        offsets->out_starts.push_back(out->size());
      }
      break;
    }
    const size_t start = lexer.start;
    const size_t end = cx.position;
    out->append(source.substr(copied, start - copied));
    if (offsets) {
      offsets->source_starts.push_back(start);
      offsets->out_starts.push_back(out->size());
    }
    const std::string token_text(lex_token_text(&lexer), lexer.text_length);
    const bool implicit_field = source[start] == '@';
    if (lexer.token_class == tok::kField && !implicit_field) {
      // A field name: bare in mode 3, blanks where its quotes were; quoted
      // in mode 2.
      *out += to_mode == kModeUser ? " " + token_text + " " : quoted(token_text, '\'');
    } else if (lexer.token_class == tok::kText && source[start] == '\'') {
      *out += quoted(token_text, '"');
    } else {
      // Everything else reads the same in both modes.  (A bare word that is
      // not a constant cannot be met: mode 2 refuses it, mode 3 makes it a
      // field name.)
      out->append(source.substr(start, end - start));
    }
    copied = end;
  }
  return lexer_free(&lexer, e);
}
