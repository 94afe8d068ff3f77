/*
 * Builds compiled code by appending instruction words at the end of a block, and edits it by
 * moving whole ranges of words. The emitters reach append_words(), directly or through putword(),
 * and it secures space before copying, so a failed growth leaves the code length as it was. Texts,
 * fields, functions and file data are first registered in the block, and the reference obtained
 * becomes a data word. Inserted code is emitted at the end and then rotated into place by
 * code_move_range(). Moves do not rewrite jump operands, so callers must allow for existing jumps
 * that cross a changed range.
 */
#include "language/compiler/code_emit.h"

#include <algorithm>
#include <cstring>

#include "fields/value_text.h"
#include "language/keywords/keywords.h"

namespace {

// Makes room for `bytes` more bytes: when fewer than 64 bytes of capacity
// remain (or fewer than needed), the buffer grows by 256 bytes, or to the
// need plus 256 for a longer write.
Err ensure_room(CodeBlock* block, uint32_t bytes) {
  const uint32_t remaining = block->capacity - block->code_length;
  // With a capacity of 256 and 200 bytes used, 56 remain, so even a single 4-byte word grows the
  // buffer to 512.
  if (remaining >= 64 && remaining >= bytes) return {};
  uint64_t want = static_cast<uint64_t>(block->capacity) + 256;
  const uint64_t needed = static_cast<uint64_t>(block->code_length) + bytes;
  if (want < needed) want = needed + 256;
  if (want > 0x7FFFFFF0) return err_make(0, "flex2");
  // The capacity is raised only once the buffer has grown, so after a failure it still describes
  // the old buffer.
  QB_TRY(flex_extend(&block->code, static_cast<long>(want)));
  block->capacity = static_cast<uint32_t>(want);
  return {};
}

// Appends words that need no check (all-or-nothing).
Err append_words(CodeBlock* block, const uint32_t* words, uint32_t count) {
  QB_TRY(ensure_room(block, count * 4));
  std::memcpy(block->code.bytes() + block->code_length, words, count * 4);
  block->code_length += count * 4;
  return {};
}

// Neither part is masked: an operand above kOperandMask would spill into the class bits, so it
// must already fit 27 bits.
uint32_t word(uint32_t instruction_class, uint32_t operand) {
  return (instruction_class << kOperandBits) | operand;
}

// An empty range is valid, even at the very end of the code, so moving or copying nothing
// succeeds. The limit is the bytes used, not the capacity.
bool valid_range(const CodeBlock* block, uint32_t start, uint32_t end) {
  return start % 4 == 0 && end % 4 == 0 && start <= end && end <= block->code_length;
}

Err range_error(uint32_t start, uint32_t end) {
  return err_make(0, "ErCodeRange", static_cast<int>(start), static_cast<int>(end));
}

uint32_t* words_of(CodeBlock* block) { return block->code.as<uint32_t>(); }

}  // namespace

Err putword(CodeBlock* block, uint32_t operand, uint32_t instruction_class) {
  if (instruction_class != 0 && (instruction_class >= 31 || operand > kOperandMask))
    return err_make(0, "ErPut", static_cast<int>(instruction_class), static_cast<int>(operand));
  // Operators of class 0 and raw data words are written alike; only their position in the code
  // tells a reader which is which.
  uint32_t w = instruction_class == 0 ? operand : word(instruction_class, operand);
  return append_words(block, &w, 1);
}

Err emit_integer(CodeBlock* block, int32_t value) {
  uint32_t operand = static_cast<uint32_t>(value) & kOperandMask;
  // The round trip through 27 bits tests for -67108864 to 67108863. The next value, 67108864,
  // comes back as -67108864 and so takes the two-word form.
  if (instr_signed_operand(operand) == value) return putword(block, operand, ic::kShortInteger);
  uint32_t words[2] = {word(ic::kInteger, 0), static_cast<uint32_t>(value)};
  return append_words(block, words, 2);
}

Err emit_boolean(CodeBlock* block, int32_t value) {
  // A negative value turns into a huge unsigned operand, which putword() refuses.
  return putword(block, static_cast<uint32_t>(value), ic::kBoolean);
}

Err emit_real(CodeBlock* block, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Splitting by shifts fixes the order of the halves, low word first; code_listing.cpp joins them
  // in the same order.
  uint32_t words[3] = {word(ic::kReal, 0), static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
  return append_words(block, words, 3);
}

Err emit_date(CodeBlock* block, int32_t year, uint32_t packed) {
  uint32_t words[3] = {word(ic::kDate, 0), static_cast<uint32_t>(year), packed};
  return append_words(block, words, 3);
}

Err emit_interval(CodeBlock* block, const int32_t parts[6]) {
  uint32_t words[7] = {word(ic::kInterval, 0)};
  for (int i = 0; i < 6; ++i) words[i + 1] = static_cast<uint32_t>(parts[i]);
  return append_words(block, words, 7);
}

Err emit_with_word(CodeBlock* block, uint32_t instruction_class, uint32_t data) {
  // append_words() checks nothing, so a class that putword() would refuse has to be stopped here.
  if (instruction_class >= 31)
    return err_make(0, "ErPut", static_cast<int>(instruction_class), 0);
  uint32_t words[2] = {word(instruction_class, 0), data};
  return append_words(block, words, 2);
}

Err emit_constant(CodeBlock* block, FieldType type, const TypedValue& value) {
  switch (type) {
    case kTypeText:
    case kTypeGraphic:
    case kTypeFile:
      // Text becomes a file literal here, whereas emit_constant_text() makes it a bare word. A
      // negative length is written as an empty literal.
      return emit_file_literal(block, static_cast<int32_t>(value.text.content_type), value.text.bytes(), 0,
                               static_cast<uint32_t>(value.text.length > 0 ? value.text.length : 0));
    case kTypeBoolean:
      return emit_boolean(block, value.word);
    case kTypeInteger:
      return emit_integer(block, value.word);
    case kTypeReal:
      return emit_real(block, value.real);
    case kTypeDate:
      return emit_date(block, value.date.year, value.date.packed);
    case kTypeInterval:
      return emit_interval(block, value.interval.part);
    default:
      return err_make(0, "ErExprT2", field_type_name(type));
  }
}

Err emit_field(CodeBlock* block, FieldDesc* field) {
  uint32_t reference = 0;
  // The reference comes first because it is the data word. If the append then fails, the table
  // entry stays, but no code refers to it.
  QB_TRY(code_ref_add(block, CodeRefKind::kField, field, &reference));
  return emit_with_word(block, ic::kField, reference);
}

Err emit_text(CodeBlock* block, const char* text, size_t length, uint32_t instruction_class) {
  const char* copy = nullptr;
  QB_TRY(code_pool_text(block, text, length, &copy));
  uint32_t reference = 0;
  // The reference is made to the pool's copy, not to the caller's text, so the caller's buffer
  // need not outlive this call.
  QB_TRY(code_ref_add(block, CodeRefKind::kText, copy, &reference));
  return emit_with_word(block, instruction_class, reference);
}

FieldType file_literal_field_type(int32_t file_type) {
  static const uint32_t kGraphicTypes[] = {0x695, 0x69C, 0xAE7, 0xAFF, 0xC2A, 0xC85, 0xD6A,
                                           0xD94, 0xFF9, 0x1666D65, 0x1666D77, 0x3666D77};
  if (static_cast<uint32_t>(file_type) == 0xFFF) return kTypeText;
  for (uint32_t t : kGraphicTypes)
    if (static_cast<uint32_t>(file_type) == t) return kTypeGraphic;
  return kTypeFile;
}

Err emit_file_literal(CodeBlock* block, int32_t file_type, const void* data, uint32_t offset,
                      uint32_t length) {
  // Null data gives a literal of length 0, which the listing shows as NULL.
  if (data == nullptr) length = 0;
  uint32_t reference = 0;
  QB_TRY(code_store_file_data(block, data ? static_cast<const char*>(data) + offset : nullptr, length,
                              &reference));
  // The block keeps only the literal's bytes, so its data offset is 0.
  uint32_t words[6] = {word(ic::kBuiltin, kFileLiteralOpcode),
                       static_cast<uint32_t>(file_literal_field_type(file_type)),
                       static_cast<uint32_t>(file_type), reference, 0, length};
  return append_words(block, words, 6);
}

Err emit_call_function(CodeBlock* block, CodeBlock* function) {
  uint32_t reference = 0;
  QB_TRY(code_ref_add(block, CodeRefKind::kFunction, function, &reference));
  return emit_with_word(block, ic::kCallFunction, reference);
}

Err emit_constant_text(CodeBlock* block, int32_t file_type, const FlexAnchor* text, uint32_t offset,
                       int32_t length, FieldType type, FieldDesc* field) {
  const char* bytes = (text && text->bytes()) ? text->bytes() + offset : "";
  const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
  switch (type) {
    case kTypeText:
      return emit_text(block, bytes, n, ic::kBareText);
    case kTypeGraphic:
    case kTypeFile:
      return emit_file_literal(block, file_type, bytes, 0, n);
    default: {
      // Read as the field reads what is typed into it: its territory and
      // display format.  Only text forms keep the anchor, and they are not parsed here.
      TypedValue value;
      // Without a field the parser gets territory 0 and no display format.
      const int territory = field ? field_territory(field) : 0;
      const DisplayFormat* format = field ? field_format_record_if_set(field) : nullptr;
      QB_TRY(value_parse(type, &value, territory, format, static_cast<uint32_t>(file_type),
                         const_cast<FlexAnchor*>(text), offset, length));
      return emit_constant(block, type, value);
    }
  }
}

Err emit_jump(CodeBlock* block, uint32_t* position, int32_t target, uint32_t instruction_class) {
  if (!valid_range(block, *position, block->code_length) || target % 4 != 0)
    return range_error(*position, static_cast<uint32_t>(target));
  // Inserting at 8 with target 20 gives 3: the target's word slides to 24, which is three words
  // past the jump's end at 12. Going back from 20 to 8 gives -3, lowered to -4, because the count
  // starts at 24 and the target does not move.
  int64_t words = (static_cast<int64_t>(target) - static_cast<int64_t>(*position)) / 4;
  if (words < 0) --words;
  // Taken before putword() lengthens the code, this is where the new jump lies until it is rotated
  // to *position.
  const uint32_t end = block->code_length;
  QB_TRY(putword(block, static_cast<uint32_t>(words) & kOperandMask, instruction_class));
  return code_move_range(block, position, end, end + 4);
}

Err code_move_range(CodeBlock* block, uint32_t* destination, uint32_t start, uint32_t end) {
  if (!valid_range(block, start, end) || *destination % 4 != 0 || *destination > start)
    return range_error(start, end);
  uint32_t* w = words_of(block);
  // Rotating swaps two neighbouring stretches. With destination 4, start 12 and end 20, words 3
  // and 4 become words 1 and 2, the former words 1 and 2 follow them, and *destination ends at 12.
  if (w != nullptr) std::rotate(w + *destination / 4, w + start / 4, w + end / 4);
  *destination += end - start;
  return {};
}

Err code_replace_range(CodeBlock* block, uint32_t start, uint32_t* end, uint32_t new_start,
                       uint32_t new_end) {
  // The old range must end at or before the new words; with an overlap the rotation would mix the
  // two.
  if (!valid_range(block, start, *end) || !valid_range(block, new_start, new_end) || *end > new_start)
    return range_error(start, *end);
  uint32_t destination = start;
  QB_TRY(code_move_range(block, &destination, new_start, new_end));
  // Now: new words at [start, destination), the old range right after them.
  const uint32_t old_length = *end - start;
  char* bytes = block->code.bytes();
  // Closes the gap over the old words. Replacing [4, 12) by [20, 24) in 24 bytes of code leaves
  // the new word at 4 and the old ones at 8 to 16; the 8 bytes from 16 move down to 8, and the
  // length becomes 16.
  std::memmove(bytes + destination, bytes + destination + old_length,
               block->code_length - destination - old_length);
  block->code_length -= old_length;
  *end = destination;
  return {};
}

Err code_append_copy(CodeBlock* block, uint32_t start, uint32_t end) {
  if (!valid_range(block, start, end)) return range_error(start, end);
  QB_TRY(ensure_room(block, end - start));
  // The pointer is taken after ensure_room(), so it refers to the buffer as it is after any
  // growth.
  char* bytes = block->code.bytes();
  std::memmove(bytes + block->code_length, bytes + start, end - start);
  block->code_length += end - start;
  return {};
}

Err code_splice(CodeBlock* block, uint32_t start, uint32_t end, const void* data, uint32_t count) {
  if (!valid_range(block, start, end) || count % 4 != 0) return range_error(start, end);
  // Only a net gain needs room; an equal or shorter replacement fits in the bytes already used.
  if (count > end - start) QB_TRY(ensure_room(block, count - (end - start)));
  char* bytes = block->code.bytes();
  if (bytes != nullptr) {
    // The tail moves first, since a longer replacement would overwrite its start. The given data
    // must therefore lie outside this block's code, which shifts before the data is read.
    std::memmove(bytes + start + count, bytes + end, block->code_length - end);
    if (count) std::memcpy(bytes + start, data, count);
  }
  block->code_length = block->code_length - (end - start) + count;
  return {};
}

Err code_copy_into(CodeBlock* to, const CodeBlock* from, uint32_t start, uint32_t end) {
  if (!valid_range(from, start, end)) return range_error(start, end);
  // Code is copied one instruction at a time, so a failure may come after several were appended;
  // the old length is kept to cut them off again.
  const uint32_t rollback = to->code_length;
  Err e;
  for (uint32_t offset = start; offset < end && !e;) {
    uint32_t length = 1;
    int effect = 0;
    // An instruction of unknown length, or one that runs past `end`, is taken as a single word, so
    // the loop still advances and stays within the range.
    if (!code_instr_arity(from, offset, &length, &effect) || offset + length * 4 > end) length = 1;
    const uint32_t first = code_word_at(from, offset);
    const uint32_t cls = instr_class(first);
    // Seven words hold the longest literal written here, an interval; a longer instruction would
    // need a larger array.
    uint32_t words[7];
    std::memcpy(words, code_words(from) + offset / 4, length * 4);
    uint32_t* ref_word = nullptr;  // the word holding a reference, if any
    if (cls == ic::kBareText || cls == ic::kQuotedText || cls == ic::kField || cls == ic::kCallFunction) {
      // A non-zero operand is itself the reference. With operand 0 the reference is in the next
      // word, and that word is the one to replace.
      ref_word = instr_operand(first) != 0 ? nullptr : (length > 1 ? &words[1] : nullptr);
      uint32_t old = code_reference_at(from, offset);
      uint32_t fresh = 0;
      if (cls == ic::kField) {
        e = code_ref_add(to, CodeRefKind::kField, code_ref_field(from, old), &fresh);
      } else if (cls == ic::kCallFunction) {
        e = code_ref_add(to, CodeRefKind::kFunction, code_ref_function(from, old), &fresh);
      } else {
        const char* text = code_ref_text(from, old);
        const char* copy = nullptr;
        // The length is measured up to the first NUL, so a text is copied only that far.
        e = code_pool_text(to, text, std::strlen(text), &copy);
        if (!e) e = code_ref_add(to, CodeRefKind::kText, copy, &fresh);
      }
      // The new reference goes where the old one was: into the data word, or into the operand of a
      // rebuilt instruction word.
      if (ref_word) *ref_word = fresh;
      else words[0] = word(cls, fresh);
    } else if (cls == ic::kBuiltin && instr_operand(first) == kFileLiteralOpcode && length == 6) {
      CodeFileData data;
      if (code_ref_file_data(from, words[3], &data)) {
        uint32_t fresh = 0;
        e = code_store_file_data(to, data.bytes, data.size, &fresh);
        // Word 3 is the data reference, after the instruction word, the field type and the file
        // type; the data offset and length are kept.
        words[3] = fresh;
      }
    }
    if (!e) e = append_words(to, words, length);
    offset += length * 4;
  }
  // Only the code is cut back. References and texts already registered in `to` remain there.
  if (e) to->code_length = rollback;
  return e;
}
