// A database behind a catalogue, kept in memory: rows by kind, table slots,
// flags and a record of what the catalogue asked of it.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/database/database_link.h"
#include "catalogue/layouts/layout_entry.h"
#include "fields/field_desc.h"

// Its public fields work in two directions: a test sets some beforehand (flags, rows,
// driver_tables, the fail_ switches), and the overrides fill others for the test to read
// afterwards. A test plugs the object in through the catalogue's handle and must clear that handle
// before the fake goes out of scope, as the fixture's catalogue outlives the test body.
class FakeDatabase : public DatabaseLink {
 public:
  std::string name = "Orders.qb1";
  int32_t type = kFileTypeDatabase;
  uint32_t flags = 0;
  // Null stands for a local file. The fake just hands the pointer out, so a test can point it at
  // any object to appear served.
  const void* server = nullptr;
  std::map<uint32_t, std::vector<uint8_t>> rows;
  std::set<int32_t> slots;             // slots that exist
  std::set<int32_t> dirty_slots;       // slots not marked clean
  std::vector<int32_t> headers_written;
  std::vector<int32_t> changed_slots;
  std::vector<int32_t> reset_slots;
  int32_t slot_space = 0;
  int flushes = 0;
  int layout_locks = 0;
  std::vector<uint32_t> fetches;
  std::vector<int32_t> stored_layouts;
  int catalogue_writes = 0;
  // Table definitions the driver reads: numbers of empty tables.
  std::vector<int32_t> driver_tables;
  LoginResult login_result;
  DatabaseCatalogue* shared = nullptr;
  // The file's version stamp; table 3 read with a chained summary node.
  uint32_t version = 22;
  bool old_summaries = false;
  std::vector<uint32_t> rows_written;
  // Update brackets begun and ended, and whether the end rolled back.
  int brackets = 0;
  int rollbacks = 0;
  bool fail_catalogue_write = false;
  // Counts begins alone; end_update does not lower it.
  void begin_update() override { ++brackets; }
  // A pending error counts as a rollback and is handed back unchanged, so the caller still sees
  // its own failure.
  Err end_update(Err pending) override {
    if (pending) ++rollbacks;
    return pending;
  }

  bool has_file() const override { return true; }
  const char* file_name() const override { return name.c_str(); }
  int32_t file_type() const override { return type; }
  uint32_t file_flags() const override { return flags; }
  void clear_file_flags(uint32_t bits) override { flags &= ~bits; }
  const void* server_link() const override { return server; }
  Err flush(Err pending) override {
    ++flushes;
    return pending;
  }
  // The length is zeroed before the look-up, so a missing or empty row is a success with length 0
  // and a block left untouched. For a row with content the block is allocated here and the bytes
  // copied into it.
  Err read_row(uint32_t kind, FlexAnchor* block, long* length) override {
    *length = 0;
    auto it = rows.find(kind);
    if (it == rows.end() || it->second.empty()) return Err();
    QB_TRY(flex_alloc(static_cast<long>(it->second.size()), block));
    std::memcpy(block->bytes(), it->second.data(), it->second.size());
    *length = static_cast<long>(it->second.size());
    return Err();
  }
  // Reports the stamp as it was before the change: with 22 stored, passing 23 yields 22 and the
  // next call yields 23. A new version of 0 just reads.
  Err file_version(uint32_t* v, uint32_t new_version) override {
    *v = version;
    if (new_version) version = new_version;
    return Err();
  }
  // Notes the kind and drops the bytes; rows stays as it was, so a later read_row does not see
  // what was written.
  Err write_row(uint32_t kind, const uint8_t*, long) override {
    rows_written.push_back(kind);
    return Err();
  }
  // The password rows stored (one entry per store).
  std::vector<std::vector<uint8_t>> passwords_stored;
  // The bytes are copied, so a test can compare them after the caller's buffer is gone.
  Err store_passwords(const uint8_t* data, long length) override {
    passwords_stored.emplace_back(data, data + length);
    return Err();
  }
  Err write_catalogue_rows(DatabaseCatalogue*) override {
    // The switch is tested before the counter, so a failed write does not show up in
    // catalogue_writes.
    if (fail_catalogue_write) return err_make(0, "ErNotImp", "Writing (fault injected)");
    ++catalogue_writes;
    return Err();
  }
  bool fail_store_layout = false;
  Err store_layout(LayoutEntry* entry) override {
    if (fail_store_layout) return err_make(0, "ErNotImp", "Storing a layout (fault injected)");
    stored_layouts.push_back(entry->number);
    return Err();
  }
  // Layouts the file holds, given entries when the catalogue asks for them
  // (numbers, each showing table 3), and how often it asked.
  std::vector<int32_t> file_layouts;
  int layout_loads = 0;
  Err load_stored_layouts(DatabaseCatalogue* catalogue) override;
  Err read_table_definitions(DatabaseCatalogue* catalogue) override;
  Err ensure_slot(int32_t table) override {
    slots.insert(table);
    return Err();
  }
  // The count is taken as the whole slot space, not added to the present one.
  Err extend_slots(int32_t count) override {
    slot_space = count;
    return Err();
  }
  Err reset_unused_slot(int32_t table) override {
    reset_slots.push_back(table);
    return Err();
  }
  int32_t slot_count() const override { return slot_space; }
  // A slot is clean unless listed in dirty_slots, even if it was never put in slots.
  bool slot_clean(int32_t table) const override { return !dirty_slots.count(table); }
  Err write_index_header(int32_t table) override {
    headers_written.push_back(table);
    return Err();
  }
  void mark_slot_changed(int32_t table) override { changed_slots.push_back(table); }
  // Keeps a running sum whatever the mode, so it is back at 0 once locks and unlocks balance.
  Err layout_lock(int mode, int delta) override {
    layout_locks += delta;
    return Err();
  }
  Err login(const void*, const char*, int, LoginResult* result) override {
    *result = login_result;
    return Err();
  }
  uint32_t field_access(const FieldDesc* field, uint32_t rights) const override {
    // Fields whose name begins with "Secret" can be seen but not edited.
    const char* n = field_name(field);
    // A field without a name gets the wider rights, and the null test must come before strncmp.
    // The two results differ in the bit 0x2000000. The comparison is case-sensitive, and the
    // rights asked for play no part.
    return n && std::strncmp(n, "Secret", 6) == 0 ? 0x1000000 : 0x3000000;
  }
  // Records which parts were asked for but loads nothing into the catalogue.
  Err fetch_catalogue(DatabaseCatalogue*, uint32_t part_mask) override {
    fetches.push_back(part_mask);
    return Err();
  }
  DatabaseCatalogue* catalogue() const override { return shared; }
};

#include "catalogue/tables/table_list.h"

// Builds a table with a single text field for each number in driver_tables. Until cat_table_insert
// has run, the list belongs to this function, so the error paths free it and pass the error on.
inline Err FakeDatabase::read_table_definitions(DatabaseCatalogue* catalogue) {
  for (int32_t n : driver_tables) {
    TableDesc* t = nullptr;
    QB_TRY(fieldlist_new(&t));
    FieldDesc* f = nullptr;
    if (Err e = fieldlist_append_new(t, &f)) return fieldlist_free(t, e);
    f->type = kTypeText;
    // Links the summary node both ways, next from the table and head back to it. If tabledesc_new
    // fails, nothing has been linked yet and freeing the table is enough.
    if (n == 3 && old_summaries) {
      TableDesc* sub = nullptr;
      if (Err e = tabledesc_new(&sub, nullptr)) return fieldlist_free(t, e);
      t->next = sub;
      sub->head = t;
    }
    cat_table_insert(t, catalogue, n, true);
  }
  return Err();
}

inline Err FakeDatabase::load_stored_layouts(DatabaseCatalogue* catalogue) {
  ++layout_loads;
  for (int32_t n : file_layouts) {
    // Numbers the catalogue already has are skipped, so asking twice makes no duplicates, though
    // layout_loads still rises on each call.
    if (cat_find_layout(catalogue, n, 0)) continue;
    LayoutEntry* e = nullptr;
    QB_TRY(cat_layout_new(catalogue, 3, n, nullptr, &e));
  }
  return Err();
}
