// query_build_view: conditions placed, joins and leaves planned, the view's
// field lists prepared, join links recorded, subview rules checked.
#include "sql/planner/view_build.h"

#include <new>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/queries/query_items.h"
#include "language/compiler/code_block.h"
#include "sql/planner/query_plan.h"
#include "sql/symbols/symbol_fields.h"

namespace {



int count_leaves(const QueryPart* p, int depth) {
  if (!p || depth > 10000) return 0;
  if (part_reads_item(p)) return 1;
  return count_leaves(p->left, depth + 1) + count_leaves(p->right, depth + 1);
}

// The key field of a table: the one field its records are keyed by.
bool sole_key_field(const FieldDesc* f) {
  const FieldDesc* base = field_base_field(f);
  if (!base || !(base->flags & kFieldKey) || !base->owner) return false;
  int keys = 0;
  for (const FieldDesc* k = base->owner->fields; k; k = k->next)
    if (k->flags & kFieldKey) ++keys;
  return keys == 1;
}

// The order the result must follow: the ordering fields marked as keys of
// the order.  Ordering by the key of the only table read costs nothing and
// is left out; in a join it is not (the key of one table does not order
// the rows the join makes).
Err collect_required(PlanContext& x, QueryState* st) {
  const QueryPart* root = x.root;
  int count = 0;
  for (FieldDesc* f = root->ordering ? root->ordering->fields : nullptr; f; f = f->next) {
    if (!(f->flags & kFieldKey)) continue;
    if (x.single_table && sole_key_field(f)) continue;
    if (++count > kMaxRequired) return err_make(0, "ErQ6");
    plan::state_add_ordering(st, f, (f->flags & kFieldDescending) != 0);
  }
  st->status = count == 0 ? 3 : (x.subview ? 2 : 1);
  return Err();
}

// The equality pairs of a join's condition: field of the left operand,
// field of the right one.
void join_equalities(PlanContext& x, QueryPart* join, std::vector<std::pair<FieldDesc*, FieldDesc*>>* out) {
  std::vector<const TableDesc*> left, right;
  plan::subtree_lists(join->left, &left);
  plan::subtree_lists(join->right, &right);
  for (CodeBlock* b = join->condition; b; b = b->next) {
    plan::SimpleCompare sc;
    if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right || sc.op != kOpEqual) continue;
    const int a = plan::field_side(x, sc.left, left, right), c = plan::field_side(x, sc.right, left, right);
    if (a == 1 && c == 2) out->emplace_back(sc.left, sc.right);
    else if (a == 2 && c == 1) out->emplace_back(sc.right, sc.left);
  }
}

// The ordering item that reads the side holding the field, if any.
CatalogueItem* ordering_of(QueryPart* side, const FieldDesc* field) {
  for (int steps = 0; side && steps < 10000; ++steps) {
    if (part_reads_item(side)) return cat_is_table_number(side->number) ? nullptr : side->item;
    if (side->flags & kPartSorted && side->item && !part_reads_item(side) && side->ordering)
      return side->item;
    if (side->right) {
      std::vector<const TableDesc*> lists;
      plan::subtree_lists(side->right, &lists);
      bool in_right = false;
      for (const TableDesc* t : lists) in_right = in_right || field->owner == t;
      side = in_right ? side->right : side->left;
    } else {
      side = side->left;
    }
  }
  return nullptr;
}

Err add_link(QueryPart* root, FieldDesc* first, FieldDesc* second, uint32_t flags, CatalogueItem* ordering) {
  auto* link = new (std::nothrow) JoinLink;
  if (!link) return err_make(0, "flex2");
  link->first = first;
  link->second = second;
  link->flags = flags;
  link->ordering = ordering;
  JoinLink** end = &root->links;
  while (*end) end = &(*end)->next;
  *end = link;
  return Err();
}

// Link records of every join with equality pairs, outer joins first, left
// operands before right ones.
Err build_links(PlanContext& x, QueryPart* p, int depth) {
  if (!p || depth > 10000 || part_reads_item(p)) return Err();
  if (p->right) {
    std::vector<std::pair<FieldDesc*, FieldDesc*>> pairs;
    join_equalities(x, p, &pairs);
    const bool right_drives = p->join_type == kJoinRight || p->join_type == kJoinRightDrives;
    const bool left_unique = p->flags & kPartLeftUnique, right_unique = p->flags & kPartRightUnique;
    uint32_t common = p->join_pairs ? 0u : static_cast<uint32_t>(kLinkNoPairs);
    if (x.item && x.item->number >= 0x40000 && x.item->number <= 0x4FFFF) common |= kLinkConstraint;
    for (const auto& [a, b] : pairs) {
      FieldDesc* driving = right_drives ? b : a;
      FieldDesc* probed = right_drives ? a : b;
      const bool driving_unique = right_drives ? right_unique : left_unique;
      const bool probed_unique = right_drives ? left_unique : right_unique;
      QueryPart* driving_side = right_drives ? p->right : p->left;
      QueryPart* probed_side = right_drives ? p->left : p->right;
      if (driving_unique != probed_unique) {
        // A key link: from the field that is no unique key to the one that is.
        FieldDesc* from = driving_unique ? probed : driving;
        FieldDesc* to = driving_unique ? driving : probed;
        QueryPart* from_side = driving_unique ? probed_side : driving_side;
        QB_TRY(add_link(x.root, from, to, common & kLinkConstraint, ordering_of(from_side, from)));
        continue;
      }
      const uint32_t kind = driving_unique ? static_cast<uint32_t>(kLinkBothUnique) : static_cast<uint32_t>(kLinkNeitherUnique);
      QB_TRY(add_link(x.root, driving, probed, common | kind, ordering_of(driving_side, driving)));
      QB_TRY(add_link(x.root, probed, driving, common | kind | (driving_unique ? static_cast<uint32_t>(kLinkSecond) : 0u),
                      ordering_of(probed_side, probed)));
    }
  }
  QB_TRY(build_links(x, p->left, depth + 1));
  return build_links(x, p->right, depth + 1);
}

// The master of a subview and the joins on the way to it.
Err mark_master(PlanContext& x) {
  QueryPart* root = x.root;
  if (root->ordering) {
    root->flags |= kPartMaster;
  } else {
    QueryPart* p = root->left;
    for (int steps = 0; p && steps < 10000; ++steps) {
      if (part_reads_item(p)) {
        p->flags |= kPartMaster;
        break;
      }
      p = p->right && !(p->join_type == kJoinLeftDrives || p->join_type == kJoinLeft) ? p->right : p->left;
    }
  }
  // Every join on the master path joins by equalities only.
  QueryPart* p = root->left;
  for (int steps = 0; p && steps < 10000; ++steps) {
    if (part_reads_item(p)) break;
    if (p->right) {
      std::vector<std::pair<FieldDesc*, FieldDesc*>> pairs;
      join_equalities(x, p, &pairs);
      int blocks = 0;
      for (CodeBlock* b = p->condition; b; b = b->next) ++blocks;
      if (pairs.empty() || static_cast<int>(pairs.size()) != blocks) {
        const char* name = x.item ? cat_item_name(x.item) : nullptr;
        return err_make(0, "ErQ4", name ? name : "");
      }
      p = !(p->join_type == kJoinLeftDrives || p->join_type == kJoinLeft) ? p->right : p->left;
    } else {
      p = p->left;
    }
  }
  return Err();
}

Err build(PlanContext& x) {
  QueryPart* root = x.root;
  if (!(root->flags & kPartConditionsPlaced)) {
    QueryPart* top = root;
    QB_TRY(plan::place_conditions(x, &top, nullptr));
    root->flags |= kPartConditionsPlaced;
  }
  x.single_table = count_leaves(root->left, 0) == 1;
  QueryState st;
  st.part = root;
  st.context = &x;
  QueryPart* top = root;
  st.slot = &top;
  bool symbols = false;
  CatalogueItem* item = x.item;
  if (item && item->select_list.list && !root->ordering && !(root->flags & (kPartDistinct | kPartAggregateList))) {
    // A stored sort order of the item is the order of the result.
    QB_TRY(query_part_new_list(root, &root->ordering));
    bool all = false;
    QB_TRY(symlist_to_field_list(item->select_list.list, root, root->fields, root->ordering, &all));
    if (all && root->ordering->fields) {
      symbols = true;
      for (FieldDesc* f = root->ordering->fields; f; f = f->next) f->flags |= kFieldKey;
    } else {
      QB_TRY(fieldlist_free(root->ordering, Err()));
      root->ordering = nullptr;
      // The item's stored sort order goes: its written bytes with it.
      cat_item_touch(item);
      QB_TRY(item_symbols_free(&item->select_list, Err()));
    }
  }
  QB_TRY(collect_required(x, &st));
  QB_TRY(plan::plan_part(&st));
  if (symbols) {
    root->flags |= kPartSorted;
  } else if (st.status == 3) {
    if (!(root->flags & kPartDistinct)) {
      root->flags &= ~kPartSorted;
      if (x.subview && root->ordering) {
        QB_TRY(fieldlist_free(root->ordering, Err()));
        root->ordering = nullptr;
      }
    }
  } else {
    root->flags |= kPartSorted;
  }
  QB_TRY(plan::prepare_view_fields(x));
  if (!((root->flags & kPartNoLinks) && (root->flags & kPartReadOnly))) QB_TRY(build_links(x, root->left, 0));
  if (x.subview) QB_TRY(mark_master(x));
  return Err();
}

}  // namespace

Err query_build_view(QueryPart* part) {
  if (!part) return Err();
  if ((part->flags & kPartInsertRoot) && part->right) part = part->right;
  if (part->flags & kPartViewBuilt) return Err();
  part->flags |= kPartViewBuilt;
  CatalogueItem* item = part->item;
  const int32_t kind = item ? item->kind : 0;
  if (!part->left || (item && (kind == kItemKindMakeTable || kind == kItemKindNotTable))) return Err();
  part->flags |= kPartViewBuilding;
  PlanContext x;
  x.root = part;
  x.item = item;
  x.catalogue = part_catalogue(part);
  x.subview = (part->flags & kPartSubview) != 0;
  x.update = item && kind == kItemKindUpdate;
  Err e = build(x);
  part->flags &= ~kPartViewBuilding;
  return e;
}

bool linklist_determines(JoinLink* links, const FieldDesc* given, const FieldDesc* target) {
  for (JoinLink* l = links; l; l = l->next) l->flags &= ~(kLinkMark0 | kLinkMark1);
  // A key link ends at the unique side: reaching it determines that record,
  // every field of its table.
  const auto table_of = [](const FieldDesc* f) { return f ? field_base_field(f)->owner : nullptr; };
  const auto determined = [&](const FieldDesc* f) {
    if (plan::same_field(f, given)) return true;
    for (JoinLink* l = links; l; l = l->next)
      if ((l->flags & kLinkMark1) && table_of(l->second) == table_of(f)) return true;
    return false;
  };
  for (JoinLink* l = links; l; l = l->next)
    if (plan::same_field(l->first, given)) l->flags |= kLinkMark0;
  for (bool changed = true; changed;) {
    changed = false;
    for (JoinLink* l = links; l; l = l->next) {
      const bool key = !(l->flags & (kLinkBothUnique | kLinkNeitherUnique | kLinkNoPairs));
      if (!key || (l->flags & kLinkMark1)) continue;
      if ((l->flags & kLinkMark0) || determined(l->first)) {
        l->flags |= kLinkMark0 | kLinkMark1;
        changed = true;
      }
    }
  }
  return determined(target);
}
