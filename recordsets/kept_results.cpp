#include "recordsets/kept_results.h"

#include <cstring>
#include <vector>

#include "catalogue/catalogue_item.h"
#include "catalogue/catalogue_numbers.h"
#include "catalogue/database_catalogue.h"
#include "recordsets/query_runs.h"
#include "recordsets/stored_rows.h"
#include "sql/query_part.h"
#include "storage/catalogue_rows.h"
#include "storage/database_handle.h"
#include "storage/db_tree_file.h"
#include "storage/tree_file.h"
#include "storage/update_bracket.h"

namespace {

// What is known of the rows in an item's table.
struct KeptResult {
  std::vector<uint8_t> signature;  // the query as it was filled
  std::vector<ResultRows::Stamp> stamps;
  bool complete = false;
};

void append(std::vector<uint8_t>* out, const void* data, long length) {
  const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
  const auto* p = static_cast<const uint8_t*>(data);
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(n >> (8 * k)));
  if (n) out->insert(out->end(), p, p + n);
}

// The query as written: its text streams, definition and options.
std::vector<uint8_t> signature_of(const CatalogueItem* item) {
  std::vector<uint8_t> out;
  for (const ItemBytes* b : {&item->streams[0], &item->streams[1], &item->definition})
    append(&out, b->length > 0 ? b->data.bytes() : nullptr, b->length);
  append(&out, &item->options, sizeof item->options);
  append(&out, &item->kind, sizeof item->kind);
  return out;
}

// The item whose result the root gives, when it keeps it.
CatalogueItem* keeping_item(const QueryPart* root) {
  CatalogueItem* item = root->item;
  if (!cat_item_keeps_result(item) || !item->catalogue || !item->live) return nullptr;
  if (root->parameters && root->parameters->fields) return nullptr;
  return item;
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

Err kept_result_target(QueryPart* root, StoredRowsTarget* target, bool* kept) {
  *kept = false;
  CatalogueItem* item = keeping_item(root);
  if (!item || blockfile_update_depth() != 0) return Err();
  DatabaseHandle* h = catalogue_rows_handle(item->catalogue);
  if (!h || !h->file || h->file->read_only()) return Err();
  if (item->index_slot < 3) {
    item->index_slot = -1;
    item->kept_result.reset();
    QB_TRY(give_slot(item, h));
  }
  target->file = h->file;
  target->table = item->index_slot;
  // Reading the rows back without the run that wrote them is not trusted
  // yet: a query compiled afresh fills its table again.
  target->reuse = false;
  item->kept_result.reset();
  *kept = true;
  return Err();
}

void kept_result_note_run(QueryPart* root, const QueryRun& run) {
  CatalogueItem* item = keeping_item(root);
  if (!item) return;
  auto known = std::make_shared<KeptResult>();
  known->signature = signature_of(item);
  known->stamps = run.stamps;
  known->complete = run.complete && !run.failure;
  item->kept_result = std::move(known);
}
