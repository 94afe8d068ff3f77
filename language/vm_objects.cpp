// The functions of script objects: the methods of Database, QueryDef,
// RecordSet and Field values (91-138), and the context's objects
// CurrentDb, CurrentQdef and CurrentRecSet (139-141).
//
// The methods' bodies are not built yet: each checks its operands and
// refuses with "ErNotImp" naming the method, the stack as it was.  What
// each will take and leave is fixed now (vm_method_stack_effect).
#include <string>

#include "catalogue/database_catalogue.h"
#include "fields/field_desc.h"
#include "language/keywords.h"
#include "language/querydef_object.h"
#include "language/script_host.h"
#include "language/vm_library.h"
#include "storage/database_handle.h"

namespace {

// Operands of the method after the object (the object is one more) and
// whether a result stays in the object's slot; Seek takes k more keys.
struct MethodEffect {
  uint8_t after_object;
  bool result;
};

MethodEffect method_effect(uint32_t number) {
  switch (number) {
    case 91: return {0, true};    // OpenDatabase: the name is the object's place
    case 92: return {0, false};   // Database.Close
    case 93: return {0, true};
    case 94:
    case 95: return {1, true};
    case 96: return {3, true};
    case 97: return {1, false};
    case 98: return {1, true};
    case 99: return {2, false};
    case 100:
    case 102:
    case 105:
    case 106:
    case 107: return {0, true};
    case 101: return {1, false};
    case 103: return {2, false};
    case 104:
    case 108:
    case 109: return {0, false};
    case 110: return {0, true};
    case 111:
    case 112:
    case 113:
    case 114: return {1, false};
    case 115:
    case 116:
    case 117:
    case 118: return {0, false};
    case 119:
    case 120: return {1, true};   // the flag goes, the record set stays
    case 125:
    case 128:
    case 129:
    case 132: return {1, true};
    case 135: return {1, false};
    default: return {0, true};    // 121-124, 126 (with its keys), 127, 130, 131, 133, 134, 136-138
  }
}

}  // namespace

bool vm_method_stack_effect(uint32_t number, uint32_t keys, uint32_t* taken_out, bool* result_out) {
  if (number < 91 || number > 138) return false;
  const MethodEffect m = method_effect(number);
  *taken_out = (number == 91 ? 1 : 1 + m.after_object) + (number == 126 ? keys : 0);
  *result_out = m.result;
  return true;
}

Err vm_object_method(VmRun& run, uint32_t number) {
  uint32_t keys = 0;
  if (number == 126) keys = run.next_word();
  uint32_t taken = 0;
  bool result = false;
  vm_method_stack_effect(number, keys, &taken, &result);
  if (run.top < taken) return err_make(1, "ErVmStack");
  const char* name = nullptr;
  int arguments = 0;
  if (!keyword_by_code(ic::kBuiltin, number, &name, &arguments)) name = "A method";
  if (number != 91 && vm_value_is_null(run.slot(run.top - taken))) return err_make(1, "ErNullObject");
  const std::string shown = keyword_display_name(name, true);
  return err_make(1, "ErNotImp", shown.c_str());
}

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

Err vm_context_function(VmRun& run, uint32_t number) {
  if (number == 139) {  // CurrentDb
    DatabaseCatalogue* database = nullptr;
    QB_TRY(vm_current_database(run, &database));
    DatabaseLink* link = cat_primary_handle(database);
    DatabaseHandle* handle = link ? dbhandle_from_link(link) : nullptr;
    ScriptValue& s = run.push();
    s.type = kTypeDatabase;
    s.collation = 0;
    s.literal = 0;
    s.value.object = handle;
    return vm_value_reference(&s, true);
  }
  if (!run.context || !run.context->window) return err_make(1, "NoContext");
  if (number == 141) return err_make(1, "ErNotImp", "CurrentRecSet");
  // CurrentQdef: a new object over the window's current query.
  DatabaseCatalogue* database = run.context->database;
  if (!database) return err_make(1, "NoContext");
  CatalogueItem* item =
      script_host().current_query_item ? script_host().current_query_item(run.context->window) : nullptr;
  QueryDefObject* object = nullptr;
  if (item) QB_TRY(querydef_new(item, &object));
  ScriptValue& s = run.push();
  s.type = kTypeQueryDef;
  s.collation = 0;
  s.literal = 0;
  s.value.object = object;
  if (object) {
    DatabaseLink* link = cat_primary_handle(database);
    if (DatabaseHandle* h = link ? dbhandle_from_link(link) : nullptr) ++h->file->use_count;
  }
  return {};
}
