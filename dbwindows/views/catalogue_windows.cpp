#include "dbwindows/views/catalogue_windows.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/design/page_follow.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_titles.h"
#include "fields/field_desc.h"
#include "fields/field_lookup.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_window_hooks.h"
#include "storage/system/catalogue_rows.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

WindowRecord* record_of(WindowChain* chain) { return static_cast<WindowRecord*>(chain); }

// A layout stored empty keeps a section without extent.  Opened, its one
// section takes the entry's page (A4 when none is recorded), as a new
// layout has, so that what is placed below its top edge lies inside it and
// is painted with it.  A section with objects keeps its box: its height is
// then its objects' (how records stand on a printed page).
void size_empty_section(WindowRecord* chain, const LayoutEntry* entry) {
  if (!chain || !entry || chain->next || chain->objects) return;
  constexpr int32_t kA4Width = 595000, kA4Height = 842000;
  const int32_t width = entry->page[9] > 0 ? entry->page[9] : kA4Width;
  const int32_t height = entry->page[10] > 0 ? entry->page[10] : kA4Height;
  const int32_t page[4] = {0, -height, width, 0};
  for (int axis = 0; axis < 2; ++axis) {
    if (chain->box[axis] < chain->box[axis + 2]) continue;
    for (int32_t* b : {chain->box, chain->box_b, chain->box_c}) {
      b[axis] = page[axis];
      b[axis + 2] = page[axis + 2];
    }
  }
}

// A new layout takes its look from the default database's form: a frame
// of the form for a field that the new layout's table does not have would
// only say "Unbound" in its design.  It goes, with its caption label.
// Frames inside portals too: one of a related table is looked for in every
// table of the list.
Err drop_frames_of_missing_fields(WindowRecord* chain, const TableDesc* fields) {
  std::vector<LayoutObject*> gone;
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) {
    if (!o->frame || o->field || (o->flags & kObjOwnField) || o->field_name.empty()) continue;
    if (o->field_id && fieldlist_find_by_id(fields, o->field_id)) continue;
    if (fieldlist_find_named(fields, o->field_name.c_str())) continue;
    if (record_parent_record(o->owner)) {
      FieldDesc* found = nullptr;
      view_find_field_any(fields, o->field_name.c_str(), &found, nullptr);
      if (found) continue;
    }
    for (LayoutObject* x : {o, o->partner})
      if (x && (x == o || (!x->field && x->field_name.empty())) && std::find(gone.begin(), gone.end(), x) == gone.end())
        gone.push_back(x);
  }
  // Last first: a frame inside a portal goes before the portal that would
  // take it along.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) QB_TRY(dbwin_remove_child(*it));
  return Err();
}

Err build_chain(LayoutEntry* entry, TableDesc* fields, DatabaseCatalogue* catalogue, WindowChain** out) {
  *out = nullptr;
  WindowRecord* chain = nullptr;
  QB_TRY(dbwin_chain_new(&chain, nullptr, nullptr, nullptr));
  chain->fields = fields;
  chain->database = catalogue;
  Err e;
  const bool held = entry && entry->definition_length >= 0;
  if (entry && !held && entry->stored_number >= 0) e = catalogue_reload_layout(entry);
  if (!e && entry && entry->definition_length > 0) {
    const char* base = catalogue ? cat_root_database_name(catalogue) : nullptr;
    e = dbwin_drop_layout(chain, 0, 0, reinterpret_cast<const uint8_t*>(entry->definition.bytes()),
                          size_t(entry->definition_length), kDropWhole | kDropObjects, base && *base ? base : nullptr);
  }
  if (entry && !held && entry->definition_length >= 0) e = cat_layout_drop_definition(entry, e);
  if (!e && entry && fields && catalogue && entry->catalogue != catalogue) e = drop_frames_of_missing_fields(chain, fields);
  if (e) return dbwin_delete_chain(chain, e);
  size_empty_section(chain, entry);
  *out = chain;
  return Err();
}

Err chain_delete(WindowChain** chain, Err pending) {
  WindowRecord* r = record_of(*chain);
  *chain = nullptr;
  return dbwin_delete_chain(r, pending);
}

bool chain_shows_table(const WindowChain* chain, int32_t table) {
  const auto* r = static_cast<const WindowRecord*>(chain);
  return r && r->fields && r->fields->table_number == table;
}

// The chain's stored form replaces the entry's definition copy.
Err chain_write_definition(WindowChain* chain, LayoutEntry* entry) {
  std::string bytes;
  QB_TRY(layout_write_stored(record_of(chain), nullptr, kCopyWhole | kCopyObjects, nullptr, &bytes));
  FlexAnchor fresh;
  QB_TRY(flex_alloc(long(bytes.size()), &fresh));
  if (!bytes.empty()) std::memcpy(fresh.bytes(), bytes.data(), bytes.size());
  flex_free(&entry->definition).ignore();
  entry->definition = std::move(fresh);
  entry->definition_length = long(bytes.size());
  return Err();
}

void chain_stored(WindowChain* chain) { dbwin_set_mode(record_of(chain), 0, 0x80, 0).ignore(); }

// The mode change of the Parts, and the 0x2000 bit that the default layout
// passes on (which the mode change itself never touches).
Err chain_set_mode(WindowChain* chain, uint32_t bits, uint32_t mask) {
  WindowRecord* r = record_of(chain);
  QB_TRY(dbwin_set_mode(r, bits, mask, 0));
  if (mask & kModeNeverSet) dbwin_change_flags(r, bits & kModeNeverSet, kModeNeverSet);
  return Err();
}

// Each document window whose view shows the head, with its scale (a window
// of kind 7 shows its layout at 100 per cent); a window whose zoom is not
// active does not answer.
void enumerate(WindowRecord* head, LayoutWindowVisit visit, void* context) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || !w->zoom_active) continue;
    const DocumentViewData* v = w->view;
    bool shows = v->first_chain == head;
    for (WindowRecord* s : v->pane_set) shows = shows || (s && s == head);
    if (!shows) continue;
    // A list window draws the record being edited as its own paint does.
    const ListEditRowLook as_edit_row(w, head);
    visit(head, uint32_t(w->handle), w->view_kind == 7 ? 0.0025 : w->scale, context);
  }
}

}  // namespace

void dbwin_install_catalogue_hooks() {
  CatalogueServices& s = catalogue_services();
  s.build_chain = build_chain;
  s.chain_delete = chain_delete;
  s.chain_shows_table = chain_shows_table;
  s.chain_stored = chain_stored;
  s.chain_set_mode = chain_set_mode;
  s.chain_write_definition = chain_write_definition;
  s.chain_set_extent = [](WindowChain* chain, const int32_t extent[4]) {
    if (auto* head = static_cast<WindowRecord*>(chain)) layout_object_set_extent(head, extent, 0);
  };
}

void dbwin_install_window_list_hooks() {
  LayoutWindowHooks hooks;
  hooks.enumerate = enumerate;
  hooks.change = dbwin_layout_notify;
  hooks.moved = dbwin_page_follow_move;
  layout_set_window_hooks(hooks);
}

}  // namespace qb::dbwindows
