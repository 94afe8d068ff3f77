#include "recordsets/relation_upkeep.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/item_flags.h"
#include "catalogue/query_items.h"
#include "catalogue/table_list.h"
#include "catalogue/text_entries.h"
#include "fields/value_compare.h"
#include "sql/query_part.h"
#include "sql/view_build.h"
#include "storage/cursor_states.h"
#include "storage/field_values.h"
#include "storage/key_ref.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"
#include "storage/store_cursor.h"
#include "storage/tree.h"

namespace {

constexpr uint32_t kCascadeDelete = 1u << 22;
constexpr uint32_t kCascadeUpdate = 1u << 23;

struct Relation {
  TableDesc* primary = nullptr;
  TableDesc* related = nullptr;
  std::vector<FieldDesc*> primary_fields, related_fields;  // pairwise, fields of the tables
  bool cascade_delete = false, cascade_update = false;
};

// Owned copies of some fields' values.
struct Values {
  Values() = default;
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  ~Values() {
    for (size_t i = 0; i < types.size(); ++i) value_release(types[i], &v[i], Err()).ignore();
  }
  std::vector<FieldType> types;
  std::unique_ptr<TypedValue[]> v;
};

Err read_values(const std::vector<FieldDesc*>& fields, RecordBuffer* b, int stored_only, Values* out) {
  out->v = std::make_unique<TypedValue[]>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    value_init_text(&out->v[i]);
    out->types.push_back(field_value_type(fields[i]));
    TypedValue have;
    QB_TRY(field_get_value_ex(fields[i], b, stored_only, &have));
    QB_TRY(value_copy(out->types[i], &out->v[i], &have));
  }
  return Err();
}

Err copy_values(const Values& from, Values* to) {
  to->v = std::make_unique<TypedValue[]>(from.types.size());
  for (size_t i = 0; i < from.types.size(); ++i) {
    value_init_text(&to->v[i]);
    to->types.push_back(from.types[i]);
    QB_TRY(value_copy(from.types[i], &to->v[i], &from.v[i]));
  }
  return Err();
}

bool any_null(const Values& values) {
  for (size_t i = 0; i < values.types.size(); ++i)
    if (value_is_null(values.types[i], values.v[i])) return true;
  return false;
}

bool same_values(const std::vector<FieldDesc*>& fields, const Values& a, const Values& b) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldType type = a.types[i];
    const bool an = value_is_null(type, a.v[i]), bn = value_is_null(type, b.v[i]);
    if (an != bn || (!an && value_compare(type, field_territory(fields[i]), a.v[i], b.v[i]) != 0)) return false;
  }
  return true;
}

// Whether the record's fields hold the values (a null matches nothing).
Err record_matches(const std::vector<FieldDesc*>& fields, RecordBuffer* b, const Values& want, bool* yes) {
  *yes = true;
  for (size_t i = 0; *yes && i < fields.size(); ++i) {
    const FieldType type = field_value_type(fields[i]);
    if (type != want.types[i]) return err_make(1, "ErNotImp", "A relation between fields of different types");
    TypedValue have;
    QB_TRY(field_get_value(fields[i], b, &have));
    *yes = !value_is_null(type, have) && value_compare(type, field_territory(fields[i]), have, want.v[i]) == 0;
  }
  return Err();
}

// The table's key fields in key order: the leading run of key fields.
std::vector<FieldDesc*> key_fields(TableDesc* table) {
  std::vector<FieldDesc*> keys;
  for (FieldDesc* f = field_first(table); f && (f->flags & kFieldKey); f = f->next) keys.push_back(f);
  return keys;
}

// Whether the fields are the first fields.size() key fields of the table,
// in any order: records holding given values in them then lie together in
// key order.
bool lead_the_key(TableDesc* table, const std::vector<FieldDesc*>& fields) {
  const std::vector<FieldDesc*> keys = key_fields(table);
  if (fields.empty() || fields.size() > keys.size()) return false;
  for (size_t k = 0; k < fields.size(); ++k) {
    bool named = false;
    for (const FieldDesc* g : fields) named = named || g == keys[k];
    if (!named) return false;
  }
  return true;
}

// Whether two buffers hold the same stored record (their stored keys are
// equal; the key is the leading, uncompressed part of an image).
bool same_record(const RecordBuffer* a, const RecordBuffer* b) {
  if (!a || !b || a->table != b->table || !buffer_has_record(a->entry) || !buffer_has_record(b->entry))
    return false;
  const uint32_t n = a->entry->key_length;
  return n == b->entry->key_length && std::memcmp(buffer_bytes(a->entry), buffer_bytes(b->entry), n) == 0;
}

// Reads the record at an absolute position; *there false past the ends.
Err read_at(RecordCursor* c, int32_t position, bool* there) {
  QB_TRY(cursor_locate(c, &position, nullptr, nullptr));
  *there = position >= 0;
  return Err();
}

// Walks the records of a table whose fields hold given values.  When the
// fields lead the table's key the walk is a key range: a seek to its start
// and steps to its end.  Otherwise every record is looked at.
class MatchWalk {
 public:
  MatchWalk(RecordCursor* c, const std::vector<FieldDesc*>& fields, const Values& want)
      : c_(c), fields_(fields), want_(want), ranged_(lead_the_key(cursor_table(c), fields)) {}

  // The next record that holds the values (the first on the first call);
  // *found false when there is none left.
  Err next(bool* found) {
    *found = false;
    if (ranged_) return started_ ? step_in_range(found) : range_start(found);
    for (int32_t request = started_ ? kMoveNext : kMoveFirst;; request = kMoveNext) {
      started_ = true;
      int32_t position = request;
      QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
      if (position < 0) return Err();
      QB_TRY(record_matches(fields_, cursor_record_buffer(c_), want_, found));
      if (*found) return Err();
    }
  }

 private:
  Err matches_here(bool* yes) { return record_matches(fields_, cursor_record_buffer(c_), want_, yes); }

  // Seeks the values with the key's other fields null, then settles on the
  // first record of the range whichever way nulls sort among the key's values.
  Err range_start(bool* found) {
    started_ = true;
    RecordBuffer* wanted = nullptr;
    QB_TRY(recbuf_create(cursor_table(c_), &wanted));
    recbuf_set_nulls(wanted);
    Err e;
    for (size_t i = 0; !e && i < fields_.size(); ++i) e = recbuf_store_copy(fields_[i], wanted, &want_.v[i]);
    bool near = false;
    if (!e) e = cursor_seek_record(c_, wanted, 0, &near);
    QB_TRY(recbuf_free(&wanted, e));
    int32_t position = kMoveCurrent, count = 0;
    QB_TRY(cursor_locate(c_, &position, &count, nullptr));
    bool yes = false;
    if (position >= 0) QB_TRY(matches_here(&yes));
    if (!yes) {
      // Nulls after the values: the range ends just before the record found.
      int32_t before = position >= 0 ? position - 1 : count - 1;
      bool there = false;
      if (before >= 0) QB_TRY(read_at(c_, before, &there));
      if (there) QB_TRY(matches_here(&yes));
      if (!yes) return Err();
      position = before;
    }
    while (position > 0) {
      bool there = false;
      QB_TRY(read_at(c_, position - 1, &there));
      yes = false;
      if (there) QB_TRY(matches_here(&yes));
      if (!yes) break;
      --position;
    }
    bool there = false;
    QB_TRY(read_at(c_, position, &there));
    *found = there;
    return Err();
  }

  Err step_in_range(bool* found) {
    int32_t position = kMoveNext;
    QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
    if (position < 0) return Err();
    return matches_here(found);
  }

  RecordCursor* c_;
  const std::vector<FieldDesc*>& fields_;
  const Values& want_;
  bool ranged_;
  bool started_ = false;
};

// Whether a record of the table other than `skip`'s stored one holds the
// values.  The primary side's fields are usually its key: one seek.
Err any_match(TableDesc* table, const std::vector<FieldDesc*>& fields, const Values& want, const RecordBuffer* skip,
              bool* found) {
  *found = false;
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
  MatchWalk walk(c, fields, want);
  Err e;
  for (;;) {
    bool one = false;
    if ((e = walk.next(&one)) || !one) break;
    if (same_record(cursor_record_buffer(c), skip)) continue;
    *found = true;
    break;
  }
  return cursor_close(c, e);
}

// The table field a field of a query's list shows.
FieldDesc* table_field(FieldDesc* f) {
  FieldDesc* base = f ? field_base_field(f) : nullptr;
  return base && base->owner && base->owner->table_number >= 0 ? base : nullptr;
}

void relation_from(const CompiledView* view, Relation* r, bool* ok) {
  *ok = false;
  const QueryPart* root = view ? view->root : nullptr;
  const QueryPart* join = root ? root->left : nullptr;
  while (join && !join->right) join = join->left;
  const JoinLink* first = root ? root->links : nullptr;
  if (!join || !first) return;
  r->cascade_delete = join->flags & kCascadeDelete;
  r->cascade_update = join->flags & kCascadeUpdate;
  // The sides as the query reads them: in a table related to itself both
  // are the same table, read twice.
  const TableDesc* primary_side = nullptr;
  const TableDesc* related_side = nullptr;
  for (const JoinLink* link = first; link; link = link->next) {
    const bool first_primary = link->flags & kLinkSecond;
    const FieldDesc* primary_read = first_primary ? link->first : link->second;
    const FieldDesc* related_read = first_primary ? link->second : link->first;
    FieldDesc* primary = table_field(const_cast<FieldDesc*>(primary_read));
    FieldDesc* related = table_field(const_cast<FieldDesc*>(related_read));
    // A field linked to itself asks nothing of any record.
    if (!primary || !related || primary == related) continue;
    if (!r->primary) {
      r->primary = primary->owner;
      r->related = related->owner;
      primary_side = primary_read->owner;
      related_side = related_read->owner;
    } else if (primary->owner != r->primary || related->owner != r->related || primary_read->owner != primary_side ||
               related_read->owner != related_side) {
      continue;
    }
    bool known = false;
    for (size_t i = 0; i < r->primary_fields.size(); ++i)
      known = known || (r->primary_fields[i] == primary && r->related_fields[i] == related);
    if (known) continue;
    r->primary_fields.push_back(primary);
    r->related_fields.push_back(related);
  }
  *ok = r->primary && r->related && !r->primary_fields.empty();
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The words of a query's text that could name a table: names in single
// quotes (backslash escapes undone) and bare words; texts in double quotes
// are no names.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      std::string quoted;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        quoted += text[i];
      }
      ++i;
      if (c == '\'') words.push_back(std::move(quoted));
    } else if (name_char(c)) {
      const size_t start = i;
      while (i < text.size() && name_char(text[i])) ++i;
      words.push_back(text.substr(start, i - start));
    } else {
      ++i;
    }
  }
  return words;
}

// A relation that cannot be compiled cannot be kept; it refuses writes to
// the tables its text names (with the reason it cannot be compiled), and
// leaves the catalogue's other tables to be written.
struct BrokenRelation {
  Err error;
  std::vector<const TableDesc*> tables;
};

void tables_named(DatabaseCatalogue* cat, const CatalogueItem* item, std::vector<const TableDesc*>* out) {
  std::string text;
  if (cat_item_text_copy(item, 0, kTextEntrySql, &text)) return;
  const std::vector<std::string> words = words_of(text);
  for (TableDesc* t = cat_next_real_table(cat, nullptr); t; t = cat_next_real_table(cat, t)) {
    const char* name = tabledesc_item_name(t);
    if (!name) continue;
    for (const std::string& w : words) {
      if (!cat_names_equal(name, w.c_str())) continue;
      out->push_back(t);
      break;
    }
  }
}

Err relations_of(DatabaseCatalogue* cat, std::vector<Relation>* out, std::vector<BrokenRelation>* broken) {
  for (CatalogueItem* i = cat->items; i; i = i->next) {
    if (i->number < 0x40000 || i->number > 0x4FFFF || (i->flags & kItemHidden)) continue;
    CompiledView* view = nullptr;
    Err e = cat_query_open(i, &view);
    Relation r;
    bool ok = false;
    if (!e) {
      // The links are recorded when the view is built.
      e = query_build_view(view->root);
      if (!e) relation_from(view, &r, &ok);
      e = cat_query_release(i, e);
    }
    if (e) {
      BrokenRelation b{std::move(e), {}};
      tables_named(cat, i, &b.tables);
      broken->push_back(std::move(b));
      continue;
    }
    if (ok) out->push_back(std::move(r));
  }
  return Err();
}

// The error of the first relation that cannot be compiled and names the table.
Err broken_for(const std::vector<BrokenRelation>& broken, const TableDesc* table) {
  for (const BrokenRelation& b : broken)
    for (const TableDesc* t : b.tables)
      if (t == table) return b.error;
  return Err();
}

// Takes out again the record the cursor has just added.
Err take_out_added(RecordCursor* writer) {
  // The image just stored is the cursor's packed one.
  if (!writer->store || !writer->packed) return Err();
  const KeyRef key = key_ref_for_table(writer->table, &writer->packed->data, 0, writer->packed->key_length);
  return store_cursor_delete(writer->store, key, nullptr, 0);
}

const char* name_of(const TableDesc* t) {
  const char* name = tabledesc_item_name(t);
  return name ? name : "";
}

// Whether the primary record with these link values may have its key
// changed: refused while related records refer to it, unless the relation
// cascades key changes.  `own` is the record being written: in a table
// related to itself it may refer to itself, and then it counts with the
// values it is being given.
Err check_key_change(const std::vector<BrokenRelation>& broken, const Relation& r, const Values& old,
                     RecordBuffer* own) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(r.related, nullptr, kLockNone, kCursorKindTable, &c));
  MatchWalk walk(c, r.related_fields, old);
  Err e;
  for (;;) {
    bool refers = false;
    if ((e = walk.next(&refers)) || !refers) break;
    if (same_record(cursor_record_buffer(c), own)) {
      Values now;
      if ((e = read_values(r.related_fields, own, 0, &now))) break;
      if (any_null(now) || !same_values(r.related_fields, now, old)) continue;
    }
    // The cascade would write a table a broken relation names.
    e = r.cascade_update ? broken_for(broken, r.related) : err_make(0, "ErIntegrity2", name_of(r.related));
    break;
  }
  return cursor_close(c, e);
}

// Values in a collation order, for maps: field by field as the fields
// compare (the types are the values' own).
struct ValuesLess {
  const std::vector<FieldDesc*>* fields = nullptr;
  bool operator()(const std::shared_ptr<Values>& a, const std::shared_ptr<Values>& b) const {
    for (size_t i = 0; i < a->types.size(); ++i) {
      const FieldType type = a->types[i];
      const bool an = value_is_null(type, a->v[i]), bn = value_is_null(type, b->v[i]);
      if (an != bn) return an;
      if (an) continue;
      const int c = value_compare(type, field_territory((*fields)[i]), a->v[i], b->v[i]);
      if (c) return c < 0;
    }
    return false;
  }
};

// A record met by a delete's closure: its key and, for every relation
// whose primary table is its table, its link values there.
struct Met {
  std::shared_ptr<Values> key;
  std::map<size_t, std::shared_ptr<Values>> primary;
};

// What a delete takes with it: every record the cascading relations reach
// from the deleted record, each once.  Related records that lead their
// table's key are sought as key ranges; for any other relation its related
// table is read once and its records kept by their link values.
class DeleteClosure {
 public:
  DeleteClosure(const std::vector<Relation>& all, const std::vector<BrokenRelation>& broken)
      : all_(all), broken_(broken) {}

  // Works out what deleting the record (its stored values) takes, or the
  // refusal of a relation that does not cascade.
  Err reach_from(TableDesc* table, RecordBuffer* record) {
    Met top;
    QB_TRY(meet(table, record, 1, &top));
    taken(table).insert(top.key);
    std::vector<std::pair<size_t, std::shared_ptr<Values>>> work;  // relation, link values
    for (const auto& [k, values] : top.primary)
      if (!any_null(*values)) work.emplace_back(k, values);
    for (size_t w = 0; w < work.size(); ++w) {
      const size_t k = work[w].first;
      const Relation& r = all_[k];
      std::vector<const Met*> related;
      QB_TRY(related_of(k, *work[w].second, &related));
      for (const Met* m : related) {
        if (!taken(r.related).insert(m->key).second) continue;
        if (!r.cascade_delete) return err_make(0, "ErIntegrity2", name_of(r.related));
        QB_TRY(broken_for(broken_, r.related));
        order_.emplace_back(r.related, m->key);
        for (const auto& [below, values] : m->primary)
          if (!any_null(*values)) work.emplace_back(below, values);
      }
    }
    return Err();
  }

  // Deletes what was reached, the last reached first (so that every
  // record goes before the record it hangs from).  Their own notices pass
  // them over (rel_change_notice asks `holds`).
  Err delete_all() {
    for (size_t k = order_.size(); k-- > 0;) {
      TableDesc* table = order_[k].first;
      RecordCursor* c = nullptr;
      QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
      MatchWalk by_key(c, keys_of(table), *order_[k].second);
      bool found = false;
      Err e = by_key.next(&found);
      if (!e && found) e = cursor_delete(c, 0);
      QB_TRY(cursor_close(c, e));
    }
    return Err();
  }

  // Whether the record (its stored key) is one this closure deletes.
  bool holds(TableDesc* table, RecordBuffer* record) const {
    const auto found = taken_.find(table);
    if (found == taken_.end()) return false;
    auto key = std::make_shared<Values>();
    if (read_values(keys_.at(table), record, 1, key.get())) return false;
    return found->second.count(key) > 0;
  }

  bool empty() const { return order_.empty(); }

 private:
  using KeySet = std::set<std::shared_ptr<Values>, ValuesLess>;

  const std::vector<FieldDesc*>& keys_of(TableDesc* table) {
    auto known = keys_.find(table);
    if (known == keys_.end()) known = keys_.emplace(table, key_fields(table)).first;
    return known->second;
  }
  KeySet& taken(TableDesc* table) {
    auto known = taken_.find(table);
    if (known == taken_.end()) known = taken_.emplace(table, KeySet(ValuesLess{&keys_of(table)})).first;
    return known->second;
  }

  // The record's key and link values (stored ones with `stored_only`).
  Err meet(TableDesc* table, RecordBuffer* b, int stored_only, Met* out) {
    out->key = std::make_shared<Values>();
    QB_TRY(read_values(keys_of(table), b, stored_only, out->key.get()));
    for (size_t k = 0; k < all_.size(); ++k) {
      if (all_[k].primary != table) continue;
      auto values = std::make_shared<Values>();
      QB_TRY(read_values(all_[k].primary_fields, b, stored_only, values.get()));
      out->primary[k] = std::move(values);
    }
    return Err();
  }

  // The records of relation k's related table whose link values are these.
  Err related_of(size_t k, const Values& values, std::vector<const Met*>* out) {
    const Relation& r = all_[k];
    if (lead_the_key(r.related, r.related_fields)) {
      RecordCursor* c = nullptr;
      QB_TRY(cursor_open_on_table(r.related, nullptr, kLockNone, kCursorKindTable, &c));
      MatchWalk walk(c, r.related_fields, values);
      Err e;
      for (;;) {
        bool found = false;
        if ((e = walk.next(&found)) || !found) break;
        met_.push_back(std::make_unique<Met>());
        if ((e = meet(r.related, cursor_record_buffer(c), 0, met_.back().get()))) break;
        out->push_back(met_.back().get());
      }
      return cursor_close(c, e);
    }
    auto known = read_.find(k);
    if (known == read_.end()) {
      auto links = std::make_unique<LinkMap>(ValuesLess{&r.related_fields});
      RecordCursor* c = nullptr;
      QB_TRY(cursor_open_on_table(r.related, nullptr, kLockNone, kCursorKindTable, &c));
      Err e;
      for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
        int32_t position = request;
        if ((e = cursor_locate(c, &position, nullptr, nullptr)) || position < 0) break;
        auto link = std::make_shared<Values>();
        if ((e = read_values(r.related_fields, cursor_record_buffer(c), 0, link.get()))) break;
        if (any_null(*link)) continue;
        met_.push_back(std::make_unique<Met>());
        if ((e = meet(r.related, cursor_record_buffer(c), 0, met_.back().get()))) break;
        links->emplace(std::move(link), met_.back().get());
      }
      QB_TRY(cursor_close(c, e));
      known = read_.emplace(k, std::move(links)).first;
    }
    auto wanted = std::make_shared<Values>();
    QB_TRY(copy_values(values, wanted.get()));
    const auto range = known->second->equal_range(wanted);
    for (auto it = range.first; it != range.second; ++it) out->push_back(it->second);
    return Err();
  }

  using LinkMap = std::multimap<std::shared_ptr<Values>, const Met*, ValuesLess>;

  const std::vector<Relation>& all_;
  const std::vector<BrokenRelation>& broken_;
  std::map<TableDesc*, std::vector<FieldDesc*>> keys_;
  std::map<TableDesc*, KeySet> taken_;
  std::map<size_t, std::unique_ptr<LinkMap>> read_;  // per relation read whole
  std::vector<std::unique_ptr<Met>> met_;
  std::vector<std::pair<TableDesc*, std::shared_ptr<Values>>> order_;
};

// The deletes a cascade is making, innermost last, per catalogue: their
// own notices have nothing left to check or cascade.
struct ActiveCascade {
  DatabaseCatalogue* catalogue;
  const DeleteClosure* closure;
};
thread_local std::vector<ActiveCascade> t_cascades;

bool deleted_by_cascade(DatabaseCatalogue* catalogue, TableDesc* table, RecordBuffer* record) {
  for (const ActiveCascade& a : t_cascades)
    if (a.catalogue == catalogue && a.closure->holds(table, record)) return true;
  return false;
}

// Before a change (kind 2) or a delete (kind 4): refusals.
Err before_write(const std::vector<Relation>& all, const std::vector<BrokenRelation>& broken, TableDesc* table,
                 RecordBuffer* b, int kind) {
  if (kind == kHookDelete) {
    // Everything the delete would take, checked before anything goes.
    DeleteClosure closure(all, broken);
    return closure.reach_from(table, b);
  }
  for (const Relation& r : all) {
    bool own_key_changes = false;
    if (r.primary == table) {
      Values old;
      QB_TRY(read_values(r.primary_fields, b, 1, &old));
      if (!any_null(old)) {
        bool check = true;
        if (kind == kHookBefore) {
          Values now;
          QB_TRY(read_values(r.primary_fields, b, 0, &now));
          check = own_key_changes = !same_values(r.primary_fields, old, now);
        }
        if (check) QB_TRY(check_key_change(broken, r, old, b));
      }
    }
    if (r.related == table && kind == kHookBefore) {
      Values old, now;
      QB_TRY(read_values(r.related_fields, b, 1, &old));
      QB_TRY(read_values(r.related_fields, b, 0, &now));
      if (any_null(now) || same_values(r.related_fields, old, now)) continue;
      if (r.primary == table) {
        // Referring to itself: it holds the values it is given.
        Values own;
        QB_TRY(read_values(r.primary_fields, b, 0, &own));
        if (same_values(r.primary_fields, own, now)) continue;
      }
      // A record whose key is moving away no longer holds the old one.
      bool found = false;
      QB_TRY(any_match(r.primary, r.primary_fields, now, own_key_changes ? b : nullptr, &found));
      if (!found) return err_make(0, "ErIntegrity3", name_of(r.primary));
    }
  }
  return Err();
}

// Puts values into fields of the cursor's record and stores it.
Err store_values(RecordCursor* c, const std::vector<FieldDesc*>& fields, const Values& values) {
  Err e;
  for (size_t i = 0; !e && i < fields.size(); ++i) {
    e = cursor_set_mode(c, fields[i], kStateEditing);
    if (!e) e = recbuf_store_copy(fields[i], cursor_record_buffer(c), &values.v[i]);
    if (!e) e = cursor_set_mode(c, fields[i], kStateFieldChanged);
  }
  if (!e) e = cursor_change_state(c, kStateReading);
  if (e) cursor_change_state(c, kStateCancel).ignore();
  return e;
}

// After a primary record was deleted or its key changed: the related
// records follow.  Their keys are gathered first, then each record is
// sought by its key and written, since a write may move records.
Err cascade(const Relation& r, RecordBuffer* b, bool deleting) {
  Values old, now;
  QB_TRY(read_values(r.primary_fields, b, 1, &old));
  if (any_null(old)) return Err();
  if (!deleting) {
    QB_TRY(read_values(r.primary_fields, b, 0, &now));
    if (same_values(r.primary_fields, old, now)) return Err();
  }
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(r.related, nullptr, kLockNone, kCursorKindTable, &c));
  const std::vector<FieldDesc*> keys = key_fields(r.related);
  std::vector<std::unique_ptr<Values>> chosen;
  Err e;
  {
    MatchWalk walk(c, r.related_fields, old);
    for (;;) {
      bool found = false;
      if ((e = walk.next(&found)) || !found) break;
      chosen.push_back(std::make_unique<Values>());
      if ((e = read_values(keys, cursor_record_buffer(c), 0, chosen.back().get()))) break;
    }
  }
  for (size_t k = 0; !e && k < chosen.size(); ++k) {
    // A cascade below may already have taken or changed it.
    MatchWalk by_key(c, keys, *chosen[k]);
    bool found = false;
    if ((e = by_key.next(&found)) || !found) continue;
    bool still = false;
    if ((e = record_matches(r.related_fields, cursor_record_buffer(c), old, &still)) || !still) continue;
    e = deleting ? cursor_delete(c, 0) : store_values(c, r.related_fields, now);
  }
  return cursor_close(c, e);
}

// After a related record was added: its primary record must exist, or the
// record is taken out again.
Err after_add(const std::vector<Relation>& all, RecordCursor* writer) {
  for (const Relation& r : all) {
    if (r.related != writer->table) continue;
    Values now;
    QB_TRY(read_values(r.related_fields, cursor_record_buffer(writer), 0, &now));
    if (any_null(now)) continue;
    bool found = false;
    QB_TRY(any_match(r.primary, r.primary_fields, now, nullptr, &found));
    if (found) continue;
    QB_TRY(take_out_added(writer));
    return err_make(0, "ErIntegrity3", name_of(r.primary));
  }
  return Err();
}

}  // namespace

Err rel_change_notice(DatabaseCatalogue* catalogue, uint32_t, void* writing_cursor, int kind, int filter) {
  auto* writer = static_cast<RecordCursor*>(writing_cursor);
  if (!catalogue || !writer || !writer->table || writer->part) return Err();
  const bool before = filter == 0 && (kind == kHookBefore || kind == kHookDelete);
  const bool after = filter == 2 && (kind == kHookReplace || kind == kHookDelete || kind == kHookAdd);
  if (!before && !after) return Err();
  std::vector<Relation> all;
  std::vector<BrokenRelation> broken;
  QB_TRY(relations_of(catalogue, &all, &broken));
  if (Err e = broken_for(broken, writer->table)) {
    // Refused before the write; an added record is taken out again.
    if (kind == kHookAdd) QB_TRY(take_out_added(writer));
    return e;
  }
  if (all.empty()) return Err();
  RecordBuffer* b = cursor_record_buffer(writer);
  // A record a cascade deletes was checked, and what hangs from it taken,
  // with the delete that started the cascade.
  if (kind == kHookDelete && deleted_by_cascade(catalogue, writer->table, b)) return Err();
  if (before) return before_write(all, broken, writer->table, b, kind);
  if (kind == kHookAdd) return after_add(all, writer);
  if (kind == kHookDelete) {
    DeleteClosure closure(all, broken);
    QB_TRY(closure.reach_from(writer->table, b));
    if (closure.empty()) return Err();
    t_cascades.push_back({catalogue, &closure});
    Err e = closure.delete_all();
    t_cascades.pop_back();
    return e;
  }
  for (const Relation& r : all) {
    if (r.primary != writer->table) continue;
    if (kind == kHookReplace && r.cascade_update) QB_TRY(cascade(r, b, false));
  }
  return Err();
}

Err rel_refuse_if_referred(DatabaseCatalogue* catalogue, TableDesc* table, RecordBuffer* record) {
  std::vector<Relation> all;
  std::vector<BrokenRelation> broken;
  if (catalogue) QB_TRY(relations_of(catalogue, &all, &broken));
  QB_TRY(broken_for(broken, table));
  for (const Relation& r : all) {
    if (r.primary != table) continue;
    Values old;
    QB_TRY(read_values(r.primary_fields, record, 1, &old));
    if (any_null(old)) continue;
    bool found = false;
    QB_TRY(any_match(r.related, r.related_fields, old, nullptr, &found));
    if (found) return err_make(0, "ErIntegrity2", name_of(r.related));
  }
  return Err();
}

bool rel_any(const DatabaseCatalogue* catalogue) {
  for (const CatalogueItem* i = catalogue ? catalogue->items : nullptr; i; i = i->next)
    if (i->number >= 0x40000 && i->number <= 0x4FFFF && !(i->flags & kItemHidden)) return true;
  return false;
}

Err rel_table_related(DatabaseCatalogue* catalogue, const TableDesc* table, bool* related_out) {
  *related_out = false;
  std::vector<Relation> all;
  std::vector<BrokenRelation> broken;
  if (catalogue) QB_TRY(relations_of(catalogue, &all, &broken));
  for (const Relation& r : all) *related_out = *related_out || r.primary == table || r.related == table;
  for (const BrokenRelation& b : broken)
    for (const TableDesc* t : b.tables) *related_out = *related_out || t == table;
  return Err();
}
