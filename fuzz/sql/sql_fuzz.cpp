// Any text compiles as an SQL statement against a small catalogue, or fails
// with an error; what compiles prints its tree, writes its statement in both
// syntaxes and is written back into the query form; and any text converts
// between the two syntaxes, or fails with an error.  Nothing crashes, leaks
// or loops, and no temporary query outlives its compile.
//
// The first byte's bit 0 chooses the syntax the text is read in (0: the
// stored syntax 2, 1: syntax 3).
#include <cstdint>
#include <string>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "language/compiler/compile_context.h"
#include "language/scripts/language_services.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_form.h"
#include "sql/compiler/query_part.h"
#include "sql/compiler/query_print.h"
#include "sql/statements/sql_text.h"

namespace {

struct Fixture {
  DatabaseCatalogue* catalogue = nullptr;

  Fixture() {
    language_install_services();
    sql_install_services();
    if (cat_derive(nullptr, &catalogue)) __builtin_trap();
    table("Customers", {{"Id", kTypeInteger}, {"Name", kTypeText}, {"Region", kTypeText}});
    table("Orders", {{"Id", kTypeInteger}, {"Customer", kTypeInteger}, {"Quantity", kTypeInteger},
                     {"Amount", kTypeReal}, {"Placed", kTypeDate}});
    table("Lines", {{"Id", kTypeInteger}, {"Ord", kTypeInteger}, {"Product", kTypeText}, {"Price", kTypeReal}});
    CatalogueItem* north = nullptr;
    if (cat_item_create(&north, catalogue, nullptr, -1, -1, nullptr) || cat_item_set_name(north, "North")) __builtin_trap();
    north->number = cat_alloc_number(catalogue, ItemClass::kStoredQuery);
    cat_item_link(catalogue, north);
    if (cat_query_set_sql(north, kModeUser, "Select Id, Name From Customers Where Region = 'North'")) __builtin_trap();
  }

  void table(const char* name, std::initializer_list<std::pair<const char*, FieldType>> fields) {
    int32_t number = -1;
    if (cat_new_table(catalogue, name, &number)) __builtin_trap();
    TableDesc* t = cat_find_table(catalogue, number);
    for (const auto& [field, type] : fields) {
      FieldDesc* f = nullptr;
      if (fieldlist_append_new(t, &f) || field_set_name(f, field)) __builtin_trap();
      f->type = f->result_type = type;
    }
  }

  int items() const {
    int n = 0;
    for (const CatalogueItem* i = catalogue->items; i; i = i->next) ++n;
    return n;
  }

  // Compiles the text in a temporary query; with `deep`, also prints it,
  // writes it in both syntaxes (compiling what was written) and puts it
  // into the query form.
  void compile(const std::string& text, int mode, bool deep) {
    CatalogueItem* item = nullptr;
    if (cat_create_temp_item(catalogue, nullptr, &item)) __builtin_trap();
    CompiledView* view = nullptr;
    Err e = cat_query_set_sql(item, mode, text);
    if (!e) e = cat_query_open(item, &view);
    if (e) {
      if (e.is_error() && e.token()[0] == '\0') __builtin_trap();  // every error names its token
      cat_query_discard(item, Err()).ignore();
      return;
    }
    if (deep) {
      (void)query_tree_text(view->root, item->kind);
      for (int out : {kModeStored, kModeUser}) {
        std::string written;
        if (!sql_text_generate(view->root, item->kind, out, &written) && !written.empty()) compile(written, out, false);
      }
      query_conditions_to_form(item, view->root).ignore();
    }
    if (cat_query_release(item, Err()).is_error()) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  // A copy, so that a read past the end of the text is caught.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int mode = (data[0] & 1) ? kModeUser : kModeStored;
  const int before = fixture.items();
  fixture.compile(text, mode, true);
  if (fixture.items() != before) __builtin_trap();

  // Conversion both ways; what converts to the stored syntax converts back.
  std::string stored, back;
  if (!text_convert_syntax(text, &stored, kModeUser, kModeStored))
    if (text_convert_syntax(stored, &back, kModeStored, kModeUser)) __builtin_trap();
  text_convert_syntax(text, &back, kModeStored, kModeUser).ignore();
  return 0;
}
