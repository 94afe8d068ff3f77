/*
 * Compiles a database's own script at the first request and from then on hands out the function
 * table inside the Script that the catalogue keeps. The table is borrowed: it goes when
 * cat_script_release deletes that Script.
 */
#include "language/scripts/global_functions.h"

#include <new>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "language/compiler/script_compile.h"

Err cat_script_functions(DatabaseCatalogue* catalogue, const ScriptFunctions** functions_out) {
  *functions_out = nullptr;
  if (!catalogue) return {};
  if (!catalogue->script) {
    const char* text = cat_database_script(catalogue);
    if (!text || !*text) return {};
    auto* script = new (std::nothrow) Script;
    if (!script) return err_make(0, "flex2");
    ScriptSource source;
    source.text = text;
    source.name = "Database";
    source.database = catalogue;
    source.key = catalogue;
    if (Err e = script_compile(script, source)) {
      delete script;
      return e;
    }
    // Set only after a successful compile, so a non-null pointer here means a compiled script.
    catalogue->script = script;
    catalogue_services().script_release = cat_script_release;
  }
  *functions_out = &static_cast<Script*>(catalogue->script)->functions;
  return {};
}

void cat_script_release(void* script) {
  auto* s = static_cast<Script*>(script);
  // The error is dropped because the release hook returns nothing.
  script_free(s, Err()).ignore();
  delete s;
}
