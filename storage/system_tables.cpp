/*
 * Lends out one program-wide set of nodes for built-in tables 0, 1 and 2, built from constant
 * column lists when system_table first needs them. Callers share the nodes, so a node's catalogue
 * and the EXTRA column of table 1 follow the latest call; a caller that turns to another file has
 * to ask again. A non-null g_tables[0] marks the set as built.
 */
#include "storage/system_tables.h"

namespace {

struct ColumnDef {
  const char* name;
  FieldType type;
  uint32_t flags;
};

constexpr uint32_t kKeyUnique = kFieldKey | kFieldUnique;

constexpr ColumnDef kValues[] = {{"ID", kTypeInteger, kKeyUnique}, {"VALUE", kTypeFile, 0}};
constexpr ColumnDef kFields[] = {
    {"ROOTNO", kTypeInteger, kFieldKey},
    {"PARTID", kTypeInteger, kFieldKey},
    {"COLUMN", kTypeInteger, kFieldKey},
    {"NAME", kTypeText, 0},
    {"TYPE", kTypeInteger, 0},
    {"FLAGS", kTypeInteger, 0},
    {"DEFAULT", kTypeText, 0},
    {"CHECK", kTypeText, 0},
    {"VALUES", kTypeText, 0},
    {"ID", kTypeInteger, 0},
    {"REFID", kTypeInteger, 0},
    {"EXTRA", kTypeFile, 0},
};
constexpr ColumnDef kLayouts[] = {
    {"ROOTNO", kTypeInteger, kKeyUnique},
    {"RELID", kTypeInteger, kKeyUnique},
    {"RELNAME", kTypeText, 0},
    {"VIEW", kTypeText, 0},
    {"DATA", kTypeText, 0},
};

struct TableDef {
  const ColumnDef* columns;
  int count;
};
constexpr TableDef kTables[kSystemTableCount] = {{kValues, 2}, {kFields, 12}, {kLayouts, 5}};

// The three nodes, made once and kept for the life of the program.
TableDesc* g_tables[kSystemTableCount] = {};
FieldDesc* g_extra = nullptr;  // table 1's last column
// The column ahead of EXTRA; its next link is what system_table switches.
FieldDesc* g_before_extra = nullptr;

// A node that fails half-way is freed here, so table_out is written only for a complete one.
Err make_table(int number, TableDesc** table_out) {
  TableDesc* table = nullptr;
  QB_TRY(fieldlist_new(&table));
  table->table_number = number;
  table->real_table = 1;
  for (int i = 0; i < kTables[number].count; ++i) {
    const ColumnDef& c = kTables[number].columns[i];
    FieldDesc* f = nullptr;
    Err e = fieldlist_append_new(table, &f);
    if (!e) e = field_set_name(f, c.name);
    if (e) return fieldlist_free(table, e);
    f->type = f->result_type = c.type;
    f->flags = c.flags;
  }
  *table_out = table;
  return Err();
}

Err make_tables() {
  TableDesc* made[kSystemTableCount] = {};
  for (int n = 0; n < kSystemTableCount; ++n) {
    Err e = make_table(n, &made[n]);
    if (e) {
      // Tables 0 to n - 1 were complete and have to be freed; the error is handed through each
      // free and then returned.
      for (int k = 0; k < n; ++k) e = fieldlist_free(made[k], e);
      return e;
    }
  }
  // Published only when all three exist, since system_table tests g_tables[0] alone.
  for (int n = 0; n < kSystemTableCount; ++n) g_tables[n] = made[n];
  g_before_extra = g_tables[1]->fields;
  while (g_before_extra->next->next) g_before_extra = g_before_extra->next;
  g_extra = g_before_extra->next;
  return Err();
}

}  // namespace

Err system_table(int32_t number, uint32_t file_version, DatabaseCatalogue* catalogue, TableDesc** table_out) {
  *table_out = nullptr;
  if (!system_table_is_builtin(number)) return Err();
  if (!g_tables[0]) QB_TRY(make_tables());
  TableDesc* table = g_tables[number];
  table->catalogue = catalogue;
  // Cuts or restores the link without freeing the column: version 21 shows 12 columns, version 20
  // shows 11.
  if (number == 1) g_before_extra->next = system_table_has_extra(file_version) ? g_extra : nullptr;
  *table_out = table;
  return Err();
}
