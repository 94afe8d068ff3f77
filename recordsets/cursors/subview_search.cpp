#include "recordsets/cursors/subview_search.h"

#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "sql/compiler/query_part.h"

namespace {

constexpr int kMaxSearchDepth = 10000;

// The part is the main table of the view `root` (a view with one).
bool is_main_leaf(const QueryPart* root, const QueryPart* p) {
  return (root->flags & kPartSubview) && (p->flags & kPartMaster);
}

// The tree a part reads through: a stored query's own parts (its
// compiled root), for a part that reads one; none for a table.
const QueryPart* read_tree(const QueryPart* p) {
  if (!part_reads_item(p) || cat_is_table_number(p->number) || !p->item->compiled) return nullptr;
  const QueryPart* inner = p->item->compiled->root;
  return inner != p ? inner : nullptr;
}

// `path` holds the parts from the root down to p's parent.
Err search(const QueryPart* root, const QueryPart* p, int32_t number, bool strict, std::vector<const QueryPart*>* path,
           const QueryPart** answer, const QueryPart** leaf) {
  if (!p || path->size() > kMaxSearchDepth) return Err();
  const QueryPart* inner = read_tree(p);
  // A stored query read here is a view with a main table when its own
  // root is.
  const uint32_t flags = p->flags | (inner ? inner->flags & kPartSubview : 0u);
  const bool passed_over = (flags & kPartConditionsPlaced) || (strict && (flags & kPartSubview));
  if (p != root && part_reads_item(p) && !passed_over) {
    if (p->number != number) return Err();
    if (strict) return err_make(0, "ErQ3");
    // Up from the part to the root: the last part passed that reads an
    // item (the root not counted).
    const QueryPart* topmost = p;
    for (size_t k = path->size(); k-- > 1;)
      if (part_reads_item((*path)[k])) topmost = (*path)[k];
    if (is_main_leaf(root, topmost)) {
      const char* name = p->item ? cat_item_name(p->item) : nullptr;
      return err_make(0, "ErQ4", name ? name : "");
    }
    *answer = topmost;
    *leaf = p;
    return Err();
  }
  // The operands: a stored query's own, for a part passed over that reads
  // one.
  const QueryPart* operands = inner ? inner : p;
  const bool second_holds_main = (operands->flags & kPartOnMasterPath) != 0;
  path->push_back(p);
  Err e = search(root, operands->left, number, strict && !second_holds_main, path, answer, leaf);
  if (!e && !*answer && operands->right)
    e = search(root, operands->right, number, strict && second_holds_main, path, answer, leaf);
  path->pop_back();
  return e;
}

}  // namespace

Err subview_search(const QueryPart* root, int32_t table_number, bool strict, const QueryPart** answer_out,
                   const QueryPart** leaf_out) {
  *answer_out = nullptr;
  *leaf_out = nullptr;
  std::vector<const QueryPart*> path;
  return search(root, root, table_number, strict, &path, answer_out, leaf_out);
}
