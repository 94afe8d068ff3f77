/*
 * Turns a relation into a starting set of bound field frames inside a portal's child layout. The
 * window's cursor gives the table on the near side, and that table's catalogue gives the partner
 * for the relation in words[3]. The partner's fields are gathered before any frame is made,
 * because their count sets the width each one gets.
 */
#include "recordviews/portals/portal_row_fill.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "recordsets/relations/relation_rows.h"
#include "recordviews/portals/portal_windows.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr uint32_t kStripShown = 0x4, kAcross = 0x8;
// A frame one line of text high, as a field placed in design is.
constexpr int32_t kStrip = 12000, kGap = 2000, kLineHeight = 24000;
constexpr int kFieldFrameSlot = 2;  // the layout's style of field frames

// The table the portal's window shows: the side the relation is seen from.
TableDesc* window_table(SubView* sv) {
  DocumentWindow* w = portal_window(sv);
  RecordCursor* c = nullptr;
  // A failed lookup is not reported: with no cursor the result is null, and the caller then adds
  // nothing.
  if (w && w->view) dbwin_view_cursor(w->view, &c).ignore();
  return c ? cursor_table(c) : nullptr;
}

}  // namespace

Err portal_fill_empty_row(SubView* sv, bool* filled) {
  *filled = false;
  if (!sv || !sv->child || !sv->frame || sv->child->objects || sv->words[3] < 0) return Err();
  TableDesc* from = window_table(sv);
  DatabaseCatalogue* catalogue = from ? tabledesc_catalogue(from) : nullptr;
  if (!catalogue) return Err();
  TableDesc* related = nullptr;
  QB_TRY(relation_partner_table(catalogue, sv->words[3], from, &related));
  if (!related) return Err();
  std::vector<FieldDesc*> fields;
  for (TableDesc* t = related; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next)
      if (!(f->flags & kFieldSurrogate)) fields.push_back(f);
  if (fields.empty()) return Err();
  const LayoutFrame* frame = sv->frame;
  const bool strip = (uint32_t(sv->words[1]) & kStripShown) && !(uint32_t(sv->words[1]) & kAcross);
  // With the strip shown down the right edge, a frame 100000 wide leaves 88000; four fields then
  // get cells of 22000, and the first frame runs from 2000 to 20000.
  const int64_t width = std::max<int64_t>(int64_t(frame->box[2]) - frame->box[0] - (strip ? kStrip : 0), 1);
  const int64_t height = std::max<int64_t>(sv->words[0], 1);
  const int64_t cell = width / int64_t(fields.size());
  const int64_t gap = std::min<int64_t>(kGap, std::max<int64_t>(cell / 8, 0));
  const int64_t vgap = std::min<int64_t>(kGap, height / 8);
  for (size_t i = 0; i < fields.size(); ++i) {
    const int64_t x0 = int64_t(i) * cell;
    // Heights run downwards from 0 at the row's top, so the larger value is the shorter frame: a
    // row of 30000 gives -26000, one full line, while 16000 gives -14000, cut to fit the row.
    const int64_t bottom = std::max<int64_t>(-height + vgap, -vgap - kLineHeight);
    const int32_t box[4] = {int32_t(x0 + gap), int32_t(bottom), int32_t(x0 + cell - gap), int32_t(-vgap)};
    LayoutObject* o = nullptr;
    QB_TRY(dbwin_add_object(sv->child, kFieldFrameSlot, nullptr, box, 0, &o, kObjLive, kObjHidden | kObjLive));
    o->field = fields[i];
    o->field_id = field_id(fields[i]);
    const char* name = field_name(fields[i]);
    o->field_name = name ? name : "";
  }
  *filled = true;
  return Err();
}

}  // namespace qb::recordviews
