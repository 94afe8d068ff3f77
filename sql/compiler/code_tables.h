// Questions about the compiled conditions of a query tree.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "language/compiler/code_query.h"

struct CodeBlock;
struct QueryPart;

// code_find_field_use over every condition block of the part, then its left
// and right operands, depth first, stopping at the first result or when
// the test sets *found.
Err query_find_field_use(const QueryPart* part, int32_t key_table_number, const FieldMatchTest& test, bool* found);

// For every field the code reads, and every field on its chain of sources,
// marks the part whose list holds it as read for update-ability (part flag
// bit 17).
void code_mark_read_tables(const CodeBlock* block);
