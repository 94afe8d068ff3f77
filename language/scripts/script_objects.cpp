// The script objects' common ground: operands and results, object values
// and their references, and the call of a method by number.
#include "language/scripts/script_objects.h"

#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "language/keywords/keywords.h"
#include "language/scripts/querydef_object.h"
#include "language/scripts/script_objects_internal.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_run.h"
#include "language/vm/vm_workspace.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"

namespace sobj {

Err text_of(VmRun& run, ScriptValue* v, std::string* out) {
  QB_TRY(vm_convert(run.root, v, nullptr, type_bit(kTypeText)));
  // A length of zero or less gives an empty string without asking for the bytes. The copy goes by
  // length, so zero bytes inside the text are kept.
  out->assign(v->value.text.length > 0 ? v->value.text.bytes() : "",
              static_cast<size_t>(v->value.text.length > 0 ? v->value.text.length : 0));
  return {};
}

Err boolean_of(VmRun& run, ScriptValue* v, bool* out) {
  QB_TRY(vm_convert(run.root, v, nullptr, type_bit(kTypeBoolean)));
  *out = v->value.word == 1;
  return {};
}

Err integer_of(VmRun& run, ScriptValue* v, int32_t* out) {
  // Two bits are allowed, so a Real operand may stay Real here; vm_as_integer then makes the
  // integer from either type.
  QB_TRY(vm_convert(run.root, v, nullptr, type_bit(kTypeInteger) | type_bit(kTypeReal)));
  *out = vm_as_integer(*v);
  return {};
}

Err require_object(const ScriptValue& v) {
  return vm_value_is_null(v) ? err_make(1, "ErNullObject") : Err();
}

void set_boolean(ScriptValue* out, bool yes) { vm_set_boolean(out, yes ? 1 : 0); }
void set_integer(ScriptValue* out, int32_t n) { vm_set_integer(out, n); }

Err set_text(VmRun& run, ScriptValue* out, const char* bytes, size_t length) {
  vm_value_set_null(out, kTypeText);
  return vm_set_text(run.root, out, bytes, static_cast<uint32_t>(length));
}

// Overwrites the slot without releasing what it held and adds no reference for the object: callers
// count their references themselves.
void set_object(ScriptValue* out, FieldType type, void* object) {
  out->type = type;
  out->collation = 0;
  out->literal = 0;
  out->value.object = object;
  // Clears the second pointer word, so that a cursor left there by an earlier value is not read
  // back by field_value_cursor.
  field_value_set_cursor(&out->value, nullptr);
}

DatabaseHandle* database_of(const DatabaseCatalogue* catalogue) {
  DatabaseLink* link = cat_primary_handle(catalogue);
  return link ? dbhandle_from_link(link) : nullptr;
}

// Looks in the context, then the block, then the root run, and takes the first database found; the
// result is null when none of them has one.
DatabaseCatalogue* run_database(const VmRun& run) {
  if (run.context && run.context->database) return run.context->database;
  if (run.block && run.block->database) return run.block->database;
  return run.root ? run.root->database : nullptr;
}

// The result is a null QueryDef until the last step, so a failure in querydef_new leaves a slot
// that holds no object and no database use.
Err querydef_result(CatalogueItem* item, ScriptValue* out) {
  set_object(out, kTypeQueryDef, nullptr);
  if (!item) return {};
  QueryDefObject* q = nullptr;
  QB_TRY(querydef_new(item, &q));
  if (DatabaseHandle* h = database_of(q->catalogue)) ++h->file->use_count;
  out->value.object = q;
  return {};
}

CatalogueItem* cursor_item(const RecordCursor* c) {
  const TableDesc* t = c ? c->table : nullptr;
  if (!t) return nullptr;
  // A table description with a query stands for that query's item; otherwise the item is looked up
  // by table number in the description's catalogue.
  if (t->query) return static_cast<CatalogueItem*>(t->query);
  const DatabaseCatalogue* cat = tabledesc_catalogue(t);
  return cat ? cat_find_item_by_number(cat, t->table_number) : nullptr;
}

const char* cursor_name(const RecordCursor* c) {
  const char* name = cat_item_name(cursor_item(c));
  return name ? name : "";
}

Err recordset_result(RecordCursor* cursor, ScriptValue* out) {
  set_object(out, kTypeRecordSet, nullptr);
  CatalogueItem* item = cursor_item(cursor);
  if (item) {
    CompiledView* view = nullptr;
    // The cursor was handed over by the caller, so a failed open must close it here; the caller
    // has nothing left to release.
    if (Err e = cat_query_open(item, &view)) return cursor_close_pair(cursor, e);
  }
  if (DatabaseHandle* h = item ? database_of(item->catalogue) : nullptr) ++h->file->use_count;
  out->value.object = cursor;
  return {};
}

// A null field gives a null Field and takes no reference. Otherwise the record set is referenced
// before the pointers are stored, so a failure leaves the result null.
Err field_result(FieldDesc* field, RecordCursor* cursor, ScriptValue* out) {
  set_object(out, kTypeField, nullptr);
  if (!field) return {};
  QB_TRY(recordset_reference(cursor, true));
  out->value.object = field;
  field_value_set_cursor(&out->value, cursor);
  return {};
}

}  // namespace sobj

RecordCursor* field_value_cursor(const TypedValue& value) {
  RecordCursor* c = nullptr;
  // The cursor lies one pointer past the start of the value: with 8-byte pointers, bytes 8 to 15,
  // after the object pointer in bytes 0 to 7. A TypedValue must therefore have room for two
  // pointers.
  std::memcpy(&c, reinterpret_cast<const char*>(&value) + sizeof(void*), sizeof c);
  return c;
}

void field_value_set_cursor(TypedValue* value, RecordCursor* cursor) {
  std::memcpy(reinterpret_cast<char*>(value) + sizeof(void*), &cursor, sizeof cursor);
}

Err recordset_reference(RecordCursor* cursor, bool add) {
  if (!cursor) return {};
  // The item and database are found before anything is released, since closing may end the cursor
  // they are reached through.
  CatalogueItem* item = sobj::cursor_item(cursor);
  DatabaseHandle* h = item ? sobj::database_of(item->catalogue) : nullptr;
  if (add) {
    if (item) {
      CompiledView* view = nullptr;
      // Opening the item can fail, so it comes before the cursor and database counts are raised;
      // an error then leaves both counts unchanged.
      QB_TRY(cat_query_open(item, &view));
    }
    cursor_add_ref(cursor);
    if (h) ++h->file->use_count;
    return {};
  }
  // Release runs through all its steps even after an error: the error is handed from one call to
  // the next, so a failed cursor close still gives back the item and the database.
  Err e = cursor_close_pair(cursor, Err());
  if (item) e = cat_query_release(item, e);
  return h ? dbfile_close(h, e) : e;
}

ScriptObjectHost& script_object_host() {
  static ScriptObjectHost host;
  return host;
}

Err script_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                  bool* has_result) {
  *has_result = false;
  if (number == 141) {
    *has_result = true;
    return sobj::current_record_set(run, ops, count, result);
  }
  // At least one operand is required because ops[0] is read below for all these methods.
  if (number < 91 || number > 138 || count == 0) return err_make(1, "ErVmStack");
  // Every method but OpenDatabase is called on an object, and Place and
  // NextQueryDef are given one.
  if (number != 91) QB_TRY(sobj::require_object(ops[0]));
  if ((number == 94 || number == 132) && count > 1) QB_TRY(sobj::require_object(ops[1]));
  // The tests run upwards, so each needs just its upper bound: 110 fails the first and goes to the
  // QueryDef methods, while 135 passes all three and reaches the Field methods.
  if (number <= 97) return sobj::database_method(run, number, ops, count, result, has_result);
  if (number <= 114) return sobj::querydef_method(run, number, ops, count, result, has_result);
  if (number <= 133) return sobj::recordset_method(run, number, ops, count, result, has_result);
  return sobj::field_method(run, number, ops, count, result, has_result);
}

namespace {

// Operands after the object (91 takes only its name).
uint32_t operands_after(uint32_t number) {
  // These counts must agree with what the methods read: 96 has 3 here, so with its object it takes
  // 4, and create_querydef reads ops[1] to ops[3].
  switch (number) {
    case 91: return 0;
    case 94: case 95: case 97: case 98: case 101: case 111: case 112: case 113: case 114:
    case 119: case 120: case 125: case 128: case 129: case 132: case 135:
      return 1;
    case 99: case 103: return 2;
    case 96: return 3;
    default: return 0;
  }
}

}  // namespace

Err vm_object_call(VmRun& run, uint32_t number) {
  uint32_t taken = 1 + operands_after(number);
  if (number == 126) taken = 1 + run.next_word();
  if (number == 141) taken = 1;  // the name, or its default
  // Checked before the subtraction below, which would wrap round if the stack held fewer values
  // than the call takes.
  if (run.top < taken) return err_make(1, "ErVmStack");
  // The operands are used in place, the deepest first: with top at 5 and 4 taken, ops[0] is slot 1
  // and ops[3] is slot 4.
  ScriptValue* ops = &run.slot(run.top - taken);
  ScriptValue result;
  bool has_result = false;
  // An error returns before any release or change of top, so the operands are still on the stack
  // for the caller to let go.
  QB_TRY(script_method(run, number, ops, taken, &result, &has_result));
  // Delete and Update leave the record set where it was; everything else
  // lets its operands go and leaves its result in the first one's place.
  const bool keeps_object = number == 119 || number == 120;
  Err e;
  // The error is carried through the loop, so one failed release does not stop the others.
  for (uint32_t i = keeps_object ? 1 : 0; i < taken; ++i) e = vm_slot_release(&ops[i], e);
  // With top at 5 and 2 taken, method 119 leaves top at 4 with its object still there; method 95
  // leaves it at 3.
  run.top -= keeps_object ? taken - 1 : taken;
  // The push reuses the first operand's slot, so the result is kept in a local until the operands
  // have been released. It is pushed even when a release failed.
  if (has_result) vm_slot_move(&run.push(), &result);
  return e;
}
