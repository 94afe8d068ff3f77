/*
 * Builds the one table that a foreign file is shown as, and carries its values into record
 * buffers. The table is begun first, then its fields are appended while they draw serial numbers
 * from the catalogue; the driver's state hangs on that catalogue, and a cursor finds it again
 * through its table. For a record, the slots are marked unread, values are put in, and the closing
 * step fills whatever is still unread. That step and the test for a finished field both rely on
 * those marks, so the order matters.
 */
#include "transfer/import_table.h"

#include <cstring>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_text.h"
#include "host/text/messages.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

struct FormatError {
  int32_t type;
  const char* token;
};

// Searched in order (OurFacts stands twice: the second row is never
// reached).
constexpr FormatError kFormatErrors[] = {
    {kFileGrass, "BadFG"},    {kFileOurFacts, "BadFO"}, {kFileQuest, "BadFQ"},    {kFileQuestD, "BadFQD"},
    {kFileKey, "BadFK"},      {kFileKeyPlus, "BadFK2"}, {kFileOurFacts, "BadFO"}, {kFileDataKing, "BadFDK"},
    {kFileDataCard, "BadFDC"}, {kFileBrindle, "BadFQB"},
};

constexpr uint32_t kFieldFlagsImported = kFieldStored | kFieldGeneratedName | (1u << kFieldTerritoryShift);

}  // namespace

ImportFileState* import_state_of(const DatabaseCatalogue* catalogue) {
  return catalogue ? static_cast<ImportFileState*>(catalogue->import_state) : nullptr;
}

ImportFileState* import_state_of_cursor(const RecordCursor* cursor, DatabaseFile** file_out) {
  *file_out = nullptr;
  // A table without a handle still yields its state; only the file stays null.
  if (!cursor || !cursor->table) return nullptr;
  DatabaseHandle* h = dbhandle_of_table(cursor->table);
  if (h) *file_out = h->file;
  return import_state_of(tabledesc_catalogue(cursor->table));
}

void import_state_attach(DatabaseCatalogue* catalogue, std::unique_ptr<ImportFileState> state) {
  // The catalogue owns the state from here on, and the virtual destructor lets a base pointer free
  // a driver's derived state.
  delete static_cast<ImportFileState*>(catalogue->import_state);
  catalogue->import_state = state.release();
}

void import_release(void* source, void* state) {
  // Either pointer may be null, but both must not name the same object, or it would be freed
  // twice.
  delete static_cast<ImportFileState*>(source);
  delete static_cast<ImportFileState*>(state);
}

void import_table_name(const char* path, char* out, size_t size) {
  const char* leaf = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') leaf = p + 1;
  size_t n = std::strlen(leaf);
  // Only the last dot counts, and a leading one does not: "a/stock.v2.csv" gives "stock.v2", while
  // ".csv" stays whole.
  if (const char* dot = std::strrchr(leaf, '.'); dot && dot != leaf) n = static_cast<size_t>(dot - leaf);
  if (n >= size) n = size - 1;
  std::memcpy(out, leaf, n);
  out[n] = '\0';
}

Err import_table_begin(DatabaseHandle* handle, int mode, TableDesc** table_out) {
  *table_out = nullptr;
  DatabaseCatalogue* c = handle->catalogue;
  TableDesc* t = nullptr;
  QB_TRY(fieldlist_new(&t));
  cat_table_insert(t, c, kImportTableNumber, true);
  // Set before any field exists, because import_add_field takes each field's id from this counter.
  cat_set_next_serial(c, kImportFirstSerial);
  // The table is named after the file (a leaf that gives no name keeps the
  // catalogue's own "Table1").
  char wanted[64], cleaned[64], name[64];
  import_table_name(dbhandle_name(handle), wanted, sizeof wanted);
  name_sanitise(cleaned, wanted, sizeof cleaned);
  if (cleaned[0] && !cat_unique_table_name(c, cleaned, name, sizeof name))
    QB_TRY(cat_item_create_for_table(c, t, name));
  *table_out = t;
  return Err();
}

Err import_add_field(TableDesc* table, const char* name, size_t length, FieldType type, const char* fallback,
                     FieldDesc** field_out) {
  FieldDesc* f = nullptr;
  QB_TRY(fieldlist_append_new(table, &f));
  f->type = f->result_type = type;
  f->flags = kFieldFlagsImported;
  if (DatabaseCatalogue* c = tabledesc_catalogue(table)) f->id = cat_next_serial(c);
  char raw[256], cleaned[256];
  const size_t n = length < sizeof raw - 1 ? length : sizeof raw - 1;
  std::memcpy(raw, name, n);
  raw[n] = '\0';
  name_sanitise(cleaned, raw, sizeof cleaned);
  // With neither a cleaned name nor a fallback, no name is set here at all.
  const char* chosen = cleaned[0] ? cleaned : fallback;
  if (chosen && *chosen) QB_TRY(field_set_name_unique(f, chosen, false, true));
  *field_out = f;
  return Err();
}

Err import_format_error(int32_t file_type) {
  for (const FormatError& row : kFormatErrors)
    if (row.type == file_type) return err_make(1, row.token);
  return err_bad_type(file_type);
}

Err import_error_at_record(const Err& error, int32_t record) {
  if (!error.is_error() || error.number() == 27) return error;
  return err_make(error.number(), "ErAtRec", error.text(), static_cast<int>(record + 1));
}

// With 10 records, next from 9 gives 10 and previous from 10 gives 9. With no records, first gives
// 0 and last gives -1, both outside the range. A request of 0 or more is returned unchecked, so
// the caller must test the result.
int32_t import_move_target(int32_t position, int32_t request, int32_t count) {
  if (request >= 0) return request;
  switch (request) {
    case -1: return 0;
    case -2: return count - 1;
    case -3: return position < count ? position + 1 : count;
    case -5: return position;
    default: return position >= 0 ? position - 1 : -1;  // previous
  }
}

// The target must already be known to lie outside the records. Parking the cursor at -1 or count
// lets a later next or previous request step back onto the first or last record.
void import_no_record(ByteBuffer* entry, int32_t* request, int32_t* position, int32_t target, int32_t count) {
  buffer_set_empty(entry);
  *request = -7;
  *position = target < 0 ? -1 : count;
}

void import_record_begin(RecordBuffer* buffer) { recbuf_mark_all_unread(buffer); }

bool import_field_done(const RecordBuffer* buffer, const FieldDesc* field) { return recbuf_has_old(field, buffer); }

Err import_put_value(RecordBuffer* buffer, FieldDesc* field, TypedValue* value) {
  return recbuf_put(field, buffer, value, false, true);
}

Err import_put_text(RecordBuffer* buffer, FieldDesc* field, ByteBuffer* entry, uint32_t offset, uint32_t length,
                    uint32_t content) {
  // A field that has no slot in this buffer is passed over without an error, and its text is not
  // parsed.
  if (recbuf_slot(buffer, field) < 0) return Err();
  TypedValue v;
  QB_TRY(field_parse_text(field, &v, content, &entry->data, offset, static_cast<int32_t>(length)));
  return recbuf_put(field, buffer, &v, false, true);
}

Err import_put_new_text(RecordBuffer* buffer, FieldDesc* field, ByteBuffer* entry, const char* text,
                        size_t length, uint32_t content) {
  // Tested by subtraction before anything is added, so that a huge length cannot wrap the sum.
  if (length > 0x7FFFFFF0u - entry->length) return err_make(1, "flex2");
  // An offset is kept rather than an address, since growing a buffer can move its bytes.
  const uint32_t at = entry->length;
  QB_TRY(buffer_reserve(entry, at + static_cast<uint32_t>(length) + 1));
  if (length) std::memcpy(entry->data.bytes() + at, text, length);
  entry->data.bytes()[at + length] = '\0';
  // The closing zero counts as part of the entry but not of the value: 5 bytes added at 100 make
  // the length 106, and the next text starts there.
  entry->length = at + static_cast<uint32_t>(length) + 1;
  return import_put_text(buffer, field, entry, at, static_cast<uint32_t>(length), content);
}

Err import_record_end(RecordBuffer* buffer) {
  for (FieldDesc* f = field_first(buffer->table); f; f = f->next) {
    if (recbuf_slot(buffer, f) < 0 || recbuf_has_old(f, buffer)) continue;
    TypedValue v;
    value_init_text(&v);
    value_set_null(field_value_type(f), &v);
    QB_TRY(recbuf_put(f, buffer, &v, false, true));
  }
  // Set only once all slots are filled; a put that fails returns before it.
  buffer->flags |= kBufferWholeRecord;
  return Err();
}

}  // namespace qb::transfer
