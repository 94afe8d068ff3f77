// File names in formulas are kept relative to the database file, so that a
// database and its files can move together.
#include "catalogue/database/database_catalogue.h"
#include "host/files/riscos_names.h"
#include "language/compiler/expr_compile.h"

namespace {

constexpr size_t kNameSize = 256;

const char* database_file(const DatabaseCatalogue* database) {
  return database ? cat_root_database_name(database) : "";
}

}  // namespace

Err file_name_canonical(const DatabaseCatalogue* database, const char* name, char* out) {
  out[0] = '\0';
  return path_canonicalise(database_file(database), name, out, kNameSize);
}

Err file_name_relative(const DatabaseCatalogue* database, const char* name, char* out) {
  out[0] = '\0';
  const char* base = database_file(database);
  if (!*base) return path_canonicalise("", name, out, kNameSize);
  return path_make_relative(base, name, out, kNameSize);
}
