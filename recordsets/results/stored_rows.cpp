#include "recordsets/results/stored_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/files/file_ops.h"
#include "host/files/host_files.h"
#include "host/base/internal_fault.h"
#include "platform/fs.h"
#include "recordsets/results/result_rows.h"
#include "recordsets/cursors/run_fill.h"
#include "recordsets/results/temporary_names.h"
#include "storage/records/byte_buffer.h"
#include "storage/trees/db_tree_file.h"
#include "storage/files/journal.h"
#include "storage/trees/key_ref.h"
#include "storage/files/open_files.h"
#include "storage/records/record_codec.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"

namespace {

// The table of a temporary result database that holds the rows.
constexpr uint32_t kRowsTable = 3;
constexpr uint32_t kKeyBytes = 4;
// The key of the note after the rows of a table slot: after every row.
constexpr uint32_t kNoteKey = 0xFFFFFFFFu;

}  // namespace

struct StoredRows {
  StoredRows() = default;
  StoredRows(const StoredRows&) = delete;
  StoredRows& operator=(const StoredRows&) = delete;
  ~StoredRows() {
    buffer_free(&image, Err()).ignore();
    // A temporary file is never flushed: closing deletes it.  A table of
    // the user's database stays with it.
    if (file && owns_file) blockfile_release(file, Err()).ignore();
  }

  DatabaseFile* file = nullptr;
  TreeFile* tree = nullptr;
  bool owns_file = true;
  uint32_t table = kRowsTable;
  std::string path;
  int32_t count = 0;
  bool complete = false;
  // The entry being written, and its bytes.
  ByteBuffer* image = nullptr;
  std::vector<uint8_t> bytes;
  TableDesc* view = nullptr;
  // The tables of the rows and the view's columns, as the source gave them.
  std::vector<ReadTableDesc> tables;
  std::vector<std::pair<int32_t, int32_t>> columns;
  // Per table, per field: whether the entries hold its value.
  std::vector<std::vector<char>> kept;
  // Written after the rows as they are completed (a table slot's only).
  std::vector<uint8_t> note;
};

namespace {

// Row numbers, big-endian, compare as bytes.
int compare_keys(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length, const void*) {
  const int c = std::memcmp(a, b, std::min(a_length, b_length));
  if (c) return c < 0 ? -1 : 1;
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

const char* describe_key(const uint8_t* key, uint32_t length, const void*) {
  static thread_local char text[32];
  uint32_t row = 0;
  for (uint32_t i = 0; i < length && i < kKeyBytes; ++i) row = (row << 8) | key[i];
  std::snprintf(text, sizeof text, "row %u", row);
  return text;
}

// Row numbers are keyed big-endian, so that byte order is row order.
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t get_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

KeyRef row_key(ByteBuffer* b, uint32_t key_bytes = kKeyBytes) {
  KeyRef key;
  key.anchor = &b->data;
  key.offset = static_cast<uint32_t>(b->offset < 0 ? 0 : b->offset);
  key.length = key_bytes;
  key.compare = compare_keys;
  key.describe = describe_key;
  return key;
}

// Each column: a byte 1 and its value, or a byte 0 for none.  Values by
// type: text forms as content type, length and bytes; Boolean and Integer
// 4 bytes; Real 8; Date year and packed parts; Interval six words.
bool storable(FieldType type) {
  return field_type_is_text_form(type) || type == kTypeBoolean || type == kTypeInteger || type == kTypeReal ||
         type == kTypeDate || type == kTypeInterval;
}

// The bytes put_value writes for a value (null: none).
size_t value_bytes(FieldType type, const TypedValue* v) {
  if (!v) return 1;
  if (field_type_is_text_form(type)) return 9 + static_cast<size_t>(std::max(v->text.length, 0));
  switch (type) {
    case kTypeReal:
    case kTypeDate: return 9;
    case kTypeInterval: return 25;
    default: return 5;
  }
}

// Writes the value at `p`, which has room for value_bytes of it.
void put_value(uint8_t* p, FieldType type, const TypedValue* v) {
  if (!v) {
    *p = 0;
    return;
  }
  *p = 1;
  if (field_type_is_text_form(type)) {
    const auto length = static_cast<uint32_t>(std::max(v->text.length, 0));
    put_le32(p + 1, v->text.content_type);
    put_le32(p + 5, length);
    if (length) std::memcpy(p + 9, v->text.bytes(), length);
    return;
  }
  switch (type) {
    case kTypeReal: put_le_double(p + 1, v->real); break;
    case kTypeDate:
      put_le32(p + 1, static_cast<uint32_t>(v->date.year));
      put_le32(p + 5, v->date.packed);
      break;
    case kTypeInterval:
      for (int k = 0; k < 6; ++k) put_le32(p + 1 + 4 * k, static_cast<uint32_t>(v->interval.part[k]));
      break;
    default: put_le32(p + 1, static_cast<uint32_t>(v->word)); break;
  }
}

// Readies the file of the rows.
Err make_file(StoredRows* stored) {
  QB_TRY(temporary_name("Psc", &stored->path));
  QB_TRY(blockfile_open(&stored->file, stored->path.c_str(), kKindNewDatabase, kTypeUnknown, false, true));
  QB_TRY(blockfile_set_sync_setting(stored->file, SyncSetting::kFast));
  return tree_file_of(stored->file, &stored->tree);
}

// An entry's key is one or more big-endian words compared as bytes, then
// by length: a fill keys row r by the one word r + 1, and a row put
// between two others later takes a key that sorts between theirs, so that
// no other row's entry is written again.  Rows are found by their place
// (the tree's running counts), never by key.
using RowKey = std::vector<uint32_t>;

// A key above `a` and below `b` (no `b`: above `a` alone); empty when
// none is (b is a followed by zero words, which no key made here is).
RowKey key_between(const RowKey& a, const RowKey* b) {
  size_t i = 0;
  while (b && i < a.size() && i < b->size() && a[i] == (*b)[i]) ++i;
  if (!b || (i < a.size() && i < b->size())) {
    // Beyond the first word where they differ (a's below b's) any key
    // above a's rest will do: a word of a raised where it can be.
    const size_t from = b ? i : 0;
    if (b && a[i] + 1 < (*b)[i]) {
      RowKey c(a.begin(), a.begin() + static_cast<long>(i + 1));
      ++c[i];
      return c;
    }
    for (size_t j = a.size(); j-- > from + (b ? 1 : 0);)
      if (a[j] < 0xFFFFFFFFu) {
        RowKey c(a.begin(), a.begin() + static_cast<long>(j + 1));
        ++c[j];
        return c;
      }
    RowKey c = a;
    c.push_back(0x80000000u);
    return c;
  }
  // a is the start of b: a and then words below b's rest.
  RowKey c = a;
  for (size_t j = a.size(); j < b->size(); ++j) {
    if ((*b)[j] > 1) {
      c.push_back((*b)[j] / 2);
      return c;
    }
    if ((*b)[j] == 1) {
      c.push_back(0);
      c.push_back(0x80000000u);
      return c;
    }
    c.push_back(0);
  }
  return {};
}

// The values of row `r` of the source (readied) after the key in `bytes`.
void row_values(const RowSource& source, const StoredRows& stored, int32_t r, std::vector<uint8_t>* bytes);

// The entry of row `r` of the source (readied) into `bytes`, keyed by its
// place as a fill writes it.
void row_entry(const RowSource& source, const StoredRows& stored, int32_t r, std::vector<uint8_t>* bytes) {
  bytes->assign(kKeyBytes, 0);
  put_be32(bytes->data(), static_cast<uint32_t>(r) + 1);
  row_values(source, stored, r, bytes);
}

void row_values(const RowSource& source, const StoredRows& stored, int32_t r, std::vector<uint8_t>* bytes) {
  // Written into room made ahead (a row's bytes mostly fit what the rows
  // before took), grown when a value needs more, cut to what was written.
  size_t at = bytes->size();
  const auto room = [&](size_t n) {
    if (at + n > bytes->size()) bytes->resize(std::max(at + n, 2 * bytes->size()));
    return bytes->data() + at;
  };
  room(bytes->capacity() - at);
  for (size_t t = 0; t < stored.tables.size(); ++t) {
    const int32_t record = source.record_of(r, t);
    *room(1) = record >= 0 ? 1 : 0;
    ++at;
    if (record < 0) continue;
    const ReadTableDesc& read = stored.tables[t];
    for (size_t i = 0; i < read.types.size(); ++i) {
      if (!stored.kept[t][i]) continue;
      const TypedValue* v = source.record_value(t, record, i);
      const size_t n = value_bytes(read.types[i], v);
      put_value(room(n), read.types[i], v);
      at += n;
    }
  }
  // Images are whole words.
  const size_t end = (at + 3) & ~size_t{3};
  std::memset(room(end - at), 0, end - at);
  bytes->resize(end);
}

// The bytes into the buffer as an entry's image, its key (of
// `key_bytes`) first.
Err put_entry_bytes(ByteBuffer* image, const std::vector<uint8_t>& bytes, uint32_t key_bytes = kKeyBytes) {
  QB_TRY(buffer_ensure(image, static_cast<uint32_t>(bytes.size())));
  std::memcpy(buffer_bytes(image), bytes.data(), bytes.size());
  image->offset = 0;
  image->key_length = key_bytes;
  return Err();
}

Err put_entry(StoredRows* stored, ByteBuffer* image, const std::vector<uint8_t>& bytes,
              uint32_t key_bytes = kKeyBytes) {
  if (!image) {
    if (!stored->image) QB_TRY(buffer_create(256, &stored->image));
    image = stored->image;
  }
  QB_TRY(put_entry_bytes(image, bytes, key_bytes));
  const KeyRef key = row_key(image, key_bytes);
  uint32_t flags = kStoreSequential;
  return index_update(stored->tree, stored->table, nullptr, &key, image, nullptr, &flags);
}

// Writes the source's rows, finding them as it goes.  An error of the
// source goes to *source_error; an error of the file is returned.
Err write_rows(RowSource& source, StoredRows* stored, Err* source_error) {
  // Written outside any bracket (a bracket's end would commit every open
  // database, the user's too): the cache writes a block changed so before
  // a later bracket takes it, so that a roll back of that bracket (the
  // user's) loses nothing of the rows.
  for (int32_t r = 0;; ++r) {
    if (r == INT32_MAX || (*source_error = source.reach(r)) || r >= source.row_count()) break;
    if ((*source_error = source.read_row(r))) break;
    QB_TRY(stored_rows_append(*stored, source, r));
  }
  return Err();
}

class StoredRowSource final : public RowSource {
 public:
  explicit StoredRowSource(std::shared_ptr<const StoredRows> rows) : rows_(std::move(rows)) {
    for (const ReadTableDesc& read : rows_->tables) {
      values_.push_back(std::make_unique<TypedValue[]>(read.types.size()));
      nulls_.push_back(std::make_unique<TypedValue[]>(read.types.size()));
      for (size_t i = 0; i < read.types.size(); ++i) value_set_null(read.types[i], &nulls_.back()[i]);
      present_.emplace_back(read.types.size(), 0);
    }
    has_record_.assign(rows_->tables.size(), 0);
  }
  ~StoredRowSource() override { buffer_free(&entry_, Err()).ignore(); }

  int32_t row_count() const override { return rows_->count; }
  Err read_row(int32_t row) override { return row == row_ ? Err() : fetch(row); }
  size_t table_count() const override { return rows_->tables.size(); }
  const ReadTableDesc& table(size_t t) const override { return rows_->tables[t]; }
  TableDesc* view() const override { return rows_->view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return rows_->columns[column]; }
  // Each row's records are numbered by the row.  A row not read yet is
  // read here (a failure shows no record; the cursor reads each row it
  // moves onto first, with the error).
  int32_t record_of(int32_t row, size_t t) const override {
    if (row != row_ && fetch(row)) return -1;
    return has_record_[t] ? row : -1;
  }
  // A value the entries do not hold (or of a row that cannot be read) is
  // null.
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (record != row_ && fetch(record)) return &nulls_[t][i];
    return present_[t][i] ? &values_[t][i] : &nulls_[t][i];
  }

 private:
  // Reads a row from the file into the values (texts borrowed from the
  // entry read).  A row that does not read back as written is the
  // damaged-record error.
  Err fetch(int32_t row) const {
    row_ = -1;
    if (!entry_) QB_TRY(buffer_create(256, &entry_));
    TreeFile* tree = rows_->tree;
    // Rows read in turn: the next slot of the leaf read last, while nothing
    // of the file has changed since (a row that reads back as another is
    // sought from the root after all).
    if (row == read_row_ + 1 && read_leaf_ && tree->block_changes == read_changes_) {
      bool there = false;
      QB_TRY(index_read_entry_if_there(tree, read_leaf_, read_slot_ + 1, entry_, &there));
      if (there) {
        if (decode(row)) {
          ++read_slot_;
          read_row_ = row_ = row;
          return Err();
        }
      }
    }
    read_leaf_ = 0;
    uint32_t leaf = 0, slot = 0, position = 0;
    QB_TRY(index_find_position(tree, rows_->table, static_cast<uint32_t>(row), &leaf, &slot, &position));
    QB_TRY(index_read_entry(tree, leaf, slot, entry_));
    if (!decode(row)) return record_damaged_error();
    read_leaf_ = leaf;
    read_slot_ = slot;
    read_changes_ = tree->block_changes;
    read_row_ = row_ = row;
    return Err();
  }

  bool decode(int32_t row) const {
    for (auto& present : present_) std::fill(present.begin(), present.end(), 0);
    std::fill(has_record_.begin(), has_record_.end(), 0);
    const uint8_t* b = buffer_bytes(entry_);
    const uint32_t end = entry_->length;
    // Keys are whole words, the first a fill's row number + 1 (rows put in
    // later have longer keys) and never the note's.
    const uint32_t key = entry_->key_length;
    (void)row;
    if ((entry_->flags & kBufferCompressed) || key < kKeyBytes || key % kKeyBytes || end < key ||
        get_be32(b) == kNoteKey)
      return false;
    uint32_t at = key;
    const auto need = [&](uint32_t n) { return at <= end && end - at >= n; };
    for (size_t t = 0; t < rows_->tables.size(); ++t) {
      if (!need(1)) return false;
      if (b[at++] == 0) continue;
      has_record_[t] = 1;
      const ReadTableDesc& read = rows_->tables[t];
      for (size_t c = 0; c < read.types.size(); ++c) {
        if (!rows_->kept[t][c]) continue;
        if (!need(1)) return false;
        if (b[at++] == 0) continue;
        if (!decode_value(read.types[c], &values_[t][c], b, end, &at)) return false;
        present_[t][c] = 1;
      }
    }
    return true;
  }

  bool decode_value(FieldType type, TypedValue* v, const uint8_t* b, uint32_t end, uint32_t* at_io) const {
    uint32_t& at = *at_io;
    const auto need = [&](uint32_t n) { return at <= end && end - at >= n; };
    if (field_type_is_text_form(type)) {
      if (!need(8)) return false;
      const uint32_t content = get_le32(b + at), length = get_le32(b + at + 4);
      at += 8;
      if (!need(length) || length > 0x7FFFFFFF) return false;
      value_borrow_bytes(v, &entry_->data, static_cast<uint32_t>(entry_->offset) + at, static_cast<int32_t>(length),
                         content);
      at += length;
    } else if (type == kTypeReal) {
      if (!need(8)) return false;
      v->real = get_le_double(b + at);
      at += 8;
    } else if (type == kTypeDate) {
      if (!need(8)) return false;
      v->date.year = get_le32s(b + at);
      v->date.packed = get_le32(b + at + 4);
      at += 8;
    } else if (type == kTypeInterval) {
      if (!need(24)) return false;
      for (int k = 0; k < 6; ++k) v->interval.part[k] = get_le32s(b + at + 4 * k);
      at += 24;
    } else {
      if (!need(4)) return false;
      v->word = get_le32s(b + at);
      at += 4;
    }
    return true;
  }

  std::shared_ptr<const StoredRows> rows_;
  mutable ByteBuffer* entry_ = nullptr;
  mutable int32_t row_ = -1;
  // Where the row read last from its leaf was, and the file's block
  // changes then (read_leaf_ 0: none).
  mutable int32_t read_row_ = -1;
  mutable uint32_t read_leaf_ = 0, read_slot_ = 0;
  mutable uint64_t read_changes_ = 0;
  // Per table: its values in the row read (texts borrowed from entry_),
  // which of them the entry held, and whether the row has its record.
  mutable std::vector<std::unique_ptr<TypedValue[]>> values_;
  std::vector<std::unique_ptr<TypedValue[]>> nulls_;
  mutable std::vector<std::vector<char>> present_;
  mutable std::vector<char> has_record_;
};

}  // namespace

Err stored_rows_begin(const RowSource& source, bool editable, const StoredRowsTarget* target,
                      std::shared_ptr<StoredRows>* out) {
  out->reset();
  // A file made inside a bracket would be rolled back with it.
  if (!target && blockfile_update_depth() != 0) return Err();
  auto stored = std::make_shared<StoredRows>();
  if (editable) source.expect_every_field();
  stored->view = source.view();
  for (size_t t = 0; t < source.table_count(); ++t) {
    stored->tables.push_back(source.table(t));
    stored->kept.emplace_back(source.table(t).types.size(), editable ? 1 : 0);
  }
  size_t column = 0;
  for (TableDesc* node = stored->view; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next, ++column) {
      const auto [t, i] = source.column(column);
      if (t < 0 || static_cast<size_t>(t) >= stored->tables.size() || i < 0 ||
          static_cast<size_t>(i) >= stored->tables[static_cast<size_t>(t)].types.size())
        return Err();
      stored->columns.emplace_back(t, i);
      stored->kept[static_cast<size_t>(t)][static_cast<size_t>(i)] = 1;
    }
  for (size_t t = 0; t < stored->tables.size(); ++t)
    for (size_t i = 0; i < stored->kept[t].size(); ++i)
      if (stored->kept[t][i] && !storable(stored->tables[t].types[i])) return Err();
  if (target) {
    stored->owns_file = false;
    stored->file = target->file;
    stored->table = static_cast<uint32_t>(target->table);
    stored->path = target->file->name;
    QB_TRY(tree_file_of(stored->file, &stored->tree));
    if (target->reuse) {
      // Rows an earlier fill left complete: read as they are (the note
      // after them is no row).
      std::vector<uint8_t> note;
      int32_t rows = 0;
      QB_TRY(kept_rows_read_note(stored->file, target->table, &note, &rows));
      if (note.empty()) return err_make(1, "BadFile");
      stored->count = rows;
      stored->complete = true;
    } else {
      stored->note = target->note;
      // Emptied, and marked as changing until the rows are complete.
      QB_TRY(index_begin_rebuild(stored->tree, stored->table));
    }
  } else if (make_file(stored.get())) {
    // A file that cannot be made leaves the rows to the caller.
    return Err();
  }
  *out = std::move(stored);
  return Err();
}

Err stored_rows_append(StoredRows& rows, const RowSource& source, int32_t row) {
  if (row != rows.count || rows.complete) return internal_fault("Rows stored out of order");
  row_entry(source, rows, row, &rows.bytes);
  QB_TRY(put_entry(&rows, nullptr, rows.bytes));
  ++rows.count;
  return Err();
}

Err stored_rows_complete(StoredRows& rows) {
  if (rows.complete) return Err();
  if (!rows.owns_file) {
    if (!rows.note.empty()) {
      std::vector<uint8_t> bytes(kKeyBytes, 0);
      put_be32(bytes.data(), kNoteKey);
      bytes.insert(bytes.end(), rows.note.begin(), rows.note.end());
      bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
      QB_TRY(put_entry(&rows, nullptr, bytes));
    }
    QB_TRY(index_end_rebuild(rows.tree, rows.table));
  }
  rows.complete = true;
  return Err();
}

bool stored_rows_is_complete(const StoredRows& rows) { return rows.complete; }

bool stored_rows_keep_every_field(const StoredRows& rows) {
  for (const auto& kept : rows.kept)
    for (char k : kept)
      if (!k) return false;
  return true;
}

namespace {

// A result read from the file stays current across the changes made to
// its rows after a write of a table they were read from, and the user's
// write under way stays the latest record write.
struct RowChangesCounted {
  explicit RowChangesCounted(TreeFile* t)
      : tree(t), before(t->block_changes), record_write(t->changes_before_record_write) {}
  RowChangesCounted(const RowChangesCounted&) = delete;
  RowChangesCounted& operator=(const RowChangesCounted&) = delete;
  ~RowChangesCounted() {
    tree->kept_result_changes += tree->block_changes - before;
    tree->changes_before_record_write = record_write;
  }
  TreeFile* tree;
  uint64_t before, record_write;
};

// The key of the entry at place `at` (0-based) among the rows.
Err key_at(const StoredRows& rows, int32_t at, ByteBuffer* entry, RowKey* key) {
  uint32_t leaf = 0, slot = 0, position = 0;
  QB_TRY(index_find_position(rows.tree, rows.table, static_cast<uint32_t>(at), &leaf, &slot, &position));
  QB_TRY(index_read_entry(rows.tree, leaf, slot, entry));
  const uint32_t length = entry->key_length;
  if ((entry->flags & kBufferCompressed) || length < kKeyBytes || length % kKeyBytes || length > entry->length)
    return record_damaged_error();
  key->clear();
  const uint8_t* b = buffer_bytes(entry);
  for (uint32_t k = 0; k < length; k += kKeyBytes) key->push_back(get_be32(b + k));
  return Err();
}

void put_key(const RowKey& key, std::vector<uint8_t>* bytes) {
  bytes->assign(key.size() * kKeyBytes, 0);
  for (size_t k = 0; k < key.size(); ++k) put_be32(bytes->data() + k * kKeyBytes, key[k]);
}

// Removes the entry at place `at`.
Err erase_entry(StoredRows& rows, int32_t at, ByteBuffer* image) {
  RowKey key;
  QB_TRY(key_at(rows, at, image, &key));
  std::vector<uint8_t> bytes;
  put_key(key, &bytes);
  QB_TRY(put_entry_bytes(image, bytes, static_cast<uint32_t>(bytes.size())));
  return index_delete(rows.tree, rows.table, row_key(image, static_cast<uint32_t>(bytes.size())), nullptr, 0);
}

// Longest key a row put between others takes (words); past it the rows
// are to be filled anew.
constexpr size_t kLongestRowKey = 64;

}  // namespace

Err stored_rows_replace_from(StoredRows& rows, const RowSource& source, int32_t from) {
  if (!rows.complete || from < 0 || from > rows.count || source.table_count() != rows.tables.size())
    return internal_fault("Stored rows replaced out of order");
  const RowChangesCounted counted(rows.tree);
  ByteBuffer* image = nullptr;
  Err e = buffer_create(256, &image);
  // The rows after `from` are keyed on from the key of the row before.
  RowKey key{0};
  if (!e && from > 0) e = key_at(rows, from - 1, image, &key);
  // From the last row back, so that the rows before keep their places.
  for (int32_t r = rows.count; !e && r-- > from;) {
    e = erase_entry(rows, r, image);
    if (!e) rows.count = r;
  }
  std::vector<uint8_t> bytes;
  for (int32_t r = from; !e && r < source.row_count(); ++r) {
    key = key_between(key, nullptr);
    put_key(key, &bytes);
    const auto key_bytes = static_cast<uint32_t>(bytes.size());
    row_values(source, rows, r, &bytes);
    e = put_entry(&rows, nullptr, bytes, key_bytes);
    if (!e) rows.count = r + 1;
  }
  // Rows that could not be written leave the rows short: not complete.
  if (e) rows.complete = false;
  return buffer_free(&image, e);
}

Err stored_rows_insert(StoredRows& rows, const RowSource& source, int32_t row, int32_t at, bool* placed) {
  *placed = false;
  if (!rows.complete || at < 0 || at > rows.count || source.table_count() != rows.tables.size())
    return err_make(1, "ErNotImp", "Stored rows replaced out of order");
  const RowChangesCounted counted(rows.tree);
  ByteBuffer* image = nullptr;
  QB_TRY(buffer_create(256, &image));
  RowKey before{0}, after;
  Err e;
  if (at > 0) e = key_at(rows, at - 1, image, &before);
  if (!e && at < rows.count) e = key_at(rows, at, image, &after);
  RowKey key;
  if (!e) key = key_between(before, at < rows.count ? &after : nullptr);
  if (!e && !key.empty() && key.size() <= kLongestRowKey) {
    std::vector<uint8_t> bytes;
    put_key(key, &bytes);
    const auto key_bytes = static_cast<uint32_t>(bytes.size());
    row_values(source, rows, row, &bytes);
    e = put_entry(&rows, image, bytes, key_bytes);
    if (!e) {
      ++rows.count;
      *placed = true;
    }
  }
  if (e) rows.complete = false;
  return buffer_free(&image, e);
}

Err stored_rows_erase(StoredRows& rows, int32_t at) {
  if (!rows.complete || at < 0 || at >= rows.count) return err_make(1, "ErNotImp", "Stored rows replaced out of order");
  const RowChangesCounted counted(rows.tree);
  ByteBuffer* image = nullptr;
  QB_TRY(buffer_create(256, &image));
  Err e = erase_entry(rows, at, image);
  if (!e) --rows.count;
  else rows.complete = false;
  return buffer_free(&image, e);
}

void stored_rows_forget_after(StoredRows& rows, int32_t count) {
  if (count >= 0 && count < rows.count) rows.count = count;
  rows.complete = false;
}

DatabaseFile* stored_rows_file(const StoredRows& rows) { return rows.file; }

Err stored_rows_fill(RowSource& source, bool editable, std::shared_ptr<const StoredRows>* out) {
  out->reset();
  std::shared_ptr<StoredRows> stored;
  QB_TRY(stored_rows_begin(source, editable, nullptr, &stored));
  if (!stored) return Err();
  Err source_error;
  // A file that cannot be written leaves the rows to the caller.
  const Err written = write_rows(source, stored.get(), &source_error);
  QB_TRY(source_error);
  if (written) return Err();
  QB_TRY(stored_rows_complete(*stored));
  *out = std::move(stored);
  return Err();
}

Err stored_rows_write(const ResultRows& rows, int64_t budget, std::shared_ptr<const StoredRows>* out) {
  out->reset();
  if (result_rows_bytes(rows) <= budget || rows.rows.size() > 0x7FFFFFFF) return Err();
  const std::unique_ptr<RowSource> source =
      row_source_in_memory(std::shared_ptr<const ResultRows>(std::shared_ptr<void>(), &rows));
  return stored_rows_fill(*source, false, out);
}

int32_t stored_rows_count(const StoredRows& rows) { return rows.count; }

const char* stored_rows_path(const StoredRows& rows) { return rows.path.c_str(); }

std::unique_ptr<RowSource> row_source_stored(std::shared_ptr<const StoredRows> rows) {
  return std::make_unique<StoredRowSource>(std::move(rows));
}

Err kept_rows_read_note(DatabaseFile* file, int32_t table, std::vector<uint8_t>* note, int32_t* rows) {
  note->clear();
  *rows = 0;
  TreeFile* tree = nullptr;
  QB_TRY(tree_file_of(file, &tree));
  bool clean = false;
  QB_TRY(index_is_clean(tree, static_cast<uint32_t>(table), &clean));
  uint32_t count = 0;
  QB_TRY(index_record_count(tree, static_cast<uint32_t>(table), &count));
  if (!clean || count == 0 || count > 0x7FFFFFFF) return Err();
  ByteBuffer* entry = nullptr;
  QB_TRY(buffer_create(256, &entry));
  uint32_t leaf = 0, slot = 0, position = 0;
  Err e = index_find_position(tree, static_cast<uint32_t>(table), count - 1, &leaf, &slot, &position);
  if (!e) e = index_read_entry(tree, leaf, slot, entry);
  if (!e && !(entry->flags & kBufferCompressed) && entry->key_length == kKeyBytes && entry->length >= kKeyBytes &&
      get_be32(buffer_bytes(entry)) == kNoteKey) {
    const uint8_t* b = buffer_bytes(entry);
    note->assign(b + kKeyBytes, b + entry->length);
    *rows = static_cast<int32_t>(count - 1);
  }
  return buffer_free(&entry, std::move(e));
}
