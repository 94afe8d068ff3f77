/*
 * Makes catalogue items for queries, keeps their texts as chunks in two byte streams, and opens
 * and releases their compiled views. Text is stored by appending an entry to a stream, and
 * find_entry locates the one to read, keep or cut. Conversion, SQL generation and compiling are
 * reached through the hooks of query_services(), which are tested before use. Opens are counted in
 * open_refs; the release that brings the count to zero frees the view and discards a hidden or
 * unlocked temporary item.
 */
#include "catalogue/queries/query_items.h"

#include <cstdio>
#include <cstring>

#include "catalogue/queries/aggregate_queries.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/items/chunk_block.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/text_entries.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/tables/relations.h"
#include "host/base/hook_missing.h"

namespace {

bool valid_stream(int stream) { return stream == 0 || stream == 1; }

// The first text entry of the stream that passes `match`: its chunk.
template <class Match>
Err find_entry(const ItemBytes& stream, const char* source, Match match, Chunk* found, TextEntry* entry,
               bool* any) {
  *any = false;
  // Finding nothing is no error: the result is success with *any false, which callers must test
  // before using the chunk or entry.
  if (stream.length <= 0) return Err();
  ChunkReader reader(item_bytes_span(stream), source);
  for (;;) {
    Chunk c;
    bool more = false;
    QB_TRY(reader.next(&c, &more));
    if (!more) return Err();
    if (c.tag != kChunkTextEntry) continue;
    TextEntry e;
    QB_TRY(text_entry_read(c, &e, source));
    if (match(e)) {
      *found = c;
      *entry = e;
      *any = true;
      return Err();
    }
  }
}

bool is_sql(const TextEntry& e) { return e.kind == kTextEntrySql; }

// Removes `size` bytes at `at` of the stream, moving the rest down.
void cut_bytes(ItemBytes* stream, long at, long size) {
  // With length 100, at 20 and size 30, the 50 bytes from 50 on move to 20 and the length becomes
  // 70. The ranges may overlap, hence memmove. The buffer itself is not resized.
  char* bytes = stream->data.bytes();
  std::memmove(bytes + at, bytes + at + size, static_cast<size_t>(stream->length - at - size));
  stream->length -= size;
}


}  // namespace

QueryServices& query_services() {
  // Built on the first call and shared by the whole program; the reference lets hooks be filled in
  // from outside.
  static QueryServices services;
  return services;
}

// --- Making items -------------------------------------------------------------------

namespace {

// The item's stored definition: a model holding the one base item (none:
// an empty model).
Err item_define_on_one(CatalogueItem* item, CatalogueItem* base) {
  // The model is scratch: just its written definition stays with the item. query_free gets the
  // error so far, so the model is released on success and on failure.
  QueryModel* model = nullptr;
  Err e = query_model_new(item->catalogue, item, &model);
  QueryTable* table = nullptr;
  if (!e && base) e = query_table_new(model, base, nullptr, -1, &table);
  if (!e) e = query_write_definition(model, &item->definition.data, &item->definition.length);
  return query_free(&model, e);
}

}  // namespace

// Takes one of three routes: a copy when the base is a temporary query, a definition on the base
// when there is a table, or a bare numbered and named item. The sort list comes from the template
// if one is given, else from the table's key fields.
Err cat_item_create(CatalogueItem** item_out, DatabaseCatalogue* catalogue, TableDesc* base_table, int32_t cls,
                    int32_t join_number, const CatalogueItem* sort_template) {
  *item_out = nullptr;
  if (!catalogue && base_table) catalogue = base_table->catalogue;
  CatalogueItem* base = base_table && catalogue ? cat_find_item_by_number_any(catalogue, base_table->table_number)
                                                : nullptr;
  CatalogueItem* item = nullptr;
  // This route returns early, so the class, the join number and the sort template have no effect
  // on it.
  if (base && cat_is_temporary_number(base->number)) {
    // The result of a temporary query: a copy of that query, unnumbered.
    QB_TRY(cat_item_copy(&item, base));
    // The copy must not go on under the number of the query it was copied from.
    item->number = -1;
    item->flags |= kItemChanged;
    *item_out = item;
    return Err();
  }
  QB_TRY(cat_item_new(&item));
  item->catalogue = catalogue;
  Err e = cat_item_number_and_name(item, cls, join_number);
  if (!e && base_table) {
    // The base is null when the catalogue has no item for the table's number; the definition is
    // then that of an empty model.
    e = item_define_on_one(item, base);
    if (!e && base && base->kind == kItemKindJoin) item->kind = kItemKindJoin;
    // Class 0x10000000 records the base as its origin and, further down, gets no sort list from
    // the key fields.
    if (!e && base && cls == 0x10000000) item->origin = base->number;
  }
  if (!e) {
    if (sort_template) {
      e = item_symbols_copy(&item->select_list, sort_template->select_list);
    } else if (base_table && cls != 0x10000000) {
      // Runs in the table's field order, so the keys enter the sort list in that order, and stops
      // at the first failure.
      for (FieldDesc* f = base_table->fields; f && !e; f = f->next)
        if (f->flags & kFieldKey) e = cat_sort_add_field(&item->select_list, f);
    }
  }
  if (e) return cat_item_free(item, e);
  item->flags |= kItemChanged;
  *item_out = item;
  return Err();
}

// Takes the base item itself rather than a table, so a temporary base is referred to by number and
// not copied. No sort list is made.
Err cat_item_create_on_query(CatalogueItem** item_out, CatalogueItem* base) {
  *item_out = nullptr;
  if (!base || !base->catalogue) return err_make(0, "ErQuTabs");
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_new(&item));
  item->catalogue = base->catalogue;
  Err e = cat_item_number_and_name(item, -1, -1);
  if (!e) e = item_define_on_one(item, base);
  if (e) return cat_item_free(item, e);
  // Set only once the definition is written, so the item names its base directly as well as
  // through the stored model.
  item->table = base->number;
  item->flags |= kItemChanged;
  *item_out = item;
  return Err();
}

Err cat_sort_add_field(ItemSymbols* symbols, const FieldDesc* field, int descending) {
  if (!query_model_services().sort_add_field) return hook_missing("QueryModelServices.sort_add_field");
  return query_model_services().sort_add_field(&symbols->list, field, descending);
}

Err cat_create_temp_item(DatabaseCatalogue* catalogue, QueryPart* part, CatalogueItem** item_out) {
  *item_out = nullptr;
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_new(&item));
  item->number = cat_alloc_number(catalogue, ItemClass::kTemporary);
  cat_item_link(catalogue, item);
  if (part) {
    Err e = query_services().attach_part ? query_services().attach_part(item, part)
                                         : hook_missing("QueryServices.attach_part");
    // The catalogue already links the item here, so it is discarded as a query rather than simply
    // freed.
    if (e) return cat_query_discard(item, e);
    // The part counts as one open: a single cat_query_release brings the count to zero and, the
    // item being temporary, can discard it.
    item->open_refs = 1;
  }
  *item_out = item;
  return Err();
}

// --- Text streams -------------------------------------------------------------------

Err cat_item_text_entry(const CatalogueItem* item, int stream, uint32_t kind, const char* label, long* offset,
                        long* length) {
  *offset = 0;
  *length = 0;
  // An unknown stream reads as one without entries: success with offset and length zero.
  if (!valid_stream(stream)) return Err();
  Chunk chunk;
  TextEntry entry;
  bool any = false;
  QB_TRY(find_entry(
      item->streams[stream], item_source_name(item),
      [&](const TextEntry& e) {
        // A null label accepts the first entry of the kind. Otherwise the lengths are compared
        // first, and the entry's label is copied by its length because cat_names_equal wants a
        // terminated string.
        if (e.kind != kind) return false;
        return !label || (static_cast<long>(std::strlen(label)) == e.label_length &&
                          cat_names_equal(std::string(e.label, static_cast<size_t>(e.label_length)).c_str(), label));
      },
      &chunk, &entry, &any));
  if (!any) return Err();
  *offset = static_cast<long>(entry.text - item->streams[stream].data.bytes());
  *length = entry.text_length;
  return Err();
}

Err cat_item_text_copy(const CatalogueItem* item, int stream, uint32_t kind, std::string* text) {
  text->clear();
  long offset = 0, length = 0;
  QB_TRY(cat_item_text_entry(item, stream, kind, nullptr, &offset, &length));
  // A missing entry and an empty one both leave the text empty.
  if (length > 0) text->assign(item->streams[stream].data.bytes() + offset, static_cast<size_t>(length));
  return Err();
}

bool cat_item_has_sql_text(const CatalogueItem* item) {
  long offset = 0, length = 0;
  // A stream that cannot be read counts as having no SQL text; the error is not passed on.
  if (cat_item_text_entry(item, 0, kTextEntrySql, nullptr, &offset, &length)) return false;
  return length > 0;
}

Err cat_stream_add_text(CatalogueItem* item, int stream, uint32_t kind, const char* label, uint32_t value,
                        const char* text, long length) {
  cat_item_touch(item);  // parts change in place
  if (!valid_stream(stream)) return Err();
  ItemBytes& s = item->streams[stream];
  // Keeps stream 0 to a single SQL entry. The old one goes before the length is tested, so storing
  // an empty text amounts to removing it.
  if (kind == kTextEntrySql && stream == 0) QB_TRY(cat_stream_remove_sql(item));
  // With option bit 0x8, leading blanks and line ends are dropped from texts other than SQL: a
  // space, CR, LF and "Sum" shrink from 6 bytes to 3. A text of blanks alone reaches length 0 and
  // is not stored.
  if (kind != kTextEntrySql && (item->options & 0x8u)) {
    while (length > 0 && (*text == '\r' || *text == '\n' || *text == ' ' || *text == '\t')) {
      ++text;
      --length;
    }
  }
  if (length <= 0) return Err();
  // Labels are field names: at most 255 bytes are kept.
  std::string cut;
  // The shortened label lives in a string declared outside this block, because the pointer is
  // still used when the entry is written.
  if (label && std::strlen(label) > 255) {
    cut.assign(label, 255);
    label = cut.c_str();
  }
  // The entry is built in a buffer of its own, so its padded size is known before the stream
  // grows. If growing fails, the stream keeps its old length.
  FlexAnchor entry;
  long size = 0;
  QB_TRY(chunk_write_block(&entry, &size, [&](ChunkWriter& w) {
    text_entry_write(&w, kind, value, label, text, length);
    return Err();
  }));
  Err e = flex_extend(&s.data, s.length + size);
  if (!e) {
    std::memcpy(s.data.bytes() + s.length, entry.bytes(), static_cast<size_t>(size));
    s.length += size;
  }
  // Frees the scratch entry on both paths and hands on the result of the extension.
  return flex_free_pass(&entry, e);
}

// Keeps the first SQL entry of the stream and drops everything else; a stream without one is
// emptied and its buffer freed.
Err cat_stream_drop_text(CatalogueItem* item, int stream) {
  cat_item_touch(item);  // parts change in place
  if (!valid_stream(stream)) return Err();
  ItemBytes& s = item->streams[stream];
  Chunk chunk;
  TextEntry entry;
  bool any = false;
  QB_TRY(find_entry(s, item_source_name(item), is_sql, &chunk, &entry, &any));
  if (!any) {
    s.length = 0;
    return flex_free(&s.data);
  }
  // An SQL chunk of 24 bytes at offset 40 moves to offset 0 and the length becomes 24. Source and
  // target may overlap.
  std::memmove(s.data.bytes(), s.data.bytes() + chunk.offset, static_cast<size_t>(chunk.size));
  s.length = chunk.size;
  return flex_extend(&s.data, chunk.size);
}

// Cuts the first SQL entry and leaves the others in their order; without one the stream is
// unchanged.
Err cat_stream_remove_sql(CatalogueItem* item) {
  cat_item_touch(item);  // parts change in place
  Chunk chunk;
  TextEntry entry;
  bool any = false;
  QB_TRY(find_entry(item->streams[0], item_source_name(item), is_sql, &chunk, &entry, &any));
  if (any) cut_bytes(&item->streams[0], chunk.offset, chunk.size);
  return Err();
}

// --- SQL text -----------------------------------------------------------------------

Err cat_query_set_sql(CatalogueItem* item, int mode, std::string_view text) {
  // Clears the other texts and the model first, then stores the new text. The old SQL entry of
  // stream 0 outlives the drops and is replaced only by the final cat_stream_add_text, so a failed
  // conversion leaves it in place.
  cat_item_touch(item);  // parts change in place
  QB_TRY(cat_stream_drop_text(item, 0));
  QB_TRY(cat_stream_drop_text(item, 1));
  if (item->model && catalogue_services().query_model_free)
    QB_TRY(catalogue_services().query_model_free(&item->model, Err()));
  std::string stored(text);
  // The stored form is syntax 2, so a text already in it, or an empty one, needs no conversion
  // hook.
  if (mode != 2 && !text.empty()) {
    if (!query_services().convert_syntax) return hook_missing("QueryServices.convert_syntax");
    QB_TRY(query_services().convert_syntax(text, mode, 2, &stored));
  }
  item->sql_syntax = 2;
  item->flags |= kItemChanged;
  return cat_stream_add_text(item, 0, kTextEntrySql, nullptr, kTextValueSql, stored.data(),
                             static_cast<long>(stored.size()));
}

Err cat_query_get_sql(CatalogueItem* item, int mode, std::string* text) {
  text->clear();
  if (!cat_item_has_sql_text(item)) {
    // Without a generator the answer is an empty text and no error, unlike a missing converter
    // below.
    if (!query_services().generate_sql) return Err();
    return query_services().generate_sql(item, mode, text);
  }
  std::string stored;
  QB_TRY(cat_item_text_copy(item, 0, kTextEntrySql, &stored));
  // Any value other than 3 is taken as 2. An item marked 0 asked for syntax 2 returns its text
  // unchanged; asked for 3, it is converted from 2.
  const int from = item->sql_syntax == 3 ? 3 : 2;
  if (from == mode) {
    *text = std::move(stored);
    return Err();
  }
  if (!query_services().convert_syntax) return hook_missing("QueryServices.convert_syntax");
  return query_services().convert_syntax(stored, from, mode, text);
}

// --- Opening ------------------------------------------------------------------------

Err cat_query_open(CatalogueItem* item, CompiledView** view_out) {
  *view_out = nullptr;
  // The flag is set only around the compile below, so finding it set means that compiling this
  // query has led back to opening it.
  if (item->opening) {
    const char* name = cat_item_name(item);
    return err_make(0, "ErQuLp", name ? name : "");
  }
  if (!item->compiled) {
    if (!query_services().compile) return hook_missing("QueryServices.compile");
    item->opening = 1;
    CompiledView* view = nullptr;
    Err e = query_services().compile(item, &view);
    // Cleared before the error is looked at; otherwise one failed compile would make each later
    // open report a loop.
    item->opening = 0;
    QB_TRY(e);
    item->compiled = view;
    if (query_services().ordering_of) cat_item_set_ordered(item, query_services().ordering_of(item));
  }
  // Later opens share the compiled view and just raise the count, so each successful open needs
  // its own cat_query_release.
  ++item->open_refs;
  *view_out = item->compiled;
  return Err();
}

TableDesc* cat_query_parameters(const CatalogueItem* item) {
  // The list exists only while the item is compiled, so ask between opening and releasing.
  if (!item || !item->compiled || !query_services().parameter_list) return nullptr;
  return query_services().parameter_list(item);
}

Err cat_query_release(CatalogueItem* item, Err pending) {
  // A release without an open is ignored, which keeps the count from going negative.
  if (!item || item->open_refs <= 0) return pending;
  // After two opens the first release leaves the count at 1 and the view stays for the other user.
  if (--item->open_refs > 0) return pending;
  cat_item_set_ordered(item, nullptr);
  if (item->compiled && catalogue_services().compiled_free)
    pending = catalogue_services().compiled_free(item, std::move(pending));
  item->compiled = nullptr;
  const bool hidden = (item->flags & kItemHidden) != 0;
  // A lock at either level keeps a temporary query alive after its last release.
  const bool temporary = item->live && cat_is_temporary_number(item->number) && item->lock_level1 == 0 &&
                         item->lock_level2 == 0;
  // The item may be gone after this call and must not be used again.
  if (hidden || temporary) return cat_query_discard(item, std::move(pending));
  return pending;
}

// --- Aggregate columns of stored queries --------------------------------------------

Err cat_item_prepare_symbols(CatalogueItem* item) {
  cat_item_touch(item);  // parts change in place
  // Takes out the tables that cat_aggregate_expand adds for a remote catalogue. An item without a
  // model has none to remove.
  if (!item || !item->model || !cat_is_remote(item->catalogue)) return Err();
  return cat_aggregate_tables_remove(item->model, Err());
}

// Hands `add` one text per column, in order. A local item passes the expressions as they are; a
// remote one has the group computed by a generated query and passes references to that query's
// columns.
Err cat_aggregate_expand(CatalogueItem* item, const AggregateColumn* group, int n, int* count,
                         Err (*add)(const char* text, void* context), void* context) {
  cat_item_touch(item);  // parts change in place
  if (n <= 0) return Err();
  if (!item || !cat_is_remote(item->catalogue)) {
    for (int i = 0; i < n; ++i) {
      QB_TRY(add(group[i].expression ? group[i].expression : "", context));
      ++*count;
    }
    return Err();
  }
  QueryModel* model = nullptr;
  QB_TRY(cat_item_query_model(item, &model));
  // Numbering runs on from the columns already added. With *count 0 and two columns, the generated
  // columns are __AggrTop1 and __AggrTop2, the counter ends at 3 and the table is titled
  // __Aggregate2.
  int counter = *count + 1;
  QueryTable* table = nullptr;
  QB_TRY(cat_aggregate_query(item, model, group, n, &counter, &table));
  const std::string title = query_table_title(table);
  for (int i = 0; i < n; ++i) {
    char column[32];
    // Must give the numbers the generated query used. It does because *count rises by one after
    // each successful add, in step with the counter.
    std::snprintf(column, sizeof column, ".__AggrTop%d", *count + 1);
    std::string text = "'";
    // Title and column are quoted as one name, with the same three characters escaped as in the
    // generated query's own text.
    for (char c : title + column) {
      if (c == '\'' || c == '\\' || c == '#') text += '\\';
      text += c;
    }
    text += "'";
    QB_TRY(add(text.c_str(), context));
    ++*count;
  }
  return Err();
}
