/*
 * Owns the storage of compiled code blocks and decodes their instructions. Between
 * code_begin_compile and code_end_compile, code_ref_add numbers each target a block refers to;
 * instructions carry that number, and the code_ref functions turn it back into the target after
 * checking its kind. Pooled texts last until the next compile begins, while file data alternates
 * between two pools so that the earlier compile's data stays until the new one ends. Keytext
 * entries linked to a block are held until code_release_links gives them back.
 */
#include "language/compiler/code_block.h"

#include <cstring>
#include <new>

#include "host/files/keytext.h"

#include "language/compiler/compile_context.h"
#include "language/keywords/keywords.h"

namespace {

// References count from 1, so 0 can mean "none". A number out of range, or one that names another
// kind of target, gives null, which spares the callers a check before their casts.
const CodeRef* find_ref(const CodeBlock* block, uint32_t reference, CodeRefKind kind) {
  if (reference == 0 || reference > block->reference_count) return nullptr;
  const CodeRef* ref = block->references.as<CodeRef>() + (reference - 1);
  return ref->kind == kind ? ref : nullptr;
}

}  // namespace

Err code_block_new(CodeBlock** head, FieldType kind, DatabaseCatalogue* database,
                   CodeBlock** block_out) {
  auto* block = new (std::nothrow) CodeBlock;
  if (block == nullptr) return err_make(0, "flex2");
  block->result_type = kind;
  block->database = database;
  // With a head the block goes to the front of that list; without one it belongs to no list and
  // the caller must delete it.
  if (head != nullptr) {
    block->next = *head;
    *head = block;
  }
  *block_out = block;
  return {};
}

// Does not unlink the block from its list: the caller must have detached it first, as
// code_list_free does.
void code_block_delete(CodeBlock* block) {
  if (block == nullptr) return;
  flex_free(&block->code).ignore();
  flex_free(&block->name).ignore();
  flex_free(&block->references).ignore();
  flex_free(&block->literals).ignore();
  flex_free(&block->workspace).ignore();
  code_release_links(block, Err()).ignore();
  pool_delete(block->string_pool);
  pool_delete(block->file_data[0]);
  pool_delete(block->file_data[1]);
  variables_free(&block->variables);
  delete block;
}

Err code_list_free(CodeBlock** head, Err pending) {
  CodeBlock* block = *head;
  *head = nullptr;
  while (block != nullptr) {
    // Read before the delete, which frees the block that holds the pointer.
    CodeBlock* next = block->next;
    code_block_delete(block);
    block = next;
  }
  return pending;
}

// Takes over the caller's hold on the entry even when it fails: if the array cannot grow, the
// entry is released here and must not be released again by the caller.
Err code_add_link(CodeBlock* block, KeytextEntry* entry) {
  const long needed = static_cast<long>((block->link_count + 1) * sizeof(KeytextEntry*));
  if (flex_size(&block->links) < needed) {
    // Grows with room for 8 further entries, so that most links are added without an extension.
    if (Err e = flex_extend(&block->links, needed + 8 * static_cast<long>(sizeof(KeytextEntry*))))
      return keytext_release(entry, e);
  }
  block->links.as<KeytextEntry*>()[block->link_count++] = entry;
  return {};
}

// Passes the pending error through each release and returns what comes out. The count goes back to
// zero with the array, so a second call finds no entry to release.
Err code_release_links(CodeBlock* block, Err pending) {
  for (uint32_t i = 0; i < block->link_count; ++i)
    pending = keytext_release(block->links.as<KeytextEntry*>()[i], std::move(pending));
  block->link_count = 0;
  return flex_free_pass(&block->links, std::move(pending));
}

// Refuses a block that is already being compiled. Once this succeeds, code_end_compile must
// follow, also after a failed compile, or the flag stays set and later compiles are refused.
Err code_begin_compile(CodeBlock* block) {
  if (block->compiling) return err_make(0, "ErExpr27");
  block->compiling = 1;
  // Texts from code_pool_text die here, so pointers to them must not be kept across compiles. The
  // references that may point at them are dropped just below.
  pool_delete(block->string_pool);
  block->string_pool = nullptr;
  block->reference_count = 0;
  block->literals_used = 0;
  block->code_length = 0;
  // New file data goes to the other pool; the previous compile's data stays readable until
  // code_end_compile.
  block->file_generation ^= 1;
  return {};
}

void code_end_compile(CodeBlock* block) {
  // The pool not in use by this compile. Freeing it leaves that slot null, ready for the next
  // compile to fill.
  Pool*& previous = block->file_data[block->file_generation ^ 1];
  pool_delete(previous);
  previous = nullptr;
  block->compiling = 0;
}

// Offsets are in bytes. One that is not a multiple of 4, or lies at or past the end of the code,
// reads as 0.
uint32_t code_word_at(const CodeBlock* block, uint32_t offset) {
  if (offset % 4 != 0 || offset >= block->code_length) return 0;
  return code_words(block)[offset / 4];
}

// A reference sits in the operand when that is not zero, else in the whole word that follows. This
// works because 0 is not a valid reference number.
uint32_t code_reference_at(const CodeBlock* block, uint32_t offset) {
  uint32_t operand = instr_operand(code_word_at(block, offset));
  return operand != 0 ? operand : code_word_at(block, offset + 4);
}

// An unknown reference gives an empty text rather than null, unlike the field and function
// look-ups.
const char* code_ref_text(const CodeBlock* block, uint32_t reference) {
  const CodeRef* ref = find_ref(block, reference, CodeRefKind::kText);
  return ref ? static_cast<const char*>(ref->target) : "";
}

FieldDesc* code_ref_field(const CodeBlock* block, uint32_t reference) {
  const CodeRef* ref = find_ref(block, reference, CodeRefKind::kField);
  return ref ? static_cast<FieldDesc*>(const_cast<void*>(ref->target)) : nullptr;
}

CodeBlock* code_ref_function(const CodeBlock* block, uint32_t reference) {
  const CodeRef* ref = find_ref(block, reference, CodeRefKind::kFunction);
  return ref ? static_cast<CodeBlock*>(const_cast<void*>(ref->target)) : nullptr;
}

// File data is stored as a 4-byte size followed by the bytes.
bool code_ref_file_data(const CodeBlock* block, uint32_t reference, CodeFileData* data_out) {
  const CodeRef* ref = find_ref(block, reference, CodeRefKind::kFileData);
  if (ref == nullptr) return false;
  const auto* stored = static_cast<const unsigned char*>(ref->target);
  std::memcpy(&data_out->size, stored, 4);
  data_out->bytes = stored + 4;
  return true;
}

namespace {

// Copies a text into the literal area: its length word, bytes and NUL,
// from a word boundary; gives the offset of the bytes.
Err add_literal(CodeBlock* block, const char* text, uint32_t* offset_out) {
  const size_t length = std::strlen(text);
  if (length > 0x7FFFFFF0u - block->literals_used) return err_make(0, "flex2");
  const uint32_t start = block->literals_used;
  // The 4 is the length word, the 1 the NUL, and the 3 with the mask rounds up to a word. "abc" at
  // start 0 ends at 11 & ~3 = 8, with its bytes at offset 4.
  const uint32_t end = (start + 4 + static_cast<uint32_t>(length) + 1 + 3) & ~3u;
  if (flex_size(&block->literals) < end) QB_TRY(flex_extend(&block->literals, static_cast<long>(end) + 256));
  char* at = block->literals.bytes() + start;
  const uint32_t word = static_cast<uint32_t>(length);
  std::memcpy(at, &word, 4);
  std::memcpy(at + 4, text, length + 1);
  block->literals_used = end;
  *offset_out = start + 4;
  return {};
}

}  // namespace

Err code_ref_add(CodeBlock* block, CodeRefKind kind, const void* target, uint32_t* reference_out) {
  // The highest number given out is kOperandMask itself.
  if (block->reference_count >= kOperandMask) return err_make(0, "flex2");
  uint32_t literal = 0;
  if (kind == CodeRefKind::kText) QB_TRY(add_literal(block, static_cast<const char*>(target), &literal));
  long needed = static_cast<long>((block->reference_count + 1) * sizeof(CodeRef));
  if (flex_size(&block->references) < needed)
    QB_TRY(flex_extend(&block->references, needed + 16 * static_cast<long>(sizeof(CodeRef))));
  CodeRef* ref = block->references.as<CodeRef>() + block->reference_count;
  ref->kind = kind;
  ref->literal = literal;
  // The pointer is kept as given, so the target must live as long as the reference. A text is
  // copied to the literal area as well, but code_ref_text still returns this pointer.
  ref->target = target;
  *reference_out = ++block->reference_count;
  return {};
}

bool code_ref_literal(const CodeBlock* block, uint32_t reference, uint32_t* offset_out, uint32_t* length_out) {
  const CodeRef* ref = find_ref(block, reference, CodeRefKind::kText);
  if (ref == nullptr) return false;
  *offset_out = ref->literal;
  // The length word lies directly before the bytes that the offset names.
  std::memcpy(length_out, block->literals.bytes() + ref->literal - 4, 4);
  return true;
}

// The text needs no NUL of its own, and may be null when length is 0; the copy is always
// terminated.
Err code_pool_text(CodeBlock* block, const char* text, size_t length, const char** copy_out) {
  if (block->string_pool == nullptr) QB_TRY(pool_new(256, &block->string_pool));
  void* copy = nullptr;
  QB_TRY(pool_alloc(static_cast<long>(length + 1), block->string_pool, &copy));
  if (length) std::memcpy(copy, text, length);
  static_cast<char*>(copy)[length] = '\0';
  *copy_out = static_cast<const char*>(copy);
  return {};
}

Err code_store_file_data(CodeBlock* block, const void* bytes, uint32_t size, uint32_t* reference_out) {
  Pool*& pool = block->file_data[block->file_generation];
  if (pool == nullptr) QB_TRY(pool_new(256, &pool));
  void* stored = nullptr;
  // The size is widened before the 4 is added, so a size near the 32-bit limit does not wrap in
  // the sum.
  QB_TRY(pool_alloc(static_cast<long>(size) + 4, pool, &stored));
  std::memcpy(stored, &size, 4);
  if (size) std::memcpy(static_cast<char*>(stored) + 4, bytes, size);
  return code_ref_add(block, CodeRefKind::kFileData, stored, reference_out);
}

// Gives an instruction's length in words and its net change to the number of stacked values. The
// outputs are written only on success; the refused classes and an instruction cut off by the end
// of the code return false.
bool code_instr_arity(const CodeBlock* block, uint32_t offset, uint32_t* words, int* effect) {
  const uint32_t w = code_word_at(block, offset);
  const uint32_t operand = instr_operand(w);
  uint32_t length = 1;
  int change = 0;
  switch (instr_class(w)) {
    // Two operands are replaced by one result.
    case ic::kBinary: change = -1; break;
    case ic::kBareText:
    case ic::kQuotedText:
    case ic::kField:
      // One word when the operand holds the reference, two when it follows, as in
      // code_reference_at.
      length = operand != 0 ? 1 : 2;
      change = 1;
      break;
    case ic::kBoolean:
    case ic::kShortInteger: change = 1; break;
    case ic::kInteger: length = 2, change = 1; break;
    case ic::kReal:
    case ic::kDate: length = 3, change = 1; break;
    case ic::kInterval: length = 7, change = 1; break;
    case ic::kBuiltin: {
      // Must be tested before the keyword look-up, since this opcode has a fixed length of its
      // own.
      if (operand == kFileLiteralOpcode) {
        length = 6, change = 1;
        break;
      }
      int row = keyword_row_by_code(ic::kBuiltin, operand);
      int arguments = row < 0 ? 0 : keyword_call_arguments(row);
      if (operand == kOscliExpressionOpcode) arguments = 3;  // "(t,t[,W]):t" in an expression
      if (arguments == kArgsAny) {
        length = 3;
        // The next word holds the actual argument count: 3 arguments become one result, a change
        // of -2.
        change = 1 - static_cast<int>(code_word_at(block, offset + 4));
      } else {
        change = 1 - arguments;
      }
      break;
    }
    case ic::kDrop: change = -static_cast<int>(operand); break;
    case ic::kReserve: change = static_cast<int>(operand); break;
    case ic::kFunctionEntry: length = 2, change = 1; break;
    case ic::kCallFunction: {
      length = operand != 0 ? 1 : 2;
      const CodeBlock* function = code_ref_function(block, code_reference_at(block, offset));
      // A call to a function with 2 parameters changes the count by -6; a reference that finds no
      // function counts as having no parameters.
      change = -4 - (function ? function->parameter_count : 0);
      break;
    }
    case ic::kTry:
    case ic::kMethod29:
    case 30:
    case 31:
      return false;
    default:  // unary, jumps, variables, sections, For, return, statements, commands
      break;
  }
  // The 64-bit sum cannot wrap for an offset near the top of the 32-bit range. An offset past the
  // end, whose word read as 0, is refused here too.
  if (static_cast<uint64_t>(offset) + length * 4 > block->code_length) return false;
  *words = length;
  *effect = change;
  return true;
}
