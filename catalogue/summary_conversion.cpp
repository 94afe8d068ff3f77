#include "catalogue/summary_conversion.h"

#include "catalogue/database_catalogue.h"
#include "catalogue/layout_entry.h"
#include "catalogue/table_list.h"
#include "host/upcalls.h"

namespace {

Err convert(DatabaseCatalogue* c) {
  DatabaseLink* h = c->handle;
  uint32_t version = 0;
  QB_TRY(h->file_version(&version, 0));
  QB_TRY(h->file_version(&version, version == 22 || version == 23 ? 27 : 26));
  // Stand-in: the layouts' frames are rebound to the fields of table 3 when
  // the layout windows can load a definition into a chain; until then the
  // stored layouts are kept as they are.
  TableDesc* t = cat_find_table(c, 3);
  TableDesc* old = t->next;
  t->next = nullptr;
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
  Err e = convert(c);
  if (e) return h->flush(e);
  return Err();
}
