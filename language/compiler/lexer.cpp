#include "language/compiler/lexer.h"

#include <cstring>
#include <string>

#include "fields/value_text.h"
#include "host/text/messages.h"
#include "language/compiler/code_block.h"
#include "language/keywords/keywords.h"

namespace {

bool is_control(char c) { return static_cast<unsigned char>(c) < 32; }

// Characters that a word is made of.  Right after Select, "*" is one (so
// that "Select *" reads "*" as a word); in mode 0 the comma is one.
bool is_name_char(char c, bool after_select, int mode) {
  if (is_control(c)) return false;
  switch (c) {
    case ' ': case '"': case '\'': case '(': case ')': case '+': case '-': case '.':
    case '/': case ':': case ';': case '<': case '=': case '>': case '@': case '^':
      return false;
    case ',':
      return mode == kModeUnset;
    case '*':
      return after_select;
    default:
      return true;
  }
}

// Characters that end a name of several words.
bool ends_name(char c, bool after_select) {
  switch (c) {
    case '"': case '\'': case '(': case ')': case '+': case ',': case '/': case ':':
    case ';': case '<': case '=': case '>': case '@': case '^':
      return true;
    case '*': case '-':
      return !after_select;
    default:
      return is_control(c);
  }
}

size_t scan_name_chars(std::string_view t, size_t p, bool after_select, int mode) {
  while (p < t.size() && is_name_char(t[p], after_select, mode)) ++p;
  return p;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_script(const LexerState* s) {
  return s->owner && (s->owner->syntax_mode == kModeScript || s->owner->script_functions);
}

// The keyword row of a word; mouse events are keywords only in scripts.
int keyword_for(const LexerState* s, std::string_view word) {
  int row = keyword_lookup(word);
  if (row != kKeywordNone && keyword_row(row).token_class == tok::kMouseEvent && !is_script(s))
    return kKeywordNone;
  return row;
}

// A buffer for a token text of `n` bytes plus its terminator.
Err token_buffer(LexerState* s, size_t n, char** out) {
  if (n < sizeof s->inline_text) {
    s->text_on_heap = false;
    *out = s->inline_text;
    return {};
  }
  if (static_cast<size_t>(flex_size(&s->heap_text)) < n + 1) {
    Err e = s->heap_text.empty() ? flex_alloc(static_cast<long>(n + 32), &s->heap_text)
                                 : flex_realloc(static_cast<long>(n + 32), &s->heap_text);
    if (e) return e;
  }
  s->text_on_heap = true;
  *out = s->heap_text.bytes();
  return {};
}

Err set_text(LexerState* s, std::string_view text) {
  char* buffer = nullptr;
  QB_TRY(token_buffer(s, text.size(), &buffer));
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  s->text_length = text.size();
  return {};
}

void reset_token(LexerState* s) {
  s->value = 0;
  s->variable = nullptr;
  s->function = nullptr;
  s->field = nullptr;
  s->number = 0;
  s->signature = nullptr;
  s->keyword_row = -1;
}

Err set_keyword(LexerState* s, int row, std::string_view word) {
  const KeywordRow& k = keyword_row(row);
  s->token_class = k.token_class;
  s->value = k.opcode;
  s->signature = k.signature;
  s->keyword_row = row;
  return set_text(s, k.token_class == tok::kBareWord ? std::string_view() : word);
}

// Reads a quoted token from the opening quote at `p`.  Escapes: backslash
// before a quote or "#" gives that character, "\n" a line feed, "\t" a tab,
// two backslashes one; a backslash before anything else stays.  The quote
// doubled gives one quote.  In a single-quoted token "#" is the first
// context word.  The text is measured first, then copied.
Err scan_quoted(size_t* pos, LexerState* s) {
  std::string_view t = s->text;
  const char quote = t[*pos];
  const char* word = s->owner ? s->owner->context_words[0] : "#";
  const size_t word_length = std::strlen(word);
  const char* const unmatched = quote == '"' ? "ErQ2" : "ErQ1";

  auto walk = [&](char* out, size_t* length, size_t* end) -> bool {
    size_t n = 0;
    auto put = [&](const char* bytes, size_t count) {
      if (out) std::memcpy(out + n, bytes, count);
      n += count;
    };
    for (size_t p = *pos + 1;;) {
      if (p >= t.size() || is_control(t[p])) {
        *end = p < t.size() ? p + 1 : p;
        return false;
      }
      char c = t[p];
      if (c == '\\' && p + 1 < t.size()) {
        char e = t[p + 1];
        char single = 0;
        if (e == '"' || e == '\'' || e == '#' || e == '\\') single = e;
        else if (e == 'n' || e == 'N') single = '\n';
        else if (e == 't' || e == 'T') single = '\t';
        if (single) {
          put(&single, 1);
          p += 2;
          continue;
        }
      }
      if (c == quote) {
        if (p + 1 < t.size() && t[p + 1] == quote) {
          put(&quote, 1);
          p += 2;
          continue;
        }
        *length = n;
        *end = p + 1;
        return true;
      }
      if (c == '#' && quote == '\'') put(word, word_length);
      else put(&c, 1);
      ++p;
    }
  };

  size_t length = 0, end = 0;
  if (!walk(nullptr, &length, &end)) {
    *pos = end;
    return err_make(0, unmatched);
  }
  char* buffer = nullptr;
  QB_TRY(token_buffer(s, length, &buffer));
  walk(buffer, &length, &end);
  buffer[length] = '\0';
  s->text_length = length;
  s->token_class = quote == '"' ? tok::kText : tok::kField;
  *pos = end;
  return {};
}

Err scan_word(size_t* pos, LexerState* s, bool after_select) {
  std::string_view t = s->text;
  const size_t p = *pos;
  CompileContext* owner = s->owner;
  const bool declaring = owner && owner->declaring;
  const int mode = lex_syntax_mode(s);
  const char c = t[p];

  if (declaring && c == '.') {
    s->token_class = tok::kDot;
    *pos = p + 1;
    return set_text(s, ".");
  }
  if (is_control(c)) {
    s->token_class = tok::kControl;
    s->value = static_cast<unsigned char>(c);
    *pos = p + 1;
    return set_text(s, t.substr(p, 1));
  }

  size_t end = scan_name_chars(t, p, after_select, mode);
  if (end == p) end = p + 1;  // a lone character that no token takes still makes progress
  if (all_digits(t.substr(p, end - p)) && end < t.size() && t[end] == '.')
    end = scan_name_chars(t, end + 1, after_select, mode);
  std::string_view word = t.substr(p, end - p);

  size_t next = end;
  while (next < t.size() && lex_is_blank(t[next])) ++next;
  const bool call_form = next < t.size() && t[next] == '(';

  if (owner && !declaring) {
    if (!call_form) {
      if (Variable* v = variable_find(owner->variables, word)) {
        const bool object = v->type >= 32 && v->type <= 63;
        if (object && end < t.size() && t[end] == '.') {
          size_t method_pos = end;
          bool follows = false;
          QB_TRY(lex_method_call(&method_pos, s, v->type, &follows));
          s->number = v->index;
          *pos = method_pos;
          return {};
        }
        s->token_class = object ? tok::kObjectVariable : tok::kVariable;
        s->variable = v;
        *pos = end;
        return set_text(s, v->name);
      }
    } else {
      CodeBlock* f = script_function_find(owner->script_functions, word);
      if (f == nullptr) f = script_function_find(owner->global_functions, word);
      if (f != nullptr) {
        s->token_class = f->is_function ? tok::kScriptFunction : tok::kScriptSub;
        s->function = f;
        *pos = end;
        return set_text(s, word);
      }
    }
  }

  if (int row = keyword_for(s, word); row != kKeywordNone) {
    *pos = end;
    return set_keyword(s, row, word);
  }

  // In formulas a name goes on over further words until a keyword or a
  // character that ends it; words joined by another character (such as
  // "." in "Table.Field") belong to the name.  Trailing blanks do not.
  if (!is_script(s)) {
    size_t name_end = end;
    for (size_t r = end;;) {
      const size_t blanks_from = r;
      while (r < t.size() && lex_is_blank(t[r])) ++r;
      if (r >= t.size() || ends_name(t[r], after_select)) break;
      // Right after Select a "-" or "*" joined to a word is part of the name
      // ("Net-Price"); written apart from it, it is the operator
      // ("Select Id - 1").
      if (after_select && r > blanks_from && (t[r] == '-' || t[r] == '*')) break;
      if (is_name_char(t[r], after_select, mode)) {
        size_t word_end = scan_name_chars(t, r, after_select, mode);
        if (r > blanks_from && keyword_for(s, t.substr(r, word_end - r)) != kKeywordNone) break;
        name_end = r = word_end;
      } else {
        name_end = r = r + 1;
      }
    }
    end = name_end;
  }
  s->token_class = tok::kBareWord;
  *pos = end;
  return set_text(s, t.substr(p, end - p));
}

// One- and two-character punctuation; false when the character starts none.
bool scan_punctuation(size_t* pos, LexerState* s, bool after_select) {
  std::string_view t = s->text;
  size_t p = *pos;
  const char c = t[p];
  const char next = p + 1 < t.size() ? t[p + 1] : '\0';
  int cls = -1, value = 0;
  size_t n = 1;
  switch (c) {
    case '(': cls = tok::kOpenParen; break;
    case ')': cls = tok::kCloseParen; break;
    case ':': cls = tok::kColon; break;
    case ';': cls = tok::kSemicolon; break;
    case '@': cls = tok::kField; break;
    case ',':
      if (lex_syntax_mode(s) != kModeUnset) cls = tok::kComma;
      break;
    case '<':
      cls = tok::kCompare;
      if (next == '=') value = op::kLessEqual, n = 2;
      else if (next == '>') value = op::kNotEqual, n = 2;
      else value = op::kLess;
      break;
    case '=':
      if (next == '>') cls = tok::kArrow, n = 2;
      else cls = tok::kCompare, value = op::kEqual;
      break;
    case '>':
      cls = tok::kCompare;
      if (next == '=') value = op::kGreaterEqual, n = 2;
      else value = op::kGreater;
      break;
    case '^': cls = tok::kPower, value = op::kPower; break;
    case '*':
      if (!after_select) cls = tok::kMultiplicative, value = op::kMultiply;
      break;
    case '/':
      if (!after_select) cls = tok::kMultiplicative, value = op::kDivide;
      break;
    // Right after Select a sign is the sign of the first item ("Select
    // -Price"): no name begins with one.
    case '+':
      cls = tok::kAdditive, value = op::kAdd;
      break;
    case '-':
      cls = tok::kAdditive, value = op::kSubtract;
      break;
    default: break;
  }
  if (cls < 0) return false;
  s->token_class = cls;
  s->value = value;
  *pos = p + n;
  // Punctuation texts fit the inline buffer.
  std::memcpy(s->inline_text, t.data() + p, n);
  s->inline_text[n] = '\0';
  s->text_on_heap = false;
  s->text_length = n;
  return true;
}

Err scan_token(size_t* pos, LexerState* s) {
  std::string_view t = s->text;
  const bool after_select = s->token_class == tok::kSelect;
  reset_token(s);
  size_t p = *pos;
  for (;;) {
    while (p < t.size() && lex_is_blank(t[p])) ++p;
    if (p + 1 < t.size() && t[p] == '/' && t[p + 1] == '/') {
      while (p < t.size() && t[p] != '\n') ++p;
      continue;
    }
    break;
  }
  s->start = p;
  *pos = p;
  if (p >= t.size()) {
    s->token_class = tok::kEnd;
    // The table does not change: look its text up once.
    static const char* const end_of_text = msgs_lookup("eol");
    return set_text(s, end_of_text);
  }
  if (t[p] == '"' || t[p] == '\'') return scan_quoted(pos, s);
  if (scan_punctuation(pos, s, after_select)) return {};
  return scan_word(pos, s, after_select);
}

// Whether the token text reads as a Boolean, Integer, Real, Date or
// Interval, as the typed-value parser reads a plain text.
Err word_reads_as_constant(const LexerState* state, bool* reads) {
  // Most words are names: a cheap test turns them away before a parser
  // makes (and this throws away) a refusal for each type.
  *reads = false;
  if (!value_text_may_be_constant(std::string_view(lex_token_text(state), state->text_length))) return {};
  FlexAnchor text;
  QB_TRY(flex_strdup(lex_token_text(state), &text));
  *reads = false;
  // Numbers first: the words most often met, read without a refusal made
  // (and thrown away) by each type tried before.
  for (FieldType type : {kTypeInteger, kTypeReal, kTypeBoolean, kTypeDate, kTypeInterval}) {
    TypedValue value;
    if (!value_parse(type, &value, 0, nullptr, kContentText, &text, 0,
                     static_cast<int32_t>(state->text_length))) {
      *reads = true;
      break;
    }
  }
  return flex_free(&text);
}

}  // namespace

const char* lex_token_text(const LexerState* state) {
  return state->text_on_heap ? state->heap_text.bytes() : state->inline_text;
}

void lexer_init(LexerState* state, CompileContext* owner) {
  lexer_init_text(state, owner ? owner->source : std::string_view());
  state->owner = owner;
  if (owner) {
    variables_free(&owner->variables);
    owner->lexer = state;
  }
}

void lexer_init_text(LexerState* state, std::string_view text) {
  flex_free(&state->heap_text).ignore();
  state->owner = nullptr;
  state->token_class = tok::kEnd;
  reset_token(state);
  state->start = 0;
  state->inline_text[0] = '\0';
  state->text_on_heap = false;
  state->text_length = 0;
  state->text = text;
}

Err lexer_free(LexerState* state, Err pending) {
  if (state->owner) variables_free(&state->owner->variables);
  state->text_on_heap = false;
  return flex_free_pass(&state->heap_text, pending);
}

Err lex_next_token(size_t* position, LexerState* state) {
  QB_TRY(scan_token(position, state));
  if (state->token_class == tok::kControl) return err_make(0, "ErExpr34");
  return lex_check_token(state);
}

Err lex_check_token(LexerState* state) {
  switch (lex_syntax_mode(state)) {
    case kModeStored:
    case kModeScript:
      return lex_check_constant_word(state);
    case kModeUser:
      // "@" is the implicit field in every mode; only a quoted name is a text.
      if (state->token_class == tok::kField && state->text[state->start] != '@') {
        state->token_class = tok::kText;
      } else if (state->token_class == tok::kBareWord && !state->owner->declaring) {
        bool reads = false;
        QB_TRY(word_reads_as_constant(state, &reads));
        if (!reads) state->token_class = tok::kField;
      }
      return {};
    default:
      return {};
  }
}

Err lex_check_constant_word(LexerState* state) {
  if (state->token_class != tok::kBareWord) return {};
  if (state->owner && state->owner->declaring) return {};
  bool reads = false;
  QB_TRY(word_reads_as_constant(state, &reads));
  return reads ? Err() : err_make(0, "ErScript1", lex_token_text(state));
}

Err lex_method_call(size_t* position, LexerState* state, FieldType operand_type, bool* method_follows) {
  *method_follows = false;
  std::string_view t = state->text;
  if (*position >= t.size() || t[*position] != '.' || operand_type < 32 || operand_type > 63) return {};
  CompileContext* owner = state->owner;
  const bool was_declaring = owner && owner->declaring;
  if (owner) owner->declaring = true;
  ++*position;
  Err e = lex_next_token(position, state);
  if (owner) owner->declaring = was_declaring;
  QB_TRY(e);
  QB_TRY(lex_resolve_method(operand_type, state));
  state->number = -1.0;
  *method_follows = true;
  return {};
}

Err lex_resolve_method(FieldType type, LexerState* state) {
  const char* class_name = type_keyword_name(type);
  std::string method(lex_token_text(state), state->text_length < 31 ? state->text_length : 31);
  std::string name = std::string(class_name) + "_" + method;
  int row = keyword_lookup(name);
  if (row == kKeywordNone) return err_make(0, "ErBadMethod", class_name, method.c_str());
  const KeywordRow& k = keyword_row(row);
  state->token_class = k.token_class;
  state->value = k.opcode;
  state->signature = k.signature;
  state->keyword_row = row;
  return {};
}

Err name_check_identifier(const LexerState* state) {
  const char* text = lex_token_text(state);
  if (state->token_class != tok::kBareWord) return err_make(0, "ErBadName1", text);
  const auto letter = lex_is_name_letter;
  bool ok = state->text_length > 0 && letter(static_cast<unsigned char>(text[0]));
  for (size_t i = 1; ok && i < state->text_length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    ok = letter(c) || (c >= '0' && c <= '9');
  }
  return ok ? Err() : err_make(0, "ErBadName2", text);
}
