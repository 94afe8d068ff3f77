/*
 * Keeps the editable model of a query: a list of tables, a list of joins between them, and the
 * flags that say whether it differs from the stored definition. A model is built from an item's
 * definition or SQL text, changed through the table and join functions, and written back when
 * changed. Each table holds a reference on its item from query_table_new until its removal, so
 * tables must leave through query_table_remove. Joins point at tables of the same model and go
 * before the tables they name. Errors met during teardown travel along as the pending value, so
 * that freeing runs to its end.
 */
#include "catalogue/queries/query_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "host/base/hook_missing.h"

namespace {

// A table holds its item open for as long as it is in the model.  Holding
// is a reference only: the query compiler compiles the item when someone
// needs its view.
Err hold_item(QueryModel* model, CatalogueItem* item) {
  // A query may not contain itself. The number is compared as well as the pointer, except for -1,
  // which unnumbered items share and which therefore proves nothing.
  if (item == model->item || (model->item && item->number != -1 && item->number == model->item->number)) {
    const char* name = cat_item_name(item);
    return err_make(0, "ErQuLp", name ? name : "");
  }
  ++item->open_refs;
  return Err();
}

// The item is remembered before the table is deleted, since the reference is dropped last and that
// release may discard the item.
Err free_table(QueryTable* t, Err pending) {
  CatalogueItem* item = t->item;
  t->item = nullptr;
  delete t;
  return cat_query_release(item, std::move(pending));
}

// The default text width without the windows' font services: a fixed
// advance of 16 OS units per character.
int32_t text_width(const char* token, const char* text) {
  if (query_model_services().text_width) return query_model_services().text_width(token, text);
  // Without the service, a text of 4 characters measures 64 and a null text 0.
  return static_cast<int32_t>(std::strlen(text ? text : "")) * 16;
}

}  // namespace

QueryModelServices& query_model_services() {
  static QueryModelServices services;
  return services;
}

// --- Life ---------------------------------------------------------------------------

Err query_model_new(DatabaseCatalogue* catalogue, CatalogueItem* item, QueryModel** model_out) {
  auto* m = new QueryModel;
  m->catalogue = catalogue;
  m->item = item;
  *model_out = m;
  return Err();
}

// Joins go first, so removing the tables afterwards finds none left to take out. The removals mark
// the model changed, which in an active model also sets commit_pending; hence the reset at the
// end.
Err query_clear(QueryModel* model, Err pending) {
  if (!model) return pending;
  while (model->joins) pending = query_join_remove(model, model->joins, std::move(pending));
  while (model->tables) pending = query_table_remove(model, model->tables, std::move(pending));
  model->commit_pending = 0;
  return pending;
}

Err query_free(QueryModel** model, Err pending) {
  if (!model || !*model) return pending;
  QueryModel* m = *model;
  *model = nullptr;
  // An inactive model no longer collects pending commits while its parts are removed.
  m->active = 0;
  pending = query_clear(m, std::move(pending));
  delete m;
  return pending;
}

void query_model_install() { catalogue_services().query_model_free = query_free; }

// Everything is read into a fresh model, and the caller's pointer is replaced only when that has
// succeeded; on failure the fresh model is freed and the old one stays as it was.
Err query_model_build(DatabaseCatalogue* catalogue, CatalogueItem* item, QueryModel** model) {
  QueryModel* fresh = nullptr;
  QB_TRY(query_model_new(catalogue, item, &fresh));
  Err e;
  bool store_back = false;
  if (item && item->definition.length > 0)
    e = query_read_definition(fresh, item->definition.data.bytes(), item->definition.length, &store_back);
  // A query held as SQL text: its tables and joins are those it compiles to.
  if (!e && item && cat_item_has_sql_text(item)) {
    if (!query_model_services().apply_sql)
      e = hook_missing("QueryModelServices.apply_sql");
    else
      e = query_model_services().apply_sql(item, fresh);
    // The model now mirrors the SQL text, so whatever the definition reader asked for must not
    // cause a write back.
    store_back = false;
  }
  if (e) return query_free(&fresh, e);
  // Adding tables and joins while reading has marked the model changed; a model just loaded starts
  // unchanged unless the reader wants the definition stored again.
  fresh->edited = fresh->changed = fresh->commit_pending = 0;
  if (store_back) fresh->changed = 1;
  // An error from freeing the old model is returned with the new one already in place.
  Err old = query_free(model, Err());
  *model = fresh;
  return old;
}

// The model is built on the first call and kept in the item, which owns it. A failed build leaves
// the item without one, so the next call tries again.
Err cat_item_query_model(CatalogueItem* item, QueryModel** model_out) {
  *model_out = nullptr;
  if (!item->model) {
    QueryModel* m = nullptr;
    QB_TRY(query_model_build(item->catalogue, item, &m));
    item->model = m;
  }
  *model_out = item->model;
  return Err();
}

Err cat_item_store_query_model(CatalogueItem* item, QueryModel* model) {
  cat_item_touch(item);  // parts change in place
  if (!model || !query_is_changed(model)) return Err();
  // The flags are cleared only after the definition was written, so a failed write leaves the
  // model still counted as changed.
  QB_TRY(query_write_definition(model, &item->definition.data, &item->definition.length));
  item->flags |= kItemChanged;
  model->changed = model->edited = 0;
  return Err();
}

// --- State ----------------------------------------------------------------------------

void query_mark_changed(QueryModel* model, bool changed) {
  model->changed = model->edited = changed ? 1 : 0;
  // An active model gets a pending commit even when the mark is being taken away.
  if (model->active) model->commit_pending = 1;
}

// Item 0x30000 holds the relationships from which query_add_table takes the joins of a new table.
bool query_is_relationships(const QueryModel* model) { return model->item && model->item->number == 0x30000; }

// --- Tables ---------------------------------------------------------------------------

Err query_table_new(QueryModel* model, CatalogueItem* item, const QueryTable* from, int32_t ordinal,
                    QueryTable** table_out) {
  *table_out = nullptr;
  // The reference is taken before anything is allocated, so a refused item leaves nothing to undo.
  QB_TRY(hold_item(model, item));
  auto* t = new QueryTable;
  t->model = model;
  t->item = item;
  t->ordinal = ordinal;
  // Box, scroll and flags are taken over, but not the alias: titles must differ within a model,
  // and query_table_set_name decides them.
  if (from) {
    std::memcpy(t->box, from->box, sizeof t->box);
    t->scroll = from->scroll;
    t->flags = from->flags;
  }
  // New tables go to the end, which keeps their order and lets the searches below return the
  // earliest match.
  QueryTable** at = &model->tables;
  while (*at) at = &(*at)->next;
  *at = t;
  query_mark_changed(model, true);
  *table_out = t;
  return Err();
}

Err query_table_remove(QueryModel* model, QueryTable* table, Err pending) {
  query_mark_changed(model, true);
  // Joins on either side of the table would be left pointing at freed memory, so they go first.
  // The next join is read before the current one is deleted.
  for (QueryJoin* j = model->joins; j;) {
    QueryJoin* next = j->next;
    if (j->a.table == table || j->b.table == table) pending = query_join_remove(model, j, std::move(pending));
    j = next;
  }
  if (model->caret_table == table) model->caret_table = nullptr;
  for (QueryTable** at = &model->tables; *at; at = &(*at)->next)
    if (*at == table) {
      *at = table->next;
      break;
    }
  return free_table(table, std::move(pending));
}

Err query_remove_marked(QueryModel* model, Err pending) {
  for (QueryTable* t = model->tables; t;) {
    // Read before the removal, which deletes the table.
    QueryTable* next = t->next;
    if (t->flags & kQTableRemove) pending = query_table_remove(model, t, std::move(pending));
    t = next;
  }
  return pending;
}

// An item can be in the model more than once; the first of its tables is returned.
QueryTable* query_find_table(const QueryModel* model, int32_t number) {
  for (QueryTable* t = model->tables; t; t = t->next)
    if (t->item && t->item->number == number) return t;
  return nullptr;
}

QueryTable* query_table_by_ordinal(const QueryModel* model, int32_t ordinal) {
  for (QueryTable* t = model->tables; t; t = t->next)
    if (t->ordinal == ordinal) return t;
  return nullptr;
}

const char* query_table_title(const QueryTable* table) {
  if (table->has_alias) return table->alias.c_str();
  const char* name = cat_item_name(table->item);
  return name ? name : "";
}

// The table passed as `except` is skipped, so that a table being renamed does not clash with its
// own title.
QueryTable* query_table_find_by_title(const QueryModel* model, const char* title, const QueryTable* except) {
  for (QueryTable* t = model->tables; t; t = t->next)
    if (t != except && cat_names_equal(query_table_title(t), title)) return t;
  return nullptr;
}

Err query_table_set_name(QueryTable* table, const char* name) {
  QueryModel* model = table->model;
  if (name && *name) {
    if (query_table_find_by_title(model, name, table)) return err_make(0, "ErTabNm", name);
    const char* own = cat_item_name(table->item);
    // The item's own name is stored as no alias. The comparison is exact, so a different spelling
    // accepted by cat_names_equal still becomes an alias.
    if (own && std::strcmp(own, name) == 0) {
      table->has_alias = false;
      table->alias.clear();
    } else {
      table->has_alias = true;
      table->alias = name;
    }
    return Err();
  }
  // Automatic: the item's name, else stem_N counting on from the base's own
  // number (Stock_7 goes on with Stock_8).
  const char* own = cat_item_name(table->item);
  std::string base = own ? own : "";
  table->has_alias = false;
  table->alias.clear();
  if (!query_table_find_by_title(model, base.c_str(), table)) return Err();
  std::string stem = base;
  long count = 1;
  const size_t bar = base.rfind('_');
  // Only a non-empty tail of digits counts as a number. Stock_a has none, so its whole name stays
  // the stem and the next title is Stock_a_2.
  if (bar != std::string::npos && bar + 1 < base.size() &&
      base.find_first_not_of("0123456789", bar + 1) == std::string::npos) {
    stem = base.substr(0, bar < 56 ? bar : 56);
    count = std::strtol(base.c_str() + bar + 1, nullptr, 10);
  }
  std::string candidate = base;
  // The count is raised before it is used: a second Stock starts at 1 and becomes Stock_2, or
  // Stock_3 when that title is taken too.
  for (int guard = 0; guard < 100000 && query_table_find_by_title(model, candidate.c_str(), table); ++guard) {
    ++count;
    char text[128];
    std::snprintf(text, sizeof text, "%s_%ld", stem.c_str(), count);
    candidate = text;
  }
  table->has_alias = true;
  table->alias = candidate;
  return Err();
}

// The table's own field list wins over the item's; the catalogue's table node serves only for
// items with a table number.
TableDesc* query_table_fields(const QueryTable* table) {
  if (table->sub_fields) return table->sub_fields;
  if (!table->item) return nullptr;
  if (table->item->fields) return table->item->fields;
  if (cat_is_table_number(table->item->number)) return cat_item_table_node(table->item);
  return nullptr;
}

// Positions count from 0. Negative ones, and those past the end of the list, give null.
FieldDesc* query_table_field(const QueryTable* table, int32_t position) {
  const TableDesc* list = query_table_fields(table);
  if (!list || position < 0) return nullptr;
  FieldDesc* f = list->fields;
  for (int32_t i = 0; f && i < position; ++i) f = f->next;
  return f;
}

bool query_table_key_field(const QueryTable* table, const FieldDesc* field) {
  if (!field) return false;
  const int32_t number = table && table->item ? table->item->number : -1;
  const DatabaseCatalogue* catalogue = table && table->model ? table->model->catalogue : nullptr;
  // Without a catalogue, or for an item that is not a table, the field's own key flag decides;
  // otherwise the catalogue is asked about the table's key.
  if (!catalogue || !cat_is_table_number(number)) return (field->flags & kFieldKey) != 0;
  return cat_field_in_table_key(catalogue, number, field);
}

// A field matches by its display name or its plain name, and among matches the one with the given
// id wins. With matches at positions 1 and 4 and the id belonging to 4, the result is 4; if
// neither has the id, or it is 0, the result is 1.
int32_t query_table_find_field(const QueryTable* table, const char* display_name, uint32_t id) {
  const TableDesc* list = query_table_fields(table);
  if (!list) return -1;
  int32_t by_name = -1;
  int32_t position = 0;
  for (const FieldDesc* f = list->fields; f; f = f->next, ++position) {
    char name[256];
    field_display_name(f, list, name, sizeof name);
    if (!cat_names_equal(name, display_name)) {
      const char* plain = field_name(f);
      if (!plain || !cat_names_equal(plain, display_name)) continue;
    }
    if (id != 0 && f->id == id) return position;
    if (by_name < 0) by_name = position;
  }
  return by_name;
}

Err query_add_table(QueryModel* model, CatalogueItem* item, bool for_moment, QueryTable** table_out) {
  if (table_out) *table_out = nullptr;
  for (QueryTable* t = model->tables; t; t = t->next)
    if ((t->flags & kQTableForMoment) && t->item == item) {
      query_mark_changed(model, true);
      if (table_out) *table_out = t;
      return Err();
    }
  QueryTable* table = nullptr;
  if (Err e = query_table_new(model, item, nullptr, -1, &table)) {
    // In a window the person is told and goes on without the table.
    if (!model->active || !e.is_error()) return e;
    const char* name = cat_item_name(item);
    err_report(err_make(1, "BadQuer", name ? name : "", e.text())).ignore();
    return Err();
  }
  // Removing the table also drops the reference taken on its item.
  if (Err e = query_table_set_name(table, nullptr)) return query_table_remove(model, table, e);
  // The relationships are not applied to their own model, nor to a table added only for the
  // moment.
  if (!query_is_relationships(model) && !for_moment && model->catalogue) {
    CatalogueItem* rel = cat_find_item_by_number(model->catalogue, 0x30000);
    QueryModel* rm = nullptr;
    // A scratch model of the stored relationships; it holds its items open until it is freed
    // below.
    if (rel && rel->definition.length > 0) QB_TRY(query_model_build(model->catalogue, rel, &rm));
    for (QueryJoin* j = rm ? rm->joins : nullptr; j; j = j->next) {
      const int32_t left = query_join_side_item(j, 0), right = query_join_side_item(j, 1);
      const bool new_left = left == item->number;
      if (!new_left && right != item->number) continue;
      const int32_t other_number = new_left ? right : left;
      // When the other item is in the query several times, the new table is joined to each of its
      // tables.
      for (QueryTable* other = model->tables; other; other = other->next) {
        if (other == table || !other->item || other->item->number != other_number) continue;
        uint32_t type = j->flags & ~kJoinEnforced;
        // The new table is always put on side b. If it stood on side a in the relationship, the
        // sides swap and so must bits 0 and 1: type 1 becomes 2, 2 becomes 1, while 0 and 3 stay.
        if (new_left) type = (type & ~3u) | ((type & 1u) << 1) | ((type & 2u) >> 1);
        FieldDesc* fa = query_table_field(j->a.table, j->a.field);
        FieldDesc* fb = query_table_field(j->b.table, j->b.field);
        // A true answer from the type check leaves this join out; the table itself stays.
        if (fa && fb && query_model_services().join_check_types &&
            query_model_services().join_check_types(fa, fb))
          continue;
        Err e = new_left ? query_join_add(model, other, j->b.field, table, j->a.field, type)
                         : query_join_add(model, other, j->a.field, table, j->b.field, type);
        if (e) return query_free(&rm, e);
      }
    }
    QB_TRY(query_free(&rm, Err()));
  }
  // The remove mark lets query_remove_marked take the table out later.
  if (for_moment) table->flags |= kQTableForMoment | kQTableRemove;
  query_mark_changed(model, true);
  if (table_out) *table_out = table;
  return Err();
}

// --- Joins ----------------------------------------------------------------------------

Err query_join_add(QueryModel* model, QueryTable* a, int32_t field_a, QueryTable* b, int32_t field_b,
                   uint32_t flags) {
  // An installed service takes over entirely, so the checks below apply only without it.
  if (query_model_services().join_add) return query_model_services().join_add(model, a, field_a, b, field_b, flags);
  if (a == b) return Err();
  QueryJoin** at = &model->joins;
  for (; *at; at = &(*at)->next) {
    const QueryJoin* j = *at;
    // The same pair of fields counts as the same join whichever way round it is given. The
    // existing join stays with its own flags, and the call succeeds. When nothing matches, `at`
    // ends on the last link, where the new join is hung.
    if ((j->a.table == a && j->a.field == field_a && j->b.table == b && j->b.field == field_b) ||
        (j->a.table == b && j->a.field == field_b && j->b.table == a && j->b.field == field_a))
      return Err();
  }
  auto* j = new QueryJoin;
  j->a.table = a;
  j->a.field = field_a;
  j->b.table = b;
  j->b.field = field_b;
  j->flags = flags;
  *at = j;
  query_mark_changed(model, true);
  return Err();
}

Err query_join_remove(QueryModel* model, QueryJoin* join, Err pending) {
  query_mark_changed(model, true);
  // The selection must not outlive the join it points to.
  if (model->selected_join == join) model->selected_join = nullptr;
  for (QueryJoin** at = &model->joins; *at; at = &(*at)->next)
    if (*at == join) {
      *at = join->next;
      delete join;
      break;
    }
  return pending;
}

// Side 0 is a, any other value b; -1 stands for a side without table or item.
int32_t query_join_side_item(const QueryJoin* join, int side) {
  const QueryTable* t = side == 0 ? join->a.table : join->b.table;
  return t && t->item ? t->item->number : -1;
}

// --- Measuring ------------------------------------------------------------------------

void query_table_measure(QueryTable* table, int32_t* box) {
  // The natural width fits the title and the widest field name plus 40; the height is 40 for each
  // field plus 64, so 3 fields give 184.
  int32_t width = text_width("TTF", query_table_title(table));
  int32_t count = 0;
  if (const TableDesc* list = query_table_fields(table)) {
    for (const FieldDesc* f = list->fields; f; f = f->next, ++count) {
      char name[256];
      field_display_name(f, list, name, sizeof name);
      const int32_t w = text_width(query_table_key_field(table, f) ? "TBF" : "TFF", name);
      if (w > width) width = w;
    }
  }
  table->field_count = count;
  table->natural_height = 40 * count + 64;
  table->natural_width = width + 40;
  if (!box) return;
  // Stored boxes are any words. The arithmetic stops at the ends of the
  // 32-bit range rather than wrapping: a wrapped sum near them turned a box
  // inside out again, so it changed on every read and save.
  auto add = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
  };
  // Differences are taken in 64 bits, where two 32-bit values cannot overflow.
  auto sub = [](int32_t a, int32_t b) { return static_cast<int64_t>(a) - static_cast<int64_t>(b); };
  // box[0] and box[3] are the fixed edges; box[2] and box[1] are moved to fit. With natural size
  // 120 by 184, a box of four zeros becomes 0, -184, 120, 0.
  if (box[2] == box[0] || sub(box[2], box[0]) > table->natural_width) box[2] = add(box[0], table->natural_width);
  // An inverted box is first made 400 high, and the next line cuts that down if the fields need
  // less: 3 fields end at 184, while 20 fields, needing 864, stay at 400 and get the extra width
  // of 30.
  if (box[3] < box[1]) box[1] = add(box[3], -400);
  if (box[3] == box[1] || sub(box[3], box[1]) > table->natural_height) box[1] = add(box[3], -table->natural_height);
  if (sub(box[3], box[1]) < table->natural_height) box[2] = add(box[2], 30);
  // The limit is the height that does not fit: 864 in a box of 400 allows a scroll of at most 464,
  // and a box showing everything allows 0.
  const int64_t limit = table->natural_height - sub(box[3], box[1]);
  if (table->scroll > limit) table->scroll = static_cast<int32_t>(limit);
}
