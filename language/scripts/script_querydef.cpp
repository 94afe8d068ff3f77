// QueryDef values: the methods 98 to 114 and the KeepIndex property.
#include <cstring>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "host/files/file_ops.h"
#include "host/base/hook_missing.h"
#include "language/compiler/expr_compile.h"
#include "language/scripts/querydef_object.h"
#include "language/scripts/script_objects.h"
#include "language/scripts/script_objects_internal.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_run.h"
#include "language/vm/vm_workspace.h"
#include "storage/handles/database_handle.h"
#include "storage/files/file_drivers.h"
#include "storage/files/open_files.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/tables/table_copy.h"

namespace sobj {

namespace {

// The file types of the text exports.
constexpr int32_t kExportCsv = 0xDFE;
constexpr int32_t kExportTab = 0xFFF;
constexpr int32_t kExportGraphData = 0xC28;

QueryDefObject* object_of(const ScriptValue& v) { return static_cast<QueryDefObject*>(v.value.object); }

const char* item_name_or_empty(const CatalogueItem* item) {
  const char* n = cat_item_name(item);
  return n ? n : "";
}

Err reading_item(QueryDefObject* q, CatalogueItem** item_out) {
  QB_TRY(querydef_for_reading(q, item_out));
  if (!*item_out) return err_make(1, "ErNullObject");
  return {};
}

// The parameter field of that name (same length, any case).
Err parameter_field(QueryDefObject* q, const std::string& name, FieldDesc** field_out) {
  *field_out = nullptr;
  TableDesc* fields = nullptr;
  QB_TRY(querydef_parameter_fields(q, &fields));
  for (FieldDesc* f = fields ? fields->fields : nullptr; f; f = f->next) {
    const char* n = field_name(f);
    if (n && std::strlen(n) == name.size() && cat_names_equal(n, name.c_str())) {
      *field_out = f;
      return {};
    }
  }
  CatalogueItem* item = cat_find_item_by_number(q->catalogue, q->number);
  return err_make(1, "ErQuPar", item_name_or_empty(item), name.c_str());
}

Err get_parameter(VmRun& run, QueryDefObject* q, ScriptValue* name_value, ScriptValue* result) {
  std::string name;
  QB_TRY(text_of(run, name_value, &name));
  if (!q->parameters) {
    vm_value_set_null(result, kTypeBoolean);
    return {};
  }
  FieldDesc* field = nullptr;
  QB_TRY(parameter_field(q, name, &field));
  const TypedValue* v = recbuf_current_value(field, q->parameters);
  const FieldType type = field_value_type(field);
  vm_value_set_null(result, type);
  if (!v) return {};
  if (field_type_is_text_form(type)) {
    result->type = type;
    return vm_workspace_text(run.root, result, v->text.content_type, v->text.anchor_ref(), v->text.offset,
                             static_cast<uint32_t>(v->text.length), false, type != kTypeText);
  }
  return value_copy(type, &result->value, v);
}

Err set_parameter(VmRun& run, QueryDefObject* q, ScriptValue* name_value, ScriptValue* value) {
  std::string name;
  QB_TRY(text_of(run, name_value, &name));
  RecordBuffer* record = nullptr;
  QB_TRY(querydef_parameter_record(q, true, &record));
  FieldDesc* field = nullptr;
  QB_TRY(parameter_field(q, name, &field));
  QB_TRY(vm_convert(run.root, value, nullptr, type_bit(field_value_type(field))));
  return recbuf_store_copy(field, record, &value->value);
}

// Resolves for editing, changes the copy, marks it, and stores it.
template <class Change>
Err edit(QueryDefObject* q, Change change) {
  CatalogueItem* item = nullptr;
  QB_TRY(querydef_for_editing(q, &item));
  QB_TRY(change(item));
  item->flags |= kItemChanged;
  CatalogueItem* stored = nullptr;
  return querydef_for_reading(q, &stored);
}

bool is_action(int32_t kind) { return kind >= 2 && kind <= 6; }

// An item of a served database that its server holds as this station does:
// stored items (a store reaches the server at once), not tables (read
// through cursors) nor this station's own temporary queries.
bool runs_on_server(const CatalogueItem* item) {
  return cat_is_remote(item->catalogue) && item->number != -1 && !cat_is_table_number(item->number) &&
         !cat_is_temporary_number(item->number);
}

// The action runs where the records are: the server opens the query, runs
// it in its own update bracket and gives it back.  What can be run is
// judged here first, on the same definition.
Err execute_on_server(CatalogueItem* item) {
  CompiledView* compiled = nullptr;
  QB_TRY(cat_query_open(item, &compiled));
  Err e;
  if (!is_action(cat_item_kind(item)))
    e = err_make(1, "ErExecQuery1");
  else if (cat_query_parameters(item))
    e = err_make(1, "ErExecQuery2");
  QB_TRY(cat_query_release(item, std::move(e)));
  DatabaseLink* link = item->catalogue->handle;
  const int32_t number = item->number;
  QB_TRY(link->served_query(number, kServedQueryOpen, nullptr));
  int32_t count = 0;
  e = link->served_query(number, kServedQueryRun, &count);
  Err released = link->served_query(number, kServedQueryRelease, nullptr);
  return e ? e : released;
}

Err execute(QueryDefObject* q) {
  CatalogueItem* item = nullptr;
  QB_TRY(reading_item(q, &item));
  if (runs_on_server(item)) return execute_on_server(item);
  TableDesc* view = nullptr;
  QB_TRY(cat_query_open_view(item, &view));
  Err e;
  const int32_t kind = cat_item_kind(item);
  if (!is_action(kind)) {
    e = err_make(1, "ErExecQuery1");
  } else if (cat_query_parameters(item)) {
    e = err_make(1, "ErExecQuery2");
  } else {
    // Fetching the records carries out the action: the record sets run it.
    const auto run_action = catalogue_services().run_action;
    e = run_action ? run_action(item) : hook_missing("CatalogueServices.run_action");
  }
  return cat_query_release(item, e);
}

Err open_record_set(QueryDefObject* q, ScriptValue* result) {
  TableDesc* view = nullptr;
  QB_TRY(querydef_open_view(q, &view));
  CatalogueItem* item = q->view_item;
  if (is_action(cat_item_kind(item))) return err_make(1, "ErOpenQuery1");
  RecordBuffer* parameters = nullptr;
  if (cat_query_parameters(item)) QB_TRY(querydef_parameter_record(q, true, &parameters));
  if (!view) return err_make(1, "ErOpenQuery1");
  RecordCursor* cursor = nullptr;
  QB_TRY(cursor_open_on_table(view, parameters, kLockNone, kCursorKindMainView, &cursor));
  return recordset_result(cursor, result);
}

// What every export starts with: the query must belong to a database
// file; the target's canonical name and the query's view.
Err export_source(VmRun& run, QueryDefObject* q, ScriptValue* name_value, char (&target)[kNameSize],
                  TableDesc** view_out) {
  std::string name;
  QB_TRY(text_of(run, name_value, &name));
  if (!is_database_file_type(cat_database_file_type(q->catalogue))) return err_make(1, "ErExportQB");
  QB_TRY(file_name_canonical(q->catalogue, name.c_str(), target));
  QB_TRY(querydef_open_view(q, view_out));
  if (!*view_out) return err_make(1, "ErOpenQuery1");
  return {};
}

// Writes the query's records as a table "TheQuery" of a new database file,
// made beside the target and put in its place only when it is whole: a
// failure leaves an old file of that name as it was.
Err export_database(VmRun& run, QueryDefObject* q, ScriptValue* name_value) {
  char target[kNameSize];
  TableDesc* view = nullptr;
  QB_TRY(export_source(run, q, name_value, target, &view));
  const std::string temporary = std::string(target) + "-export";
  QB_TRY(windfile_remove(temporary.c_str()));
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, temporary.c_str(), kKindDatabase, kKindDatabase, false, true);
  if (e) return windfile_remove_pass(temporary.c_str(), e);
  TableDesc* table = nullptr;
  e = export_table_create(h, view, &table);
  if (!e) e = table_copy_records(view, table);
  if (!e) e = dbfile_flush(h, e);
  e = dbfile_close(h, e);
  if (!e) e = windfile_replace(target, temporary.c_str(), 0, false);
  if (e) return windfile_remove_pass(temporary.c_str(), e);
  return {};
}

// Writes the query's records to a new text file of the type (CSV, tab
// text or graph data) through the export service installed at start-up;
// the service puts the file in place only when it is whole.
Err export_text(VmRun& run, QueryDefObject* q, ScriptValue* name_value, int32_t file_type) {
  char target[kNameSize];
  TableDesc* view = nullptr;
  QB_TRY(export_source(run, q, name_value, target, &view));
  return export_table_to_file(view, target, file_type);
}

}  // namespace

Err querydef_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                    bool* has_result) {
  QueryDefObject* q = object_of(ops[0]);
  switch (number) {
    case 98:
      *has_result = true;
      return get_parameter(run, q, &ops[1], result);
    case 99:
      if (count < 3) return err_make(1, "ErVmStack");
      return set_parameter(run, q, &ops[1], &ops[2]);
    case 100: {
      CatalogueItem* item = nullptr;
      QB_TRY(reading_item(q, &item));
      *has_result = true;
      return set_text(run, result, std::string(item_name_or_empty(item)));
    }
    case 101: {
      std::string name;
      QB_TRY(text_of(run, &ops[1], &name));
      return edit(q, [&](CatalogueItem* item) { return cat_item_set_name(item, name.c_str()); });
    }
    case 102: {
      CatalogueItem* item = nullptr;
      QB_TRY(querydef_for_editing(q, &item));
      std::string sql;
      QB_TRY(cat_query_get_sql(item, 2, &sql));
      *has_result = true;
      return set_text(run, result, sql);
    }
    case 103: {
      if (count < 3) return err_make(1, "ErVmStack");
      std::string sql;
      bool user_syntax = false;
      QB_TRY(text_of(run, &ops[1], &sql));
      QB_TRY(boolean_of(run, &ops[2], &user_syntax));
      return edit(q, [&](CatalogueItem* item) { return cat_query_set_sql(item, user_syntax ? 3 : 2, sql); });
    }
    case 104: return err_make(1, "ErVmStack");  // a property: class 29 only
    case 105: {
      CatalogueItem* item = nullptr;
      QB_TRY(reading_item(q, &item));
      *has_result = true;
      set_integer(result, cat_item_kind(item));
      return {};
    }
    // The language's answer to these three is this refusal ("ErNotImp"),
    // as it is to its other forms that do nothing.
    case 106: return err_make(1, "ErNotImp", "<QueryDef>.StillExecuting");
    case 107: return err_make(1, "ErNotImp", "<QueryDef>.Updatable");
    case 108: return execute(q);
    case 109: return err_make(1, "ErNotImp", "<QueryDef>.Cancel");
    case 110:
      *has_result = true;
      return open_record_set(q, result);
    case 111: return export_text(run, q, &ops[1], kExportCsv);
    case 112: return export_text(run, q, &ops[1], kExportTab);
    case 113: return export_database(run, q, &ops[1]);
    case 114: return export_text(run, q, &ops[1], kExportGraphData);
    default: return err_make(1, "ErVmStack");
  }
}

}  // namespace sobj

Err querydef_keep_index(VmRun& run, ScriptValue* object, ScriptValue* argument, ScriptValue* result) {
  QB_TRY(sobj::require_object(*object));
  auto* q = static_cast<QueryDefObject*>(object->value.object);
  CatalogueItem* item = nullptr;
  QB_TRY(sobj::reading_item(q, &item));
  if (!argument) {
    sobj::set_boolean(result, cat_item_flags_1_or_2(item));
    return {};
  }
  bool keep = false;
  QB_TRY(sobj::boolean_of(run, argument, &keep));
  return sobj::edit(q, [&](CatalogueItem* copy) {
    cat_item_set_flag1(copy, keep);
    return Err();
  });
}
