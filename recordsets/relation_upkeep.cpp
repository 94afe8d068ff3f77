#include "recordsets/relation_upkeep.h"

#include <memory>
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
// Relations that refer to one another in a ring are checked this deep.
constexpr int kDeepest = 32;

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

// Puts the cursor on the first record whose fields hold the values;
// *found false when none does.
Err seek_match(RecordCursor* c, const std::vector<FieldDesc*>& fields, const Values& want, bool* found) {
  *found = false;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t position = request;
    QB_TRY(cursor_locate(c, &position, nullptr, nullptr));
    if (position < 0) return Err();
    QB_TRY(record_matches(fields, cursor_record_buffer(c), want, found));
    if (*found) return Err();
  }
}

// Whether the fields are the table's key fields, in any order.
bool are_the_key(TableDesc* table, const std::vector<FieldDesc*>& fields) {
  size_t keys = 0;
  for (FieldDesc* f = field_first(table); f; f = f->next) {
    if (!(f->flags & kFieldKey)) continue;
    ++keys;
    bool named = false;
    for (const FieldDesc* g : fields) named = named || g == f;
    if (!named) return false;
  }
  return keys == fields.size();
}

// Looks the values up as the table's key: the cursor lands on the first
// record not below them.
Err seek_key(RecordCursor* c, const std::vector<FieldDesc*>& fields, const Values& want, bool* found) {
  RecordBuffer* wanted = nullptr;
  QB_TRY(recbuf_create(cursor_table(c), &wanted));
  recbuf_set_nulls(wanted);
  Err e;
  for (size_t i = 0; !e && i < fields.size(); ++i) e = recbuf_store_copy(fields[i], wanted, &want.v[i]);
  bool near = false;
  if (!e) e = cursor_seek_record(c, wanted, 0, &near);
  e = recbuf_free(&wanted, e);
  int32_t position = kMoveCurrent;
  if (!e) e = cursor_locate(c, &position, nullptr, nullptr);
  *found = false;
  if (!e && position >= 0) e = record_matches(fields, cursor_record_buffer(c), want, found);
  return e;
}

Err any_match(TableDesc* table, const std::vector<FieldDesc*>& fields, const Values& want, bool* found) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
  // A primary record is found by its key; other fields are looked for
  // record by record.
  if (are_the_key(table, fields)) return cursor_close(c, seek_key(c, fields, want, found));
  return cursor_close(c, seek_match(c, fields, want, found));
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
  for (const JoinLink* link = first; link; link = link->next) {
    const bool first_primary = link->flags & kLinkSecond;
    FieldDesc* primary = table_field(first_primary ? link->first : link->second);
    FieldDesc* related = table_field(first_primary ? link->second : link->first);
    if (!primary || !related) continue;
    if (link == first) {
      r->primary = primary->owner;
      r->related = related->owner;
    } else if (primary->owner != r->primary || related->owner != r->related) {
      continue;
    }
    bool known = false;
    for (size_t i = 0; i < r->primary_fields.size(); ++i)
      known = known || (r->primary_fields[i] == primary && r->related_fields[i] == related);
    if (known) continue;
    r->primary_fields.push_back(primary);
    r->related_fields.push_back(related);
  }
  *ok = r->primary && r->related && r->primary != r->related && !r->primary_fields.empty();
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

// Whether the primary record with these link values may be deleted
// (deleting) or have its key changed: refusals of every relation below.
Err check_primary(const std::vector<Relation>& all, const std::vector<BrokenRelation>& broken, const Relation& r,
                   const Values& old, bool deleting, int depth) {
  const bool cascades = deleting ? r.cascade_delete : r.cascade_update;
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(r.related, nullptr, kLockNone, kCursorKindTable, &c));
  Err e;
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    bool refers = false;
    e = record_matches(r.related_fields, cursor_record_buffer(c), old, &refers);
    if (e || !refers) continue;
    if (!cascades) {
      e = err_make(0, "ErIntegrity2", name_of(r.related));
      break;
    }
    // The cascade would write a table a broken relation names.
    e = broken_for(broken, r.related);
    if (e) break;
    if (!deleting || depth >= kDeepest) break;
    // The related record goes too: what refers to it must allow that.
    for (const Relation& below : all) {
      if (below.primary != r.related || e) continue;
      Values key;
      e = read_values(below.primary_fields, cursor_record_buffer(c), 0, &key);
      if (!e && !any_null(key)) e = check_primary(all, broken, below, key, true, depth + 1);
    }
  }
  return cursor_close(c, e);
}

// Before a change (kind 2) or a delete (kind 4): refusals.
Err before_write(const std::vector<Relation>& all, const std::vector<BrokenRelation>& broken, TableDesc* table,
                 RecordBuffer* b, int kind) {
  for (const Relation& r : all) {
    if (r.primary == table) {
      Values old;
      QB_TRY(read_values(r.primary_fields, b, 1, &old));
      if (any_null(old)) continue;
      if (kind == kHookBefore) {
        Values now;
        QB_TRY(read_values(r.primary_fields, b, 0, &now));
        if (same_values(r.primary_fields, old, now)) continue;
      }
      QB_TRY(check_primary(all, broken, r, old, kind == kHookDelete, 0));
    }
    if (r.related == table && kind == kHookBefore) {
      Values old, now;
      QB_TRY(read_values(r.related_fields, b, 1, &old));
      QB_TRY(read_values(r.related_fields, b, 0, &now));
      if (any_null(now) || same_values(r.related_fields, old, now)) continue;
      bool found = false;
      QB_TRY(any_match(r.primary, r.primary_fields, now, &found));
      if (!found) return err_make(0, "ErIntegrity3", name_of(r.primary));
    }
  }
  return Err();
}

// After a primary record was deleted or its key changed: the related
// records follow.  Each is found again from the first, since a changed
// record may move.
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
  Err e;
  for (;;) {
    bool found = false;
    e = seek_match(c, r.related_fields, old, &found);
    if (e || !found) break;
    if (deleting) {
      e = cursor_delete(c, 0);
    } else {
      for (size_t i = 0; !e && i < r.related_fields.size(); ++i) {
        e = cursor_set_mode(c, r.related_fields[i], kStateEditing);
        if (!e) e = recbuf_store_copy(r.related_fields[i], cursor_record_buffer(c), &now.v[i]);
        if (!e) e = cursor_set_mode(c, r.related_fields[i], kStateFieldChanged);
      }
      if (!e) e = cursor_change_state(c, kStateReading);
      if (e) cursor_change_state(c, kStateCancel).ignore();
    }
    if (e) break;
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
    QB_TRY(any_match(r.primary, r.primary_fields, now, &found));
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
  if (before) return before_write(all, broken, writer->table, b, kind);
  if (kind == kHookAdd) return after_add(all, writer);
  for (const Relation& r : all) {
    if (r.primary != writer->table) continue;
    if (kind == kHookDelete && r.cascade_delete) QB_TRY(cascade(r, b, true));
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
    QB_TRY(any_match(r.related, r.related_fields, old, &found));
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
