#include "recordsets/relations/relation_upkeep.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_flags.h"
#include "recordsets/relations/relation_deletes.h"
#include "recordsets/relations/relation_list.h"
#include "recordsets/relations/relation_values.h"
#include "storage/cursors/cursor_states.h"
#include "storage/trees/key_ref.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree.h"

namespace rel_upkeep {
namespace {

// Takes out again the record the cursor has just added.
Err take_out_added(RecordCursor* writer) {
  // The image just stored is the cursor's packed one.
  if (!writer->store || !writer->packed) return Err();
  const KeyRef key = key_ref_for_table(writer->table, &writer->packed->data, 0, writer->packed->key_length);
  return store_cursor_delete(writer->store, key, nullptr, 0);
}

// What the check before a key change found of one cascading relation whose
// link fields do not lead the related table's key (a walk over the whole
// table): the keys of the records that refer to the old values, kept for
// the cascade right after the write so that the table is read once per
// key change.  The store calls the check and then, with no notice of
// relations between, the cascade; any other notice forgets it.
struct CheckedKeyChange {
  // The relation, matched by its tables and fields (the list of relations
  // is read again at every notice).
  TableDesc* primary = nullptr;
  TableDesc* related = nullptr;
  std::vector<FieldDesc*> primary_fields, related_fields;
  std::vector<std::unique_ptr<Values>> keys;  // of the referring records, as they will be found after the write
};
struct CheckedKeyChanges {
  DatabaseCatalogue* catalogue = nullptr;
  const void* writer = nullptr;
  TableDesc* table = nullptr;
  std::vector<CheckedKeyChange> relations;
};
thread_local CheckedKeyChanges t_key_changes;

void forget_checked_key_changes() { t_key_changes = CheckedKeyChanges(); }

bool same_relation(const CheckedKeyChange& k, const Relation& r) {
  return k.primary == r.primary && k.related == r.related && k.primary_fields == r.primary_fields &&
         k.related_fields == r.related_fields;
}

// A statement's related tables read once (RelKeyChangeStatement): per
// relation, the keys of the related records by their link values.
struct StatementLinks {
  TableDesc* primary = nullptr;
  TableDesc* related = nullptr;
  std::vector<FieldDesc*> primary_fields, related_fields;
  using LinkMap = std::multimap<std::shared_ptr<Values>, std::shared_ptr<Values>, ValuesLess>;
  std::unique_ptr<LinkMap> links;
};
struct KeyChangeStatement {
  DatabaseCatalogue* catalogue = nullptr;
  TableDesc* table = nullptr;
  std::vector<std::unique_ptr<StatementLinks>> read;
};
thread_local KeyChangeStatement* t_statement = nullptr;

bool contains(const std::vector<FieldDesc*>& fields, const FieldDesc* f) {
  return std::find(fields.begin(), fields.end(), f) != fields.end();
}

// Whether the statement's key changes of the table may find relation r's
// related records in one read of the related table (see
// RelKeyChangeStatement for why these conditions).
bool read_once_in_statement(DatabaseCatalogue* catalogue, TableDesc* table, const std::vector<Relation>& all,
                            const Relation& r) {
  if (!t_statement || t_statement->catalogue != catalogue || t_statement->table != table) return false;
  if (r.primary != table || r.related == table || lead_the_key(r.related, r.related_fields)) return false;
  if (r.primary_fields.size() != r.related_fields.size()) return false;
  const std::vector<FieldDesc*> primary_key = key_fields(r.primary);
  if (primary_key.size() != r.primary_fields.size()) return false;
  for (size_t i = 0; i < r.primary_fields.size(); ++i) {
    if (!contains(primary_key, r.primary_fields[i])) return false;
    if (r.related_fields[i]->flags & kFieldKey) return false;
    if (field_value_type(r.primary_fields[i]) != field_value_type(r.related_fields[i])) return false;
  }
  for (const Relation& other : all)
    if (&other != &r && other.related == r.related) return false;
  return true;
}

// The related records of r read whole, once per statement.
Err statement_links(const Relation& r, StatementLinks::LinkMap** out) {
  for (auto& known : t_statement->read)
    if (known->primary == r.primary && known->related == r.related && known->primary_fields == r.primary_fields &&
        known->related_fields == r.related_fields) {
      *out = known->links.get();
      return Err();
    }
  auto read = std::make_unique<StatementLinks>();
  read->primary = r.primary;
  read->related = r.related;
  read->primary_fields = r.primary_fields;
  read->related_fields = r.related_fields;
  read->links = std::make_unique<StatementLinks::LinkMap>(ValuesLess{&read->related_fields});
  const std::vector<FieldDesc*> keys = key_fields(r.related);
  QB_TRY(each_linked_record(r.related, r.related_fields, [&](std::shared_ptr<Values> link, RecordBuffer* record) {
    auto key = std::make_shared<Values>();
    QB_TRY(read_values(keys, record, 0, key.get()));
    read->links->emplace(std::move(link), std::move(key));
    return Err();
  }));
  *out = read->links.get();
  t_statement->read.push_back(std::move(read));
  return Err();
}

// check_key_change from the statement's one read of the related table.
// A cascading change's records are kept under the new link values, which
// they hold once the cascade after the write has run (a failed write ends
// the statement).
Err check_key_change_in_statement(const std::vector<BrokenRelation>& broken, const Relation& r, const Values& old,
                                  RecordBuffer* b, CheckedKeyChange* kept) {
  StatementLinks::LinkMap* links = nullptr;
  QB_TRY(statement_links(r, &links));
  auto wanted = std::make_shared<Values>();
  QB_TRY(copy_values(old, wanted.get()));
  const auto range = links->equal_range(wanted);
  if (range.first == range.second) return Err();
  QB_TRY(r.cascade_update ? broken_for(broken, r.related) : err_make(0, "ErIntegrity2", name_of(r.related)));
  auto now = std::make_shared<Values>();
  QB_TRY(read_values(r.primary_fields, b, 0, now.get()));
  std::vector<std::shared_ptr<Values>> keys;
  for (auto it = range.first; it != range.second; ++it) keys.push_back(it->second);
  links->erase(range.first, range.second);
  for (auto& key : keys) {
    if (kept) {
      kept->keys.push_back(std::make_unique<Values>());
      QB_TRY(copy_values(*key, kept->keys.back().get()));
    }
    if (!any_null(*now)) links->emplace(now, key);
  }
  return Err();
}

// Whether the primary record with these link values may have its key
// changed: refused while related records refer to it, unless the relation
// cascades key changes.  `own` is the record being written: in a table
// related to itself it may refer to itself, and then it counts with the
// values it is being given.  A cascading relation read by a whole walk
// keeps the keys of every referring record for the cascade (`kept`).
Err check_key_change(const std::vector<BrokenRelation>& broken, const Relation& r, const Values& old,
                     RecordBuffer* own, CheckedKeyChange* kept) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(r.related, nullptr, kLockNone, kCursorKindTable, &c));
  const std::vector<FieldDesc*> keys = kept ? key_fields(r.related) : std::vector<FieldDesc*>();
  MatchWalk walk(c, r.related_fields, old);
  Err e;
  bool cascades = false;
  for (;;) {
    bool refers = false;
    if ((e = walk.next(&refers)) || !refers) break;
    const bool is_own = same_record(cursor_record_buffer(c), own);
    if (is_own) {
      Values now;
      if ((e = read_values(r.related_fields, own, 0, &now))) break;
      if (any_null(now) || !same_values(r.related_fields, now, old)) continue;
    }
    if (!cascades) {
      // The cascade would write a table a broken relation names.
      e = r.cascade_update ? broken_for(broken, r.related) : err_make(0, "ErIntegrity2", name_of(r.related));
      cascades = true;
    }
    if (e || !kept) break;
    // The record being written is found after the write at its new key.
    kept->keys.push_back(std::make_unique<Values>());
    if ((e = read_values(keys, is_own ? own : cursor_record_buffer(c), 0, kept->keys.back().get()))) break;
  }
  return cursor_close(c, e);
}

// Before a change (kind 2) or a delete (kind 4): refusals.
Err before_write(DatabaseCatalogue* catalogue, const void* writer, const std::vector<Relation>& all,
                 const std::vector<BrokenRelation>& broken, TableDesc* table, RecordBuffer* b, int kind) {
  // Everything a delete would take, checked before anything goes.
  if (kind == kHookDelete) return delete_check(catalogue, writer, all, broken, table, b);
  t_key_changes.catalogue = catalogue;
  t_key_changes.writer = writer;
  t_key_changes.table = table;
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
        if (check) {
          // A whole walk's findings serve the cascade after the write.
          CheckedKeyChange* kept = nullptr;
          if (kind == kHookBefore && r.cascade_update && !lead_the_key(r.related, r.related_fields)) {
            t_key_changes.relations.emplace_back();
            kept = &t_key_changes.relations.back();
            kept->primary = r.primary;
            kept->related = r.related;
            kept->primary_fields = r.primary_fields;
            kept->related_fields = r.related_fields;
          }
          if (kind == kHookBefore && read_once_in_statement(catalogue, table, all, r))
            QB_TRY(check_key_change_in_statement(broken, r, old, b, kept));
          else
            QB_TRY(check_key_change(broken, r, old, b, kept));
        }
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

// After a primary key changed: the related records take the new link
// values.  Their keys are gathered first (or taken from the check before
// the write, `checked`), then each record is sought by its key and
// written, since a write may move records.
Err cascade_key_change(const Relation& r, RecordBuffer* b, CheckedKeyChange* checked) {
  Values old, now;
  QB_TRY(read_values(r.primary_fields, b, 1, &old));
  if (any_null(old)) return Err();
  QB_TRY(read_values(r.primary_fields, b, 0, &now));
  if (same_values(r.primary_fields, old, now)) return Err();
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(r.related, nullptr, kLockNone, kCursorKindTable, &c));
  const std::vector<FieldDesc*> keys = key_fields(r.related);
  std::vector<std::unique_ptr<Values>> chosen;
  Err e;
  if (checked) {
    chosen = std::move(checked->keys);
  } else {
    MatchWalk walk(c, r.related_fields, old);
    for (;;) {
      bool found = false;
      if ((e = walk.next(&found)) || !found) break;
      chosen.push_back(std::make_unique<Values>());
      if ((e = read_values(keys, cursor_record_buffer(c), 0, chosen.back().get()))) break;
    }
  }
  for (size_t k = 0; !e && k < chosen.size(); ++k) {
    // A cascade below may already have changed it.
    MatchWalk by_key(c, keys, *chosen[k]);
    bool found = false;
    if ((e = by_key.next(&found)) || !found) continue;
    bool still = false;
    if ((e = record_matches(r.related_fields, cursor_record_buffer(c), old, &still)) || !still) continue;
    e = store_values(c, r.related_fields, now);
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
}  // namespace rel_upkeep

Err rel_change_notice(DatabaseCatalogue* catalogue, uint32_t, void* writing_cursor, int kind, int filter) {
  using namespace rel_upkeep;
  auto* writer = static_cast<RecordCursor*>(writing_cursor);
  if (!catalogue || !writer || !writer->table || writer->part) return Err();
  const bool before = filter == 0 && (kind == kHookBefore || kind == kHookDelete);
  const bool after = filter == 2 && (kind == kHookReplace || kind == kHookDelete || kind == kHookAdd);
  if (!before && !after) return Err();
  // What a delete's check worked out serves only the cascade right after
  // it: any other write forgets it.
  if (!(after && kind == kHookDelete)) forget_checked_delete();
  // So too what a key change's check worked out, for the cascade after it.
  CheckedKeyChanges checked;
  if (after && kind == kHookReplace) checked = std::move(t_key_changes);
  forget_checked_key_changes();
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
  if (before) return before_write(catalogue, writer, all, broken, writer->table, b, kind);
  if (kind == kHookAdd) return after_add(all, writer);
  if (kind == kHookDelete) return delete_cascade(catalogue, writer, all, broken, writer->table, b);
  const bool checked_here =
      checked.catalogue == catalogue && checked.writer == writer && checked.table == writer->table;
  for (const Relation& r : all) {
    if (r.primary != writer->table) continue;
    if (kind != kHookReplace || !r.cascade_update) continue;
    CheckedKeyChange* kept = nullptr;
    for (CheckedKeyChange& k : checked.relations)
      if (checked_here && !kept && same_relation(k, r)) kept = &k;
    QB_TRY(cascade_key_change(r, b, kept));
    // Each relation's findings serve it once.
    if (kept) kept->primary = nullptr;
  }
  return Err();
}

RelKeyChangeStatement::RelKeyChangeStatement(DatabaseCatalogue* catalogue, TableDesc* table)
    : previous_(rel_upkeep::t_statement) {
  auto* statement = new rel_upkeep::KeyChangeStatement();
  statement->catalogue = catalogue;
  statement->table = table;
  rel_upkeep::t_statement = statement;
}

RelKeyChangeStatement::~RelKeyChangeStatement() {
  delete rel_upkeep::t_statement;
  rel_upkeep::t_statement = static_cast<rel_upkeep::KeyChangeStatement*>(previous_);
}

uint64_t rel_tables_read_whole() { return rel_upkeep::whole_reads(); }

Err rel_refuse_if_referred(DatabaseCatalogue* catalogue, TableDesc* table, RecordBuffer* record) {
  using namespace rel_upkeep;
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

Err rel_delete_records(DatabaseCatalogue* catalogue, RecordCursor* cursor, const std::vector<int32_t>& positions,
                       const std::function<Err(size_t, size_t)>& progress) {
  using namespace rel_upkeep;
  std::vector<Relation> all;
  std::vector<BrokenRelation> broken;
  if (catalogue) QB_TRY(relations_of(catalogue, &all, &broken));
  return delete_records(catalogue, all, broken, cursor, positions, progress);
}

bool rel_any(const DatabaseCatalogue* catalogue) {
  for (const CatalogueItem* i = catalogue ? catalogue->items : nullptr; i; i = i->next)
    if (i->number >= 0x40000 && i->number <= 0x4FFFF && !(i->flags & kItemHidden)) return true;
  return false;
}

Err rel_table_related(DatabaseCatalogue* catalogue, const TableDesc* table, bool* related_out) {
  using namespace rel_upkeep;
  *related_out = false;
  std::vector<Relation> all;
  std::vector<BrokenRelation> broken;
  if (catalogue) QB_TRY(relations_of(catalogue, &all, &broken));
  for (const Relation& r : all) *related_out = *related_out || r.primary == table || r.related == table;
  for (const BrokenRelation& b : broken)
    for (const TableDesc* t : b.tables) *related_out = *related_out || t == table;
  return Err();
}
