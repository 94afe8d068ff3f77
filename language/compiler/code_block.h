// Compiled code: instruction words held in a `CodeBlock`.
//
// An instruction word has the class in bits 27-31 and the operand in bits
// 0-26; some instructions are followed by data words (plain 32-bit values).
// Offsets into the code are byte offsets, always multiples of 4.
//
// References.  Where a word refers to something (a text of the string pool,
// a field, a script function, loaded file data) it holds a reference: an
// index, plus one, into the block's reference table.  A reference is only
// meaningful within the block that made it; code_copy_into() re-registers
// the references of words copied into another block.  Every other datum
// keeps its word count.
//
// A block is one compiled unit: a formula, a condition (conditions that must
// all hold are chains of blocks), a script section or a script function.
#pragma once

#include <cstdint>
#include <vector>

#include "fields/field_type.h"
#include "host/base/error.h"
#include "host/base/flex.h"

struct DatabaseCatalogue;
struct FieldDesc;
struct KeytextEntry;
struct Pool;
struct Variable;

// Kinds a block is created with (its initial result type).
enum : FieldType {
  kBlockFunction = 0,
  kBlockCondition = 2,
  kBlockFormula = 8,
  kBlockSection = 16,
};

// Instruction classes.
namespace ic {
enum : uint32_t {
  kBinary = 0, kUnary = 1, kBareText = 2, kQuotedText = 3, kBoolean = 4, kInteger = 5,
  kShortInteger = 6, kReal = 7, kInterval = 8, kDate = 9, kField = 10, kBuiltin = 11,
  kJumpIfNot = 12, kJump = 13, kPushVariable = 14, kStoreVariable = 15, kEnterSection = 16,
  kLeaveSection = 17, kForAdvance = 18, kForTest = 19, kDrop = 20, kReserve = 21,
  kFunctionEntry = 22, kReturn = 23, kCallFunction = 24, kStatementStart = 25,
  kStatementEnd = 26, kCommand = 27, kTry = 28, kMethod29 = 29,
};
}  // namespace ic

inline constexpr uint32_t kOperandBits = 27;
inline constexpr uint32_t kOperandMask = (1u << kOperandBits) - 1;
inline uint32_t instr_class(uint32_t word) { return word >> kOperandBits; }
inline uint32_t instr_operand(uint32_t word) { return word & kOperandMask; }
// The operand read as a 27-bit two's-complement number.
inline int32_t instr_signed_operand(uint32_t word) {
  return static_cast<int32_t>(word << 5) >> 5;
}

// Loaded data of a file literal, owned by the block that refers to it.
struct CodeFileData {
  uint32_t size = 0;
  const unsigned char* bytes = nullptr;
};

enum class CodeRefKind : uint32_t { kNone = 0, kText, kField, kFunction, kFileData };

struct CodeRef {
  CodeRefKind kind;
  uint32_t literal;  // texts: the offset of their bytes in the block's literal area
  const void* target;
};

// One step of a formula's plan (language/compiler/quick_formula.h).
struct QuickStep {
  uint32_t kind = 0;       // the instruction class (ic::)
  uint32_t operand = 0;    // the operator (classes 0 and 1), the field's or the text's reference
  int32_t word = 0;        // an Integer literal
  double real = 0;         // a Real literal
};

struct CodeBlock {
  CodeBlock() = default;
  CodeBlock(const CodeBlock&) = delete;
  CodeBlock& operator=(const CodeBlock&) = delete;

  int32_t compiling = 0;          // set while the block is being compiled
  FieldType result_type = 0;      // the kind, then the type of the value last compiled (-1 none)
  uint32_t event_mask = 0;        // script sections: bit n for each mouse event of opcode n
  Variable* variables = nullptr;  // script functions: return slot, parameters, Dim variables
  FlexAnchor name;                // script functions: the function name
  int32_t is_function = 0;        // script functions: 1 Function, 0 Sub
  int32_t parameter_count = 0;    // script functions: number of parameters
  CodeBlock* next = nullptr;      // next block of a chain
  // Texts compared by = and Like keep their case (a search made with
  // "Match case"); otherwise letters compare folded.
  bool exact_case = false;
  FlexAnchor code;                // instruction words
  uint32_t code_length = 0;       // bytes used
  uint32_t capacity = 0;          // bytes allocated
  Pool* string_pool = nullptr;    // texts of literals and names; made on first use
  Pool* file_data[2] = {};        // loaded file data of this and the previous compilation
  uint32_t file_generation = 0;   // which of the two is this compilation's
  DatabaseCatalogue* database = nullptr;
  FlexAnchor references;          // CodeRef table
  uint32_t reference_count = 0;

  // Text literals as the interpreter pushes them: values borrow them by
  // this anchor and an offset, so the code holds no address.  Each is a
  // 4-byte length, the bytes and a NUL, starting on a word.
  FlexAnchor literals;
  uint32_t literals_used = 0;

  // The string workspace of runs of this block (language/vm/vm_workspace.h):
  // texts built while it runs, borrowed by anchor and offset.
  FlexAnchor workspace;
  uint32_t workspace_used = 0;
  uint32_t workspace_size = 0;
  // Files that link values of the last run opened (host/files/keytext.h): an
  // array of entries, released when the next run starts.
  FlexAnchor links;
  uint32_t link_count = 0;

  // Where the field instructions lie, found by a walk of the code and kept
  // for the next walk while the code words are the same (a copy of them,
  // compared at once, which costs less than hashing them word by word):
  // storing a record walks the formulas of its table for every field that
  // changes.  language/compiler/code_query.cpp keeps it.
  mutable std::vector<uint32_t> field_offsets;
  mutable std::vector<uint32_t> field_offsets_source;
  mutable uint32_t field_offsets_length = 0;
  mutable bool field_offsets_known = false;

  // The plan of a formula (language/compiler/quick_formula.h), kept with the code
  // words it was made from, and the bytes its runs join texts in.
  mutable std::vector<uint32_t> quick_source;
  mutable std::vector<QuickStep> quick_steps;
  mutable std::vector<uint8_t> quick_text;
  mutable bool quick_known = false;
  mutable bool quick_usable = false;
  mutable bool quick_numbers = false;  // the plan is of numbers alone (quick_plan_run takes it on)
};

// --- Blocks and chains -------------------------------------------------------

// A new empty block of the kind, pushed at the head of the chain `*head`
// (which may be null for a block outside any chain).
Err code_block_new(CodeBlock** head, FieldType kind, DatabaseCatalogue* database,
                   CodeBlock** block_out);
// Frees every block of the chain and empties the head word; returns
// `pending` when it is an error, else the first error met.
Err code_list_free(CodeBlock** head, Err pending);
// Frees one block (not its chain) with everything it holds.
void code_block_delete(CodeBlock* block);

// Adds a file opened for a link value to the block's list, taking over the
// use; releases every one of them (the start of each run).
Err code_add_link(CodeBlock* block, KeytextEntry* entry);
Err code_release_links(CodeBlock* block, Err pending);

// Starts a compilation of the block: "ErExpr27" when one is already under
// way (a formula that reaches its own field); otherwise sets the compiling
// flag, frees the string pool and the references, empties the code and
// opens a new file-data generation.
Err code_begin_compile(CodeBlock* block);
// Ends it: releases the file data of the previous compilation and clears
// the compiling flag.
void code_end_compile(CodeBlock* block);

// --- Reading code --------------------------------------------------------------

inline const uint32_t* code_words(const CodeBlock* block) { return block->code.as<uint32_t>(); }
inline uint32_t code_word_count(const CodeBlock* block) { return block->code_length / 4; }
// The word at a byte offset, 0 beyond the end.
uint32_t code_word_at(const CodeBlock* block, uint32_t offset);

// The reference of the instruction at `offset` (class 2, 3, 10 or 24): its
// operand when not zero, else the next word.
uint32_t code_reference_at(const CodeBlock* block, uint32_t offset);
// What a reference refers to; null (or "") when it is not of that kind.
const char* code_ref_text(const CodeBlock* block, uint32_t reference);
FieldDesc* code_ref_field(const CodeBlock* block, uint32_t reference);
CodeBlock* code_ref_function(const CodeBlock* block, uint32_t reference);
// False when the reference is not file data.
bool code_ref_file_data(const CodeBlock* block, uint32_t reference, CodeFileData* data_out);

// Registers a reference and gives its word.  A text is also copied into
// the literal area.
Err code_ref_add(CodeBlock* block, CodeRefKind kind, const void* target, uint32_t* reference_out);
// Copies `length` bytes into the block's string pool, NUL-terminated.
Err code_pool_text(CodeBlock* block, const char* text, size_t length, const char** copy_out);
// A text literal's length and its place in the literal area (false when
// the reference is not a text).
bool code_ref_literal(const CodeBlock* block, uint32_t reference, uint32_t* offset_out, uint32_t* length_out);
// Copies file data into this compilation's file-data store and registers a
// reference to it.
Err code_store_file_data(CodeBlock* block, const void* bytes, uint32_t size, uint32_t* reference_out);

// --- Length and stack effect ---------------------------------------------------

// The length in words and the stack effect of the instruction at `offset`.
// False for classes 28 and 29 (outside the rule) and for an instruction
// whose data words run past the end of the code.
bool code_instr_arity(const CodeBlock* block, uint32_t offset, uint32_t* words, int* effect);
