/*
 * Serves delimited text files as tables, through the function table handed out by
 * text_file_driver. An open scans the whole file once, or twice when a byte-order mark turns out
 * false, and leaves a TextFileState with the catalogue. Reads use its record spans to copy raw
 * lines into an entry, and unpacking then converts and splits that entry into fields. Writing goes
 * the other way: a record is packed into a UTF-8 line, gathered in the state's pending text and
 * sent to the file in large pieces or at a flush. Each cursor keeps its own place and read window
 * in a TextCursorState.
 */
#include "transfer/text_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_text.h"
#include "host/text/messages.h"
#include "host/services/profile.h"
#include "host/files/windfile.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "transfer/byte_source.h"
#include "transfer/text_encoding.h"
#include "transfer/text_lines.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr size_t kWriteChunk = 1u << 20;
// The least a refill asks for; a single record longer than this enlarges the cursor's window to
// its own length.
constexpr size_t kReadWindow = 1u << 20;

const char* fallback_name(int32_t type) {
  return msgs_lookup(type == kFileCsv ? "fnC" : type == kFileText ? "fnT" : "fnDf");
}

// --- Opening ------------------------------------------------------------------------

Err count_token(void* context, const char*, size_t, bool) {
  ++*static_cast<size_t*>(context);
  return Err();
}

// The values of a record that hold characters Latin-1 lacks: how many,
// and the column of the first.
struct ReplacedValues {
  size_t column = 0;
  size_t count = 0;
  size_t first_column = 0;
};

// Raises the column before testing the value, so columns count from 1. If the third and fifth
// values hold such characters, first_column stays 3 and count ends at 2.
Err note_replaced(void* context, const char* text, size_t length, bool) {
  auto* r = static_cast<ReplacedValues*>(context);
  ++r->column;
  if (utf8_beyond_latin1(reinterpret_cast<const uint8_t*>(text), length)) {
    if (r->count++ == 0) r->first_column = r->column;
  }
  return Err();
}

struct NameTokens {
  std::vector<std::string> names;
};

Err keep_name(void* context, const char* text, size_t length, bool) {
  static_cast<NameTokens*>(context)->names.emplace_back(text, length);
  return Err();
}

// One pass from `start`: every record split and noted, the names line
// kept raw, the character set tallied.
struct OpenPass {
  bool headings = true;
  bool have_names = false;
  std::string names_raw;
  int32_t names_line = 0;
  // The largest number of values in one record, the names line included; it sets how many fields
  // the table gets.
  size_t widest = 0;
  Utf8Tally tally;
  // Values holding characters read as "?" (when the file reads as UTF-8).
  uint64_t replaced_values = 0;
  int32_t first_line = 0, first_column = 0;
};

// After this many records the rest are counted in advance from the bytes
// they took, so that the list of a large file is not copied as it grows.
constexpr size_t kEstimateAfter = 4096;

void reserve_for_file(ByteSource* source, TextFileState* s, uint64_t bytes_so_far) {
  uint64_t size = 0;
  if (source->size(&size) || bytes_so_far == 0) return;
  // Scales the file size by the bytes used so far. With 400,000 bytes taken and a file of
  // 100,000,000, the quotient 250 times 4096 gives 1,024,000 records. Dividing first keeps the
  // product small, and the second term restores what the division dropped.
  const uint64_t estimate = size / bytes_so_far * kEstimateAfter + size % bytes_so_far * kEstimateAfter / bytes_so_far;
  try {
    // A sixteenth is added as slack, making 1,088,000 in that example. The cap is the same record
    // limit that scan_file enforces.
    s->records.reserve(static_cast<size_t>(std::min<uint64_t>(estimate + estimate / 16, 0x7FFFFFF0u)));
  } catch (const std::bad_alloc&) {
    // Growing as it goes still works.
  }
}

// Fills the span list and the pass totals from `start` on. The list is cleared first, so text_load
// can scan again from another start, but the caller must supply a fresh OpenPass.
Err scan_file(ByteSource* source, TextFileState* s, uint64_t start, OpenPass* pass) {
  const ScanFormat format = s->separator == '\t' ? scan_format_tab() : scan_format_csv();
  RecordScanner scanner(source, format, start);
  s->records.clear();
  for (;;) {
    ScannedRecord r;
    bool found = false;
    QB_TRY(scanner.next_raw(&r, &found));
    if (!found) break;
    const bool comment = r.length == 0 || (format.comment >= 0 && r.bytes[0] == format.comment);
    const uint64_t beyond_before = pass->tally.beyond_latin1();
    // Comment lines are tallied too, without counting their characters: one malformed byte in a
    // comment still makes the whole file Latin-1.
    pass->tally.add(r.bytes, r.length, !comment);
    if (comment) continue;
    size_t tokens = 0, at = 0;
    int32_t line = r.line;
    // The raw bytes are split before any conversion, which works because the separators are ASCII.
    // A failure here fails the open.
    if (Err e = s->splitter.split_line(r.bytes, &at, r.length, s->separator, &line, count_token, &tokens))
      return text_error_at_line(e, s->separator, line);
    if (pass->tally.valid() && pass->tally.beyond_latin1() != beyond_before) {
      // Only a record holding such characters is split again, value by value.
      ReplacedValues replaced;
      // The first split moved both `at` and `line` on, so they go back to the record's start
      // before the second.
      at = 0;
      line = r.line;
      QB_TRY(s->splitter.split_line(r.bytes, &at, r.length, s->separator, &line, note_replaced, &replaced));
      // Tested before the total is raised below, so only the first record with such a value sets
      // the line and column.
      if (pass->replaced_values == 0 && replaced.count) {
        pass->first_line = r.line;
        pass->first_column = static_cast<int32_t>(replaced.first_column);
      }
      pass->replaced_values += replaced.count;
    }
    // With headings on, the first record that is not a comment becomes the names line and gets no
    // span; record 0 is then the one after it.
    if (pass->headings && !pass->have_names) {
      pass->have_names = true;
      pass->names_raw.assign(reinterpret_cast<const char*>(r.bytes), r.length);
      pass->names_line = r.line;
    } else {
      // Keeps the number of records within int32_t, which text_load relies on when it stores
      // record_count.
      if (s->records.size() >= 0x7FFFFFF0u) return err_make(1, "ErFilFul");
      if (s->records.size() == kEstimateAfter) reserve_for_file(source, s, r.offset + r.length - start);
      s->records.push_back({r.offset, r.length, r.line});
    }
    pass->widest = std::max(pass->widest, tokens);
  }
  return Err();
}

// Builds the table from the file: looks for the mark, scans, splits the names, adds the fields and
// only then attaches the state. An error before that last step frees the state with its
// unique_ptr.
Err text_load(DatabaseHandle* handle, int mode) {
  const int32_t type = handle->file->kind;
  TableDesc* table = nullptr;
  QB_TRY(import_table_begin(handle, mode, &table));
  auto state = std::make_unique<TextFileState>();
  state->file_type = type;
  state->separator = text_separator(type);
  FileByteSource source(handle->file);
  uint8_t head[3] = {};
  uint32_t got = 0;
  // A file shorter than three bytes gives a smaller `got`, and starts_with_utf8_mark then answers
  // no.
  QB_TRY(source.read(head, 3, 0, &got));
  const bool mark = starts_with_utf8_mark(head, got);
  // A graph data file always has its labels line (its writer puts
  // "##ColumnLabelsRow 1" before it).
  const bool headings = type == kFileGraphData || text_headings_on();
  OpenPass pass;
  pass.headings = headings;
  // Starting at 3 keeps the mark out of the first value.
  QB_TRY(scan_file(&source, state.get(), mark ? 3 : 0, &pass));
  if (mark && !pass.tally.valid()) {
    // Not UTF-8 after all: the mark's bytes are Latin-1 text of the first
    // line.
    pass = OpenPass();
    // The fresh OpenPass has headings on by default, so the choice must be put back.
    pass.headings = headings;
    QB_TRY(scan_file(&source, state.get(), 0, &pass));
  }
  state->utf8 = pass.tally.valid();
  state->replaced = pass.tally.beyond_latin1();
  // When the tally finds the bytes malformed it drops its count to 0, so value totals noted before
  // that point are ignored here.
  if (state->replaced) {
    state->replaced_values = pass.replaced_values;
    state->first_replaced_line = pass.first_line;
    state->first_replaced_column = pass.first_column;
  }
  state->record_count = static_cast<int32_t>(state->records.size());
  NameTokens names;
  if (pass.have_names) {
    size_t length = pass.names_raw.size();
    auto* raw = reinterpret_cast<uint8_t*>(pass.names_raw.data());
    // The whole line is converted before it is split, so the names reach the table as Latin-1.
    if (state->utf8) length = utf8_to_latin1_in_place(raw, length);
    size_t at = 0;
    int32_t line = pass.names_line;
    QB_TRY(state->splitter.split_line(raw, &at, length, state->separator, &line, keep_name, &names));
  }
  // The names "a,b" over a record "1,2,3" give three fields, the third with an empty name beside
  // the fallback. A file with no records gives no fields.
  const size_t count = std::max(pass.widest, names.names.size());
  for (size_t i = 0; i < count; ++i) {
    FieldDesc* f = nullptr;
    const std::string empty;
    const std::string& name = i < names.names.size() ? names.names[i] : empty;
    QB_TRY(import_add_field(table, name.data(), name.size(), kTypeText, fallback_name(type), &f));
  }
  // Ownership passes to the catalogue here; `state` is empty afterwards.
  import_state_attach(handle->catalogue, std::move(state));
  return Err();
}

// --- Reading --------------------------------------------------------------------------

// The state as its one concrete type, or null: both state types are final,
// so comparing the type is the whole test, and costs far less than a
// general cast on every record read.
template <class T, class Base>
T* exactly(Base* state) {
  return state && typeid(*state) == typeid(T) ? static_cast<T*>(state) : nullptr;
}

// The state is made at first use, so a new cursor starts at position -1, before the first record.
TextCursorState* cursor_state(RecordCursor* c) {
  if (!c->driver_state) c->driver_state = std::make_unique<TextCursorState>();
  return exactly<TextCursorState>(c->driver_state.get());
}

// Moves the cursor to the requested record and copies its bytes unconverted into the entry;
// text_unpack does the converting and splitting.
Err text_read(RecordCursor* c, int32_t* request, uint32_t* count_out, void*, ByteBuffer* entry) {
  DatabaseFile* file = nullptr;
  TextFileState* s = exactly<TextFileState>(import_state_of_cursor(c, &file));
  TextCursorState* cs = cursor_state(c);
  const int32_t count = s ? s->record_count : 0;
  *count_out = static_cast<uint32_t>(count);
  const int32_t target = import_move_target(cs->position, *request, count);
  // A target outside the list is reported through import_no_record and is not an error.
  if (!s || !file || !cs || target < 0 || target >= count) {
    import_no_record(entry, request, &cs->position, target, count);
    return Err();
  }
  const TextRecordSpan& span = s->records[static_cast<size_t>(target)];
  QB_TRY(buffer_ensure(entry, span.length + 1));
  // The record must lie wholly inside the window. With a window of 1,048,576 bytes from offset 0,
  // a record of 20 bytes at 1,048,570 ends beyond it, so the window is refilled starting at that
  // record.
  if (span.offset < cs->window_offset || span.offset + span.length > cs->window_offset + cs->window_used) {
    const size_t want = std::max<size_t>(kReadWindow, span.length);
    if (cs->window.size() < want) cs->window.resize(want);
    uint32_t got = 0;
    // Emptied before the read, so that after a failure no later call takes old bytes for the new
    // contents.
    cs->window_used = 0;
    QB_TRY(blockfile_read_at(file, cs->window.data(), static_cast<uint32_t>(want), span.offset, &got));
    cs->window_used = got;
    cs->window_offset = span.offset;
    // Getting less than the window asked for is normal near the end of the file, but getting less
    // than the record means the file has become shorter since it was scanned.
    if (got < span.length) return err_make(1, "ErTxtChg", file->name.c_str());
  }
  std::memcpy(entry->data.bytes(), cs->window.data() + (span.offset - cs->window_offset), span.length);
  entry->offset = 0;
  entry->length = span.length;
  entry->key_length = 0;
  entry->flags = 0;
  // The place changes only once the bytes are copied, so a failed read leaves the cursor where it
  // was. The line lets text_unpack name the right one in an error.
  cs->position = target;
  cs->line = span.line;
  *request = target;
  return Err();
}

// What put_token carries from one value to the next: the field to try next, and the end of the
// values already packed at the front of the entry.
struct Unpacking {
  RecordBuffer* buffer;
  ByteBuffer* entry;
  FieldDesc* next;
  uint32_t write_at = 0;
};

FieldDesc* next_data_field(FieldDesc* f) {
  while (f && (f->flags & kFieldSurrogate)) f = f->next;
  return f;
}

// Gives each value to the next field that is not a surrogate. For the line "ab",cd with its
// quotes, ab goes to offset 0 and cd to offset 2, leaving write_at at 4. A line with too few
// values simply makes fewer calls.
Err put_token(void* context, const char* text, size_t length, bool) {
  auto* u = static_cast<Unpacking*>(context);
  FieldDesc* f = next_data_field(u->next);
  if (!f) return Err();  // more fields than the table has: read only while opening
  u->next = f->next;
  // Tokens are never longer than the bytes they came from, so each goes
  // back into the entry behind the split.
  char* at = u->entry->data.bytes() + u->write_at;
  // The value may overlap the place it moves to, which memmove allows and memcpy does not.
  if (length) std::memmove(at, text, length);
  const uint32_t offset = u->write_at;
  u->write_at += static_cast<uint32_t>(length);
  return import_put_text(u->buffer, f, u->entry, offset, static_cast<uint32_t>(length));
}

// Finds the file's state through the buffer's table, and the line through the cursor that owns the
// buffer; without a text cursor the line stays 1.
TextFileState* state_of_buffer(RecordBuffer* b, int32_t* line_out) {
  *line_out = 1;
  if (b->owner) {
    if (auto* cs = exactly<TextCursorState>(b->owner->driver_state.get())) *line_out = cs->line;
  }
  return exactly<TextFileState>(import_state_of(b->table ? tabledesc_catalogue(b->table) : nullptr));
}

// Converts and splits the entry in place, overwriting its line with the packed values. The same
// entry therefore cannot be unpacked again without a new read.
Err text_unpack(RecordBuffer* b, ByteBuffer* entry) {
  import_record_begin(b);
  if (!entry || !buffer_has_record(entry)) return import_record_end(b);
  int32_t line = 1;
  TextFileState* s = state_of_buffer(b, &line);
  // Without a state the entry is taken as comma-separated UTF-8, the form text_pack makes in that
  // case.
  const char separator = s ? s->separator : ',';
  auto* bytes = reinterpret_cast<uint8_t*>(entry->data.bytes()) + entry->offset;
  size_t length = entry->length;
  if (!s || s->utf8) length = utf8_to_latin1_in_place(bytes, length);
  // put_token counts its offsets from the start of the entry's data, so the text has to begin
  // there before the split.
  if (entry->offset != 0) {
    std::memmove(entry->data.bytes(), bytes, length);
    entry->offset = 0;
    bytes = reinterpret_cast<uint8_t*>(entry->data.bytes());
  }
  entry->length = static_cast<uint32_t>(length);
  Unpacking u{b, entry, field_first(b->table)};
  size_t at = 0;
  TextSplitter local;
  TextSplitter& splitter = s ? s->splitter : local;
  if (Err e = splitter.split_line(bytes, &at, length, separator, &line, put_token, &u))
    return text_error_at_line(e, separator, line);
  return import_record_end(b);
}

// --- Writing ----------------------------------------------------------------------------

Err text_pack(RecordBuffer* b, ByteBuffer* entry, uint32_t) {
  TextFileState* s = dynamic_cast<TextFileState*>(import_state_of(b->table ? tabledesc_catalogue(b->table) : nullptr));
  const char separator = s ? s->separator : text_separator(kFileCsv);
  std::string line;
  QB_TRY(text_encode_record(b, nullptr, separator, &line));
  std::string utf8;
  append_latin1_as_utf8(&utf8, line.data(), line.size());
  // The room is taken from the converted text, which can be longer: a Latin-1 line of 10 bytes
  // with two characters above 0x7F becomes 12 bytes.
  QB_TRY(buffer_ensure(entry, static_cast<uint32_t>(utf8.size())));
  std::memcpy(entry->data.bytes(), utf8.data(), utf8.size());
  entry->offset = 0;
  entry->length = static_cast<uint32_t>(utf8.size());
  entry->key_length = 0;
  entry->flags = 0;
  return Err();
}

Err write_pending(DatabaseFile* file, TextFileState* s) {
  if (s->pending.empty()) return Err();
  size_t done = 0;
  while (done < s->pending.size()) {
    // One write takes a 32-bit length, so very long text goes out in pieces of at most 1 GiB; 2.5
    // GiB takes three writes.
    const size_t n = std::min<size_t>(s->pending.size() - done, 0x40000000u);
    QB_TRY(blockfile_write_at(file, reinterpret_cast<const uint8_t*>(s->pending.data() + done),
                              static_cast<uint32_t>(n), s->write_offset));
    s->write_offset += n;
    done += n;
  }
  s->pending.clear();
  return Err();
}

// Queues the line already packed in the cursor. With nothing packed it succeeds and adds nothing.
Err text_write(RecordCursor* c, uint32_t, uint32_t) {
  if (!c->packed || !buffer_has_record(c->packed)) return Err();
  return text_append(c, c->packed->data.bytes() + c->packed->offset, c->packed->length);
}

Err text_flush(DatabaseHandle* handle) {
  auto* s = dynamic_cast<TextFileState*>(import_state_of(handle->catalogue));
  // Only a state marked by text_state_for_writing has lines to send, so flushing a file that was
  // just read does nothing.
  if (!s || !s->writing) return Err();
  return write_pending(handle->file, s);
}

// The functions are matched to FileDriver's members by position, so their order here must follow
// its declaration.
const FileDriver kTextDriver = {text_load, text_read, text_unpack, text_pack, text_write, text_flush};

}  // namespace

char text_separator(int32_t file_type) { return file_type == kFileText ? '\t' : ','; }

bool text_type(int32_t file_type) {
  return file_type == kFileText || file_type == kFileCsv || file_type == kFileGraphData;
}

namespace {
bool (*g_headings_choice)() = nullptr;  // installed once by the program
}  // namespace

void text_set_headings_choice(bool (*choice)()) { g_headings_choice = choice; }
bool text_set_headings_choice_installed() { return g_headings_choice != nullptr; }

bool text_headings_on() {
  // An installed choice wins and the profile is not read at all.
  if (g_headings_choice) return g_headings_choice();
  static const char* const kWords[] = {"off", "on", nullptr};
  // The words' places are the values: "off" is 0 and "on" is 1, which is also the default passed.
  return profile_read_choice("Choices", "headings", kWords, 1) == 1;
}

const FileDriver* text_file_driver() { return &kTextDriver; }

Err text_open_warning(DatabaseHandle* handle) {
  auto* s = dynamic_cast<TextFileState*>(import_state_of(handle->catalogue));
  if (!s || s->replaced == 0) return Err();
  // The message takes int arguments, so larger totals are held at the greatest int: 3,000,000,000
  // is shown as 2,147,483,647.
  return err_make(0, "ImpRepl", static_cast<int>(std::min<uint64_t>(s->replaced, 0x7FFFFFFF)),
                  static_cast<int>(std::min<uint64_t>(s->replaced_values, 0x7FFFFFFF)), s->first_replaced_line,
                  s->first_replaced_column);
}

Err text_state_for_writing(RecordCursor* c, TextFileState** state_out) {
  *state_out = nullptr;
  DatabaseFile* file = nullptr;
  ImportFileState* any = import_state_of_cursor(c, &file);
  DatabaseCatalogue* catalogue = c->table ? tabledesc_catalogue(c->table) : nullptr;
  // Refuses a cursor without a file or catalogue, and any file that is not one of the three text
  // types; -1 stands for a missing file.
  if (!file || !catalogue || !text_type(file->kind)) return err_bad_type(file ? file->kind : -1);
  auto* s = dynamic_cast<TextFileState*>(any);
  if (!s) {
    auto made = std::make_unique<TextFileState>();
    made->file_type = file->kind;
    made->separator = text_separator(file->kind);
    // Matches text_pack, which writes UTF-8.
    made->utf8 = true;
    FileByteSource source(file);
    // Taking the present size as the offset makes new lines follow what the file already holds.
    QB_TRY(source.size(&made->write_offset));
    // The plain pointer is taken before the move, since `made` is empty once the state is
    // attached.
    s = made.get();
    import_state_attach(catalogue, std::move(made));
  }
  s->writing = true;
  *state_out = s;
  return Err();
}

Err text_append(RecordCursor* c, const char* bytes, size_t length) {
  TextFileState* s = nullptr;
  QB_TRY(text_state_for_writing(c, &s));
  s->pending.append(bytes, length);
  // With 1,048,000 bytes waiting, another 600 passes the limit of 1,048,576 and all of the pending
  // text is written. Anything less waits for a later append or for text_flush.
  if (s->pending.size() < kWriteChunk) return Err();
  DatabaseFile* file = nullptr;
  // The file is certain to be there, because text_state_for_writing has already refused a cursor
  // without one.
  import_state_of_cursor(c, &file);
  return write_pending(file, s);
}

}  // namespace qb::transfer
