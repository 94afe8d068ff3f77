// qbtool catalogue FILE: prints the catalogue of a database file (loaded
// from its catalogue rows as the program loads it) or of a bare block of
// catalogue chunks, one line per item in number order, then the layout
// directory in menu order:
//
//   item NUMBER CLASS flags FLAGS name NAME
//     sort_order BYTES         (when it has one: the size of its stored form)
//     sql TEXT                 (its stored SQL text)
//     search OPERATOR OPTIONS LABEL = TEXT   (one line per search entry)
//     definition table|join ...              (one line per definition entry)
//   directory_word WORD
//   layout NUMBER table TABLE order ORDER name NAME
//   script TEXT                (a database file's own scripts, one line each)
//
// Numbers are decimal.  The catalogue is checked on the way: a damaged
// chunk, field entry, symbol list or text stream prints the system's error
// text and exits 1.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/items/search_texts.h"
#include "catalogue/items/text_entries.h"
#include "host/base/flex.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "tools/qbtool/qbtool_text.h"

namespace {

// Names the file in the errors of the readers.
class BlockFile : public DatabaseLink {
 public:
  explicit BlockFile(const char* path) : path_(path) {}
  const char* file_name() const override { return path_.c_str(); }

 private:
  std::string path_;
};

Err check_streams(const DatabaseCatalogue* c) {
  for (const CatalogueItem* i = c->items; i; i = i->next) {
    for (const ItemBytes& s : i->streams)
      if (s.length > 0)
        QB_TRY(text_stream_check({reinterpret_cast<const uint8_t*>(s.data.bytes()), s.length}, cat_source_name(c)));
    QueryDefinitionSummary summary;
    if (i->definition.length > 0)
      QB_TRY(query_definition_check(i->definition.data.bytes(), i->definition.length, cat_source_name(c), &summary));
  }
  return Err();
}

// The sort order's stored size: written through the query compiler's
// writer when it is loaded, else the bytes kept as read.
std::string sort_order_line(const CatalogueItem* i) {
  if (i->select_list.stored_tag) return "  sort_order " + std::to_string(i->select_list.stored.length);
  if (i->select_list.list) return "  sort_order list";
  return "";
}

void print_texts(const CatalogueItem* i) {
  std::string sql;
  if (!cat_item_text_copy(i, 0, kTextEntrySql, &sql) && !sql.empty()) out_line("  sql " + sql);
  SearchCursor cursor;
  cat_stream_cursor_init(i, 0, &cursor);
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t op = 0, options = 0;
    bool more = false;
    if (cat_stream_next_text(i, 0, &op, &options, &cursor, &more) || !more) break;
    for (;;) {
      SearchEntry e;
      bool found = false;
      if (cat_search_next_entry(i, 0, &cursor, &e, &found) || !found) break;
      if (e.kind == kTextEntrySql) continue;
      out_line("  search " + std::to_string(op) + " " + std::to_string(options) + " " + e.label + " = " +
               std::string(i->streams[0].data.bytes() + e.text_offset, static_cast<size_t>(e.text_length)));
    }
  }
  std::string definition;
  if (i->definition.length > 0 &&
      !query_definition_describe(i->definition.data.bytes(), i->definition.length, "", &definition)) {
    size_t at = 0;
    while (at < definition.size()) {
      const size_t end = definition.find('\n', at);
      out_line("  definition " + definition.substr(at, end - at));
      at = end == std::string::npos ? definition.size() : end + 1;
    }
  }
}

void print(const DatabaseCatalogue* c) {
  std::vector<const CatalogueItem*> items;
  for (const CatalogueItem* i = c->items; i; i = i->next) items.push_back(i);
  std::stable_sort(items.begin(), items.end(),
                   [](const CatalogueItem* a, const CatalogueItem* b) { return a->number < b->number; });
  for (const CatalogueItem* i : items) {
    out_line("item " + std::to_string(i->number) + " " + cat_class_name(cat_number_class(i->number)) + " flags " +
             std::to_string(i->flags) + " name " + (i->item_name() ? i->item_name() : ""));
    const std::string sort = sort_order_line(i);
    if (!sort.empty()) out_line(sort);
    print_texts(i);
  }
  std::printf("directory_word %u\n", c->directory_word);
  std::vector<const LayoutEntry*> layouts;
  for (const LayoutEntry* e = c->layouts; e; e = e->next) layouts.push_back(e);
  std::stable_sort(layouts.begin(), layouts.end(), [](const LayoutEntry* a, const LayoutEntry* b) {
    return a->order != b->order ? a->order < b->order : a->number < b->number;
  });
  for (const LayoutEntry* e : layouts)
    out_line("layout " + std::to_string(e->number) + " table " + std::to_string(e->table) + " order " +
             std::to_string(e->order) + " name " + (cat_layout_name(e) ? cat_layout_name(e) : ""));
}

// The database's own scripts, as stored in their row.
Err print_script(DatabaseHandle* h) {
  FlexAnchor row;
  long length = 0;
  Err e = h->catalogue->handle->read_row(kRowDatabaseAction, &row, &length);
  if (!e && length > 0) {
    const std::string text(row.bytes(), static_cast<size_t>(length));
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      out_line("script " + text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
  }
  return flex_free_pass(&row, e);
}

// A database file: its handle loads the catalogue from the catalogue rows.
int database_catalogue(const char* path) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, path, kKindAny, kKindDatabase, true, true);
  if (!e) e = dbfile_ensure_loaded(h, false);  // the layout directory too
  if (!e) e = check_streams(h->catalogue);
  if (!e) print(h->catalogue);
  if (!e) e = print_script(h);
  if (h) e = dbfile_close(h, e);
  if (e) {
    out_line(error_text(e));
    return 1;
  }
  return 0;
}

}  // namespace

int cmd_catalogue(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err_line(std::string("qbtool: cannot open ") + path);
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "StDB", 4) == 0) return database_catalogue(path);
  BlockFile file(path);
  DatabaseCatalogue* c = nullptr;
  if (Err e = cat_derive(nullptr, &c)) {
    out_line(error_text(e));
    return 1;
  }
  c->handle = &file;
  ChunkSpan block{bytes.data(), static_cast<long>(bytes.size())};
  // One block may hold items and a layout directory: each reader passes
  // over the other's chunks.
  Err e = cat_item_read_chunks(c, block, nullptr, true);
  if (!e) e = cat_read_layout_directory(c, block);
  if (!e) e = check_streams(c);
  if (!e) print(c);
  c->handle = nullptr;
  e = cat_release(c, e);
  if (e) {
    out_line(error_text(e));
    return 1;
  }
  return 0;
}
