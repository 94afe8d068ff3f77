/*
 * Turns compiled code back into expression text by replaying its stack effect on pieces of text.
 * Item i of the stack is the text from ends[i-1] to ends[i], and its priority tells whether an
 * operator around it needs brackets. Operands push items, operators insert their text between
 * items and merge them, and code_list() merges a conditional once the walk reaches its jump's
 * target. code_list_chain() sets up the shared ListingState and joins the blocks of a condition
 * chain with the And operator. Code that does not fit this scheme ends in "BadDis".
 */
#include "language/compiler/code_listing.h"

#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "fields/date_text.h"
#include "fields/field_desc.h"
#include "fields/interval.h"
#include "language/keywords/keywords.h"

namespace {

// A larger number binds more loosely. A conditional used as the condition of another has 9, above
// the 8 allowed there, and so gets brackets.
constexpr int kConditionalPriority = 9;
constexpr int kConditionPriority = 8;
constexpr int kMaxFieldName = 256;

Err bad_listing() { return err_make(0, "BadDis"); }

// The unsigned cast makes bytes from 128 up count as visible characters where char is signed.
bool above_blank(char c) { return static_cast<unsigned char>(c) > 32; }

char* bytes(ListingState* s) { return s->text->bytes(); }

// Room for `extra` more bytes and a terminator; grows by the need plus 256.
Err make_room(ListingState* s, size_t extra) {
  // The extra byte is for the NUL that code_list_chain() writes after the text.
  const long needed = static_cast<long>(s->length + extra + 1);
  if (flex_size(s->text) >= needed) return {};
  return flex_extend(s->text, needed + 256);
}

// Inserts `text` at byte `at` inside item `item` (1..depth), with the blank
// rules; the ends of that item and of all above it move.
Err insert_at(ListingState* s, int item, uint32_t at, const std::string& text) {
  if (text.empty()) return {};
  const uint32_t item_start = s->ends[item - 1];
  const bool item_empty = s->ends[item] == item_start;
  // A blank goes in only where two visible characters would touch. With "a b" held as items "a"
  // and " b", inserting "+" at byte 1 adds a blank before it and none after, giving "a + b".
  const bool blank_before = at > 0 && above_blank(bytes(s)[at - 1]) && above_blank(text.front());
  const bool blank_after = !item_empty && at < s->length && above_blank(text.back()) && above_blank(bytes(s)[at]);
  std::string inserted(blank_before ? 1 : 0, ' ');
  inserted.append(text);
  inserted.append(blank_after ? 1 : 0, ' ');
  QB_TRY(make_room(s, inserted.size()));
  // Fetched only after make_room(), so that it points into the buffer as grown.
  char* b = bytes(s);
  std::memmove(b + at + inserted.size(), b + at, s->length - at);
  std::memcpy(b + at, inserted.data(), inserted.size());
  s->length += static_cast<uint32_t>(inserted.size());
  // Ends below `item` stay put, so text inserted on the border of two items belongs to the one
  // named by the caller.
  for (int i = item; i <= s->depth; ++i) s->ends[i] += static_cast<uint32_t>(inserted.size());
  return {};
}

// Inserts at the start of the item k - 1 places below the top.
Err insert(ListingState* s, int k, const std::string& text) {
  const int item = s->depth - k + 1;
  if (item < 1) return bad_listing();
  return insert_at(s, item, s->ends[item - 1], text);
}

Err push(ListingState* s, const std::string& text) {
  if (s->depth == kListingItems) return bad_listing();
  ++s->depth;
  // The new item starts empty at the end of the text; insert() then fills it and moves its end.
  s->ends[s->depth] = s->ends[s->depth - 1];
  s->priorities[s->depth] = 0;
  return insert(s, 1, text);
}

// Merges the top n items into one of the given priority.
void merge(ListingState* s, int n, int priority) {
  // No text moves: the lowest of the n items simply takes over the end of the top one.
  s->ends[s->depth - n + 1] = s->ends[s->depth];
  s->depth -= n - 1;
  s->priorities[s->depth] = priority;
}

// k = 0 brackets the top item, k = 1 the one below it.
Err bracket(ListingState* s, int k) {
  const int item = s->depth - k;
  if (item < 1) return bad_listing();
  QB_TRY(insert_at(s, item, s->ends[item - 1], "("));
  // The end is read again here because the opening bracket has already moved it.
  QB_TRY(insert_at(s, item, s->ends[item], ")"));
  s->priorities[item] = 0;
  return {};
}

Err unary(ListingState* s, const std::string& text, int priority) {
  if (s->depth < 1) return bad_listing();
  // An operand of equal priority stays bare, as a prefix operator before another reads only one
  // way.
  if (s->priorities[s->depth] > priority) QB_TRY(bracket(s, 0));
  QB_TRY(insert(s, 1, text));
  s->priorities[s->depth] = priority;
  return {};
}

Err binary(ListingState* s, const std::string& text, int priority) {
  if (s->depth < 2) return bad_listing();
  if (s->priorities[s->depth - 1] > priority) QB_TRY(bracket(s, 1));
  // Equal priority brackets the right operand but not the left, which keeps left-to-right
  // grouping: (a - b) - c lists as a - b - c, while a - (b - c) keeps its brackets.
  if (s->priorities[s->depth] >= priority) QB_TRY(bracket(s, 0));
  // Inserting at the start of the top item puts the operator between the operands, ahead of any
  // bracket just added.
  QB_TRY(insert(s, 1, text));
  merge(s, 2, priority);
  return {};
}

Err call_form(ListingState* s, const char* name, int n) {
  if (n < 0 || n > s->depth) return bad_listing();
  if (n == 0) {
    QB_TRY(push(s, name));
    QB_TRY(insert_at(s, s->depth, s->ends[s->depth], "("));
    QB_TRY(push(s, ")"));
    merge(s, 2, 0);
    return {};
  }
  const int first = s->depth - n + 1;
  QB_TRY(insert_at(s, first, s->ends[first - 1], "("));
  // Both insertions go to the start of the first argument, so the name, inserted second, lands
  // before the bracket. Items a and b become "f ( a , b )". Arguments need no brackets of their
  // own, since the commas separate them.
  QB_TRY(insert_at(s, first, s->ends[first - 1], name));
  for (int item = first + 1; item <= s->depth; ++item) QB_TRY(insert_at(s, item, s->ends[item - 1], ","));
  // The closing bracket briefly takes an item of its own, so a call needs one free place on the
  // stack even though the merge gives it back.
  QB_TRY(push(s, ")"));
  merge(s, n + 1, 0);
  return {};
}

Err quoted_text(ListingState* s, const char* text) {
  std::string quoted = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') quoted += "\\n";
    else if (*p == '"') quoted += "\\\"";
    else if (*p == '\\') quoted += "\\\\";
    else quoted += *p;
  }
  quoted += '"';
  return push(s, quoted);
}

Err field_name_item(ListingState* s, const FieldDesc* field) {
  char name[kMaxFieldName + 1];
  field_display_name(field, s->view, name, sizeof name);
  // In syntax mode 3 the name is listed bare; in other modes it stands in single quotes.
  if (s->syntax_mode == 3) return push(s, name);
  std::string quoted = "'";
  for (const char* p = name; *p; ++p) {
    if (*p == '\'') quoted += '\\';
    quoted += *p;
  }
  quoted += '\'';
  return push(s, quoted);
}

std::string real_text(double value) {
  if (value == DBL_MAX) return "NULL";
  char text[64];
  // At most six significant digits are kept, and the locale plays no part: 1234567 lists as
  // 1.23457e+06. to_chars writes no NUL, hence the string is built from the end pointer.
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

Err list_builtin(const CodeBlock* block, uint32_t offset, ListingState* s) {
  const uint32_t operand = instr_operand(code_word_at(block, offset));
  if (operand == kFileLiteralOpcode) {
    const uint32_t length = code_word_at(block, offset + 20);
    // An empty literal is settled before its reference is looked up, so it needs no file data.
    if (length == 0) return push(s, "NULL");
    CodeFileData data;
    if (!code_ref_file_data(block, code_word_at(block, offset + 12), &data)) return bad_listing();
    const uint32_t data_offset = code_word_at(block, offset + 16);
    // The sum is made in 64 bits because two 32-bit values could wrap round and pass the test.
    if (static_cast<uint64_t>(data_offset) + length > data.size) return bad_listing();
    char head[64];
    std::snprintf(head, sizeof head, "FILEIN(%d,%d,%d,", static_cast<int>(code_word_at(block, offset + 4)),
                  static_cast<int>(code_word_at(block, offset + 8)), static_cast<int>(length));
    std::string item = head;
    // The bytes are appended by count, since file data may contain NULs.
    item.append(reinterpret_cast<const char*>(data.bytes) + data_offset, length);
    item += ')';
    return push(s, item);
  }
  int row = keyword_row_by_code(ic::kBuiltin, operand);
  if (row < 0) return bad_listing();
  const char* name = keyword_row(row).name;
  int arguments = keyword_call_arguments(row);
  if (operand == kOscliExpressionOpcode) arguments = 3;
  // A keyword taking any number of arguments has its actual count in the word after the
  // instruction.
  if (arguments == kArgsAny) return call_form(s, name, static_cast<int>(code_word_at(block, offset + 4)));
  if (arguments == 0) return push(s, name);
  return call_form(s, name, arguments);
}

Err list_instruction(const CodeBlock* block, uint32_t offset, uint32_t next, ListingState* s) {
  const uint32_t w = code_word_at(block, offset);
  const uint32_t operand = instr_operand(w);
  switch (instr_class(w)) {
    case ic::kBinary: {
      if (operand > op::kPower) return bad_listing();
      const OperatorPrecedence& p = operator_precedence(operand);
      return binary(s, p.text, p.priority);
    }
    case ic::kUnary: {
      // Only the low 8 bits select the operator. A conversion adds no text, so its operand is
      // listed as it stands.
      const uint32_t op_number = operand & 0xFF;
      if (op_number == op::kConvert) return {};
      if (op_number < op::kNot || op_number > op::kNegate) return bad_listing();
      const OperatorPrecedence& p = operator_precedence(op_number);
      return unary(s, p.text, p.priority);
    }
    case ic::kBareText:
    case ic::kQuotedText:
      return quoted_text(s, code_ref_text(block, code_reference_at(block, offset)));
    case ic::kBoolean:
      return push(s, operand == 1 ? "TRUE" : operand == 0 ? "FALSE" : "NULL");
    case ic::kInteger: {
      const int32_t v = static_cast<int32_t>(code_word_at(block, offset + 4));
      return push(s, v == 0x7FFFFFFF ? std::string("NULL") : std::to_string(v));
    }
    case ic::kShortInteger:
      return push(s, std::to_string(instr_signed_operand(w)));
    case ic::kReal: {
      const uint64_t bits = code_word_at(block, offset + 4) |
                            (static_cast<uint64_t>(code_word_at(block, offset + 8)) << 32);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return push(s, real_text(v));
    }
    case ic::kInterval: {
      IntervalValue value;
      for (int i = 0; i < 6; ++i) value.part[i] = static_cast<int32_t>(code_word_at(block, offset + 4 + 4 * i));
      std::string text;
      interval_format(&text, value);
      return push(s, text.empty() ? "NULL" : text);
    }
    case ic::kDate: {
      const uint32_t packed = code_word_at(block, offset + 8);
      const DateParts parts{static_cast<int32_t>(code_word_at(block, offset + 4)), date_month(packed),
                            date_day(packed), date_hour(packed), date_minute(packed), date_second(packed)};
      std::string text;
      QB_TRY(date_format(&text, parts));
      return push(s, text.empty() ? "NULL" : text);
    }
    case ic::kField: {
      const FieldDesc* field = code_ref_field(block, code_reference_at(block, offset));
      if (field == nullptr) return bad_listing();
      return field_name_item(s, field);
    }
    case ic::kBuiltin:
      return list_builtin(block, offset, s);
    case ic::kJumpIfNot:
      // The empty text adds nothing; the call is made to bracket a loosely binding condition and
      // to set its priority.
      QB_TRY(unary(s, "", kConditionPriority));
      return push(s, "=>");
    case ic::kJump:
      if (s->pending_count == kListingItems) return bad_listing();
      // The operand counts words from the end of the jump: with `next` at 24 and an operand of 2,
      // the target is 32. There the second branch is complete.
      s->pending[s->pending_count++] = static_cast<uint32_t>(
          static_cast<int64_t>(next) + 4 * static_cast<int64_t>(instr_signed_operand(w)));
      return push(s, ":");
    case ic::kCallFunction: {
      const CodeBlock* function = code_ref_function(block, code_reference_at(block, offset));
      if (function == nullptr) return bad_listing();
      return call_form(s, function->name.empty() ? "" : function->name.bytes(), function->parameter_count);
    }
    // The remaining classes put nothing in the text and leave the items unchanged.
    default:
      return {};
  }
}

}  // namespace

Err code_list(const CodeBlock* block, ListingState* s) {
  for (uint32_t offset = 0; offset < block->code_length;) {
    uint32_t length = 0;
    int effect = 0;
    if (!code_instr_arity(block, offset, &length, &effect)) return bad_listing();
    const uint32_t next = offset + length * 4;
    QB_TRY(list_instruction(block, offset, next, s));
    for (int i = 0; i < s->pending_count;) {
      // At the target the top five items are condition, "=>", first branch, ":" and second branch.
      // Nested conditionals may end at the same place; each then merges five items, the inner one
      // first, whichever entry is met first.
      if (s->pending[i] <= next) {
        // The last entry fills the gap, so i stays where it is and that entry is tested next.
        s->pending[i] = s->pending[--s->pending_count];
        if (s->depth < 5) return bad_listing();
        merge(s, 5, kConditionalPriority);
      } else {
        ++i;
      }
    }
    offset = next;
  }
  return {};
}

Err code_list_chain(const CodeBlock* first, FlexAnchor* text, int syntax_mode, const TableDesc* view,
                    uint32_t* length) {
  ListingState s;
  s.text = text;
  s.length = *length;
  // Text already in the buffer lies below item 1, so the listing is added after it and leaves it
  // unchanged.
  s.ends[0] = *length;
  s.view = view;
  s.syntax_mode = syntax_mode;
  Err e;
  for (const CodeBlock* b = first; b != nullptr && !e; b = b->next) {
    // An empty block adds no item, so no And is written for it.
    if (b->code_length == 0) continue;
    const int before = s.depth;
    e = code_list(b, &s);
    // From the second block that leaves an item on, that item is joined to the one before it, so
    // three blocks list as one expression with two Ands.
    if (!e && before > 0 && s.depth > before) {
      const OperatorPrecedence& and_row = operator_precedence(op::kAnd);
      e = binary(&s, and_row.text, and_row.priority);
    }
  }
  // More than one item left means the code was not a single expression. No item at all is accepted
  // and leaves the length unchanged.
  if (!e && s.depth > 1) e = bad_listing();
  if (!e) e = make_room(&s, 0);
  if (!e) {
    // The NUL is not counted in the length, and *length changes only on success.
    if (text->bytes()) text->bytes()[s.length] = '\0';
    *length = s.length;
  }
  return e;
}
