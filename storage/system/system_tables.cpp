/*
 * Builds the nodes of the three built-in tables from constant column lists and lends them out
 * through table(). The first request builds all three together; a later one only points the asked
 * node at a catalogue and, for table 1, links or cuts off its last column. A non-null tables_[0]
 * is the mark that the set exists, so make() fills tables_ only once nothing can fail any more.
 */
#include "storage/system/system_tables.h"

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

}  // namespace

SystemTables::~SystemTables() {
  // Without a successful make() the two EXTRA pointers are null as well and must not be followed.
  if (!tables_[0]) return;
  before_extra_->next = extra_;  // the node owns its EXTRA column, linked or not
  for (TableDesc*& t : tables_) {
    t->catalogue = nullptr;
    fieldlist_free(t, Err()).ignore();
    t = nullptr;
  }
}

Err SystemTables::make() {
  TableDesc* made[kSystemTableCount] = {};
  for (int n = 0; n < kSystemTableCount; ++n) {
    Err e = make_table(n, &made[n]);
    if (e) {
      // make_table has freed its own node; the earlier ones go here. A failure at table 2 frees 0
      // and 1 and leaves tables_ null, so the next request tries again.
      for (int k = 0; k < n; ++k) e = fieldlist_free(made[k], e);
      return e;
    }
  }
  for (int n = 0; n < kSystemTableCount; ++n) tables_[n] = made[n];
  // The walk stops at the last column but one: of the 12, REFID becomes before_extra_ and EXTRA
  // becomes extra_.
  before_extra_ = tables_[1]->fields;
  while (before_extra_->next->next) before_extra_ = before_extra_->next;
  extra_ = before_extra_->next;
  return Err();
}

Err SystemTables::table(int32_t number, uint32_t file_version, DatabaseCatalogue* catalogue, TableDesc** table_out) {
  *table_out = nullptr;
  if (!system_table_is_builtin(number)) return Err();
  if (!tables_[0]) QB_TRY(make());
  TableDesc* table = tables_[number];
  table->catalogue = catalogue;
  // Set on each request, as the node keeps its previous link: version 23 gives 12 columns, version
  // 22 ends the chain at REFID.
  if (number == 1) before_extra_->next = system_table_has_extra(file_version) ? extra_ : nullptr;
  *table_out = table;
  return Err();
}
