/*
 * Fills two service tables with functions that adapt the symbol list code to the signatures
 * callers expect. Each list is a heap object owned through the caller's pointer: reading, copying
 * or adding a first sort key creates it, and free_list destroys it. Writing and matching share one
 * full form, while reading takes the tag it is given.
 */
#include "sql/symbols/catalogue_symbols.h"

#include <new>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/queries/query_model.h"
#include "sql/symbols/symbol_list.h"

namespace {

// Written under a tag of the full form (the older tags leave parts out).
constexpr uint32_t kFullForm = kChunkSortOrder;

// Overwrites *list without freeing what it held, and only after a complete read; a failure leaves
// it as it was.
Err read_list(SymbolList** list, ChunkSpan payload, uint32_t tag, const char*) {
  auto* fresh = new (std::nothrow) SymbolList;
  if (!fresh) return err_make(1, "flex2");
  if (Err e = symlist_read(fresh, tag, payload.data, payload.length)) {
    delete fresh;
    return e;
  }
  *list = fresh;
  return Err();
}

Err write_list(const SymbolList* list, ChunkWriter* w) {
  FlexAnchor block;
  long length = 0;
  // Runs on each pass because the length is needed even when only zeros of that length are put.
  Err e = symlist_write(list, kFullForm, &block, &length, w->pass() == 1);
  if (!e && w->pass() == 1) {
    w->put_bytes(block.bytes(), length);
  } else if (!e) {
    w->put_zeros(length);
  }
  return flex_free_pass(&block, e);
}

bool list_matches(const SymbolList* list, ChunkSpan written) {
  return symlist_matches_stored(list, kFullForm, written.data, written.length);
}

// Nulls the pointer, so a second call just returns the pending error.
Err free_list(SymbolList** list, Err pending) {
  if (!*list) return pending;
  pending = symlist_free(*list, std::move(pending));
  delete *list;
  *list = nullptr;
  return pending;
}

Err copy_list(SymbolList** to, const SymbolList* from) {
  auto* fresh = new (std::nothrow) SymbolList;
  if (!fresh) return err_make(1, "flex2");
  // Copied before the old list is freed, so a failed copy leaves *to intact.
  if (Err e = symlist_copy(from->head, fresh)) return free_list(&fresh, e);
  QB_TRY(free_list(to, Err()));
  *to = fresh;
  return Err();
}

bool equal_lists(const SymbolList* a, const SymbolList* b) { return symlist_equal(a, b); }

void each_id(const SymbolList* list, void (*visit)(uint32_t id, void* context), void* context) {
  for (const SymbolNode* n = list->head; n; n = n->next) visit(n->id, context);
}

// A sort key for a field, with the field's own key flags (its direction).
Err add_sort_field(SymbolList** list, const FieldDesc* field, int descending) {
  if (!*list) {
    *list = new (std::nothrow) SymbolList;
    if (!*list) return err_make(1, "flex2");
  }
  // 1 passes true, true, false; 0 passes false, true, false; -1 passes false, true, true.
  return symlist_add_field(*list, field, descending == 1, true, descending < 0);
}

}  // namespace

void sql_install_catalogue_symbols() {
  query_model_services().sort_add_field = add_sort_field;
  CatalogueServices& s = catalogue_services();
  s.symlist_read = read_list;
  s.symlist_write = write_list;
  s.symlist_matches = list_matches;
  s.symlist_free = free_list;
  s.symlist_copy = copy_list;
  s.symlist_equal = equal_lists;
  s.symlist_each_id = each_id;
}
