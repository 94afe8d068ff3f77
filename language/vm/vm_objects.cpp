// The context's objects CurrentDb and CurrentQdef (139-140).  The methods
// of Database, QueryDef, RecordSet and Field values and CurrentRecSet are
// the script objects' (script_objects.h).
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "fields/field_desc.h"
#include "language/keywords/keywords.h"
#include "language/scripts/querydef_object.h"
#include "language/scripts/script_host.h"
#include "language/vm/vm_library.h"
#include "storage/handles/database_handle.h"

// The first source that has a database wins, from the run's context down to the catalogue of the
// field's table. database_out is written only on success, so a caller has to test the error first.
Err vm_current_database(const VmRun& run, DatabaseCatalogue** database_out) {
  DatabaseCatalogue* database = nullptr;
  if (run.context) database = run.context->database;
  if (!database && run.block) database = run.block->database;
  if (!database && run.root) database = run.root->database;
  if (!database && run.field && run.field->owner) database = run.field->owner->catalogue;
  if (!database) return err_make(1, "NoDefn");
  *database_out = database;
  return {};
}

// The database lookup and the making of the QueryDef come before run.push(), so when either fails
// the stack is as it was.
Err vm_context_function(VmRun& run, uint32_t number) {
  if (number == 139) {  // CurrentDb
    DatabaseCatalogue* database = nullptr;
    QB_TRY(vm_current_database(run, &database));
    DatabaseLink* link = cat_primary_handle(database);
    // A database without a primary link still gets its slot, of type Database with a null object.
    DatabaseHandle* handle = link ? dbhandle_from_link(link) : nullptr;
    ScriptValue& s = run.push();
    s.type = kTypeDatabase;
    s.collation = 0;
    s.literal = 0;
    s.value.object = handle;
    return vm_value_reference(&s, true);
  }
  if (!run.context || !run.context->window) return err_make(1, "NoContext");
  // CurrentQdef: a new object over the window's current query.
  DatabaseCatalogue* database = run.context->database;
  // CurrentQdef insists on the context's own database; it does not fall back on the block's or the
  // field's as CurrentDb does.
  if (!database) return err_make(1, "NoContext");
  CatalogueItem* item =
      script_host().current_query_item ? script_host().current_query_item(run.context->window) : nullptr;
  // Stays null when the host offers no current_query_item or the window has no such item; the
  // script then gets a QueryDef slot with a null object, not an error.
  QueryDefObject* object = nullptr;
  if (item) QB_TRY(querydef_new(item, &object));
  ScriptValue& s = run.push();
  s.type = kTypeQueryDef;
  s.collation = 0;
  s.literal = 0;
  s.value.object = object;
  // A use of the database's file is counted only for a real object; a null result leaves the count
  // alone.
  if (object) {
    DatabaseLink* link = cat_primary_handle(database);
    if (DatabaseHandle* h = link ? dbhandle_from_link(link) : nullptr) ++h->file->use_count;
  }
  return {};
}
