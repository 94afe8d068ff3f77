#include "catalogue/layouts/summary_conversion.h"

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "host/services/upcalls.h"

namespace {

// One layout opened in a chain of its own over table 3 as stored (so that
// its frames find the old summary fields they show), its frames rebound to
// the fields table 3 keeps (its own node, without the old chain), and
// stored again when a frame's stored field changed; the chain and the
// definition copy go again whatever happens.
Err rebind_layout(DatabaseCatalogue* c, LayoutEntry* entry, TableDesc* table) {
  const CatalogueServices& s = catalogue_services();
  const bool held = entry->definition_length >= 0;
  WindowChain* chain = nullptr;
  QB_TRY(s.build_chain(entry, table, c, &chain));
  bool changed = false;
  TableDesc* old = table->next;
  table->next = nullptr;
  Err e = s.frames_rebind(chain, table, &changed);
  table->next = old;
  if (!e && changed) {
    entry->state |= kLayoutChanged;
    e = s.chain_write_definition(chain, entry);
    if (!e) e = c->handle->store_layout(entry);
    if (!e) entry->state &= ~kLayoutChanged;
  }
  if (!held) e = cat_layout_drop_definition(entry, std::move(e));
  return s.chain_delete(&chain, std::move(e));
}

Err convert(DatabaseCatalogue* c) {
  DatabaseLink* h = c->handle;
  uint32_t version = 0;
  QB_TRY(h->file_version(&version, 0));
  QB_TRY(h->file_version(&version, version == 22 || version == 23 ? 27 : 26));
  // Every stored layout gets its entry first: the directory written below
  // lists what the catalogue holds.
  QB_TRY(h->load_stored_layouts(c));
  TableDesc* t = cat_find_table(c, 3);
  const CatalogueServices& s = catalogue_services();
  if (s.build_chain && s.chain_delete && s.frames_rebind && s.chain_write_definition)
    for (LayoutEntry* l = c->layouts; l; l = l->next) QB_TRY(rebind_layout(c, l, t));
  TableDesc* old = t->next;
  t->next = nullptr;
  fieldlist_touch(t);
  for (TableDesc* n = old; n; n = n->next) n->head = old;
  QB_TRY(fieldlist_free(old, Err()));
  FlexAnchor block;
  long length = 0;
  Err e = cat_write_layout_directory(c, &block, &length);
  if (!e) e = h->write_row(kRowLayoutDirectory, reinterpret_cast<const uint8_t*>(block.bytes()), length);
  QB_TRY(flex_free_pass(&block, e));
  QB_TRY(h->write_index_header(1));
  return h->write_catalogue_rows(c);
}

}  // namespace

bool cat_has_old_summaries(const DatabaseCatalogue* c) {
  const TableDesc* t = cat_find_table(c, 3);
  return t && t->next;
}

Err cat_convert_old_summaries(DatabaseCatalogue* c) {
  DatabaseLink* h = c->handle;
  if (!h || !cat_has_old_summaries(c) || !(h->file_flags() & kDbFileConverting)) return Err();
  Err question = err_make(0, "Qb2Sums");
  if (ask_question_box(question.text(), {"Yes", "No"}) != 0) return Err::status(1);
  // All or nothing: a conversion stopped half way leaves the file as it was.
  h->begin_update();
  Err e = h->end_update(convert(c));
  if (e) return h->flush(e);
  return Err();
}
