// Questions about compiled conditions, answered without running them, by
// walking the instruction words with the length rule (code_instr_arity):
// which tables a condition reads, whether it is a plain comparison of a
// field or an equality of two fields (a join condition), which side of a
// join its fields belong to.  And the nesting check, which limits the
// evaluation stack of a finished condition and splits a condition whose last
// operator is And into a chain of blocks, one per conjunct (all of which
// must hold).
//
// A field read is a class-10 instruction; its field is the reference in the
// word after it (or its operand when not zero).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/base/error.h"
#include "language/compiler/code_block.h"

struct FieldDesc;
struct TableDesc;

// The maximum depth of the evaluation stack, and of pending conditional
// ends, in a condition.
inline constexpr int kMaxNesting = 64;

// Calls `visit` for every field the code reads, in order, until it returns
// false.  Instructions outside the length rule end the walk.
void code_for_each_field(const CodeBlock* block, const std::function<bool(FieldDesc*)>& visit);
// The same through a plain function and its context (the walk of a
// store's dependants, which runs for every field a record changes);
// false when `visit` cut the walk short.
bool code_visit_fields(const CodeBlock* block, bool (*visit)(FieldDesc* field, void* context), void* context);

// True when some field read by the code belongs to the table.
bool code_reads_table(const CodeBlock* block, const TableDesc* table);

// The field-match test of a record key: may set *found; a non-zero result
// ends the search and is returned.
using FieldMatchTest = std::function<Err(FieldDesc* field, bool* found)>;
// Applies the test to every field read whose table has the key's table
// number; the first non-zero result is returned, and a set *found ends the
// walk with success.
Err code_find_field_use(const CodeBlock* block, int32_t key_table_number, const FieldMatchTest& test,
                        bool* found);

// A set of tables (the tables of one side of a join), and for mode 0 of
// code_side_of the table number asked about.
struct TableSet {
  const TableDesc* const* tables = nullptr;
  size_t count = 0;
  int32_t table_number = -1;
  bool contains(const TableDesc* table) const;
};

// True when every field read (leaving out fields that have no table of their
// own) belongs to a table of the set.
bool code_fields_within(const CodeBlock* block, const TableSet& set);

// Maps a field onto the level being planned; null when it does not resolve.
using FieldMap = std::function<FieldDesc*(FieldDesc* field)>;
// 0 when no field is read; in mode 0, 4 as soon as a field of the set's table
// number is read; otherwise 1 when all fields read lie in the set, 2 when
// none does, 3 when both occur.  With a map, a field that the map does not
// resolve is judged by its own formula's code.
int code_side_of(const CodeBlock* block, const TableSet& set, int mode, const FieldMap* map);
// code_side_of over a chain: the common non-zero answer, 3 when two blocks
// differ.
int code_chain_side_of(const CodeBlock* first, const TableSet& set, int mode);

// True when the code begins with a field read and ends with a comparison
// (class 0, operators 2-9); gives the field and the operator.
bool code_is_field_comparison(const CodeBlock* block, FieldDesc** field, uint32_t* op);
// True when the code is exactly field a, field b, "=".
bool code_is_field_equality(const CodeBlock* block, FieldDesc** a, FieldDesc** b);

// Limits the evaluation stack and the pending conditional ends to 64
// ("ErExpr26"), and splits a condition that ends in And: the right operand
// goes into a new block of the same database inserted after this one, both
// are checked again.  On failure the parts already split stay split.
Err code_nesting_check(CodeBlock* block);
