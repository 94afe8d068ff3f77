// Any bytes as the rows of a design that a client station sends to this
// station's server (requests 24 and 25 on the built-in tables): taken into
// a served database's catalogue, or deleted, through the server's reader.
// Each input either works or gives an error; nothing is read outside its
// bytes, no bracket stays open, and the file opens again afterwards.
//
// Input: byte 0 picks the operation (bit 0: a delete) and the table
// (bits 1-2: 0, 1, 2 or 3); byte 1 (low 6 bits) is the length of the old
// key (of the key, for a delete) that follows; the rest is the row image.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "host/services/upcalls.h"
#include "layouts/model/catalogue_hooks.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/remote/sent_rows.h"
#include "storage/handles/storage_start.h"
#include "storage/files/update_bracket.h"

#include "fixture_file.h"

using namespace qb::layouts;

namespace {

std::string g_path;
FixtureFile g_fixture;

// A database with one table and one layout, made once; its bytes put back
// before every input.
void make_fixture() {
  char folder[] = "/tmp/qb_sent_rows_fuzz_XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_path = std::string(folder) + "/stock.qb1";
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, g_path.c_str(), kKindDatabase)) std::abort();
  int32_t number = -1;
  if (cat_new_table(h->catalogue, "Stock", &number)) std::abort();
  TableDesc* t = cat_find_table(h->catalogue, number);
  FieldDesc* f = nullptr;
  if (fieldlist_append_new(t, &f)) std::abort();
  f->type = f->result_type = kTypeText;
  f->flags = kFieldKey | kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
  if (field_set_name(f, "Item") || table_reorder_fields(t) || catalogue_write_all(h->catalogue)) std::abort();
  const uint8_t definition[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  if (catalogue_write_layout_row(h->catalogue, -1, -1, number, 300, "Form", {}, {definition, 8})) std::abort();
  if (dbfile_close(h, dbfile_flush(h, Err()))) std::abort();
  g_fixture.keep(g_path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture_install_hooks();
  make_fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  g_fixture.put_back();
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, g_path.c_str(), kKindDatabase)) std::abort();
  const bool remove = (data[0] & 1) != 0;
  const int32_t table = (data[0] >> 1) & 3;
  const size_t key_length = std::min<size_t>(data[1] & 0x3F, size - 2);
  // Copies of their own, so that a read past either end is caught.
  const std::vector<uint8_t> key(data + 2, data + 2 + key_length);
  const std::vector<uint8_t> image(data + 2 + key_length, data + size);
  bool layouts = false;
  if (remove)
    sent_row_delete(h, table, key.data(), static_cast<uint32_t>(key.size()), &layouts).ignore();
  else
    sent_row_take(h, table, key.data(), static_cast<uint32_t>(key.size()), image.data(),
                  static_cast<uint32_t>(image.size()), &layouts)
        .ignore();
  if (blockfile_update_depth() != 0) __builtin_trap();  // every bracket ended
  if (dbfile_close(h, dbfile_flush(h, Err()))) __builtin_trap();
  // What was stored opens again, layouts and all.
  if (dbfile_open(&h, g_path.c_str(), kKindDatabase)) __builtin_trap();
  if (catalogue_load_layouts(h->catalogue, true)) __builtin_trap();
  if (dbfile_close(h, Err())) __builtin_trap();
  return 0;
}
