// qbtool tables FILE: the tables of a database's catalogue, one line each,
// fields separated by tabs:
//     number  name  records  then for each field: name  type code  flags
// (flags as the decimal flag word).  The catalogue is loaded as the program
// loads it; a catalogue that does not load prints the system's error text
// (exit 1).
//
// The catalogue check of `qbtool check`: the catalogue loads whole, the
// layout directory with it, its stored items are as a writer leaves them
// (catalogue/stored_items_check.h), and every table of it has its slot in
// the file.
#include <cstdio>
#include <set>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/items/stored_items_check.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/items/text_entries.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "tools/qbtool/database_login.h"
#include "tools/qbtool/qbtool_text.h"

namespace {

// Read as a database whatever the file's name says, and never written.
Err open_tables_catalogue(const char* path, DatabaseHandle** handle_out) {
  return dbfile_open_ex(handle_out, path, kKindAny, kKindDatabase, true, true);
}

std::string table_line(const DatabaseHandle* h, const TableDesc* t) {
  const char* name = cat_item_name(cat_find_item_by_number(h->catalogue, t->table_number));
  const TableSlot* slot = nullptr;
  uint32_t records = 0;
  if (!blockfile_slot(h->file, static_cast<uint32_t>(t->table_number), &slot) && slot) records = slot->record_count;
  std::string line = std::to_string(t->table_number) + "\t" + (name ? name : "") + "\t" + std::to_string(records);
  for (const FieldDesc* f = t->fields; f; f = f->next) {
    line += "\t";
    line += field_name(f) ? field_name(f) : "";
    line += "\t" + std::to_string(f->type) + "\t" + std::to_string(f->flags);
  }
  return line;
}

}  // namespace

int cmd_tables(const char* path) {
  DatabaseHandle* h = nullptr;
  if (Err e = qbtool_open_database(path, false, true, &h)) {
    out_line(e.is_status() ? "qbtool: cancelled" : error_text(e));
    return 1;
  }
  for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t; t = cat_next_real_table(h->catalogue, t))
    out_line(table_line(h, t));
  Err e = dbfile_close(h, Err());
  if (e) {
    out_line(error_text(e));
    return 1;
  }
  return 0;
}

std::string check_catalogue(const char* path, Err* error) {
  DatabaseHandle* h = nullptr;
  if ((*error = open_tables_catalogue(path, &h))) return "";
  if ((*error = dbfile_ensure_loaded(h, false))) {
    *error = dbfile_close(h, std::move(*error));
    return "";
  }
  std::string fault;
  // Slots the catalogue names: its tables', and those of its items'
  // indexes and kept results.
  std::set<uint32_t> named;
  for (const CatalogueItem* i = h->catalogue->items; i; i = i->next)
    if (i->index_slot >= 0) named.insert(static_cast<uint32_t>(i->index_slot));
  for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t && fault.empty();
       t = cat_next_real_table(h->catalogue, t)) {
    const TableSlot* slot = nullptr;
    const char* name = cat_item_name(cat_find_item_by_number(h->catalogue, t->table_number));
    const std::string label = "table " + std::to_string(t->table_number) + " (" + (name ? name : "") + ")";
    if (t->table_number < static_cast<int32_t>(kFirstUserTable) ||
        blockfile_slot(h->file, static_cast<uint32_t>(t->table_number), &slot) || !slot ||
        static_cast<uint32_t>(t->table_number) >= h->file->header.slot_count) {
      fault = label + ": no slot in the file";
      break;
    }
    named.insert(static_cast<uint32_t>(t->table_number));
    // The program opens a table by its name: that name must lead to it.
    const CatalogueItem* by_name = name ? cat_find_item_by_name(h->catalogue, name) : nullptr;
    if (!by_name || by_name->number != t->table_number || cat_find_table(h->catalogue, by_name->number) != t)
      fault = label + ": its name does not lead to it";
  }
  // Every slot that holds a tree belongs to a table the catalogue names:
  // records no table leads to are lost to the program.  (A bare block file
  // without a catalogue row, as the engine's own tests make, names none.)
  const TableSlot* catalogue_slot = nullptr;
  if ((*error = blockfile_slot(h->file, 0, &catalogue_slot))) {
    *error = dbfile_close(h, std::move(*error));
    return "";
  }
  const bool has_catalogue = catalogue_slot && catalogue_slot->record_count > 0;
  for (uint32_t n = kFirstUserTable; has_catalogue && n < h->file->header.slot_count && fault.empty(); ++n) {
    const TableSlot* slot = nullptr;
    if ((*error = blockfile_slot(h->file, n, &slot))) break;
    if (!slot || named.count(n) || (slot->flags & kSlotFlagUnused)) continue;
    if (slot->root != kNoBlock || slot->record_count != 0 || slot->first_leaf != kNoBlock)
      fault = "table " + std::to_string(n) + ": a tree of " + std::to_string(slot->record_count) +
              " records that no table of the catalogue names";
  }
  if (*error) {
    *error = dbfile_close(h, std::move(*error));
    return "";
  }
  // The stored items as their writer can have left them: damage that the
  // lenient reader would take as another name for a table is found here.
  if (fault.empty()) {
    FlexAnchor row;
    long length = 0;
    *error = database_read_row(h, kRowCatalogue, &row, &length);
    if (!*error && length > 0)
      *error = cat_stored_items_check({reinterpret_cast<const uint8_t*>(row.bytes()), length},
                                      h->file->header.slot_count, path, &fault);
    *error = flex_free_pass(&row, std::move(*error));
    if (*error) {
      *error = dbfile_close(h, std::move(*error));
      return "";
    }
    if (!fault.empty()) fault = "catalogue row: " + fault;
  }
  // Every item's query definition and text streams must read.
  for (const CatalogueItem* i = h->catalogue->items; i && fault.empty(); i = i->next) {
    Err bad;
    QueryDefinitionSummary summary;
    if (i->definition.length > 0)
      bad = query_definition_check(i->definition.data.bytes(), i->definition.length, path, &summary);
    for (const ItemBytes& s : i->streams)
      if (!bad && s.length > 0)
        bad = text_stream_check({reinterpret_cast<const uint8_t*>(s.data.bytes()), s.length}, path);
    if (bad) {
      const char* name = cat_item_name(i);
      fault = "item " + std::to_string(i->number) + " (" + (name ? name : "") + "): " + error_text(bad);
    }
  }
  *error = dbfile_close(h, Err());
  return fault;
}
