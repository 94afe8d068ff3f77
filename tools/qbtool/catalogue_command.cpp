// qbtool catalogue FILE: prints the catalogue of a database file (loaded
// from its catalogue rows as the program loads it) or of a bare block of
// catalogue chunks, one line per item in number order, then the layout
// directory in menu order:
//
//   item NUMBER CLASS flags FLAGS name NAME
//   directory_word WORD
//   layout NUMBER table TABLE order ORDER name NAME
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

#include "catalogue/catalogue_numbers.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/item_chunks.h"
#include "catalogue/layout_entry.h"
#include "catalogue/text_entries.h"
#include "storage/catalogue_loading.h"
#include "storage/database_handle.h"
#include "storage/open_files.h"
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
  for (const CatalogueItem* i = c->items; i; i = i->next)
    for (const ItemBytes& s : i->streams)
      if (s.length > 0)
        QB_TRY(text_stream_check({reinterpret_cast<const uint8_t*>(s.data.bytes()), s.length}, cat_source_name(c)));
  return Err();
}

void print(const DatabaseCatalogue* c) {
  std::vector<const CatalogueItem*> items;
  for (const CatalogueItem* i = c->items; i; i = i->next) items.push_back(i);
  std::stable_sort(items.begin(), items.end(),
                   [](const CatalogueItem* a, const CatalogueItem* b) { return a->number < b->number; });
  for (const CatalogueItem* i : items)
    out_line("item " + std::to_string(i->number) + " " + cat_class_name(cat_number_class(i->number)) + " flags " +
             std::to_string(i->flags) + " name " + (i->item_name() ? i->item_name() : ""));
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

// A database file: its handle loads the catalogue from the catalogue rows.
int database_catalogue(const char* path) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, path, kKindAny, kKindDatabase, true, true);
  if (!e) e = dbfile_ensure_loaded(h, false);  // the layout directory too
  if (!e) e = check_streams(h->catalogue);
  if (!e) print(h->catalogue);
  if (h) e = dbfile_close(h, e);
  if (e) {
    out_line(e.text());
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
    out_line(e.text());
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
    out_line(e.text());
    return 1;
  }
  return 0;
}
