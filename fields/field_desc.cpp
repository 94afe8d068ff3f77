/*
 * Builds, copies and frees field lists, and follows the source chains between fields to find base
 * fields and value types. A copy runs from tabledesc_new through fielditem_new to
 * fielddesc_copy_from in chain order, so that links and sources can be redirected to fields
 * already copied. Release runs from fieldlist_free through free_node to fielditem_free, handing a
 * pending error along. Work belonging to higher layers goes through the hooks in field_services,
 * each tested for null before it is called.
 */
#include "fields/field_desc.h"

#include <cstring>
#include <new>

#include "host/text/territory.h"

namespace {

Err no_memory() { return err_make(1, "flex2"); }

// Source chains are short; a longer one can only be a cycle made by a bug,
// and must not hang the program.
constexpr int kMaxSourceSteps = 10000;

Err copy_text(FlexAnchor* to, const FlexAnchor& from) {
  const char* text = from.empty() ? nullptr : from.bytes();
  return flex_set_string(to, text);
}

void free_texts(FieldDesc* f) {
  // Names every FlexAnchor member of FieldDesc; a text added to the struct belongs in this list
  // too.
  for (FlexAnchor* a : {&f->name, &f->column, &f->expression, &f->alt_expression, &f->check, &f->text3})
    flex_free(a).ignore();
}

Err free_code(CodeBlock** code, Err pending) {
  if (!*code) return pending;
  // The pending error is handed to the hook, and what the hook returns takes its place.
  if (field_services().code_list_free) return field_services().code_list_free(code, std::move(pending));
  *code = nullptr;
  return pending;
}

// The field of `copy` that stands where `field` stands in `original`.
FieldDesc* corresponding_field(const TableDesc* original, const TableDesc* copy, const FieldDesc* field) {
  // Walks both lists in step, so the third field of the second node maps to the third field of the
  // copy's second node. A copy still being built is fine: the walk stops where either chain ends,
  // giving null if the field was not reached.
  for (; original && copy; original = original->next, copy = copy->next) {
    FieldDesc* c = copy->fields;
    for (const FieldDesc* o = original->fields; o && c; o = o->next, c = c->next)
      if (o == field) return c;
  }
  return nullptr;
}

void free_node(TableDesc* t, Err* pending) {
  flex_free(&t->cache).ignore();
  if (t->record_buffer && field_services().record_buffer_free)
    *pending = field_services().record_buffer_free(t->record_buffer, std::move(*pending));
  t->record_buffer = nullptr;
  for (FieldDesc* f = t->fields; f;) {
    // Read before fielditem_free deletes the field.
    FieldDesc* next = f->next;
    fielditem_free(f);
    f = next;
  }
  t->fields = nullptr;
  delete t;
}

}  // namespace

FieldServices& field_services() {
  // Created at the first call, so a layer can install its hooks even during static initialisation.
  static FieldServices services;
  return services;
}

void field_raise_error(const Err& error) {
  if (field_services().raise_error)
    field_services().raise_error(error);
  else
    err_report(error).ignore();
}

// --- Creation, copy and release -----------------------------------------------

Err fieldlist_new(TableDesc** list_out) { return tabledesc_new(list_out, nullptr); }

Err tabledesc_new(TableDesc** list_out, const TableDesc* tmpl) {
  *list_out = nullptr;
  auto* first = new (std::nothrow) TableDesc;
  if (!first) return no_memory();
  // A first node is its own head; table_link_id recognises it by that.
  first->head = first;
  if (!tmpl) {
    *list_out = first;
    return Err();
  }
  // The first node does not take over the template's item or catalogue, whereas later nodes do get
  // the item.
  first->table_number = tmpl->table_number;
  first->real_table = tmpl->real_table;
  first->key_unique = tmpl->key_unique;
  Err e;
  TableDesc* last = first;
  for (const TableDesc* tn = tmpl; tn && !e; tn = tn->next) {
    TableDesc* node = first;
    if (tn != tmpl) {
      node = new (std::nothrow) TableDesc;
      if (!node) {
        e = no_memory();
        break;
      }
      node->head = first;
      node->table_number = tn->table_number;
      node->real_table = tn->real_table;
      node->item = tn->item;
      // Linked before its fields are copied, so that fieldlist_find_by_id can reach them from the
      // head and fieldlist_free finds the node if a copy fails.
      last->next = node;
      last = node;
      if (tn->link_field) {
        // A link field belongs to an earlier table, so its copy already exists here. Id 0 finds
        // nothing and falls through to the search by position.
        node->link_field = fieldlist_find_by_id(first, tn->link_field->id);
        // Fields of lists outside a catalogue may have no ids.
        if (!node->link_field) node->link_field = corresponding_field(tmpl, first, tn->link_field);
      }
    }
    FieldDesc** tail = &node->fields;
    for (const FieldDesc* tf = tn->fields; tf; tf = tf->next) {
      FieldDesc* f = nullptr;
      if ((e = fielditem_new(node, &f, tf))) break;
      *tail = f;
      // Appending keeps the template's order, and with it the rule that key fields come first.
      tail = &f->next;
    }
  }
  // Frees the partly built list and returns the copying error through the pending argument;
  // *list_out is still null.
  if (e) return fieldlist_free(first, e);
  *list_out = first;
  return Err();
}

Err fielditem_new(TableDesc* table, FieldDesc** field_out, const FieldDesc* tmpl) {
  *field_out = nullptr;
  auto* f = new (std::nothrow) FieldDesc;
  if (!f) return no_memory();
  f->owner = table;
  f->flags = kFieldStored | kFieldEditable |
             (static_cast<uint32_t>(territory_current()) << kFieldTerritoryShift);
  if (!tmpl) {
    // The catalogue is looked up on the list's first node, not on the table given. Without one, or
    // without the hook, the id stays 0.
    DatabaseCatalogue* cat = table && table->head ? table->head->catalogue : nullptr;
    if (cat && field_services().next_serial) f->id = field_services().next_serial(cat);
    *field_out = f;
    return Err();
  }
  // A copy keeps the template's id and draws no serial number; the searches by id during copying
  // depend on this. The compiled code, result cache and value slot are not copied and start empty.
  f->id = tmpl->id;
  f->constraint = tmpl->constraint;
  f->ident3 = tmpl->ident3;
  f->type = tmpl->type;
  f->result_type = tmpl->result_type;
  f->key_type = tmpl->key_type;
  f->number = tmpl->number;
  // A source inside the list being built is the copy; a source elsewhere
  // (a field of a base table) stays as it was.
  f->source = tmpl->source;
  // The search sees only fields already linked into the new list, so a source that comes later in
  // the chain is not redirected.
  if (tmpl->source && table && table->head) {
    if (FieldDesc* copy = fieldlist_find_by_id(table->head, tmpl->source->id)) f->source = copy;
  }
  if (Err e = fielddesc_copy_from(f, tmpl)) {
    // The field is in no chain yet, so nobody else would free it.
    fielditem_free(f);
    return e;
  }
  *field_out = f;
  return Err();
}

Err fielddesc_copy_from(FieldDesc* f, const FieldDesc* from) {
  field_touch(f);
  // Replaces the whole flag word, including the territory and the defaults set by fielditem_new.
  // It comes before the naming, which sets the generated-name bit again from its argument.
  f->flags = from->flags;
  const char* name = field_name(from);
  if (name) QB_TRY(field_set_name_unique(f, name, (from->flags & kFieldGeneratedName) == 0, true));
  // The column text and alt_expression are not copied. A failure returns at once and leaves the
  // parts already copied in place.
  QB_TRY(copy_text(&f->expression, from->expression));
  QB_TRY(copy_text(&f->check, from->check));
  QB_TRY(copy_text(&f->text3, from->text3));
  f->format = from->format;
  return Err();
}

Err fieldlist_append_new(TableDesc* table, FieldDesc** field_out) {
  QB_TRY(fielditem_new(table, field_out, nullptr));
  // Touched only after creation succeeded, so a failed call leaves the change mark valid. The new
  // field has no key flag, so the end of the chain respects the key order.
  fieldlist_touch(table);
  FieldDesc** tail = &table->fields;
  while (*tail) tail = &(*tail)->next;
  *tail = *field_out;
  return Err();
}

Err fieldlist_free(TableDesc* list, Err pending) {
  if (!list) return pending;
  // Unlinks before anything is freed, so the catalogue's table list does not lead to deleted
  // nodes. Only the first node is unlinked, so callers pass the head of the list.
  if (list->in_catalogue && field_services().table_unlink) field_services().table_unlink(list);
  for (TableDesc* t = list; t;) {
    TableDesc* next = t->next;
    free_node(t, &pending);
    t = next;
  }
  return pending;
}

void fielditem_free(FieldDesc* f) {
  if (!f) return;
  // Both kinds of error list entry go while the field still exists. The field is not taken out of
  // its table's chain here; field_delete does that.
  if (field_services().errlist_remove_field) {
    field_services().errlist_remove_field(f, 0);
    field_services().errlist_remove_field(f, 1);
  }
  free_texts(f);
  free_code(&f->code, Err()).ignore();
  free_code(&f->check_code, Err()).ignore();
  delete f;
}

void field_delete(FieldDesc* field) {
  if (!field) return;
  TableDesc* owner = field->owner;
  fieldlist_touch(owner);
  // Starts at the head because the field may stand in another table of the list than its owner.
  for (TableDesc* t = owner && owner->head ? owner->head : owner; t; t = t->next) {
    for (FieldDesc** link = &t->fields; *link; link = &(*link)->next)
      if (*link == field) {
        *link = field->next;
        fielditem_free(field);
        return;
      }
  }
  // Reached when no chain holds the field, as with one fresh from fielditem_new; it is then just
  // freed.
  fielditem_free(field);
}

// --- Types --------------------------------------------------------------------

const FieldDesc* field_base_field(const FieldDesc* f) {
  for (int steps = 0; f && f->source && steps < kMaxSourceSteps; ++steps) {
    int kind = field_kind(f);
    // A summary such as a Sum or Count has a value of its own, so the walk stops on it rather than
    // on the field it summarises.
    if (kind != kKindPlain && kind != kKindGroup) break;
    f = f->source;
  }
  return f;
}

FieldDesc* field_base_field(FieldDesc* f) {
  return const_cast<FieldDesc*>(field_base_field(static_cast<const FieldDesc*>(f)));
}

FieldType field_formula_value_type(FieldDesc* field) {
  FieldDesc* base = field_base_field(field);
  // The result type is kept on the base field, so all fields showing the same formula share one
  // compilation.
  if (base->result_cache == 0 && field_services().compiled_formula) {
    FieldType result = 0;
    Err e = field_services().compiled_formula(base, &result);
    if (e.is_error()) {
      // A status that is not an error is neither shown nor cached. In both failing cases the cache
      // stays 0 and the next call compiles again.
      field_raise_error(e);
    } else if (!e) {
      base->result_cache = result;
    }
  }
  FieldType result = base->result_cache ? base->result_cache : kTypeFormula;
  int kind = field_kind(base);
  // The kind tested is the base field's. A Sum over Boolean values is an Integer, like a Count.
  if (kind == kKindCount || (kind == kKindSum && result == kTypeBoolean)) return kTypeInteger;
  return result;
}

void fieldlist_clear_links(TableDesc* list) {
  // A base field may belong to another list, so clearing a view also resets the tables it shows.
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) field_base_field(f)->result_cache = 0;
}

void field_reset_cache(FieldDesc* field) {
  field->cache_index = -1;
  // The cache is one block for the whole table, so resetting one field discards it for its
  // neighbours too.
  if (field->owner) flex_free(&field->owner->cache).ignore();
}

// --- Accessors ------------------------------------------------------------------

bool field_derives_from(const FieldDesc* field, const FieldDesc* other) {
  if (!field || !other) return false;
  int steps = 0;
  // Begins at the source, so a field does not derive from itself unless the chain is a cycle.
  // Unlike field_base_field it also passes through summaries.
  for (const FieldDesc* f = field->source; f && steps < kMaxSourceSteps; f = f->source, ++steps)
    if (f == other) return true;
  return false;
}

bool field_column_has_star(const FieldDesc* field) {
  return !field->column.empty() && std::strchr(field->column.bytes(), '*') != nullptr;
}

FieldDesc* fieldlist_find_by_id(const TableDesc* list, uint32_t id) {
  // Id 0 means no id; searching for it would return the first field without one.
  if (id == 0) return nullptr;
  for (const TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next)
      if (f->id == id) return f;
  return nullptr;
}

uint32_t table_link_id(const TableDesc* table) {
  // A node whose head is unset counts as a first table.
  if (!table->head || table->head == table) return 0;
  return table->link_field ? table->link_field->id : 1;
}
