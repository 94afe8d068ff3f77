#include "recordsets/upkeep/kept_results.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/typed_value.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/results/result_builder.h"
#include "recordsets/results/row_source.h"
#include "recordsets/results/stored_rows.h"
#include "sql/compiler/query_part.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/db_tree_file.h"
#include "storage/cursors/record_cursor.h"
#include "storage/trees/tree.h"
#include "storage/trees/tree_file.h"
#include "storage/files/update_bracket.h"
#include "storage/files/write_watch.h"

namespace {

// The first word of a note: its layout may change with the program.
constexpr uint32_t kNoteMagic = 0x314B4251;  // "QBK1"

// A table the rows are read from, and its record count then.
struct Source {
  uint32_t table = 0;
  uint32_t records = 0;
};

// What is known of the rows in an item's table while the database is open.
struct KeptResult {
  std::vector<Source> sources;          // of the fill under way or last made
  std::weak_ptr<const StoredRows> rows;  // rows some cursor may still read
};

// The kept tables of a database whose notes name the tables they were read
// from, so that a write of one of those marks them changing.
struct KeptWatch {
  struct Entry {
    int32_t item = -1;
    int32_t slot = -1;
    std::vector<uint32_t> tables;
  };
  bool scanned = false;  // the clean slots of the items loaded are known
  std::vector<Entry> entries;
};

void put_word(std::vector<uint8_t>* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}
uint32_t get_word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void append(std::vector<uint8_t>* out, const void* data, long length) {
  const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
  const auto* p = static_cast<const uint8_t*>(data);
  put_word(out, n);
  if (n) out->insert(out->end(), p, p + n);
}

// The query as written: its text streams, definition and options.
void put_signature(const CatalogueItem* item, std::vector<uint8_t>* out) {
  for (const ItemBytes* b : {&item->streams[0], &item->streams[1], &item->definition})
    append(out, b->length > 0 ? b->data.bytes() : nullptr, b->length);
  append(out, &item->options, sizeof item->options);
  append(out, &item->kind, sizeof item->kind);
}

// The stored queries the plan put in place of parts reading them, as they
// were written when the plan was made, each once, in number order: what
// the rows come from is theirs too.
void expanded_queries(const QueryPart* p, std::vector<std::pair<int32_t, uint64_t>>* out, int depth = 0) {
  for (; p && depth < 10000; p = p->left, ++depth) {
    const std::pair<int32_t, uint64_t> read(p->expanded_from, p->expanded_print);
    if (p->expanded_from && std::find(out->begin(), out->end(), read) == out->end()) out->push_back(read);
    expanded_queries(p->right, out, depth + 1);
  }
}
void put_read_queries(const QueryPart* root, std::vector<uint8_t>* out) {
  std::vector<std::pair<int32_t, uint64_t>> reads;
  expanded_queries(root->left, &reads);
  std::sort(reads.begin(), reads.end());
  put_word(out, static_cast<uint32_t>(reads.size()));
  for (const auto& [number, print] : reads) {
    put_word(out, static_cast<uint32_t>(number));
    put_word(out, static_cast<uint32_t>(print));
    put_word(out, static_cast<uint32_t>(print >> 32));
  }
}

// The rows as a fill writes them: what the stored entries are read by.
void put_layout(const RowSource& steps, std::vector<uint8_t>* out) {
  put_word(out, static_cast<uint32_t>(steps.table_count()));
  for (size_t t = 0; t < steps.table_count(); ++t) {
    const ReadTableDesc& read = steps.table(t);
    put_word(out, static_cast<uint32_t>(read.types.size()));
    for (FieldType type : read.types) put_word(out, static_cast<uint32_t>(type));
  }
  size_t column = 0;
  for (TableDesc* node = steps.view(); node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next, ++column) {
      const auto [t, i] = steps.column(column);
      put_word(out, static_cast<uint32_t>(t));
      put_word(out, static_cast<uint32_t>(i));
    }
  put_word(out, static_cast<uint32_t>(column));
}

// The parameter values the run is made with: equal values, equal bytes.
// False when a value cannot be written so (the run then keeps no table).
bool put_parameters(const QueryRun& run, std::vector<uint8_t>* out) {
  put_word(out, static_cast<uint32_t>(run.parameter_types.size()));
  for (size_t i = 0; i < run.parameter_types.size(); ++i) {
    const FieldType type = run.parameter_types[i];
    const TypedValue& v = run.parameters[i];
    put_word(out, static_cast<uint32_t>(type));
    if (value_is_null(type, v)) {
      put_word(out, 0);
      continue;
    }
    put_word(out, 1);
    if (field_type_is_text_form(type)) {
      put_word(out, static_cast<uint32_t>(v.text.content_type));
      append(out, v.text.length > 0 ? v.text.bytes() : nullptr, v.text.length);
    } else if (type == kTypeReal) {
      uint64_t bits = 0;
      std::memcpy(&bits, &v.real, sizeof bits);
      put_word(out, static_cast<uint32_t>(bits));
      put_word(out, static_cast<uint32_t>(bits >> 32));
    } else if (type == kTypeDate) {
      put_word(out, static_cast<uint32_t>(v.date.year));
      put_word(out, v.date.packed);
    } else if (type == kTypeInterval) {
      for (int k = 0; k < 6; ++k) put_word(out, static_cast<uint32_t>(v.interval.part[k]));
    } else if (type == kTypeBoolean || type == kTypeInteger) {
      put_word(out, static_cast<uint32_t>(v.word));
    } else {
      return false;
    }
  }
  return true;
}

// 64-bit FNV-1a: the note holds the query and layout by this, not whole.
uint64_t fingerprint(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The tables the plan reads, each once, when every one is a table of
// `file` (false in *tracked otherwise: a query read as a table, another
// database's table).
Err sources_of(const QueryPart* p, TreeFile* file, std::vector<Source>* out, bool* tracked, int depth = 0) {
  if (!p || !*tracked) return Err();
  if (depth > 10000) {
    *tracked = false;
    return Err();
  }
  if (part_reads_item(p)) {
    if (!cat_is_table_number(p->number)) {
      *tracked = false;
      return Err();
    }
    TableDesc* table = nullptr;
    QB_TRY(result_build::table_read_by(p, &table));
    RecordCursor* c = nullptr;
    QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
    const bool same = cursor_database_file(c) == file;
    QB_TRY(cursor_close(c, Err()));
    if (!same || table->table_number < 3) {
      *tracked = false;
      return Err();
    }
    const auto number = static_cast<uint32_t>(table->table_number);
    for (const Source& s : *out)
      if (s.table == number) return Err();
    Source s;
    s.table = number;
    QB_TRY(index_record_count(file, number, &s.records));
    out->push_back(s);
    return Err();
  }
  QB_TRY(sources_of(p->left, file, out, tracked, depth + 1));
  return sources_of(p->right, file, out, tracked, depth + 1);
}

// The note: a magic word, the fingerprint of the query, the row layout and
// the parameter values, whether every field of each record is kept (rows
// that may be edited), then the tables read.
constexpr size_t kNoteEditable = 12;
std::vector<uint8_t> note_of(const QueryPart* root, const CatalogueItem* item, const RowSource& steps,
                             bool editable, const std::vector<uint8_t>& parameters, std::vector<Source> sources) {
  std::vector<uint8_t> what;
  put_signature(item, &what);
  put_read_queries(root, &what);
  put_layout(steps, &what);
  what.insert(what.end(), parameters.begin(), parameters.end());
  const uint64_t print = fingerprint(what);
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.table < b.table; });
  std::vector<uint8_t> note;
  put_word(&note, kNoteMagic);
  put_word(&note, static_cast<uint32_t>(print));
  put_word(&note, static_cast<uint32_t>(print >> 32));
  put_word(&note, editable ? 1 : 0);
  put_word(&note, static_cast<uint32_t>(sources.size()));
  for (const Source& s : sources) {
    put_word(&note, s.table);
    put_word(&note, s.records);
  }
  return note;
}

// The tables a note names; false when it is no note of ours.
bool note_tables(const std::vector<uint8_t>& note, std::vector<uint32_t>* tables) {
  tables->clear();
  if (note.size() < 20 || get_word(note.data()) != kNoteMagic) return false;
  const uint32_t n = get_word(note.data() + 16);
  if (n > (note.size() - 20) / 8) return false;
  for (uint32_t k = 0; k < n; ++k) tables->push_back(get_word(note.data() + 20 + 8 * k));
  return true;
}

// Whether rows written with note `kept` serve a run that would write
// `wanted`: the same but for the fields kept, and every field kept when
// the rows are to be edited.
bool note_serves(const std::vector<uint8_t>& kept, const std::vector<uint8_t>& wanted, bool* editable) {
  if (kept.size() != wanted.size() || kept.size() < 20) return false;
  if (!std::equal(kept.begin(), kept.begin() + kNoteEditable, wanted.begin()) ||
      !std::equal(kept.begin() + kNoteEditable + 4, kept.end(), wanted.begin() + kNoteEditable + 4))
    return false;
  const bool kept_all = get_word(kept.data() + kNoteEditable) != 0;
  if (*editable && !kept_all) return false;
  *editable = kept_all;
  return true;
}

// The item whose result the root gives, when it keeps it.
CatalogueItem* keeping_item(const QueryPart* root) {
  CatalogueItem* item = root->item;
  if (!cat_item_keeps_result(item) || !item->catalogue || !item->live) return nullptr;
  return item;
}

KeptResult* known_of(CatalogueItem* item) {
  if (!item->kept_result) item->kept_result = std::make_shared<KeptResult>();
  return static_cast<KeptResult*>(item->kept_result.get());
}

KeptWatch* watch_of(std::shared_ptr<void>* state) {
  if (!*state) *state = std::make_shared<KeptWatch>();
  return static_cast<KeptWatch*>(state->get());
}

void watch_slot(DatabaseHandle* h, int32_t item, int32_t slot, std::vector<uint32_t> tables) {
  KeptWatch* w = watch_of(dbhandle_write_watch_state(h));
  auto& entries = w->entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const KeptWatch::Entry& e) { return e.slot == slot; }),
                entries.end());
  entries.push_back({item, slot, std::move(tables)});
}

// Marks a kept table changing (its rows stay, its note is no longer
// trusted), in the change under way.  A slot marked already is left as it
// is (the change that marked it may yet be rolled back: the watch stays).
Err mark_changing(TreeFile* tree, int32_t slot) {
  const TableSlot* now = nullptr;
  QB_TRY(tree->slot(static_cast<uint32_t>(slot), &now));
  if (now->flags & kSlotFlagUnused) return Err();
  TableSlot* s = nullptr;
  QB_TRY(tree->slot_for_update(static_cast<uint32_t>(slot), &s));
  s->flags |= kSlotFlagUnused;
  return Err();
}

// The clean kept tables of the items loaded, by their notes.  A note that
// cannot be read now, or is not one of ours, is passed over: it is not
// read to reuse the rows either.
void scan(DatabaseHandle* h, KeptWatch* w) {
  w->scanned = true;
  DatabaseCatalogue* catalogue = h->catalogue;
  for (CatalogueItem* item = catalogue->items; item; item = item->next) {
    // Any slot with a note of ours (an item no longer marked to keep its
    // result may be marked again).
    if (item->index_slot < 3) continue;
    bool watched = false;
    for (const auto& e : w->entries) watched = watched || e.slot == item->index_slot;
    if (watched) continue;
    std::vector<uint8_t> note;
    int32_t rows = 0;
    std::vector<uint32_t> tables;
    if (kept_rows_read_note(h->file, item->index_slot, &note, &rows) || !note_tables(note, &tables)) continue;
    w->entries.push_back({item->number, item->index_slot, std::move(tables)});
  }
}

// Gives the item a slot and writes it into the catalogue row with it.
Err give_slot(CatalogueItem* item, DatabaseHandle* h) {
  DatabaseCatalogue* cat = item->catalogue;
  int32_t slot = -1;
  QB_TRY(cat_next_table_number(cat, &slot));
  TreeFile* tree = nullptr;
  QB_TRY(tree_file_of(h->file, &tree));
  const uint64_t before = tree->block_changes;
  blockfile_begin_update();
  Err e = cat->handle->ensure_slot(slot);
  if (!e) {
    item->index_slot = slot;
    e = catalogue_write_query_row(cat, 0);
    if (e) item->index_slot = -1;
  }
  e = blockfile_end_update(std::move(e));
  // The catalogue's own row changes no table a result is read from.
  tree->kept_result_changes += tree->block_changes - before;
  if (e) item->index_slot = -1;
  return e;
}

}  // namespace

Err kept_result_target(QueryPart* root, const QueryRun& run, const RowSource& steps, bool* editable,
                       StoredRowsTarget* target, bool* kept) {
  *kept = false;
  CatalogueItem* item = keeping_item(root);
  if (!item || blockfile_update_depth() != 0) return Err();
  std::vector<uint8_t> parameters;
  if (!put_parameters(run, &parameters)) return Err();
  DatabaseHandle* h = catalogue_rows_handle(item->catalogue);
  if (!h || !h->file || h->file->read_only()) return Err();
  KeptResult* known = known_of(item);
  if (item->index_slot < 3) {
    item->index_slot = -1;
    known->rows.reset();
    QB_TRY(give_slot(item, h));
  }
  TreeFile* tree = nullptr;
  QB_TRY(tree_file_of(h->file, &tree));
  std::vector<Source> sources;
  bool tracked = true;
  // A plan whose tables cannot all be named is filled anew each time.
  if (sources_of(root->left, tree, &sources, &tracked)) tracked = false;
  target->file = h->file;
  target->table = item->index_slot;
  target->note.clear();
  if (tracked) target->note = note_of(root, item, steps, *editable, parameters, sources);
  std::vector<uint8_t> note;
  int32_t rows = 0;
  // Rows whose note cannot be read are filled again.
  if (kept_rows_read_note(h->file, item->index_slot, &note, &rows)) note.clear();
  target->reuse = tracked && note_serves(note, target->note, editable);
  // Rows a run or cursor still reads are not emptied under it.
  if (!target->reuse && !known->rows.expired()) return Err();
  known->sources = sources;
  if (target->reuse) {
    std::vector<uint32_t> tables;
    for (const Source& s : sources) tables.push_back(s.table);
    watch_slot(h, item->number, item->index_slot, std::move(tables));
  }
  *kept = true;
  return Err();
}

void kept_result_note_run(QueryPart* root, const QueryRun& run) {
  CatalogueItem* item = keeping_item(root);
  if (!item) return;
  KeptResult* known = known_of(item);
  known->rows = run.stored;
  if (!run.complete || run.failure) return;
  // A slot filled whole is watched for writes of the tables read.
  DatabaseHandle* h = catalogue_rows_handle(item->catalogue);
  if (!h) return;
  std::vector<uint32_t> tables;
  for (const Source& s : known->sources) tables.push_back(s.table);
  watch_slot(h, item->number, item->index_slot, std::move(tables));
}

Err kept_results_note_write(DatabaseHandle* h, uint32_t table, std::shared_ptr<void>* state) {
  KeptWatch* w = watch_of(state);
  if (w->scanned && w->entries.empty()) return Err();
  DatabaseCatalogue* catalogue = h->catalogue;
  if (!catalogue || !h->file || h->file->read_only()) return Err();
  TreeFile* tree = nullptr;
  QB_TRY(tree_file_of(h->file, &tree));
  if (!w->scanned) scan(h, w);
  auto& entries = w->entries;
  for (size_t k = 0; k < entries.size();) {
    const KeptWatch::Entry& e = entries[k];
    if (std::find(e.tables.begin(), e.tables.end(), table) == e.tables.end()) {
      ++k;
      continue;
    }
    // An item gone, or keeping its rows elsewhere, leaves its old slot
    // alone (it may be let go, or another table's now).  One no longer
    // marked to keep them is still watched: marked again, it must not read
    // rows written past.
    const CatalogueItem* item = cat_find_item_by_number(catalogue, e.item);
    if (!item || item->index_slot != e.slot) {
      entries.erase(entries.begin() + static_cast<long>(k));
      continue;
    }
    QB_TRY(mark_changing(tree, e.slot));
    ++k;
  }
  return Err();
}
