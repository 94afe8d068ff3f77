// Table 1 of the catalogue rows: the field definitions of the user tables
// in files of versions below 25.
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_text.h"
#include "host/base/bytes.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/remote/remote_files.h"
#include "storage/remote/request_link.h"
#include "storage/system/system_rows.h"
#include "storage/system/system_tables.h"
#include "storage/files/update_bracket.h"

namespace {

// RecordValues positions start at 0 while the catalogue numbers its columns from 1, hence the 1
// taken off each of these.
constexpr int kRoot = kSysFieldRoot - 1;
constexpr int kPart = kSysFieldPart - 1;
constexpr int kColumn = kSysFieldColumn - 1;
constexpr int kName = kSysFieldName - 1;
constexpr int kType = kSysFieldType - 1;
constexpr int kFlags = kSysFieldFlags - 1;
constexpr int kDefault = kSysFieldDefault - 1;
constexpr int kCheck = kSysFieldCheck - 1;
constexpr int kValues = kSysFieldValues - 1;
constexpr int kId = kSysFieldId - 1;
constexpr int kRefId = kSysFieldRefId - 1;
constexpr int kExtra = kSysFieldExtra - 1;

constexpr uint32_t kFirstVersionWithoutRows = 25;
// Flag bits that belong to the running program, not to the stored field.
constexpr uint32_t kStoredFlagMask = 0x8FFFFF5F;
// Set on every stored field (bit 24) and every field that may be edited.
constexpr uint32_t kLoadedFlags = kFieldStored | kFieldEditable;
// A field whose source is not one of the database's fields.
constexpr uint32_t kFieldNoSource = 1u << 7;
// add_field refuses a file naming a type above this one, for either half of the stored type.
constexpr FieldType kLastStoredType = kTypeVariant;

// A null or empty value leaves the anchor empty, which store_field_row later writes back as "".
// Other text gets one byte more than its length for the closing zero, because the writer hands
// these texts on as C strings.
Err text_into(FlexAnchor* anchor, const TypedValue& v) {
  if (v.text.length <= 0) return flex_free(anchor);
  QB_TRY(flex_alloc(v.text.length + 1, anchor));
  std::memcpy(anchor->bytes(), v.text.bytes(), static_cast<size_t>(v.text.length));
  anchor->bytes()[v.text.length] = '\0';
  return {};
}

// Keeps next_serial above the ids already in use, so that a new field does not repeat one. With
// next_serial at 10, id 12 moves it to 13 and id 9 changes nothing. The last id, kSerialEnd - 1,
// wraps it round to kSerialFirst, and ids outside the range are ignored.
void raise_serial_past(DatabaseCatalogue* c, uint32_t id) {
  if (id < kSerialFirst || id >= kSerialEnd || id < c->next_serial) return;
  cat_set_next_serial(c, id + 1 == kSerialEnd ? kSerialFirst : id + 1);
}

// The display format from the tag-4100 record of an EXTRA value.
void read_extra(FieldDesc* f, const TypedValue& extra) {
  // The value is a run of records, each with a 4-byte tag and a 4-byte size that counts these 8
  // bytes too. In a value of 40 bytes, a first record of size 16 with another tag leaves 24 to
  // search.
  const auto* p = reinterpret_cast<const uint8_t*>(extra.text.bytes());
  long left = extra.text.length;
  while (left >= 8) {
    const uint32_t tag = get_le32(p);
    const uint32_t size = get_le32(p + 4);
    // A size of 0 would never move the walk on, and one beyond the bytes left would read past the
    // value. Either ends the search quietly, and the field keeps the format it had.
    if (size < 8 || size > static_cast<uint64_t>(left)) return;
    if (tag == kFormatRecordTag) {
      record4100_read(&f->format, p, static_cast<long>(size));
      return;
    }
    p += size;
    left -= static_cast<long>(size);
  }
}

// The fields read so far whose source field was named by id.
using SourceRefs = std::vector<std::pair<FieldDesc*, uint32_t>>;

Err add_field(DatabaseCatalogue* c, TableDesc* part, RecordValues& row, bool extra, SourceRefs* refs,
              const char* file_name) {
  const int32_t stored_type = row.value(kType).word;
  FieldType type = stored_type, declared = stored_type;
  // From 257 up the number packs two types, the field's own in the low byte and the result type in
  // the next. 769 is 3 * 256 + 1, so type 1 with result type 3; a smaller number stands for both.
  if (stored_type >= 257) {
    type = stored_type & 0xFF;
    declared = (stored_type >> 8) & 0xFF;
  }
  // Tested before the field is appended, so a bad type adds nothing to the table. Negative numbers
  // skip the unpacking above and are refused here.
  if (type < 0 || type > kLastStoredType || declared < 0 || declared > kLastStoredType)
    return stdb_bad_file(file_name);
  FieldDesc* f = nullptr;
  QB_TRY(fieldlist_append_new(part, &f));
  f->type = type;
  f->result_type = declared;
  f->flags = static_cast<uint32_t>(row.value(kFlags).word) | kLoadedFlags;
  f->id = static_cast<uint32_t>(row.value(kId).word);
  raise_serial_past(c, f->id);
  f->number = row.value(kColumn).word;
  QB_TRY(text_into(&f->name, row.value(kName)));
  QB_TRY(text_into(&f->expression, row.value(kDefault)));
  QB_TRY(text_into(&f->check, row.value(kCheck)));
  QB_TRY(text_into(&f->text3, row.value(kValues)));
  if (extra) read_extra(f, row.value(kExtra));
  // The source may belong to a table whose rows come later, so only its id is noted here and
  // catalogue_load_fields looks it up at the end. Zero and null both mean that there is no source.
  const int32_t refid = row.value(kRefId).word;
  if (refid != 0 && refid != kIntNull)
    refs->emplace_back(f, static_cast<uint32_t>(refid));
  else
    f->flags |= kFieldNoSource;
  return {};
}

// A node chained below the table, joined through its field with that id.
Err new_part(TableDesc* head, uint32_t part, TableDesc** node_out) {
  TableDesc* node = nullptr;
  QB_TRY(fieldlist_new(&node));
  node->head = head;
  node->table_number = head->table_number;
  // The joining field is looked up from the head by id, so the head's own fields have to be read
  // first. They are, as part 0 sorts before the parts named by a field id.
  node->link_field = fieldlist_find_by_id(head, part);
  TableDesc* last = head;
  while (last->next) last = last->next;
  last->next = node;
  *node_out = node;
  return {};
}

// Goes through the tables in catalogue order and returns the first field with this id, or null
// when no table has one.
FieldDesc* find_field_anywhere(const DatabaseCatalogue* c, uint32_t id) {
  for (TableDesc* t = c->tables; t; t = t->catalogue_link)
    if (FieldDesc* f = fieldlist_find_by_id(t, id)) return f;
  return nullptr;
}

Err store_field_row(SystemRowCursor& rows, const FieldDesc* f, int32_t table, int32_t part, int32_t column,
                    bool extra) {
  RecordValues& row = rows.row();
  // The cursor's row is used again for each field, so values of the row before must not carry
  // over.
  row.clear();
  row.set_word(kRoot, kTypeInteger, table);
  row.set_word(kPart, kTypeInteger, part);
  row.set_word(kColumn, kTypeInteger, column);
  QB_TRY(row.set_text(kName, field_name(f) ? field_name(f) : ""));
  // The reverse of the unpacking in add_field: type 1 with result type 3 becomes 1 + 3 * 256 =
  // 769, and equal types are stored as the plain number.
  const int32_t type = f->result_type == f->type ? f->type : f->type + f->result_type * 256;
  row.set_word(kType, kTypeInteger, type);
  // The mask drops bits 5, 7 and 28 to 30. Bit 7 is kFieldNoSource, which loading works out afresh
  // from the stored source id.
  row.set_word(kFlags, kTypeInteger, static_cast<int32_t>(f->flags & kStoredFlagMask));
  QB_TRY(row.set_text(kDefault, f->expression.empty() ? "" : f->expression.bytes()));
  QB_TRY(row.set_text(kCheck, f->check.empty() ? "" : f->check.bytes()));
  QB_TRY(row.set_text(kValues, f->text3.empty() ? "" : f->text3.bytes()));
  row.set_word(kId, kTypeInteger, static_cast<int32_t>(f->id));
  row.set_word(kRefId, kTypeInteger, static_cast<int32_t>(field_id(f->source)));
  if (extra) {
    uint8_t record[kFormatRecordSize];
    record4100_make(f->format, record);
    QB_TRY(row.set_bytes(kExtra, kTypeFile, record, sizeof record, kContentText));
  }
  return rows.store();
}

// Counts over all the nodes chained below the table, to give the progress figure its total.
int count_fields(const TableDesc* table) {
  int n = 0;
  for (const TableDesc* t = table; t; t = t->next)
    for (const FieldDesc* f = t->fields; f; f = f->next) ++n;
  return n;
}

}  // namespace

// Loads one table, or every table when the number is negative. Rows come in order of table, part
// and column, so a change of table number starts a new table and a change of part starts a new
// node. A handle without catalogue rows loads nothing and is no error.
Err catalogue_load_fields(DatabaseCatalogue* catalogue, int32_t table) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  DatabaseCatalogue* c = catalogue;
  const bool extra = system_table_has_extra(h->file->header.version);
  SystemRowCursor rows;
  QB_TRY(rows.open(h, 1));
  if (table >= 0) {
    // The lowest part and column place the cursor before all of this table's rows. No row has to
    // match that key, so the found result is not looked at; the loop tests the table number
    // instead.
    rows.row().set_word(kRoot, kTypeInteger, table);
    rows.row().set_word(kPart, kTypeInteger, kIntStart);
    rows.row().set_word(kColumn, kTypeInteger, kIntStart);
    bool found = false;
    QB_TRY(rows.seek(&found));
  } else {
    QB_TRY(rows.first());
  }
  const uint32_t count = rows.count();
  SourceRefs refs;
  TableDesc* head = nullptr;
  TableDesc* part = nullptr;
  bool started = false, skipping = false;
  int32_t root = 0, part_id = 0;
  for (uint32_t position = 0; !rows.at_end(); ++position) {
    // Multiplied in 64 bits, since 32 would overflow above some 42 million rows. Row 50 of 200
    // reports 25.
    QB_TRY(request_escape_poll(count ? static_cast<int>(static_cast<uint64_t>(position) * 100 / count) : 0));
    RecordValues& row = rows.row();
    const int32_t row_root = row.value(kRoot).word;
    if (table >= 0 && row_root != table) break;
    if (!started || row_root != root) {
      started = true;
      root = row_root;
      head = part = nullptr;
      // A table the catalogue has already (from its items) keeps its fields.
      skipping = root < static_cast<int32_t>(kFirstUserTable) || cat_find_table(c, root) != nullptr;
      if (!skipping) {
        QB_TRY(fieldlist_new(&head));
        cat_table_insert(head, c, root, true);
        part = head;
        part_id = 0;
      }
    }
    if (!skipping) {
      const int32_t row_part = row.value(kPart).word;
      // Parts 0, 0, 7, 7 put two fields in the head and two in a node joined through field 7. Part
      // 0 needs no node because part_id starts there.
      if (row_part != part_id) {
        QB_TRY(new_part(head, static_cast<uint32_t>(row_part), &part));
        part_id = row_part;
      }
      QB_TRY(add_field(c, part, row, extra, &refs, h->file->name.c_str()));
    }
    QB_TRY(rows.next());
  }
  // Only now are all the tables present, so a source in a later table is found too. An id that
  // matches nothing leaves the source null and sets the flag.
  for (const auto& [field, id] : refs) {
    field->source = find_field_anywhere(c, id);
    if (!field->source) field->flags |= kFieldNoSource;
  }
  // A damaged file can name a field as its own source, or close a ring of
  // sources: every walk along sources would then go round for ever.  A
  // field whose chain of sources runs into a ring is left without source,
  // as one naming an unknown field is; each field of the ring is cut so.
  for (const auto& [field, id] : refs) {
    // One pointer takes single steps and the other double; they can meet only in a ring, while an
    // open chain runs out to null. If A names B and B names A, they meet at A after two steps and
    // A loses its source. The walk from B then ends at A, so B keeps its source.
    const FieldDesc* slow = field;
    const FieldDesc* fast = field;
    bool ring = false;
    while (fast && fast->source && !ring) {
      slow = slow->source;
      fast = fast->source->source;
      ring = fast && fast == slow;
    }
    if (ring) {
      field->source = nullptr;
      field->flags |= kFieldNoSource;
    }
  }
  QB_TRY(request_escape_poll(100));
  return request_escape_poll(101);
}

// Writes the table's fields as rows numbered from 1, deleting its old rows first when replace is
// set. Without key_required, each node stores only its leading run of surrogate fields. Files of
// version 25 and up keep no such rows, so nothing is done for them.
Err catalogue_write_fields(DatabaseCatalogue* catalogue, TableDesc* table, bool key_required, bool replace) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h || h->file->header.version >= kFirstVersionWithoutRows) return {};
  // Checked before the update begins, so a table whose first field is no key leaves its stored
  // rows as they were.
  if (key_required && !(table->fields && (table->fields->flags & kFieldKey))) return err_make(1, "ErNoKey");
  const bool extra = system_table_has_extra(h->file->header.version);
  const int32_t number = table->table_number;
  // From here errors are collected in e instead of returned, because blockfile_end_update has to
  // run for each begin and must be told the outcome.
  blockfile_begin_update();
  Err e;
  if (replace) e = catalogue_delete_fields(catalogue, number);
  SystemRowCursor rows;
  if (!e) e = rows.open(h, 1);
  const int total = count_fields(table);
  int32_t column = 1;
  for (TableDesc* t = table; t && !e; t = t->next) {
    // The head's fields go under part 0, those of a chained node under the id of the field that
    // joins it. new_part finds the join again from this number.
    const int32_t part = t == table ? 0 : static_cast<int32_t>(field_id(t->link_field));
    for (FieldDesc* f = t->fields; f && !e; f = f->next) {
      // Leaves only this node's fields; the outer loop still goes on to the next node.
      if (!key_required && !(f->flags & kFieldSurrogate)) break;
      e = request_escape_poll(total ? static_cast<int>(static_cast<int64_t>(column - 1) * 100 / total) : 0);
      // The count runs on across nodes: three fields in the head and two in the next node get
      // columns 1 to 5. The field in memory takes the same number as its row.
      f->number = column;
      if (!e) e = store_field_row(rows, f, number, part, column++, extra);
    }
  }
  if (!e) e = request_escape_poll(100);
  if (!e) e = request_escape_poll(101);
  e = blockfile_end_update(e);
  if (!e) ++h->file->design_writes;
  if (!e) h->file->flags &= ~kFileNoTablesYet;
  return e;
}

Err catalogue_delete_fields(DatabaseCatalogue* catalogue, int32_t table) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  SystemRowCursor rows;
  QB_TRY(rows.open(h, 1));
  blockfile_begin_update();
  Err e;
  // Each pass deletes one row, so the table's rows bound the passes.
  for (uint32_t left = rows.count() + 1; !e; --left) {
    // The last seek left a whole row here, so the key is built anew. Each pass seeks the table's
    // first remaining row, and landing on another table's row or at the end finishes the work.
    rows.row().clear();
    rows.row().set_word(kRoot, kTypeInteger, table);
    rows.row().set_word(kPart, kTypeInteger, kIntStart);
    rows.row().set_word(kColumn, kTypeInteger, kIntStart);
    bool found = false;
    if ((e = rows.seek(&found)) || rows.at_end() || rows.row().value(kRoot).word != table) break;
    if (left == 0) {
      e = stdb_bad_file(h->file->name.c_str());
      break;
    }
    // The row now holds the full key read by the seek, so this removes exactly that row. If its
    // own key cannot find it again, the file counts as damaged.
    if ((e = rows.remove(&found))) break;
    if (!found) e = stdb_bad_file(h->file->name.c_str());
  }
  return blockfile_end_update(e);
}

namespace {

bool keeps_field_rows(uint32_t version) { return version < kFirstVersionWithoutRows; }

// Deletes every row of table 1, walking it under the file's present version.
Err drop_all_field_rows(DatabaseHandle* h) {
  SystemRowCursor rows;
  QB_TRY(rows.open(h, 1));
  blockfile_begin_update();
  Err e;
  for (uint32_t left = rows.count() + 1; !e; --left) {
    // Starts again from the first row each time, as the row it stood on has been deleted. No table
    // number is tested, so the rows of every table go.
    if ((e = rows.first()) || rows.at_end()) break;
    if (left == 0) {
      e = stdb_bad_file(h->file->name.c_str());
      break;
    }
    bool found = false;
    if ((e = rows.remove(&found))) break;
    if (!found) e = stdb_bad_file(h->file->name.c_str());
  }
  return blockfile_end_update(e);
}

// Replaces the rows of each real user table and stops at the first error, which includes a table
// without a key.
Err write_every_table(DatabaseCatalogue* c) {
  for (TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t))
    if (t->table_number >= static_cast<int32_t>(kFirstUserTable)) QB_TRY(catalogue_write_fields(c, t, true, true));
  return {};
}

}  // namespace

// Changes the version and, where the two versions store field definitions differently, rewrites
// them to suit. A new_version of 0 changes nothing and only reports the present one.
Err dbhandle_set_file_version(DatabaseHandle* h, uint32_t* old_version, uint32_t new_version) {
  DatabaseFile* f = h->file;
  const RemoteFileServices& remote = remote_file_services();
  if (f->remote && remote.version) {
    // The server's file has the version (and reshapes its rows when it
    // changes); the word held here follows what it says.
    QB_TRY(remote.version(f->remote, new_version, old_version));
    f->header.version = new_version != 0 ? new_version : *old_version;
    return {};
  }
  DatabaseCatalogue* catalogue = h->catalogue;
  const uint32_t old = f->header.version;
  // Going from 24 to 25 crosses the border and reshapes, while 25 to 26 keeps no rows on either
  // side and does not. Below 25 on both sides, it matters only whether the EXTRA column comes or
  // goes.
  const bool reshaped = new_version != 0 && new_version != old && file_type_is_database(f->kind) &&
                        (keeps_field_rows(old) != keeps_field_rows(new_version) ||
                         (keeps_field_rows(old) && system_table_has_extra(old) != system_table_has_extra(new_version)));
  if (!reshaped) return blockfile_version(f, old_version, new_version);
  if (f->read_only() || f->remote) return blockfile_version(f, old_version, new_version);
  // The tables' definitions move between the field rows and the catalogue
  // row: a handle that has not loaded its catalogue (a served file) loads
  // it first, or dropping the rows would lose every table.
  if (!catalogue) {
    QB_TRY(dbhandle_ensure_catalogue(h, false));
    catalogue = h->catalogue;
  }
  blockfile_begin_update();
  Err e;
  // The order matters: SystemRowCursor picks its columns by the version in the header, so the old
  // rows must go before the version changes and the new ones be written after.
  if (keeps_field_rows(old)) e = drop_all_field_rows(h);
  if (!e) e = blockfile_version(f, old_version, new_version);
  if (!e && keeps_field_rows(new_version) && catalogue) e = write_every_table(catalogue);
  if (!e && !keeps_field_rows(new_version) && catalogue) e = catalogue_write_query_row(catalogue, 0);
  return blockfile_end_update(e);
}

// Makes the stored rows match the catalogue: rows of tables it no longer has as real tables are
// deleted, then every user table is written again.
Err catalogue_sync_field_rows(DatabaseCatalogue* catalogue) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h || !file_type_is_database(h->file->kind) || !keeps_field_rows(h->file->header.version)) return {};
  std::vector<int32_t> gone;
  {
    SystemRowCursor rows;
    QB_TRY(rows.open(h, 1));
    for (Err e = rows.first();; e = rows.next()) {
      QB_TRY(e);
      if (rows.at_end()) break;
      const int32_t root = rows.row().value(kRoot).word;
      const TableDesc* t = cat_find_table(catalogue, root);
      // Rows of one table lie together, so comparing with the last number noted is enough to list
      // each table once. The deleting waits until this cursor is closed.
      if ((!t || !t->real_table) && (gone.empty() || gone.back() != root)) gone.push_back(root);
    }
  }
  blockfile_begin_update();
  Err e;
  for (int32_t root : gone)
    if (!e) e = catalogue_delete_fields(catalogue, root);
  if (!e) e = write_every_table(catalogue);
  return blockfile_end_update(e);
}

Err dbhandle_load_table_rows(DatabaseHandle* handle) { return catalogue_load_fields(handle->catalogue, -1); }
