// A relation's check over stepped rows (recordsets/results/result_builder.h): which
// rows ask for a partner, and the error when one has none.
#include "recordsets/results/result_builder.h"

namespace result_build {

bool Builder::links_set(const QueryPart* p, const Row& related) const {
  for (const CodeBlock* b = p->condition; b; b = b->next) {
    plan::SimpleCompare sc;
    if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right) continue;
    for (const FieldDesc* f : {sc.left, sc.right}) {
      int32_t t = 0, i = 0;
      if (!locate(f, &t, &i, &related) || related[static_cast<size_t>(t)] < 0) continue;
      const TypedValue* v = value_at(related, t, i);
      if (!v || value_is_null(out->tables[static_cast<size_t>(t)]->types[static_cast<size_t>(i)], *v)) return false;
    }
  }
  return true;
}

Err Builder::integrity_error(const QueryPart* p, bool left_related) const {
  auto name_of = [](const QueryPart* q) {
    // A join: its first input; an alias or a filter: the table below it
    // (a table read twice under an alias is still that table).
    while (q && q->left && !part_reads_item(q)) q = q->left;
    const char* name = q ? query_table_name(q) : nullptr;
    return name ? name : "";
  };
  const char* primary_name = name_of(left_related ? p->right : p->left);
  const char* related_name = name_of(left_related ? p->left : p->right);
  return err_make(0, "ErIntegrity1", primary_name, related_name, related_name, primary_name);
}

}  // namespace result_build
