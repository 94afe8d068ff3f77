#include "recordsets/upkeep/result_upkeep_shape.h"

#include <algorithm>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "language/compiler/code_query.h"
#include "language/vm/vm_entries.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/query_plan.h"
#include "storage/records/field_values.h"

namespace result_upkeep {

void OwnedRecord::clear() {
  for (size_t i = 0; v && i < types.size(); ++i) value_release(types[i], &v[i], Err()).ignore();
  types.clear();
  v.reset();
}

Err OwnedRecord::read(const ReadTableDesc& read, RecordBuffer* b, int which) {
  clear();
  auto values = std::make_unique<TypedValue[]>(read.types.size());
  for (size_t i = 0; i < read.types.size(); ++i) value_init_text(&values[i]);
  Err e;
  size_t done = 0;
  for (; !e && done < read.types.size(); ++done) {
    TypedValue have;
    e = field_get_value_ex(read.fields[done], b, which, &have);
    if (!e) e = value_copy(read.types[done], &values[done], &have);
  }
  types = read.types;
  v = std::move(values);
  if (e) clear();
  return e;
}

Err conditions_pass(const Leaf& leaf, RecordBuffer* b, int which, bool* pass) {
  int all = 1;
  for (CodeBlock* chain : leaf.conditions) {
    QB_TRY(expr_evaluate_as_type(chain, b, which, &all));
    if (!all) break;
  }
  *pass = all != 0;
  return Err();
}

namespace {

constexpr uint32_t kNotFollowed = kPartDistinct | kPartDistinctRow | kPartReverse;

// The index among the table's fields of `f` or the field it shows, or -1.
int32_t field_in(const ReadTableDesc& read, const FieldDesc* f) {
  for (int steps = 0; f && steps < 64; ++steps) {
    for (size_t i = 0; i < read.fields.size(); ++i)
      if (read.fields[i] == f || (i < read.shown.size() && read.shown[i] == f)) return static_cast<int32_t>(i);
    if (field_kind(f) != kKindPlain) return -1;
    f = f->source;
  }
  return -1;
}

// Whether a stored query read in its own order (an access path of the
// table below it) reads that table and nothing else: its rows are then the
// table's records, read in the table's key order as any table's are.
bool plain_path(const QueryPart* leaf) {
  const QueryPart* own = leaf->item && leaf->item->compiled ? leaf->item->compiled->root : nullptr;
  if (!own || own->condition || (own->flags & (kNotFollowed | kPartGrouping | kPartAggregateList)) || !own->left)
    return false;
  if (own->parameters && own->parameters->fields) return false;
  return part_reads_item(own->left) && cat_is_table_number(own->left->number) && !own->left->condition;
}

// A builder over rows already worked out: what a fill knows of their
// tables (which part reads each), without reading them again.
void builder_over(QueryPart* root, const std::vector<Leaf>& leaves, const QueryPart* grouping, size_t groups,
                  ResultRows* rows, result_build::Builder* b) {
  b->out = rows;
  b->root = root;
  for (const Leaf& leaf : leaves) b->leaves.emplace_back(leaf.part, static_cast<int32_t>(leaf.table));
  if (grouping) b->leaves.emplace_back(grouping, static_cast<int32_t>(groups));
  b->bare.assign(rows->tables.size(), 1);
  b->note_reads(root->left);
  b->note_key_aliases();
}

// The table of the rows that holds the root's worked-out fields, or -1.
int32_t computed_table(const QueryPart* root, const ResultRows& rows) {
  for (size_t t = 0; t < rows.tables.size(); ++t) {
    const ReadTable& read = *rows.tables[t];
    if (read.table || read.fields.empty()) continue;
    for (const TableDesc* node = root->fields; node; node = node->next)
      for (const FieldDesc* f = node->fields; f; f = f->next)
        if (f == read.fields[0]) return static_cast<int32_t>(t);
  }
  return -1;
}

// A chain of conditions and the part that holds it.
struct Chain {
  const QueryPart* part = nullptr;
  CodeBlock* chain = nullptr;
  bool join = false;            // the condition of a join
  bool above_grouping = false;  // on the grouping part or above it
  bool outer = false;           // the condition of an outer join
};

struct Walk {
  const ResultRows& rows;
  Shape* shape;
  std::vector<Chain> chains;
  const QueryPart* grouping = nullptr;
  bool joins = false;
  int join_count = 0;
  // The outer join, and how many chains lie above it.
  const QueryPart* outer = nullptr;
  size_t chains_above_outer = 0;
  // Every join, and whether there is more than one outer join.
  std::vector<const QueryPart*> joins_met;
  bool several_outer = false;

  bool leaf(const QueryPart* p) {
    for (size_t t = 0; t < rows.tables.size(); ++t) {
      const ReadTable& read = *rows.tables[t];
      if (read.part != p || !read.table) continue;
      Leaf leaf;
      leaf.table = t;
      leaf.part = p;
      for (size_t i = 0; i < read.fields.size(); ++i)
        if (read.fields[i]->flags & kFieldKey) leaf.key.push_back(i);
      // Rows without a key cannot be told apart.
      if (leaf.key.empty()) return false;
      if (p->condition) chains.push_back({p, p->condition, false, false});
      shape->leaves.push_back(std::move(leaf));
      return true;
    }
    return false;
  }

  bool part(const QueryPart* p, bool above_grouping, int depth) {
    if (!p || depth > 1000) return false;
    if (part_reads_item(p)) return (cat_is_table_number(p->number) || plain_path(p)) && leaf(p);
    if (p->flags & kNotFollowed) return false;
    if (p->right) {
      const bool outer_join = p->join_type == kJoinLeft || p->join_type == kJoinRight || p->join_type == kJoinOuter;
      if (p->join_type != kJoinInner && p->join_type != kJoinLeftDrives && p->join_type != kJoinRightDrives &&
          !outer_join)
        return false;
      if (p->flags & kPartGrouping) return false;
      joins = true;
      ++join_count;
      joins_met.push_back(p);
      if (outer_join) {
        if (outer) several_outer = true;
        else {
          outer = p;
          chains_above_outer = chains.size();
        }
      }
      if (p->condition) chains.push_back({p, p->condition, true, above_grouping, outer_join});
      return part(p->left, above_grouping, depth + 1) && part(p->right, above_grouping, depth + 1);
    }
    if (p->flags & kPartGrouping) {
      if (grouping || !above_grouping) return false;
      grouping = p;
      if (p->condition) chains.push_back({p, p->condition, false, true});
      return part(p->left, false, depth + 1);
    }
    if (p->flags & kPartAggregateList) return false;
    if (p->condition) chains.push_back({p, p->condition, false, above_grouping});
    return part(p->left, above_grouping, depth + 1);
  }

  // The leaf a field of the query reads, and its index there.
  // The leaf a field of the query reads, and its index there.  A table
  // read twice has the same fields under each read: which read a field
  // names is told as a fill tells it (by the name it is read by).
  bool locate(const FieldDesc* f, size_t* leaf, size_t* field) {
    for (size_t k = 0; k < shape->leaves.size(); ++k) {
      const int32_t i = field_in(*rows.tables[shape->leaves[k].table], f);
      if (i < 0) continue;
      *leaf = k;
      *field = static_cast<size_t>(i);
      if (read_twice(k)) return locate_read(f, leaf, field);
      return true;
    }
    return false;
  }
  bool read_twice(size_t k) const {
    for (size_t other = 0; other < shape->leaves.size(); ++other)
      if (other != k && rows.tables[shape->leaves[other].table]->table == rows.tables[shape->leaves[k].table]->table)
        return true;
    return false;
  }
  bool locate_read(const FieldDesc* f, size_t* leaf, size_t* field) {
    if (!reads) {
      reads = std::make_unique<result_build::Builder>();
      builder_over(shape->root, shape->leaves, nullptr, 0, const_cast<ResultRows*>(&rows), reads.get());
    }
    int32_t t = -1, i = -1;
    if (!reads->locate(f, &t, &i, nullptr)) return false;
    for (size_t k = 0; k < shape->leaves.size(); ++k)
      if (shape->leaves[k].table == static_cast<size_t>(t)) {
        *leaf = k;
        *field = static_cast<size_t>(i);
        return true;
      }
    return false;
  }
  std::unique_ptr<result_build::Builder> reads;  // made when a table is read twice

  // The parts below `p` (and `p` itself) that read a table or query.
  static void leaf_parts_below(const QueryPart* p, std::vector<const QueryPart*>* out, int depth) {
    for (; p && depth < 10000; p = p->left, ++depth) {
      if (part_reads_item(p)) {
        out->push_back(p);
        return;
      }
      leaf_parts_below(p->right, out, depth + 1);
    }
  }

  // Gives each chain to the one leaf it reads, or reads a join's chain as
  // links.
  bool place_chains() {
    for (const Chain& c : chains) {
      if (grouping && c.above_grouping) {
        shape->group_filter.push_back(c.chain);
        continue;
      }
      // The condition of a part over one table alone is that table's
      // leaf's, whatever fields it names (a table read twice has the same
      // fields under each read).
      if (!c.join) {
        std::vector<const QueryPart*> below;
        leaf_parts_below(c.part, &below, 0);
        if (below.size() == 1) {
          bool placed = false;
          for (Leaf& leaf : shape->leaves)
            if (leaf.part == below[0]) {
              leaf.conditions.push_back(c.chain);
              placed = true;
            }
          if (!placed) return false;
          continue;
        }
      }
      std::vector<size_t> read;
      bool known = true;
      for (const CodeBlock* b = c.chain; b; b = b->next)
        code_for_each_field(b, [&](FieldDesc* f) {
          size_t k = 0, i = 0;
          if (!locate(f, &k, &i)) known = false;
          else if (std::find(read.begin(), read.end(), k) == read.end()) read.push_back(k);
          return known;
        });
      if (!known) return false;
      if (read.empty() && shape->leaves.size() == 1) read.push_back(0);
      // Over several outer joins a condition above the joins decides over
      // whole rows: only one reading the first table alone (whose records
      // every row has) is that table's own.
      if (shape->outer_chain && !c.join && !part_reads_item(c.part) && (read.size() != 1 || read[0] != 0))
        return false;
      if (read.size() == 1) {
        // An outer join's own condition on one side decides the pairs,
        // not which records come in: not a condition of the leaf.
        if (c.outer) return false;
        // Nor an inner join's over a table before it, among outer joins.
        if (shape->outer_chain && c.join && shape->leaves[read[0]].part != c.part->right) return false;
        shape->leaves[read[0]].conditions.push_back(c.chain);
        continue;
      }
      if (!c.join) return false;
      for (const CodeBlock* b = c.chain; b; b = b->next) {
        plan::SimpleCompare sc;
        if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right || sc.op != kOpEqual) return false;
        Link link;
        link.join = c.part;
        if (!locate(sc.left, &link.a, &link.af) || !locate(sc.right, &link.b, &link.bf) || link.a == link.b)
          return false;
        const ReadTable& a = *rows.tables[shape->leaves[link.a].table];
        const ReadTable& b2 = *rows.tables[shape->leaves[link.b].table];
        if (a.types[link.af] != b2.types[link.bf]) return false;
        shape->links.push_back(link);
      }
    }
    return true;
  }

  // The grouping's keys and summaries, each reading a field of the one
  // leaf as it is.
  bool place_groups(QueryPart* root) {
    // The leaf field a grouping's field reads, of the type it shows.
    const auto source_of = [&](const FieldDesc* from, FieldType type, size_t* leaf, size_t* field) {
      if (!from || !locate(from, leaf, field)) return false;
      return rows.tables[shape->leaves[*leaf].table]->types[*field] == type;
    };
    // The groups' table reads the grouping's fields.
    const FieldDesc* first = grouping->fields ? grouping->fields->fields : nullptr;
    bool found = false;
    for (size_t t = 0; t < rows.tables.size() && !found; ++t) {
      const ReadTable& read = *rows.tables[t];
      if (read.table || read.fields.empty() || read.fields[0] != first) continue;
      shape->groups = t;
      found = true;
    }
    if (!found) return false;
    const ReadTable& groups = *rows.tables[shape->groups];
    result_build::Builder b;
    builder_over(root, shape->leaves, grouping, shape->groups, const_cast<ResultRows*>(&rows), &b);
    // The one field a summary's code reads as it is (its text one quoted
    // name), as a fill reads it.
    const auto direct_read = [&](const FieldDesc* f) -> const FieldDesc* { return b.direct_field(f); };
    for (size_t i = 0; i < groups.fields.size(); ++i) {
      FieldDesc* g = groups.fields[i];
      const int kind = field_kind(g);
      const FieldType type = groups.types[i];
      if (kind == kKindGroup) {
        GroupKey key;
        key.field = i;
        if (!source_of(g->source ? g->source : direct_read(g), type, &key.leaf, &key.source)) return false;
        shape->keys.push_back(key);
        continue;
      }
      if (kind != kKindSum && kind != kKindCount && kind != kKindMin && kind != kKindMax) return false;
      Summary s;
      s.field = i;
      s.kind = kind;
      s.type = type;
      if (kind == kKindCount && !g->code) {
        if (type != kTypeInteger && type != kTypeReal) return false;
        shape->sums.push_back(s);
        continue;
      }
      const FieldDesc* from = direct_read(g);
      size_t source = 0;
      if (!from || !locate(from, &s.leaf, &source)) return false;
      s.source = static_cast<int32_t>(source);
      const FieldType read_type = rows.tables[shape->leaves[s.leaf].table]->types[source];
      if (kind == kKindCount) {
        if (type != kTypeInteger && type != kTypeReal) return false;
      } else if (read_type != type) {
        return false;
      } else if (kind == kKindSum && type != kTypeInteger && type != kTypeReal) {
        return false;
      }
      shape->sums.push_back(s);
    }
    return true;
  }

  // The ordering's keys, then the order the rows come in before it.
  bool place_order(const QueryPart* root) {
    using result_build::SortKey;
    for (const TableDesc* node = root->ordering; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        SortKey k;
        int32_t field = -1;
        size_t table = 0;
        if (shape->computed >= 0 && (field = field_in(*rows.tables[static_cast<size_t>(shape->computed)], f)) >= 0) {
          table = static_cast<size_t>(shape->computed);
        } else if (grouping) {
          table = shape->groups;
          field = field_in(*rows.tables[table], f);
          size_t leaf = 0, source = 0;
          if (field < 0 && locate(f, &leaf, &source)) {
            // A group key's field read below the grouping shows the group's.
            for (const GroupKey& g : shape->keys)
              if (g.leaf == leaf && g.source == source) field = static_cast<int32_t>(g.field);
          }
        } else {
          size_t leaf = 0, i = 0;
          if (locate(f, &leaf, &i)) {
            table = shape->leaves[leaf].table;
            field = static_cast<int32_t>(i);
          }
        }
        if (field < 0) return false;
        const ReadTable& read = *rows.tables[table];
        k.table = static_cast<int32_t>(table);
        k.field = field;
        k.type = read.types[static_cast<size_t>(field)];
        k.collation = field_territory(read.fields[static_cast<size_t>(field)]);
        k.descending = (f->flags & kFieldDescending) != 0;
        shape->order.push_back(k);
      }
    if (grouping) {
      const ReadTable& groups = *rows.tables[shape->groups];
      for (const GroupKey& g : shape->keys) {
        SortKey k;
        k.table = static_cast<int32_t>(shape->groups);
        k.field = static_cast<int32_t>(g.field);
        k.type = groups.types[g.field];
        k.collation = field_territory(groups.fields[g.field]);
        k.descending = (groups.fields[g.field]->flags & kFieldDescending) != 0;
        shape->order.push_back(k);
      }
      return true;
    }
    shape->source_from = shape->order.size();
    for (const Leaf& leaf : shape->leaves) {
      const ReadTable& read = *rows.tables[leaf.table];
      for (size_t i : leaf.key) {
        SortKey k;
        k.table = static_cast<int32_t>(leaf.table);
        k.field = static_cast<int32_t>(i);
        k.type = read.types[i];
        k.collation = field_territory(read.fields[i]);
        k.descending = (read.fields[i]->flags & kFieldDescending) != 0;
        shape->order.push_back(k);
      }
    }
    return true;
  }

  // Joins one after another, each bringing in one table linked to one
  // table before it, every outer join a left one (the first table's
  // records in every row): each leaf's parent.  A full join keeps both
  // sides, so no one table's records make the rows: such a query is
  // filled anew.
  bool place_outer_chain() {
    shape->parent.assign(shape->leaves.size(), -1);
    shape->outer_leaf.assign(shape->leaves.size(), 0);
    for (const QueryPart* p : joins_met) {
      if (p->join_type != kJoinLeft && p->join_type != kJoinInner && p->join_type != kJoinLeftDrives &&
          p->join_type != kJoinRightDrives)
        return false;
      if (!p->right || !part_reads_item(p->right)) return false;
      int32_t right = -1;
      for (size_t k = 0; k < shape->leaves.size(); ++k)
        if (shape->leaves[k].part == p->right) right = static_cast<int32_t>(k);
      if (right <= 0) return false;
      int32_t from = -1;
      for (const Link& l : shape->links) {
        if (l.join != p) continue;
        const auto a = static_cast<int32_t>(l.a), b = static_cast<int32_t>(l.b);
        if (a != right && b != right) return false;
        const int32_t other = a == right ? b : a;
        if (other >= right || (from >= 0 && other != from)) return false;
        from = other;
      }
      if (from < 0) return false;
      shape->parent[static_cast<size_t>(right)] = from;
      shape->outer_leaf[static_cast<size_t>(right)] = p->join_type == kJoinLeft;
    }
    for (const Link& l : shape->links)
      if (!l.join) return false;
    for (size_t k = 1; k < shape->leaves.size(); ++k)
      if (shape->parent[k] < 0) return false;
    return true;
  }

  // Every leaf reached from every other through the links.
  bool connected() const {
    std::vector<char> reached(shape->leaves.size(), 0);
    reached[0] = 1;
    for (bool more = true; more;) {
      more = false;
      for (const Link& l : shape->links)
        if (reached[l.a] != reached[l.b]) {
          reached[l.a] = reached[l.b] = 1;
          more = true;
        }
    }
    return std::find(reached.begin(), reached.end(), 0) == reached.end();
  }
};

}  // namespace

bool shape_of(QueryPart* root, const ResultRows& rows, Shape* out) {
  *out = Shape();
  out->root = root;
  if (!root || !root->fields || (root->flags & kPartReverse)) return false;
  if (root->parameters && root->parameters->fields) return false;
  // A relation's rows are its full check: each fill looks for orphans anew.
  if (root->item && root->item->number >= 0x40000 && root->item->number <= 0x4FFFF) return false;
  Walk w{rows, out, {}, nullptr, false, 0, nullptr, 0, {}, false, nullptr};
  if (root->condition) w.chains.push_back({root, root->condition, false, true});
  if (!w.part(root->left, true, 0) || out->leaves.empty()) return false;
  // Every table of the rows is a leaf's, the groups' or the root's
  // worked-out fields' (no ordering worked out on its own).
  out->computed = computed_table(root, rows);
  if (rows.tables.size() != out->leaves.size() + (w.grouping ? 1 : 0) + (out->computed >= 0 ? 1 : 0)) return false;
  out->distinct = (root->flags & result_build::kDistinctFlags) != 0;
  out->outer_chain = w.outer && (w.several_outer || out->leaves.size() > 2);
  if (out->outer_chain && (w.grouping || out->distinct)) return false;
  if (w.outer && !out->outer_chain) {
    // One outer join of two tables, its condition its links, nothing
    // above it deciding over its rows.
    if (w.grouping || out->distinct || w.join_count != 1 || out->leaves.size() != 2 || w.chains_above_outer != 0 ||
        rows.tables[out->leaves[0].table]->table == rows.tables[out->leaves[1].table]->table)
      return false;
    out->outer = w.outer->join_type;
  }
  if (w.grouping && (out->distinct || !w.place_groups(root))) return false;
  if (!w.place_chains()) return false;
  if (out->outer_chain && !w.place_outer_chain()) return false;
  // Summaries over every record, filtered: the one row over no records is
  // the fill's to work out.
  if (!out->group_filter.empty() && out->keys.empty()) return false;
  if (out->leaves.size() > 1 && !w.connected()) return false;
  if (!w.place_order(root)) return false;
  out->kind = w.grouping ? ShapeKind::kGrouped : out->leaves.size() > 1 ? ShapeKind::kLinked : ShapeKind::kPlain;
  // The columns show the tables' fields as they are.
  for (const auto& [t, i] : rows.columns)
    if (t < 0 || static_cast<size_t>(t) >= rows.tables.size() || i < 0) return false;
  return true;
}

Err compute_row(const Shape& shape, ResultRows* rows, std::vector<int32_t>* row) {
  if (shape.computed < 0) return Err();
  const QueryPart* grouping = nullptr;
  if (shape.kind == ShapeKind::kGrouped)
    for (const QueryPart* p = shape.root->left; p && !grouping; p = p->left)
      if (p->flags & kPartGrouping) grouping = p;
  result_build::Builder b;
  builder_over(shape.root, shape.leaves, grouping, shape.groups, rows, &b);
  std::vector<result_build::Row> one{*row};
  QB_TRY(b.compute(shape.computed, &one));
  *row = std::move(one[0]);
  return Err();
}

Err group_filter_holds(const Shape& shape, ResultRows* rows, int32_t group, bool* holds) {
  *holds = true;
  if (shape.group_filter.empty()) return Err();
  const QueryPart* grouping = nullptr;
  for (const QueryPart* p = shape.root->left; p && !grouping; p = p->left)
    if (p->flags & kPartGrouping) grouping = p;
  result_build::Builder b;
  builder_over(shape.root, shape.leaves, grouping, shape.groups, rows, &b);
  result_build::Row row(rows->tables.size(), -1);
  row[shape.groups] = group;
  for (const CodeBlock* chain : shape.group_filter) {
    QB_TRY(b.chain_holds(chain, row, holds));
    if (!*holds) break;
  }
  return Err();
}

void insert_row(const Shape& shape, ResultRows* rows, std::vector<int32_t> row) {
  const auto value = [&](const std::vector<int32_t>& r, const result_build::SortKey& k) -> const TypedValue* {
    const int32_t record = r[static_cast<size_t>(k.table)];
    if (record < 0) return nullptr;
    return &rows->tables[static_cast<size_t>(k.table)]->records[static_cast<size_t>(record)][k.field];
  };
  size_t at = rows->rows.size();
  for (size_t r = 0; r < rows->rows.size() && at == rows->rows.size(); ++r)
    for (const result_build::SortKey& k : shape.order) {
      const int c = result_build::order_compare(k, value(row, k), value(rows->rows[r], k));
      if (c < 0) at = r;
      if (c) break;
    }
  rows->rows.insert(rows->rows.begin() + static_cast<long>(at), std::move(row));
}

}  // namespace result_upkeep
