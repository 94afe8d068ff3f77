#include "sql/symbols/sqlcol_fields.h"

#include <cstring>
#include <memory>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "fields/field_desc.h"
#include "fields/table_item.h"
#include "host/text/messages.h"
#include "catalogue/items/catalogue_numbers.h"
#include "sql/compiler/query_part.h"
#include "sql/symbols/sqlcol_query.h"
#include "sql/compiler/summary_expr.h"
#include "sql/symbols/symbol_list.h"
#include "sql/compiler/table_upkeep.h"

const char* sqlcol_aggregate_item_name(const FieldDesc* column) {
  const TableDesc* list = column ? column->owner : nullptr;
  if (!list) return nullptr;
  const TableDesc* head = list->head ? list->head : list;
  auto* item = static_cast<CatalogueItem*>(list->query ? list->query : head->query);
  if (!item || !item->catalogue || column->id == 0) return nullptr;
  const SymbolList* symbols = *cat_item_symlist(item);
  for (const SymbolNode* n = symbols ? symbols->head : nullptr; n; n = n->next) {
    if (n->id != column->id) continue;
    if (n->reference_word < 0 || n->reference_word == item->number) return nullptr;
    const CatalogueItem* other = cat_find_item_by_number(item->catalogue, n->reference_word);
    return other ? cat_item_name(other) : nullptr;
  }
  return nullptr;
}

uint32_t field_aggregate_parts(const FieldDesc* field) {
  if (!field) return 0;
  const FieldDesc* end = field;
  while (field_is_derived(end)) end = end->source;
  if (end->type != kTypeFormula || !end->owner || end->owner->real_table || end->expression.empty()) return 0;
  const char* text = end->expression.bytes();
  if (std::strlen(text) >= kEditTextCapacity - 1) return 0;
  size_t position = 0;
  int kind = 0;
  std::string argument;
  if (!aggregate_in_formula(text, &position, &kind, &argument) || kind < kKindSum || kind > kKindMax) return 0;
  return kEditAggregateParts;
}

void field_edit_aggregate(const FieldDesc* field, FieldEdit* edit) {
  edit->aggregate_parts = field_aggregate_parts(field);
  if (!edit->aggregate_parts || (edit->flag_value & kFieldKindMask)) return;
  size_t position = 0;
  int kind = 0;
  std::string argument;
  if (aggregate_in_formula(edit->expression, &position, &kind, &argument))
    edit->flag_value |= static_cast<uint32_t>(kind) << kFieldKindShift;
}

bool aggregate_rebuild(const char* expression, uint32_t kind_flags, char* out, size_t size) {
  static const char* const kWords[] = {"", "Sum", "Count", "Average", "Min", "Max"};
  const int wanted = static_cast<int>((kind_flags & kFieldKindMask) >> kFieldKindShift);
  size_t position = 0;
  int kind = 0;
  std::string argument;
  if (wanted < kKindSum || wanted > kKindMax || !aggregate_in_formula(expression, &position, &kind, &argument) ||
      kind < kKindSum || kind > kKindMax)
    return false;
  // The call's word, as written, is replaced; what follows stays.
  const size_t old_length = std::strlen(kWords[kind]);
  const std::string text = std::string(expression, position) + kWords[wanted] + (expression + position + old_length);
  if (text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

Err sqlcol_create_field(TableDesc* list, const FieldDescription& d, const char* name, uint32_t options,
                        FieldDesc** field_out) {
  *field_out = nullptr;
  if (!list) return err_make(0, "flex2");
  // An SQL aggregate query's columns are its SQL text's: a new calculated
  // column cannot be added from outside.
  if (d.kind == kTypeFormula && list->item && (list->item->item_flags() & kItemSqlAggregate)) {
    const char* query = list->item->item_name();
    return err_make(1, "ErSQL12", query ? query : "");
  }
  FieldDesc* f = nullptr;
  QB_TRY(fieldlist_append_new(list, &f));
  f->type = static_cast<FieldType>(d.kind);
  f->flags = d.flags;
  // Without a name a column is "FieldName_1", "FieldName_2", ... unless the
  // caller asks for it to stay unnamed.
  Err e;
  if (name && *name)
    e = field_set_name_unique(f, name, (options & 1) != 0, true);
  else if (!(options & 1))
    e = field_name_numbered(f, msgs_lookup("FieldName"), 1);
  FlexAnchor* texts[3] = {&f->expression, &f->check, &f->text3};
  for (int i = 0; i < 3 && !e; ++i)
    if (!d.texts[i].empty()) e = flex_set_string(texts[i], d.texts[i].c_str());
  if (e) {
    field_delete(f);
    return e;
  }
  if (f->id == 0 && field_services().next_serial && list->catalogue) f->id = field_services().next_serial(list->catalogue);
  // A new column of a query goes into the query's column list.
  if (Err recorded = sqlcol_update_query(list, -9, f, false)) {
    field_delete(f);
    return recorded;
  }
  *field_out = f;
  return Err();
}

namespace {

// The one base table a view's tree reads, when it has no join: the table
// of its leftmost part.  A real table is its own.
TableDesc* view_base_table(TableDesc* view) {
  if (!view) return nullptr;
  if (view->real_table) return view;
  auto* root = dynamic_cast<QueryPart*>(view->item);
  QueryPart* leaf = root ? view_leftmost_table(root) : nullptr;
  if (!leaf || leaf == root || !leaf->item || !cat_is_table_number(leaf->number)) return nullptr;
  return leaf->fields && leaf->fields->real_table ? leaf->fields : nullptr;
}

}  // namespace

Err sqlcol_create_field(TableDesc* list, TableDesc* target, const FieldDescription& d, const char* name,
                        uint32_t options, FieldDesc** field_out) {
  *field_out = nullptr;
  if (!target || (d.kind == kTypeFormula && !view_base_table(list)))
    return sqlcol_create_field(list, d, name, options, field_out);
  TableDesc* base = view_base_table(target);
  if (!base) return err_make(1, "ErJnFld");
  FieldDesc* made = nullptr;
  QB_TRY(sqlcol_create_field(base, d, name, options, &made));
  if (list == base) {
    *field_out = made;
    return Err();
  }
  for (FieldDesc* f = list ? list->fields : nullptr; f; f = f->next) {
    if (f->id != made->id) continue;
    if (f->owner == target || (f->source && f->source->owner == base)) {
      *field_out = f;
      return Err();
    }
  }
  // The view shows it from now on, as it will when compiled again.
  if (list == target) QB_TRY(query_list_add_reference(list, made, nullptr, field_out));
  return Err();
}

Err sqlcol_bind_field(TableDesc* list, FieldDesc* field) {
  // A calculated column found by name in a layout over a query is kept in
  // the query's column list; a field the query shows is there already.
  if (!field || field->source || field->expression.empty()) return Err();
  return sqlcol_update_query(field->owner ? field->owner : list, -9, field, false);
}

namespace {

const TableItem* item_of(const TableDesc* t) {
  return t ? (t->item ? t->item : (t->head ? t->head->item : nullptr)) : nullptr;
}

Err refuse_sql_aggregate(const TableDesc* t) {
  const TableItem* item = item_of(t);
  if (item && (item->item_flags() & kItemSqlAggregate)) {
    const char* query = item->item_name();
    return err_make(1, "ErSQL12", query ? query : "");
  }
  return Err();
}

// The database link of a real table with stored records, or null.
DatabaseLink* records_link(const TableDesc* t) {
  if (!t || !t->real_table || !t->catalogue || !t->catalogue->handle) return nullptr;
  DatabaseLink* link = t->catalogue->handle;
  return link->record_count(t->table_number) > 0 ? link : nullptr;
}

// A detached copy of the table's fields as they are now.
struct Snapshot {
  TableDesc* copy = nullptr;
  ~Snapshot() { fieldlist_free(copy, Err()).ignore(); }
};

Err bind_edit(FieldDesc* f, FieldDesc* g, TableDesc* n, const FieldEdit& edit, uint32_t mask) {
  // A stored field of a table with records: the records follow a new type.
  DatabaseLink* link = (mask & kEditType) && edit.type != g->type && g->type != kTypeFormula ? records_link(n) : nullptr;
  if (!link) {
    // The name it had finds a column's item in an SQL text.
    const std::string old_name = field_name(f) ? field_name(f) : "";
    QB_TRY(field_apply_changes(f, edit, mask));
    // A column of a query is recorded in the query as it now is.
    if (sqlcol_recorded_query(f->owner) || sqlcol_sql_query(f->owner))
      return sqlcol_update_query(f->owner, -9, f, false, old_name.c_str());
    if (n && !n->real_table && sqlcol_recorded_query(n)) return sqlcol_update_query(n, -9, g, false);
    return Err();
  }
  Snapshot before;
  QB_TRY(tabledesc_new(&before.copy, n));
  const FieldType old_type = g->type, old_result = g->result_type;
  Err e = field_apply_changes(f, edit, mask);
  if (!e) e = link->rewrite_records(n->table_number, before.copy, n, n);
  if (e) {
    // The records stay as they were, and so does the field's type.
    for (FieldDesc* w = f;; w = w->source) {
      field_touch(w);
      w->type = old_type;
      if (w == g) break;
    }
    g->result_type = old_result;
  }
  return e;
}

}  // namespace

Err sqlcol_bind_field(FieldDesc* f, TableDesc* target, TableDesc* list, const FieldEdit& edit, uint32_t mask,
                      bool stored) {
  (void)target;
  (void)list;
  (void)stored;
  if (!f) return Err();
  FieldDesc* g = f;
  while (g->source && (field_is_derived(g) || field_kind(g->source) == kKindGroup)) g = g->source;
  TableDesc* n = g->owner;
  QB_TRY(refuse_sql_aggregate(n));
  // A new kind for an aggregate column is a new aggregate call in its
  // expression; the kind bits themselves stay out of the field.
  std::unique_ptr<FieldEdit> rebuilt;
  if ((mask & kEditFlags) && (edit.flag_value & kFieldKindMask) && field_aggregate_parts(f)) {
    const FieldDesc* e = f;
    while (e->expression.empty() && field_is_derived(e)) e = e->source;
    rebuilt = std::make_unique<FieldEdit>(edit);
    if (!e->expression.empty() &&
        aggregate_rebuild(e->expression.bytes(), edit.flag_value, rebuilt->expression, sizeof rebuilt->expression))
      mask |= kEditExpression;
    mask &= ~kEditFlags;
  }
  const FieldEdit& edit_used = rebuilt ? *rebuilt : edit;
  return bind_edit(f, g, n, edit_used, mask);
}

Err sqlcol_delete_field(FieldDesc* field) {
  if (!field) return Err();
  FieldDesc* b = field_base_field(field);
  TableDesc* n = b->owner;
  QB_TRY(refuse_sql_aggregate(n));
  DatabaseCatalogue* c = n ? (n->catalogue ? n->catalogue : (n->head ? n->head->catalogue : nullptr)) : nullptr;
  if (n && !n->real_table) QB_TRY(sqlcol_update_query(n, -9, b, true));
  if (c && n->real_table) QB_TRY(cat_queries_drop_refs(c, b));
  DatabaseLink* link = b->type != kTypeFormula ? records_link(n) : nullptr;
  if (link) {
    Snapshot before;
    QB_TRY(tabledesc_new(&before.copy, n));
    // Out of the chain while the records are packed without it.
    FieldDesc** at = &n->fields;
    while (*at && *at != b) at = &(*at)->next;
    if (!*at) return err_make(1, "ErBadRec");
    *at = b->next;
    Err e = link->rewrite_records(n->table_number, before.copy, n, n);
    *at = b;  // back in place; field_delete takes it out for good
    fieldlist_touch(n);
    QB_TRY(std::move(e));
  }
  field_delete(b);
  return Err();
}
