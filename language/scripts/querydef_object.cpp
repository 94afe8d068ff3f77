/*
 * Backs a script's query value with an object that can hold an edited item, or what was opened
 * from the stored query: its view, a record buffer and a record of parameter values. Each opening
 * call first opens what it depends on and keeps the result; the chain ends in
 * querydef_for_reading, which stores a pending edit before looking the item up by number.
 * querydef_for_editing drops all that was opened before it hands out a copy. The last release
 * stores the edit, drops the view and discards the held item, in that order.
 */
#include "language/scripts/querydef_object.h"

#include <new>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/db_error.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "host/base/internal_fault.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/records/record_buffer.h"

namespace {

constexpr int32_t kFirstQueryNumber = 0x10000;

DatabaseHandle* database_of(const QueryDefObject* q) {
  DatabaseLink* link = cat_primary_handle(q->catalogue);
  return link ? dbhandle_from_link(link) : nullptr;
}

// Both records are freed before the view is released, since they were made over field descriptions
// that come from the opened query.
Err drop_view(QueryDefObject* q, Err pending) {
  pending = recbuf_free(&q->buffer, std::move(pending));
  pending = recbuf_free(&q->parameters, std::move(pending));
  // The item kept at opening is released, not one looked up by number, so the right item is let go
  // even if the catalogue no longer finds it under that number.
  if (q->view_item) {
    CatalogueItem* item = q->view_item;
    q->view = nullptr;
    q->view_item = nullptr;
    pending = cat_query_release(item, std::move(pending));
  }
  return pending;
}

// Ends an edit: the held item is stored back.
Err store_edit(QueryDefObject* q) {
  if (!q->editing) return {};
  q->editing = 0;
  const bool named = q->item && !q->item->name.empty();
  QB_TRY(cat_store_query(q->catalogue, q->item, 0, 1, named));
  // A new query has number -1 until it is stored. If the catalogue gives it 65540, say, later
  // look-ups must use 65540; an item still at -1 leaves the number as it was.
  if (q->item && q->item->number != -1) q->number = q->item->number;
  return {};
}

}  // namespace

Err querydef_new(CatalogueItem* item, QueryDefObject** object_out) {
  auto* q = new (std::nothrow) QueryDefObject;
  if (!q) return err_make(0, "flex2");
  q->catalogue = item->catalogue;
  q->number = item->number;
  if (cat_item_word2(item) == 0) {
    q->item = item;
    q->editing = 1;
  }
  *object_out = q;
  return {};
}

Err querydef_add_ref(QueryDefObject* q) {
  ++q->references;
  if (DatabaseHandle* h = database_of(q)) ++h->file->use_count;
  return {};
}

Err querydef_release(QueryDefObject* q, Err pending) {
  // Taken while `q` still exists; dbfile_close needs it after the delete.
  DatabaseHandle* h = database_of(q);
  if (--q->references <= 0) {
    Err e = store_edit(q);
    // An error passed in by the caller wins over one from the store, and the clean-up goes on in
    // either case.
    if (!pending) pending = e;
    pending = drop_view(q, std::move(pending));
    pending = cat_query_discard(q->item, std::move(pending));
    delete q;
  }
  return h ? dbfile_close(h, std::move(pending)) : pending;
}

Err querydef_for_reading(QueryDefObject* q, CatalogueItem** item_out) {
  QB_TRY(store_edit(q));
  *item_out = cat_find_item_by_number(q->catalogue, q->number);
  return {};
}

Err querydef_for_editing(QueryDefObject* q, CatalogueItem** item_out) {
  if (q->number >= 0 && q->number < kFirstQueryNumber) {
    const CatalogueItem* table = cat_find_item_by_number(q->catalogue, q->number);
    return err_make(1, "ErScrTab", table && !table->name.empty() ? table->name.bytes() : "");
  }
  QB_TRY(drop_view(q, Err()));
  if (!q->editing) {
    CatalogueItem* item = cat_find_item_by_number(q->catalogue, q->number);
    if (!item) return err_make(0, "ErQuNotFnd");  // deleted since the object was made
    // The copy of the last edit, stored since, is the object's to let go.
    CatalogueItem* fresh = nullptr;
    // Copied into a local first, so a failed copy leaves the earlier item in place for the release
    // to discard. `q->item` is then replaced before the discard's error is returned, so it does
    // not keep a pointer already let go.
    QB_TRY(cat_item_copy(&fresh, item));
    Err e = cat_query_discard(q->item, Err());
    q->item = fresh;
    QB_TRY(e);
    q->editing = 1;
  }
  *item_out = q->item;
  return {};
}

Err querydef_open_view(QueryDefObject* q, TableDesc** view_out) {
  if (!q->view_item) {
    CatalogueItem* item = nullptr;
    QB_TRY(querydef_for_reading(q, &item));
    if (!item) return db_make_error(kDbErrQueryNotFound);
    QB_TRY(cat_query_open_view(item, &q->view));
    q->view_item = item;
  }
  *view_out = q->view;
  return {};
}

Err querydef_open_buffer(QueryDefObject* q, RecordBuffer** buffer_out) {
  if (!q->buffer) {
    TableDesc* view = nullptr;
    QB_TRY(querydef_open_view(q, &view));
    if (!view) return internal_fault("A record buffer without a view");
    QB_TRY(recbuf_create(view, &q->buffer));
  }
  *buffer_out = q->buffer;
  return {};
}

Err querydef_parameter_fields(QueryDefObject* q, TableDesc** fields_out) {
  *fields_out = nullptr;
  TableDesc* view = nullptr;
  QB_TRY(querydef_open_view(q, &view));
  *fields_out = cat_query_parameters(cat_find_item_by_number(q->catalogue, q->number));
  return {};
}

Err querydef_parameter_record(QueryDefObject* q, bool create, RecordBuffer** record_out) {
  *record_out = q->parameters;
  // With `create` false, a null result just means that no parameter has been set yet, and the view
  // is not opened to find out.
  if (q->parameters || !create) return {};
  TableDesc* fields = nullptr;
  QB_TRY(querydef_parameter_fields(q, &fields));
  if (!fields) return {};
  QB_TRY(recbuf_create(fields, &q->parameters));
  recbuf_set_nulls(q->parameters);
  *record_out = q->parameters;
  return {};
}

bool querydef_item_missing(const QueryDefObject* q) {
  // A new query still being edited is not in the catalogue under its number, yet it can be reached
  // through `item`, so it does not count as missing.
  if (q->item || q->view_item) return false;
  return cat_find_item_by_number(q->catalogue, q->number) == nullptr;
}
