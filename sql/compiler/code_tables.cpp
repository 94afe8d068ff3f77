/*
 * Searches a query tree's conditions for a use of a field, and flags the parts whose lists own the
 * fields a code block reads. Depth and step limits bound both walks, even over a cyclic chain of
 * sources.
 */
#include "sql/compiler/code_tables.h"

#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "sql/compiler/query_part.h"

namespace {

constexpr int kMaxSourceSteps = 10000;

Err find_use(const QueryPart* part, int32_t key, const FieldMatchTest& test, bool* found, int depth) {
  if (!part || *found || depth > kPartTreeMaxDepth) return Err();
  for (const CodeBlock* b = part->condition; b && !*found; b = b->next)
    QB_TRY(code_find_field_use(b, key, test, found));
  QB_TRY(find_use(part->left, key, test, found, depth + 1));
  return find_use(part->right, key, test, found, depth + 1);
}

}  // namespace

// Pass *found as false: nothing here clears it, and a true value ends the search before the first
// block.
Err query_find_field_use(const QueryPart* part, int32_t key_table_number, const FieldMatchTest& test, bool* found) {
  return find_use(part, key_table_number, test, found, 0);
}

void code_mark_read_tables(const CodeBlock* block) {
  code_for_each_field(block, [](FieldDesc* field) {
    int steps = 0;
    for (const FieldDesc* f = field; f && steps < kMaxSourceSteps; f = f->source, ++steps)
      if (QueryPart* part = part_of_list(f->owner)) part->flags |= kPartMarked;
    return true;
  });
}
