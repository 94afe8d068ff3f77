// Calls in expressions: the signature calls of functions, procedures and
// methods, and the special built-ins (File, FileIn, the aggregates, Case,
// Serial, User).
//
// A call reads its tokens lazily: after its last token the next one is not
// read until it is known whether a "." follows directly, which chains a
// method onto an object result.
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "fields/field_desc.h"
#include "fields/table_item.h"
#include "host/files/file_load.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"
#include "sql/lookup/field_lookup.h"
#include "storage/tables/key_fields.h"

namespace {

// The tokens of a call.  `pending`: the current token has been used and
// the next one is not read yet.
struct CallReader {
  CompileContext* cx;
  // Starts true because the word that names the call is the token already used.
  bool pending = true;

  Err current() {
    // Repeated calls are harmless: once the flag is cleared the token stays current until take()
    // uses it.
    if (!pending) return {};
    pending = false;
    return next_token(cx);
  }
  // Uses the current token when it is of the class, else `error`.
  Err take(int32_t cls, const char* error_token, bool with_text) {
    // On success the token is only marked as used. After the closing bracket the position
    // therefore still stands directly behind it, where finish_call looks for a ".".
    QB_TRY(current());
    if (!token_is(cx, cls)) return with_text ? err_make(0, error_token, token_text(cx)) : err_make(0, error_token);
    pending = true;
    return {};
  }
  // After an argument the token behind it is already read, since expr_compile leaves it current;
  // after a bracket or a comma only the source text can tell.
  bool comma_follows() const { return pending ? peek_char(cx) == ',' : token_is(cx, tok::kComma); }
  // "(" not followed directly by ")".
  bool bracket_with_arguments_follows() const {
    // Empty brackets count as no arguments, so an optional part that starts with "(" is skipped
    // for them and compile_signature_call reads them at its end.
    if (pending) return peek_char(cx) == '(' && !peek_empty_brackets(cx);
    return token_is(cx, tok::kOpenParen) && peek_char(cx) != ')';
  }
};

// The value pushed for a letter of an absent optional part.
Err push_default(CompileContext* cx, char letter) {
  // An absent argument still fills its slot. Letters without a case of their own, dates and
  // graphics among them, get the null Integer.
  switch (letter) {
    case 't': return emit_text(cx->block, "", 0, ic::kBareText);
    case 'b': return emit_boolean(cx->block, kBoolNull);
    case 'W': return emit_integer(cx->block, 1);
    default: return emit_integer(cx->block, kIntNull);
  }
}

// Pushes the defaults of the optional part that starts at `open` ("[") and
// gives the position of its closing "]".
Err skip_optional_part(CompileContext* cx, const char* open, const char** close) {
  // The depth makes nested optional parts give their defaults too: for "[,n[,t]]" a null Integer
  // and an empty text are pushed, and the scan stops at the last "]". If the signature ends
  // without its "]", the last character is given, so that the caller's ++s lands on the terminator
  // and not beyond it.
  int depth = 0;
  const char* s = open;
  for (; *s; ++s) {
    if (*s == '[') ++depth;
    else if (*s == ']' && --depth == 0) break;
    else if (std::strchr("tnbdegVDQRTFWYZ", *s)) QB_TRY(push_default(cx, *s));
  }
  *close = *s ? s : s - 1;
  return {};
}

// One argument of a signature letter.
Err compile_argument(CompileContext* cx, char letter) {
  // The start of the argument's code is kept because a literal can only be re-typed as the whole
  // range from there to the end.
  const uint32_t start = code_end(cx);
  QB_TRY(expr_compile(cx));
  FieldType t = current_type(cx);
  switch (letter) {
    case 'b': return require_boolean(cx, start);
    case 'n': return require_number(cx, start);
    case 'V': return {};
    case 't':
      return t == kTypeText || t == kTypeVariant ? Err() : type_error("ErExpr25", t);
    case 'g':
      return t == kTypeGraphic || t == kTypeVariant ? Err() : type_error("ErExpr29", t);
    case 'd':
    case 'e': {
      // A Variant passes without a conversion. For the letter e Date is tried before Interval, so
      // a literal that reads as both becomes a Date.
      if (t == kTypeVariant || t == kTypeDate || (letter == 'e' && t == kTypeInterval)) return {};
      bool done = false;
      QB_TRY(literal_try_retype(cx, start, kTypeDate, &done));
      if (!done && letter == 'e') QB_TRY(literal_try_retype(cx, start, kTypeInterval, &done));
      return done ? Err() : type_error(letter == 'd' ? "ErExpr32" : "ErExpr33", t);
    }
    default: {
      // These letters need exactly their type: no literal is re-typed and nothing is converted,
      // and a Variant is refused unless it is the wanted type.
      const FieldType wanted = type_of_letter(letter);
      if (t == wanted) return {};
      // Copied first, so that the second call of field_type_name cannot change it, whatever buffer
      // that function returns.
      const std::string expected = field_type_name(wanted);
      return err_make(0, "ErClassMismatch", expected.c_str(), field_type_name(t));
    }
  }
}

// The property form of the class-29 method as a statement:
// object.method = value.
Err compile_property_assignment(CompileContext* cx, CallReader* r, uint32_t opcode, FieldType type) {
  // The method's own arguments are compiled by now, so the code order is arguments, new value,
  // flag, opcode.
  QB_TRY(r->current());
  if (!token_is_op(cx, tok::kCompare, op::kEqual)) return err_make(0, "ErAss", token_text(cx));
  QB_TRY(next_token(cx));
  const uint32_t start = code_end(cx);
  QB_TRY(expr_compile(cx));
  QB_TRY(convert_to_type(cx, start, type));
  // The flag tells the two uses of the opcode apart: 1 assigns, and the 0 pushed in
  // compile_signature_call reads.
  QB_TRY(emit_boolean(cx->block, 1));
  QB_TRY(putword(cx->block, opcode, ic::kMethod29));
  // The same -1 that a signature without a result letter gives.
  set_type(cx, -1);
  return {};
}

// --- Special built-ins -------------------------------------------------------------

// File("name"): the file is read now and its data becomes a literal.
Err compile_file(CompileContext* cx) {
  QB_TRY(next_token(cx));
  QB_TRY(expect(cx, tok::kOpenParen, "ErExpr21"));
  // Only a text token will do, not an expression, because the name must be known during
  // compilation.
  if (!token_is(cx, tok::kText)) return err_make(0, "ErExpr16");
  // Copied because reading the next token changes the lexer's current token.
  const std::string name = token_text(cx);
  QB_TRY(next_token(cx));
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr16");
  int32_t file_type = -1;
  if (name.empty()) {
    QB_TRY(emit_file_literal(cx->block, file_type, nullptr, 0, 0));
  } else {
    // The size that file_name_canonical requires of its output.
    char path[256];
    QB_TRY(file_name_canonical(cx->database, name.c_str(), path));
    FlexAnchor data;
    uint32_t length = 0;
    int type = 0;
    // The error is held and not returned at once, so that the data reaches flex_free_pass whether
    // or not the load and the emit succeed.
    Err e = file_load_whole(path, &type, &data, &length);
    file_type = type;
    if (!e) e = emit_file_literal(cx->block, file_type, data.bytes(), 0, length);
    QB_TRY(flex_free_pass(&data, e));
  }
  set_type(cx, file_literal_field_type(file_type));
  // The ")" is still the current token here, as finish_call expects: the token after it must not
  // have been read.
  return finish_call(cx, false);
}

// FileIn(fieldtype,filetype,size,data): the numbers are read directly from
// the source, and then exactly `size` bytes of it are the data.
Err compile_file_in(CompileContext* cx) {
  QB_TRY(next_token(cx));
  // Tested without expect(), which would read one token further and run the lexer into the raw
  // numbers and data.
  if (!token_is(cx, tok::kOpenParen)) return err_make(0, "ErExpr21");
  const std::string_view text = cx->source;
  size_t p = cx->position;
  uint32_t numbers[3];
  // Blanks may stand before a number but not between it and its comma. The digit loop stops as
  // soon as the value passes 32 bits, so the 64-bit sum cannot overflow.
  for (uint32_t& number : numbers) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    uint64_t value = 0;
    const size_t first = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && value <= 0xFFFFFFFFu)
      value = value * 10 + static_cast<uint64_t>(text[p++] - '0');
    if (p == first || value > 0xFFFFFFFFu || p >= text.size() || text[p] != ',') return err_make(0, "ErExpr31");
    number = static_cast<uint32_t>(value);
    ++p;
  }
  const uint32_t size = numbers[2];
  // The third comma was found inside the text, so p is at most text.size() and the subtraction
  // cannot wrap. Comparing with the remainder also avoids adding size to p before it is known to
  // fit.
  if (size > text.size() - p) return err_make(0, "ErExpr31");
  const int32_t file_type = static_cast<int32_t>(numbers[1]);
  QB_TRY(emit_file_literal(cx->block, file_type, text.data() + p, 0, size));
  set_type(cx, file_literal_field_type(file_type));
  // The lexer resumes behind the data and never sees it, so the data may hold quotes or brackets.
  // With size 3 and "a)b)" after the last comma, the data is "a)b" and the final ")" closes the
  // call.
  cx->position = p + size;
  QB_TRY(next_token(cx));
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr12");
  return finish_call(cx, false);
}

// FileName(value) of a text, graphic or file.
Err compile_file_name(CompileContext* cx) {
  QB_TRY(next_token(cx));
  QB_TRY(expect(cx, tok::kOpenParen, "ErExpr21"));
  QB_TRY(expr_compile(cx));
  const FieldType t = current_type(cx);
  // A Variant is let through, since its type is not settled at this point.
  if (!field_type_is_text_form(t) && t != kTypeVariant) {
    const std::string found = field_type_name(t);
    return err_make(0, "ErExprType", found.c_str(), field_type_name(kTypeFile));
  }
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr24", token_text(cx));
  QB_TRY(putword(cx->block, builtin::kFileName, ic::kBuiltin));
  set_type(cx, kTypeText);
  return finish_call(cx, false);
}

// A literal first argument reads as a number when it can.
Err retype_numeric_literal(CompileContext* cx, uint32_t start, bool* done) {
  Literal l;
  *done = false;
  // Code that is more than one literal, or a literal that is no text, is left as it is, with done
  // false.
  if (!literal_from(cx, start, true, &l) || !l.text) return {};
  // Integer comes first, so a text that reads as both becomes an Integer.
  QB_TRY(literal_try_retype(cx, start, kTypeInteger, done));
  if (!*done) QB_TRY(literal_try_retype(cx, start, kTypeReal, done));
  return {};
}

// The first argument of an aggregate fixes its type.
Err fix_aggregate_type(CompileContext* cx, uint32_t start, uint32_t opcode) {
  Literal l;
  bool done = false;
  QB_TRY(retype_numeric_literal(cx, start, &done));
  // An Integer never stays the fixed type. In Max(3, 4.5) the 3 is converted to Real, and the 4.5
  // then matches it.
  if (current_type(cx) == kTypeInteger) {
    QB_TRY(insert_conversion(cx, code_end(cx), kTypeReal));
    set_type(cx, kTypeReal);
  }
  // Reached with a text only when it did not read as a number. Sum and Average do not try Date, as
  // neither accepts one.
  if (literal_from(cx, start, true, &l) && l.text) {
    QB_TRY(literal_try_retype(cx, start, kTypeInterval, &done));
    if (!done && opcode != builtin::kSum && opcode != builtin::kAverage)
      QB_TRY(literal_try_retype(cx, start, kTypeDate, &done));
  }
  const FieldType t = current_type(cx);
  // Integer needs no mention for Average, because it has become Real above.
  if ((opcode == builtin::kSum && (t == kTypeFile || t == kTypeDate)) ||
      (opcode == builtin::kAverage && t != kTypeReal && t != kTypeInterval))
    return type_error("ErExpr7", t);
  return {};
}

// Every further argument is made the fixed type.
Err match_aggregate_type(CompileContext* cx, uint32_t start, FieldType fixed) {
  bool done = false;
  // A literal is re-typed in place; an Integer that is computed needs a conversion instruction
  // behind it. After both attempts the types must be equal, so a Variant among Reals is an error.
  if (current_type(cx) != fixed) QB_TRY(literal_try_retype(cx, start, fixed, &done));
  if (current_type(cx) == kTypeInteger && fixed == kTypeReal) {
    QB_TRY(insert_conversion(cx, code_end(cx), kTypeReal));
    set_type(cx, kTypeReal);
  }
  if (current_type(cx) != fixed) return types_mismatch(current_type(cx), fixed);
  return {};
}

// Count(*) and Count(table.*): the records, not values.
Err compile_record_count(CompileContext* cx) {
  // The star may arrive as the multiply operator or inside a field token. For a token such as
  // "orders.*" the last two characters are cut off and "orders" is looked up.
  if (token_is(cx, tok::kField)) {
    std::string name = token_text(cx);
    if (name != "*") {
      if (name.size() < 2 || name.compare(name.size() - 2, 2, ".*") != 0) return err_make(0, "ErAster");
      name.resize(name.size() - 2);
      bool found = false;
      // In a query part the hook decides, and without a hook the name is not found. Otherwise the
      // context's own tables are searched, ignoring case.
      if (cx->part) {
        found = query_name_hooks().has_table && query_name_hooks().has_table(cx, name.c_str());
      }
      for (const TableDesc* t = cx->part ? nullptr : cx->table; t && !found; t = t->next) {
        const char* own = table_name(t->item);
        found = own && field_names_equal_nocase(own, name);
      }
      if (!found) return err_make(0, "ErTb1", name.c_str());
    }
  }
  QB_TRY(next_token(cx));
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr22", token_text(cx));
  QB_TRY(putword(cx->block, builtin::kCount, ic::kBuiltin));
  // The words have the layout that compile_aggregate writes. A count of 0 marks the counting of
  // records, as a call with values always has at least 1. The table name is only checked: Count(*)
  // and Count(table.*) give the same code.
  QB_TRY(putword(cx->block, 0, 0));
  QB_TRY(putword(cx->block, kTypeInteger, 0));
  set_type(cx, kTypeInteger);
  return finish_call(cx, false);
}

// Median, Sum, Count, Average, Min, Max "(" expression { "," expression } ")".
Err compile_aggregate(CompileContext* cx) {
  // Taken before the next token replaces it in the lexer.
  const uint32_t opcode = static_cast<uint32_t>(token_value(cx));
  QB_TRY(next_token(cx));
  QB_TRY(expect(cx, tok::kOpenParen, "ErExpr21"));
  // Tested before any expression is compiled, because resolve_field_name refuses a name with a
  // star.
  if (opcode == builtin::kCount &&
      (token_is_op(cx, tok::kMultiplicative, op::kMultiply) ||
       (token_is(cx, tok::kField) && std::strchr(token_text(cx), '*'))))
    return compile_record_count(cx);
  uint32_t count = 0;
  FieldType fixed = 0;
  for (;;) {
    const uint32_t start = code_end(cx);
    QB_TRY(expr_compile(cx));
    ++count;
    if (count == 1) {
      // Count does not look at its arguments' types, so they may be mixed; the type word then
      // holds that of the first.
      if (opcode != builtin::kCount) QB_TRY(fix_aggregate_type(cx, start, opcode));
      fixed = current_type(cx);
    } else if (opcode != builtin::kCount) {
      QB_TRY(match_aggregate_type(cx, start, fixed));
    }
    if (token_is(cx, tok::kCloseParen)) break;
    if (!token_is(cx, tok::kComma)) return err_make(0, "ErExpr22", token_text(cx));
    QB_TRY(next_token(cx));
  }
  // Three words end the call: for Sum(1, 2, 3) they are the opcode, the count 3 and the type Real.
  QB_TRY(putword(cx->block, opcode, ic::kBuiltin));
  QB_TRY(putword(cx->block, count, 0));
  QB_TRY(putword(cx->block, static_cast<uint32_t>(fixed), 0));
  set_type(cx, opcode == builtin::kCount ? kTypeInteger : fixed);
  return finish_call(cx, false);
}

// Case(field, expression): the expression with the field as implicit field.
Err compile_case(CompileContext* cx) {
  QB_TRY(next_token(cx));
  QB_TRY(expect(cx, tok::kOpenParen, "ErExpr30"));
  if (!token_is(cx, tok::kField)) return err_make(0, "ErExpr30");
  FieldDesc* field = nullptr;
  QB_TRY(resolve_field_name(cx, &field));
  FieldType type = 0;
  // A formula field not yet compiled is compiled here, since its value type is needed as the
  // implicit type below.
  QB_TRY(referenced_field_type(cx, field, &type));
  QB_TRY(next_token(cx));
  QB_TRY(expect(cx, tok::kComma, "ErExpr30"));
  // The previous implicit field is put back before the error is looked at, so a nested Case or a
  // failed expression leaves the context as it was.
  FieldDesc* const saved_field = cx->implicit_field;
  const FieldType saved_type = cx->implicit_type;
  cx->implicit_field = field;
  cx->implicit_type = type;
  Err e = expr_compile(cx);
  cx->implicit_field = saved_field;
  cx->implicit_type = saved_type;
  QB_TRY(e);
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr24", token_text(cx));
  // The field itself emits nothing here, and the type left by the expression is the type of the
  // call.
  return finish_call(cx, false);
}

// Serial: the table's serial field less 256.
Err compile_serial(CompileContext* cx) {
  TableDesc* table = cx->table;
  if (!table) return err_make(1, "BadSurr");
  // A table without a head is itself the first of its chain. More than one table is an error, as
  // the serial field would be ambiguous.
  const TableDesc* head = table->head ? table->head : table;
  if (head->next) return err_make(0, "ErSrl");
  if (!table->real_table && table->fields && table->fields->source) {
    // A query over one table: the serial field is that table's.
    TableDesc* source = field_base_field(table->fields)->owner;
    if (source && ((source->head ? source->head : source)->next)) return err_make(0, "ErSrl");
    // The source must itself be a single table, as tested above. Without an owner the query's own
    // table is used.
    if (source) table = source;
  }
  FieldDesc* serial = nullptr;
  QB_TRY(table_id_field(table, &serial));
  if (!serial) return err_make(1, "BadSurr");
  QB_TRY(emit_field(cx->block, serial));
  // A stored 256 gives 0 and a stored 300 gives 44.
  QB_TRY(emit_integer(cx->block, 256));
  QB_TRY(putword(cx->block, op::kSubtract, ic::kBinary));
  set_type(cx, kTypeInteger);
  return next_token(cx);
}

// User: the user's name now, as a quoted text.
Err compile_user(CompileContext* cx) {
  const char* name = cx->database ? cat_user_name(cx->database) : "";
  // The name is written in as a literal, so code that is kept and run later still gives the user
  // of the compilation.
  QB_TRY(emit_text(cx->block, name, std::strlen(name), ic::kQuotedText));
  set_type(cx, kTypeText);
  return next_token(cx);
}

}  // namespace

// Walks the signature character by character, and each one either takes a token or compiles an
// argument. Arguments are pushed in signature order, absent ones as defaults, and the opcode word
// follows them.
Err compile_signature_call(CompileContext* cx, bool statement) {
  LexerState* lx = cx->lexer;
  // The lexer's fields are copied now, because compiling the arguments reads further tokens and
  // may compile nested calls, which overwrite them.
  const int32_t cls = lx->token_class;
  uint32_t opcode = static_cast<uint32_t>(lx->value);
  const char* signature = lx->signature;
  const double receiver = lx->number;
  FieldType forced_result = 0;
  // A procedure normally has no place in an expression. Two are excepted: one switches to an
  // opcode and signature of its own, and Error is given a Boolean result.
  if (cls == tok::kSigProcedure && !statement) {
    if (opcode == kOscliOpcode) {
      opcode = kOscliExpressionOpcode;
      signature = kOscliExpressionSignature;
    } else if (opcode == builtin::kError) {
      forced_result = kTypeBoolean;
    } else {
      return err_make(0, "ErExpr15", token_text(cx));
    }
  }
  if (!signature) return err_make(0, "ErExpr15", token_text(cx));

  CallReader r{cx};
  char last_letter = 'V';
  uint32_t extra = 0;
  bool repeats = false;
  bool any_argument = false;
  const char* s = signature;
  for (; *s && *s != ':'; ++s) {
    switch (*s) {
      case '?':
        // A negative number means that there is no receiver variable to push.
        if (receiver >= 0) QB_TRY(putword(cx->block, static_cast<uint32_t>(receiver), ic::kPushVariable));
        break;
      case '(': QB_TRY(r.take(tok::kOpenParen, "ErExpr21", false)); break;
      case ')': QB_TRY(r.take(tok::kCloseParen, "ErExpr24", true)); break;
      case ',': QB_TRY(r.take(tok::kComma, "ErExpr23", true)); break;
      case '[': {
        // A part that opens with "(" is present when brackets with something in them follow, any
        // other when a comma follows. If present, its characters are then walked like required
        // ones; if absent, s moves to its "]", which the loop steps over.
        const bool present = s[1] == '(' ? r.bracket_with_arguments_follows() : r.comma_follows();
        if (!present) QB_TRY(skip_optional_part(cx, s, &s));
        break;
      }
      case ']': break;
      case '*':
        repeats = true;
        // Further arguments take the letter of the one before the star. With "(t*)" and three
        // texts, extra ends at 2 and the word written after the opcode is 3.
        while (r.comma_follows()) {
          QB_TRY(r.take(tok::kComma, "ErExpr23", true));
          QB_TRY(r.current());
          QB_TRY(compile_argument(cx, last_letter));
          ++extra;
        }
        break;
      default:
        // Characters with no meaning here are passed over.
        if (!std::strchr("tnbdegVDQRTFWYZ", *s)) break;
        QB_TRY(r.current());
        QB_TRY(compile_argument(cx, *s));
        last_letter = *s;
        any_argument = true;
        break;
    }
  }
  const FieldType result = forced_result ? forced_result : (*s == ':' && s[1] ? type_of_letter(s[1]) : -1);
  if (cls == tok::kMethod29) {
    if (statement) return compile_property_assignment(cx, &r, opcode, result);
    QB_TRY(emit_boolean(cx->block, 0));
    QB_TRY(putword(cx->block, opcode, ic::kMethod29));
  } else {
    QB_TRY(putword(cx->block, opcode, ic::kBuiltin));
  }
  // The count of the repeated argument (the first one included) follows
  // the call always, so that the interpreter knows how many slots it takes.
  if (repeats) QB_TRY(putword(cx->block, extra + 1, 0));
  set_type(cx, result);
  // The call ended with an argument and not a bracket, so the token after it is already current
  // and no method can be chained.
  if (!r.pending) return {};
  // A call without arguments may still be written with "()". The second read leaves ")" as the
  // used token, which is the state finish_call needs.
  if (!any_argument && peek_empty_brackets(cx)) {
    QB_TRY(next_token(cx));
    QB_TRY(next_token(cx));
  }
  return finish_call(cx, statement);
}

Err finish_call(CompileContext* cx, bool statement) {
  const FieldType t = current_type(cx);
  // Only results of types 32 to 63 can carry a method, and the "." must follow without a blank.
  if (t >= 32 && t <= 63 && cx->position < cx->source.size() && cx->source[cx->position] == '.') {
    bool follows = false;
    QB_TRY(lex_method_call(&cx->position, cx->lexer, t, &follows));
    // The chained call ends in finish_call again, so a chain may have any length. Passing
    // statement on lets its last method be the target of an assignment.
    if (follows) return compile_signature_call(cx, statement);
  }
  return next_token(cx);
}

Err compile_special(CompileContext* cx) {
  switch (static_cast<uint32_t>(token_value(cx))) {
    case builtin::kFile: return compile_file(cx);
    case builtin::kFileIn: return compile_file_in(cx);
    case builtin::kFileName: return compile_file_name(cx);
    case builtin::kMedian:
    case builtin::kSum:
    case builtin::kCount:
    case builtin::kAverage:
    case builtin::kMin:
    case builtin::kMax: return compile_aggregate(cx);
    case builtin::kCase: return compile_case(cx);
    case builtin::kSerial: return compile_serial(cx);
    case builtin::kUser: return compile_user(cx);
    default: return compile_signature_call(cx, false);  // FileData, FileLink
  }
}

Err query_aggregate_argument(CompileContext* cx, int kind) {
  constexpr int kSumKind = 1, kCountKind = 2;
  // Count accepts a value of any type, so its literal is not re-typed either.
  if (kind == kCountKind) return {};
  bool done = false;
  // The range starts at 0 because the argument is the whole block.
  QB_TRY(retype_numeric_literal(cx, 0, &done));
  const FieldType t = current_type(cx);
  // Only Sum is restricted here; the other kinds pass with whatever type they have.
  if (kind == kSumKind && (field_type_is_text_form(t) || t == kTypeDate)) return type_error("ErExpr7", t);
  return {};
}
