// Writing compiled code: the emitters, jumps and moves of code ranges.
//
// Every emitter appends at the end of the block's code.  A failure ("ErPut",
// or "flex2" when the buffer cannot grow) leaves the code as it was before
// the failing write.  Offsets are byte offsets.
//
// Literal encodings (class, then data words):
//   4  Boolean     operand 0 False, 1 True, 2 null
//   5  Integer     operand 0, the value in the next word
//   6  Integer     the value as a 27-bit two's-complement operand
//   7  Real        operand 0, the double's low word, then its high word
//   8  Interval    operand 0, six words: years .. seconds (0x7FFFFFFF absent)
//   9  Date        operand 0, the year, the packed month/day/hour/minute/second
//   2, 3  text     operand 0, the reference of the text in the string pool
//   11/24  file    field type, file type, data reference, data offset, length
#pragma once

#include <cstdint>

#include "fields/typed_value.h"
#include "host/base/error.h"
#include "language/compiler/code_block.h"

// Appends class << 27 | operand.  With a non-zero class, a class of 31 or
// more or an operand of 2^27 or more is "ErPut" and nothing is written;
// with class 0 the operand is a raw data word, written unchecked.  When
// fewer than 64 bytes of capacity remain, the buffer grows by 256 bytes.
Err putword(CodeBlock* block, uint32_t operand, uint32_t instruction_class);

// Class 6 when the value survives 27 bits, else class 5 and the value.
Err emit_integer(CodeBlock* block, int32_t value);
Err emit_boolean(CodeBlock* block, int32_t value);
Err emit_real(CodeBlock* block, double value);
Err emit_date(CodeBlock* block, int32_t year, uint32_t packed);
Err emit_interval(CodeBlock* block, const int32_t parts[6]);
// The class with operand 0, then the word.
Err emit_with_word(CodeBlock* block, uint32_t instruction_class, uint32_t word);
// The literal of a typed value; "ErExprT2" for a type without one.
Err emit_constant(CodeBlock* block, FieldType type, const TypedValue& value);
// Class 10 and the field's reference.
Err emit_field(CodeBlock* block, FieldDesc* field);
// Copies the text into the string pool; class 2 (bare word) or 3 (quoted)
// with the copy's reference.
Err emit_text(CodeBlock* block, const char* text, size_t length, uint32_t instruction_class);
// Class 11 operand 24 and its five words; the data is copied into the block.
Err emit_file_literal(CodeBlock* block, int32_t file_type, const void* data, uint32_t offset,
                      uint32_t length);
// The field type a file literal of the file type has: Text, Graphic or File.
FieldType file_literal_field_type(int32_t file_type);
// Class 24 and the script function's reference.
Err emit_call_function(CodeBlock* block, CodeBlock* function);
// A constant given as text: Text a bare-word literal, Graphic and File the
// text as file data, any other type read by the typed-value parser.
Err emit_constant_text(CodeBlock* block, int32_t file_type, const FlexAnchor* text, uint32_t offset,
                       int32_t length, FieldType type, FieldDesc* field);

// Inserts a jump (class 12 or 13) at *position to `target` (both as offsets
// before the insertion): the operand is the word distance, one less when
// negative, counted from the word after the jump.  *position is advanced
// past the jump.  The target may lie before the code (a loop passes its
// start minus one word to allow for a jump that is inserted before it later).
Err emit_jump(CodeBlock* block, uint32_t* position, int32_t target, uint32_t instruction_class);
// Moves the words of [start, end) to *destination (at or before start),
// shifting the words between; *destination advances by the range's length.
Err code_move_range(CodeBlock* block, uint32_t* destination, uint32_t start, uint32_t end);
// The words [new_start, new_end), just emitted at the end of the code, take
// the place of [start, *end); *end becomes the end of the new words.
Err code_replace_range(CodeBlock* block, uint32_t start, uint32_t* end, uint32_t new_start,
                       uint32_t new_end);
// Appends a copy of [start, end) of the same block.
Err code_append_copy(CodeBlock* block, uint32_t start, uint32_t end);
// Replaces the bytes [start, end) with `count` given bytes (references in
// them must be the block's own).
Err code_splice(CodeBlock* block, uint32_t start, uint32_t end, const void* bytes, uint32_t count);
// Appends a copy of [start, end) of another block, registering its texts,
// fields, functions and file data anew in `to`.
Err code_copy_into(CodeBlock* to, const CodeBlock* from, uint32_t start, uint32_t end);
