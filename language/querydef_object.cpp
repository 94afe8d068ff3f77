/*
 * Keeps one query object over a catalogue item and moves it between an edit held in `item` and an
 * opened view with a record buffer on it. Opening a buffer opens the view first, and opening the
 * view goes through querydef_for_reading, which stores a pending edit before the look-up. Asking
 * to edit works the other way: buffer and view go before the item is copied. What has been opened
 * stays in the object until an edit or the last release, so repeated calls return the same
 * pointers.
 */
#include "language/querydef_object.h"

#include <new>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/query_items.h"
#include "catalogue/query_operations.h"
#include "storage/database_handle.h"
#include "storage/open_files.h"
#include "storage/record_buffer.h"

namespace {

constexpr int32_t kFirstQueryNumber = 0x10000;

DatabaseHandle* database_of(const QueryDefObject* q) {
  DatabaseLink* link = cat_primary_handle(q->catalogue);
  return link ? dbhandle_from_link(link) : nullptr;
}

// The buffer goes before the view, because it was made over the view's table description.
// `pending` is threaded through each step, so an error the caller already has does not stop the
// clean-up.
Err drop_view(QueryDefObject* q, Err pending) {
  pending = recbuf_free(&q->buffer, std::move(pending));
  if (q->view) {
    CatalogueItem* item = cat_find_item_by_number(q->catalogue, q->number);
    q->view = nullptr;
    pending = cat_query_release(item, std::move(pending));
  }
  return pending;
}

// Ends an edit: the held item is stored back.
Err store_edit(QueryDefObject* q) {
  if (!q->editing) return {};
  // Cleared before the store, so a store that fails is not tried again by the next read or by the
  // release.
  q->editing = 0;
  const bool named = q->item && !q->item->name.empty();
  return cat_store_query(q->catalogue, q->item, 0, 1, named);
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
  // Found before the count drops, since `q` may be deleted below; the database use is given back
  // on each call, not just the last.
  DatabaseHandle* h = database_of(q);
  if (--q->references <= 0) {
    Err e = store_edit(q);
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
  // Numbers 0 to 65535 are tables and are refused here; 65536 goes on to be copied.
  if (q->number >= 0 && q->number < kFirstQueryNumber) {
    const CatalogueItem* table = cat_find_item_by_number(q->catalogue, q->number);
    return err_make(1, "ErScrTab", table && !table->name.empty() ? table->name.bytes() : "");
  }
  QB_TRY(drop_view(q, Err()));
  if (!q->editing) {
    CatalogueItem* item = cat_find_item_by_number(q->catalogue, q->number);
    if (!item) return err_make(1, "ErNotImp", "Editing a missing query");
    QB_TRY(cat_item_copy(&q->item, item));
    q->editing = 1;
  }
  *item_out = q->item;
  return {};
}

Err querydef_open_view(QueryDefObject* q, TableDesc** view_out) {
  if (!q->view) {
    CatalogueItem* item = nullptr;
    QB_TRY(querydef_for_reading(q, &item));
    if (!item) return err_make(1, "ErNotImp", "Opening a missing query");
    QB_TRY(cat_query_open_view(item, &q->view));
  }
  *view_out = q->view;
  return {};
}

Err querydef_open_buffer(QueryDefObject* q, RecordBuffer** buffer_out) {
  if (!q->buffer) {
    TableDesc* view = nullptr;
    QB_TRY(querydef_open_view(q, &view));
    if (!view) return err_make(1, "ErNotImp", "A record buffer without a view");
    QB_TRY(recbuf_create(view, &q->buffer));
  }
  *buffer_out = q->buffer;
  return {};
}

// A held item or an open view answers without a catalogue search.
bool querydef_item_missing(const QueryDefObject* q) {
  if (q->item || q->view) return false;
  return cat_find_item_by_number(q->catalogue, q->number) == nullptr;
}
