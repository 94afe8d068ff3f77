/*
 * Turns layout rows (table 2) and value rows (table 0) into packed bytes for the network, and
 * applies such bytes on the serving side. Outgoing rows are filled into a RecordValues and packed;
 * incoming ones are unpacked into one, checked for range and for the password row, written to the
 * stored catalogue, and then followed in the catalogue held in memory. The stored write comes
 * before the change in memory, so a refused write leaves the layout list as it was. Rows read for
 * a client pass through a filter that masks passwords and blanks hidden designs.
 */
#include "storage/remote/sent_rows.h"

#include <functional>

#include <climits>
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/page_settings.h"
#include "catalogue/passwords/passwd_marks.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_values.h"
#include "storage/system/system_tables.h"
#include "storage/files/update_bracket.h"

namespace {

constexpr uint32_t kContentKindAny = 0xFFF;
// The kSys field numbers count from 1 and RecordValues positions from 0, so field 3 is at position
// 2.
constexpr int kRoot = kSysLayoutRoot - 1;
constexpr int kRelId = kSysLayoutRelId - 1;
constexpr int kRelName = kSysLayoutRelName - 1;
constexpr int kView = kSysLayoutView - 1;
constexpr int kData = kSysLayoutData - 1;
constexpr int kValueId = kSysValueId - 1;
constexpr int kValueData = kSysValueData - 1;

// A lookup that succeeds without finding a table becomes an error here, so callers can use the
// node without testing it for null.
Err node_of(DatabaseHandle* h, int32_t table, TableDesc** out) {
  QB_TRY(h->system_tables.table(table, h->file->header.version, h->catalogue, out));
  return *out ? Err() : err_make(1, "ErBadRec");
}

Err pack(const TableDesc* node, RecordValues& row, bool key_only, SentRow* out) {
  RecordCodecOptions o;
  o.key_only = key_only;
  FlexAnchor packed;
  uint32_t key_length = 0, length = 0;
  QB_TRY(record_pack(node, row, o, &packed, &key_length, &length));
  out->bytes.assign(reinterpret_cast<const uint8_t*>(packed.bytes()),
                    reinterpret_cast<const uint8_t*>(packed.bytes()) + length);
  out->key_length = key_length;
  return flex_free(&packed);
}

// Bytes from the network unpacked into `row`: within their length, as the
// codec checks every record it reads.
Err unpack(const TableDesc* node, RecordValues& row, bool key_only, const uint8_t* bytes, uint32_t length) {
  // An empty image is refused before anything is allocated.
  if (length == 0) return err_make(1, "ErBadRec");
  FlexAnchor block;
  QB_TRY(flex_alloc(length, &block));
  std::memcpy(block.bytes(), bytes, length);
  RecordCodecOptions o;
  o.key_only = key_only;
  // The block is freed whether or not the unpacking worked, and the codec's error is passed on.
  // Callers read the row after that, so its values must not depend on the block.
  return flex_free_pass(&block, record_unpack(node, row, o, &block, 0, length));
}

// Stops at the first zero byte but never reads past the recorded length: the five bytes "ab",
// zero, "cd" give "ab".
std::string text_of(const TypedValue& v) {
  if (v.text.length <= 0) return {};
  const char* b = v.text.bytes();
  return std::string(b, strnlen(b, static_cast<size_t>(v.text.length)));
}

// The span points into the row's own value and keeps embedded zero bytes. It is valid only until
// that value is replaced or the row is destroyed.
ChunkSpan span_of(const TypedValue& v) {
  if (v.text.length <= 0) return {};
  return {reinterpret_cast<const uint8_t*>(v.text.bytes()), v.text.length};
}

// What a station may write of a served database: the server's catalogue
// must be a writable database's.
Err writable(DatabaseHandle* h, DatabaseCatalogue** c) {
  *c = h ? h->catalogue : nullptr;
  if (!*c || !catalogue_rows_handle(*c)) return err_make(1, "BadSvrH", 0, 24);
  if (h->file->read_only()) return err_make(1, "ReadOnly");
  return {};
}

// The password row lives in the same table as the layouts, so code that unpacks a layout row or
// key has to test for it before treating it as a layout.
bool is_password_row(int32_t table, int32_t layout) {
  return table == kPasswordRowTable && layout == kPasswordRowLayout;
}

Err layout_key(DatabaseHandle* h, const uint8_t* key, uint32_t length, int32_t* table, int32_t* layout) {
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 2, &node));
  RecordValues row(node);
  QB_TRY(unpack(node, row, true, key, length));
  *table = row.value(kRoot).word;
  *layout = row.value(kRelId).word;
  // Refusing here covers both deleting the password row and naming it as the row to be replaced.
  if (is_password_row(*table, *layout)) return err_make(1, "PlckF2");
  if (*table < 0 || *layout < 0) return err_make(1, "BadSvrH", *layout, 24);
  return {};
}

// These are the only value rows a station may store or delete; any other id is refused by both
// paths.
bool value_row_taken(uint32_t id) {
  return id == kRowFieldMaps || id == kRowLayoutDirectory || id == kRowDatabaseAction;
}

void forget_layout(DatabaseCatalogue* c, int32_t table, int32_t layout) {
  for (LayoutEntry** link = &c->layouts; *link; link = &(*link)->next) {
    LayoutEntry* e = *link;
    // An entry whose stored_number is negative matches on its number alone; otherwise the table it
    // was stored under must agree too, since a layout number by itself does not identify the row.
    if (e->number == layout && (e->stored_table == table || e->stored_number < 0)) {
      cat_layout_free(link, Err()).ignore();
      return;
    }
  }
}

// The catalogue's layouts after a directory was stored: each entry takes
// its order, name and table from it; layouts only the directory lists are
// added (their rows are read when shown).
Err follow_directory(DatabaseCatalogue* c, ChunkSpan block) {
  // The directory is read into a separate list, so one that cannot be read leaves the catalogue's
  // layouts unchanged.
  DatabaseCatalogue listed;
  listed.handle = c->handle;
  Err e = cat_read_layout_directory(&listed, block);
  for (LayoutEntry** link = &listed.layouts; *link && !e;) {
    LayoutEntry* entry = *link;
    // With layouts 3 and 5 in memory and a directory listing 5 and 7, entry 5 is updated, 7 is
    // moved to the front of the catalogue's list and 3 stays. Updated entries remain in the
    // scratch list and are freed with it; a moved one is unhooked first, so that the final free
    // does not reach it.
    if (LayoutEntry* mine = cat_find_layout(c, entry->number, 0)) {
      mine->order = entry->order;
      mine->mask2 = entry->mask2;
      mine->table = entry->table;
      e = cat_layout_set_name(mine, cat_layout_name(entry));
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    // The entry was read for the scratch catalogue, which ends with this function, so its back
    // pointer must be changed to the lasting one.
    entry->catalogue = c;
    entry->next = c->layouts;
    c->layouts = entry;
  }
  if (!e) c->directory_word = listed.directory_word;
  return cat_layouts_free(&listed, std::move(e));
}

// Stores a layout row, possibly under a new key, then brings the entry in memory into line. All
// checks on the old key and the new image come before the write.
Err take_layout(DatabaseHandle* h, DatabaseCatalogue* c, const uint8_t* old_key, uint32_t old_length,
                const uint8_t* image, uint32_t length) {
  // The value -1 means that no row is replaced; layout_key refuses negative numbers, so a real old
  // key cannot be mistaken for it.
  int32_t old_table = -1, old_layout = -1;
  if (old_length > 0) QB_TRY(layout_key(h, old_key, old_length, &old_table, &old_layout));
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 2, &node));
  RecordValues row(node);
  QB_TRY(unpack(node, row, false, image, length));
  const int32_t table = row.value(kRoot).word, layout = row.value(kRelId).word;
  if (is_password_row(table, layout)) return err_make(1, "PlckF2");
  if (table < 0 || layout < 0) return err_make(1, "BadSvrH", layout, 24);
  const std::string name = text_of(row.value(kRelName));
  const ChunkSpan view = span_of(row.value(kView)), data = span_of(row.value(kData));
  // A row with no name, view or data stands for a layout that is gone: the write still takes
  // place, but the entry of the old key is dropped from memory instead of being updated.
  const bool empty = name.empty() && view.length <= 0 && data.length <= 0;
  // A page block that this station could not read back is not stored.
  int32_t page[31];
  if (!empty) QB_TRY(page_settings_read(view, page, cat_source_name(c)));
  QB_TRY(catalogue_write_layout_row(c, old_table, old_layout, table, layout, name.c_str(), view, data));
  if (empty) {
    if (old_layout >= 0) forget_layout(c, old_table, old_layout);
    return {};
  }
  // When layout 4 is stored as 9, the entry numbered 4 is renumbered first, so that the definition
  // below is set with an entry 9 already in the list. This is skipped if 9 exists, which keeps two
  // entries from sharing a number.
  if (old_layout >= 0 && old_layout != layout && !cat_find_layout(c, layout, 0))
    if (LayoutEntry* moved = cat_find_layout(c, old_layout, 0)) moved->number = layout;
  LayoutEntry* entry = nullptr;
  QB_TRY(cat_layout_set_definition(c, table, layout, name.c_str(), data, view, &entry));
  QB_TRY(cat_layout_set_name(entry, name.c_str()));
  entry->table = table;
  // The stored pair records the key the row now has; forget_layout compares the table part when
  // the row is later deleted.
  entry->stored_table = table;
  entry->stored_number = layout;
  entry->state &= ~kLayoutMissing;
  return {};
}

Err take_value(DatabaseHandle* h, DatabaseCatalogue* c, const uint8_t* image, uint32_t length, bool* layouts) {
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 0, &node));
  RecordValues row(node);
  QB_TRY(unpack(node, row, false, image, length));
  const auto id = static_cast<uint32_t>(row.value(kValueId).word);
  if (!value_row_taken(id)) return err_make(1, "BadSvrH", static_cast<int>(id), 24);
  const TypedValue& value = row.value(kValueData);
  if (id == kRowLayoutDirectory && value.text.length > 0) {
    // Read before it is stored: a directory that does not read is refused.
    DatabaseCatalogue scratch;
    Err e = cat_read_layout_directory(&scratch, span_of(value));
    QB_TRY(cat_layouts_free(&scratch, std::move(e)));
  }
  // The value is stored before memory follows it, and of the permitted ids only the directory has
  // layouts to bring up to date.
  QB_TRY(catalogue_write_value(c, id, &value, 0));
  if (id != kRowLayoutDirectory) return {};
  *layouts = true;
  return value.text.length > 0 ? follow_directory(c, span_of(value)) : Err();
}

}  // namespace

Err sent_layout_row(DatabaseHandle* h, int32_t table, int32_t layout, const char* name, ChunkSpan view,
                    ChunkSpan data, SentRow* out) {
  // The lengths are narrowed to 32 bits below, so they are bounded first; unchecked, 4294967297
  // would be cast to 1 and the row silently cut short.
  if (view.length < 0 || view.length > INT32_MAX || data.length < 0 || data.length > INT32_MAX)
    return err_make(1, "ErBadRec");
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 2, &node));
  RecordValues row(node);
  row.set_word(kRoot, kTypeInteger, table);
  row.set_word(kRelId, kTypeInteger, layout);
  QB_TRY(row.set_text(kRelName, name ? name : ""));
  QB_TRY(row.set_bytes(kView, kTypeText, view.data, static_cast<uint32_t>(view.length), kContentText));
  QB_TRY(row.set_bytes(kData, kTypeText, data.data, static_cast<uint32_t>(data.length), kContentText));
  return pack(node, row, false, out);
}

// Gives -1 both on failure and for the password row, so a caller needs the returned error to tell
// them apart. With key_only the bytes must be a packed key, not a whole row.
Err sent_row_layout(DatabaseHandle* h, const uint8_t* bytes, uint32_t length, bool key_only, int32_t* layout) {
  *layout = -1;
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 2, &node));
  RecordValues row(node);
  QB_TRY(unpack(node, row, key_only, bytes, length));
  const int32_t table = row.value(kRoot).word, number = row.value(kRelId).word;
  if (!is_password_row(table, number)) *layout = number;
  return {};
}

// Rewrites the image in place only where something must be withheld; an empty image or a visible
// layout goes out byte for byte, with *key_length untouched.
Err sent_row_for_client(DatabaseHandle* h, std::vector<uint8_t>* image, uint32_t* key_length,
                        const std::function<bool(int32_t layout)>& hidden) {
  if (image->empty()) return {};
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 2, &node));
  RecordValues row(node);
  QB_TRY(unpack(node, row, false, image->data(), static_cast<uint32_t>(image->size())));
  if (!is_password_row(row.value(kRoot).word, row.value(kRelId).word)) {
    // An empty function hides nothing and has to be tested first, because calling one throws.
    if (!hidden || !hidden(row.value(kRelId).word)) return {};
    // Its number and name stay, so that the reader's list of layouts is
    // whole; its design goes as none, as a row that is missing.
    QB_TRY(row.set_bytes(kView, kTypeText, nullptr, 0, kContentText));
    QB_TRY(row.set_bytes(kData, kTypeText, nullptr, 0, kContentText));
    SentRow packed;
    QB_TRY(pack(node, row, false, &packed));
    *image = std::move(packed.bytes);
    *key_length = packed.key_length;
    return {};
  }
  const ChunkSpan block = span_of(row.value(kData));
  std::vector<uint8_t> masked;
  // Damaged bytes are "BadFile", as at a local open: never sent, and never
  // turned into a block without users that would let everybody in.
  QB_TRY(passwd_masked_copy(block.data, block.length, &masked));
  Err e = row.set_bytes(kData, kTypeText, masked.data(), static_cast<uint32_t>(masked.size()), kContentText);
  SentRow packed;
  if (!e) e = pack(node, row, false, &packed);
  // The unmasked bytes are wiped whether or not packing worked, and before the move below replaces
  // the vector's buffer. On failure the image must therefore not be sent.
  passwd_wipe_bytes(image);
  if (!e) {
    *image = std::move(packed.bytes);
    *key_length = packed.key_length;
  }
  return e;
}

// Only the two key fields are set, since key_only packing stops at the first field outside the
// key.
Err sent_layout_key(DatabaseHandle* h, int32_t table, int32_t layout, SentRow* out) {
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 2, &node));
  RecordValues row(node);
  row.set_word(kRoot, kTypeInteger, table);
  row.set_word(kRelId, kTypeInteger, layout);
  return pack(node, row, true, out);
}

Err sent_value_row(DatabaseHandle* h, uint32_t id, const uint8_t* data, long length, SentRow* out) {
  if (length < 0 || length > INT32_MAX) return err_make(1, "ErBadRec");
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 0, &node));
  RecordValues row(node);
  // The id travels as a signed word and is cast back to unsigned when read, so ids above INT32_MAX
  // survive the round trip.
  row.set_word(kValueId, kTypeInteger, static_cast<int32_t>(id));
  QB_TRY(row.set_bytes(kValueData, kTypeFile, data, static_cast<uint32_t>(length), kContentKindAny));
  return pack(node, row, false, out);
}

Err sent_value_key(DatabaseHandle* h, uint32_t id, SentRow* out) {
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 0, &node));
  RecordValues row(node);
  row.set_word(kValueId, kTypeInteger, static_cast<int32_t>(id));
  return pack(node, row, true, out);
}

Err sent_row_take(DatabaseHandle* h, int32_t table, const uint8_t* old_key, uint32_t old_length,
                  const uint8_t* image, uint32_t length, bool* layouts_changed) {
  DatabaseCatalogue* c = nullptr;
  QB_TRY(writable(h, &c));
  if (table == 2) {
    blockfile_begin_update();
    // The result is handed to blockfile_end_update, so the bracket is closed even when take_layout
    // fails early. The flag is set only once both have succeeded.
    QB_TRY(blockfile_end_update(take_layout(h, c, old_key, old_length, image, length)));
    *layouts_changed = true;
    return {};
  }
  // Value rows are replaced by id within the image itself, so one sent with an old key is refused.
  if (table == 0 && old_length == 0) {
    blockfile_begin_update();
    return blockfile_end_update(take_value(h, c, image, length, layouts_changed));
  }
  return err_make(1, "BadSvrH", table, 24);
}

Err sent_row_delete(DatabaseHandle* h, int32_t table, const uint8_t* key, uint32_t length, bool* layouts_changed) {
  DatabaseCatalogue* c = nullptr;
  QB_TRY(writable(h, &c));
  if (table == 2) {
    int32_t t = -1, l = -1;
    // The key is decoded and checked before the stored row is deleted, and the entry leaves memory
    // only after that deletion succeeds.
    QB_TRY(layout_key(h, key, length, &t, &l));
    QB_TRY(catalogue_delete_layout_row(c, t, l));
    forget_layout(c, t, l);
    *layouts_changed = true;
    return {};
  }
  if (table != 0) return err_make(1, "BadSvrH", table, 25);
  TableDesc* node = nullptr;
  QB_TRY(node_of(h, 0, &node));
  RecordValues row(node);
  QB_TRY(unpack(node, row, true, key, length));
  const auto id = static_cast<uint32_t>(row.value(kValueId).word);
  if (!value_row_taken(id)) return err_make(1, "BadSvrH", static_cast<int>(id), 25);
  // A value row is deleted by writing an empty value under its id, through the same call that
  // stores one.
  TypedValue none;
  catalogue_empty_value(&none);
  QB_TRY(catalogue_write_value(c, id, &none, 0));
  if (id == kRowLayoutDirectory) *layouts_changed = true;
  return {};
}
