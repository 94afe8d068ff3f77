// The order of a product of tables (a FROM list with commas).
//
// A product is read as a left-deep chain of joins in the order the tables
// were written, each join probing its right operand by the comparisons that
// link it to the tables before it.  Written in an order where a table is
// linked to none of those before it, that step pairs every row with every
// row so far, and a chain of a few dozen tables then runs for minutes
// although its answer is one row.  The operands are put in an order where
// each is linked to those before it whenever the conditions allow: the
// first operand that a condition binds to a value starts (the fewest rows),
// then each next is the first written one linked to those placed.  A
// product of tables is the same rows whatever its order, so only the order
// of rows and the time change; a written order without such a step is kept
// as written.
#include <vector>

#include "language/compiler/code_block.h"
#include "sql/planner/query_plan.h"

namespace plan {

namespace {

constexpr int kMaxOperands = 4096;

// A product node: two operands side by side, no join condition, nothing
// that works on their rows (grouping, distinct) in between.
bool is_product(const QueryPart* p) {
  return p && p->left && p->right && p->join_type == kJoinNone && !p->condition && !part_reads_item(p) &&
         !p->ordering && !p->fields && !p->linked_fields && p->name.empty() && !(p->flags & (kPartDistinct | kPartDistinctRow | kPartGrouping |
                                                          kPartAggregateList));
}

// The operands from the left, and the product nodes, of the maximal product
// under `p`.
bool flatten(QueryPart* p, std::vector<QueryPart*>* operands, std::vector<QueryPart*>* nodes) {
  if (operands->size() > kMaxOperands) return false;
  if (!is_product(p)) {
    operands->push_back(p);
    return true;
  }
  nodes->push_back(p);
  return flatten(p->left, operands, nodes) && flatten(p->right, operands, nodes);
}

struct Link {
  std::vector<bool> reads;  // by operand
  int count = 0;
  bool to_value = false;  // one operand's field = a value
};

}  // namespace

void order_product(PlanContext& x, QueryPart** slot, const CodeBlock* incoming) {
  if (!is_product(*slot) || !incoming) return;
  std::vector<QueryPart*> operands, nodes;
  if (!flatten(*slot, &operands, &nodes) || operands.size() < 3) return;
  const size_t n = operands.size();
  std::vector<std::vector<const TableDesc*>> lists(n);
  for (size_t i = 0; i < n; ++i) subtree_lists(operands[i], &lists[i]);
  std::vector<Link> links;
  for (const CodeBlock* b = incoming; b; b = b->next) {
    Link l;
    l.reads.assign(n, false);
    for (size_t i = 0; i < n; ++i)
      if (condition_side(x, b, lists[i]) != 2) l.reads[i] = true, ++l.count;
    if (l.count == 0 || l.count == static_cast<int>(n)) continue;  // no field: it links nothing
    if (l.count == 1) {
      SimpleCompare sc;
      l.to_value = read_simple_compare(b, &sc) && sc.op == kOpEqual && (!sc.left || !sc.right);
      if (!l.to_value) continue;
    }
    links.push_back(std::move(l));
  }
  // Whether a condition links operand `i` to those placed, reading nothing else.
  auto linked = [&](size_t i, const std::vector<bool>& placed) {
    for (const Link& l : links) {
      if (l.count < 2 || !l.reads[i]) continue;
      bool to_placed = false, outside = false;
      for (size_t k = 0; k < n; ++k) {
        if (!l.reads[k] || k == i) continue;
        if (placed[k]) to_placed = true;
        else outside = true;
      }
      if (to_placed && !outside) return true;
    }
    return false;
  };
  // The written order's unlinked steps.
  int written_gaps = 0;
  {
    std::vector<bool> placed(n, false);
    placed[0] = true;
    for (size_t i = 1; i < n; ++i) {
      if (!linked(i, placed)) ++written_gaps;
      placed[i] = true;
    }
  }
  if (written_gaps == 0) return;
  size_t start = 0;
  for (size_t i = 0; i < n && start == 0; ++i)
    for (const Link& l : links)
      if (l.to_value && l.reads[i]) {
        start = i;
        break;
      }
  std::vector<size_t> order{start};
  std::vector<bool> placed(n, false);
  placed[start] = true;
  int gaps = 0;
  while (order.size() < n) {
    size_t pick = n;
    for (size_t i = 0; i < n && pick == n; ++i)
      if (!placed[i] && linked(i, placed)) pick = i;
    if (pick == n) {
      ++gaps;
      for (size_t i = 0; i < n && pick == n; ++i)
        if (!placed[i]) pick = i;
    }
    placed[pick] = true;
    order.push_back(pick);
  }
  if (gaps >= written_gaps) return;
  // The same nodes rebuilt as a left-deep chain in the new order.
  QueryPart* chain = operands[order[0]];
  for (size_t k = 1; k < n; ++k) {
    QueryPart* node = nodes[k - 1];
    node->left = chain;
    node->right = operands[order[k]];
    chain = node;
  }
  *slot = chain;
}

}  // namespace plan
