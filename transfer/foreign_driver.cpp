/*
 * Presents a foreign file as a table whose records can be read through a cursor. Loading opens a
 * reader for the file's type, makes a table field for each typed field of the reader, and attaches
 * the reader with the field list to the catalogue. Reading then copies one raw record into the
 * cursor's entry, and unpacking decodes that entry and puts the values into the record buffer. The
 * catalogue's state is shared by all its cursors, while position and scratch buffers belong to
 * each cursor. Loading has to come first: without its state there are no records.
 */
#include "transfer/foreign_driver.h"

#include <strings.h>

#include <cstring>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "host/files/host_files.h"
#include "host/text/messages.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "transfer/jndb_format.h"
#include "transfer/key_directory.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

// The companions of a Key+ file: siblings matched without regard to case.
class HostCompanions final : public CompanionFiles {
 public:
  explicit HostCompanions(const std::string& path) {
    // "in/Book" gives the directory "in"; a bare file name gives the current directory.
    const size_t slash = path.rfind('/');
    dir_ = slash == std::string::npos ? "." : path.substr(0, slash);
  }
  // A directory that cannot be listed, a name that is not there and a file that does not open all
  // end without an error and with a null source, so the caller must test the pointer. If several
  // names differ only in case, the first one listed is taken.
  Err open(const std::string& leaf, std::unique_ptr<ByteSource>* source_out) override {
    source_out->reset();
    std::vector<std::string> names;
    if (host_files()->list_dir(dir_, &names)) return Err();
    for (const std::string& name : names) {
      if (strcasecmp(name.c_str(), leaf.c_str()) != 0) continue;
      std::unique_ptr<FsFile> file;
      if (host_files()->open(dir_ + "/" + name, FsOpenMode::kRead, &file)) return Err();
      *source_out = std::make_unique<FsByteSource>(std::move(file));
      return Err();
    }
    return Err();
  }

 private:
  class FsByteSource final : public ByteSource {
   public:
    explicit FsByteSource(std::unique_ptr<FsFile> file) : file_(std::move(file)) {}
    Err read(uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) override {
      size_t got = 0;
      // *read_out is set only on success; after an error the caller must not use it.
      if (FsStatus s = file_->read_at(offset, buffer, count, &got)) return err_make(0, "ErrOpen", "companion");
      *read_out = static_cast<uint32_t>(got);
      return Err();
    }
    Err size(uint64_t* size_out) override {
      if (file_->size(size_out)) return err_make(0, "ErrOpen", "companion");
      return Err();
    }

   private:
    std::unique_ptr<FsFile> file_;
  };
  std::string dir_;
};

// Null without a table, without an import state, or when the state is of another driver's kind,
// because the cast checks the actual type.
ForeignFileState* state_of_table(const TableDesc* t) {
  return dynamic_cast<ForeignFileState*>(import_state_of(t ? tabledesc_catalogue(t) : nullptr));
}

Err foreign_load(DatabaseHandle* handle, int mode) {
  const int32_t type = handle->file->kind;
  TableDesc* table = nullptr;
  QB_TRY(import_table_begin(handle, mode, &table));
  // Held locally until everything has succeeded, so an early return frees the reader and attaches
  // nothing.
  auto state = std::make_unique<ForeignFileState>();
  state->file_type = type;
  HostCompanions companions(dbhandle_name(handle));
  // The byte source borrows handle->file, which must therefore outlive the reader. The companions
  // object is a local, and its address is good only during this call.
  QB_TRY(foreign_open(type, std::make_unique<FileByteSource>(handle->file), dbhandle_name(handle), &companions,
                      KeySubfileScope::current(), &state->reader));
  const char* fallback = msgs_lookup("fnDf");
  for (const ForeignField& f : state->reader->fields()) {
    if (!f.type) continue;
    FieldDesc* field = nullptr;
    QB_TRY(import_add_field(table, f.name.data(), f.name.size(), f.type, fallback, &field));
    // Fields go in by the reader's order. The sort keys below and the values in foreign_unpack are
    // matched to them by index.
    state->fields.push_back(field);
  }
  // A "JnDb" file's two sort keys are the table's sort order: the first
  // key, then the second, each ascending or descending as the file says.
  if (auto* jndb = dynamic_cast<JndbReader*>(state->reader.get()))
    for (const JndbSortKey& key : jndb->sort_order())
      if (key.field >= 0 && size_t(key.field) < state->fields.size())
        QB_TRY(field_set_flags(state->fields[size_t(key.field)], uint32_t(key.direction), kFieldKey | kFieldDescending));
  // Taken once here; foreign_read checks its range against this number and does not ask the reader
  // again.
  state->record_count = state->reader->record_count();
  import_state_attach(handle->catalogue, std::move(state));
  return Err();
}

struct ForeignCursorState : CursorDriverState {
  // Records count from 0, so -1 stands before the first.
  int32_t position = -1;
  // Both vectors are scratch space kept between records, so their storage is reused.
  std::vector<uint8_t> bytes;
  std::vector<ForeignValue> values;
};

ForeignCursorState* cursor_state(RecordCursor* c) {
  // Made on the first read. foreign_unpack does not create it and uses local buffers when there is
  // none.
  if (!c->driver_state) c->driver_state = std::make_unique<ForeignCursorState>();
  return dynamic_cast<ForeignCursorState*>(c->driver_state.get());
}

Err foreign_read(RecordCursor* c, int32_t* request, uint32_t* count_out, void*, ByteBuffer* entry) {
  ForeignFileState* s = state_of_table(c->table);
  ForeignCursorState* cs = cursor_state(c);
  // A missing state counts as zero records, so the request ends in the no-record branch.
  const int32_t count = s ? s->record_count : 0;
  *count_out = static_cast<uint32_t>(count);
  const int32_t target = import_move_target(cs->position, *request, count);
  if (!s || !cs || target < 0 || target >= count) {
    import_no_record(entry, request, &cs->position, target, count);
    return Err();
  }
  // On failure the cursor keeps its old position, and the entry is not yet changed.
  if (Err e = s->reader->read_record(target, &cs->bytes)) return import_error_at_record(e, target);
  const auto n = static_cast<uint32_t>(cs->bytes.size());
  // One byte more than the record, so even an empty record asks for some room.
  QB_TRY(buffer_ensure(entry, n + 1));
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (n) std::memcpy(entry->data.bytes(), cs->bytes.data(), n);
  entry->offset = 0;
  entry->length = n;
  entry->key_length = 0;
  entry->flags = 0;
  cs->position = target;
  *request = target;
  return Err();
}

Err put_value(RecordBuffer* b, FieldDesc* f, ByteBuffer* entry, const ForeignValue& v) {
  const FieldType type = field_value_type(f);
  if (v.null) return Err();  // left for import_record_end
  if (v.as_text)
    return import_put_new_text(b, f, entry, v.text.data(), v.text.size(), v.content);
  TypedValue value;
  value_init_text(&value);
  // Starting from null means that a type the switch does not handle is put as null.
  value_set_null(type, &value);
  switch (type) {
    case kTypeInteger:
    case kTypeBoolean: value.word = v.word; break;
    case kTypeReal: value.real = v.real; break;
    case kTypeDate:
      value.date.year = v.year;
      // The foreign value gives a day without a time, so the time parts are marked as absent.
      value.date.packed = date_pack(v.month, v.day, kNoHour, kNoMinute, kNoSecond);
      break;
    default: break;
  }
  return import_put_value(b, f, &value);
}

Err foreign_unpack(RecordBuffer* b, ByteBuffer* entry) {
  import_record_begin(b);
  ForeignFileState* s = state_of_table(b->table);
  // With nothing to decode, the record is still ended, which completes the begin above.
  if (!s || !entry || !buffer_has_record(entry)) return import_record_end(b);
  int32_t position = 0;
  std::vector<uint8_t> local_bytes;
  std::vector<ForeignValue> local_values;
  // A buffer without an owning cursor works with the locals, and its errors then name position 0.
  auto* cs = b->owner ? dynamic_cast<ForeignCursorState*>(b->owner->driver_state.get()) : nullptr;
  std::vector<uint8_t>& bytes = cs ? cs->bytes : local_bytes;
  std::vector<ForeignValue>& values = cs ? cs->values : local_values;
  if (cs) position = cs->position;
  // The raw record is copied out because the entry is reused below for the texts, which would
  // otherwise overwrite it.
  bytes.assign(entry->data.bytes() + entry->offset, entry->data.bytes() + entry->offset + entry->length);
  if (Err e = s->reader->decode(&bytes, &values)) return import_error_at_record(e, position);
  // The values' texts go into the entry, from its start.
  entry->length = 0;
  // Stops at the shorter list: with five fields and three values, the last two fields are left to
  // import_record_end.
  for (size_t i = 0; i < values.size() && i < s->fields.size(); ++i)
    if (Err e = put_value(b, s->fields[i], entry, values[i])) return import_error_at_record(e, position);
  return import_record_end(b);
}

const FileDriver kForeignDriver = {foreign_load, foreign_read, foreign_unpack, nullptr, nullptr, nullptr};

}  // namespace

const FileDriver* foreign_file_driver() { return &kForeignDriver; }

// The reader stays owned by the catalogue's state, so the pointer is good only as long as that
// state. Null when the handle is null or its file was loaded by another driver.
ForeignReader* foreign_reader_of(DatabaseHandle* handle) {
  auto* s = dynamic_cast<ForeignFileState*>(import_state_of(handle ? handle->catalogue : nullptr));
  return s ? s->reader.get() : nullptr;
}

}  // namespace qb::transfer
