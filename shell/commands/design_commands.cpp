/*
 * Carries out menu commands on the layout a window designs, and switches a browsing window between
 * its view kinds. An edit takes the head record from design_window_head and returns without error
 * when it is null. It then changes the selected objects or their style and usually ends in the
 * helper shown, which redraws unless an error came before. Where objects are written directly, the
 * layout is marked changed before captions, signals and redraw follow.
 */
#include "shell/commands/design_commands.h"

#include <cstdio>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/design/section_column.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_modes.h"
#include "fields/field_desc.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/designer_style.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/frame_columns.h"
#include "render/fonts/textstyle.h"
#include "shell/menus/writable_numbers.h"
#include "shell/layer.h"

namespace qb::shell {

// View kind 0 is the designing one; any other kind, a null window or a missing view gives null.
// The chain of the current layout entry is preferred, and the view's first chain serves when there
// is no entry or the entry has no chain yet.
WindowRecord* design_window_head(const DocumentWindow* w) {
  const DocumentViewData* v = w ? w->view : nullptr;
  if (!w || w->view_kind != 0 || !v) return nullptr;
  const LayoutEntry* e = view_current_layout(v);
  WindowRecord* chain = e && e->chain ? static_cast<WindowRecord*>(e->chain) : v->first_chain;
  return chain ? layout_object_record(chain) : nullptr;
}

namespace {

WindowRecord* designed_head(const DocumentWindow* w) { return design_window_head(w); }

// The window shows the change when it is on the screen.
Err shown(DocumentWindow* w, Err e) {
  // An earlier error is handed back unchanged and skips the redraw, so callers can pass the result
  // of a layout call straight in.
  if (e) return e;
  return w->handle ? dbwin_force_redraw(w) : Err();
}

// Applies one attribute of a style made from the selection's own.
template <typename Change>
Err change_style(DocumentWindow* w, uint32_t code, Change change) {
  WindowRecord* head = designed_head(w);
  if (!head) return Err();
  TextStyle s;
  QB_TRY(layout_get_selection_style(head, 3, &s));
  change(&s);
  const Err e = layout_set_selection_style(head, 3, code, &s);
  // The style is released whether or not setting it worked; an error from setting takes precedence
  // over one from the release.
  const Err r = textstyle_release(&s);
  return shown(w, e ? e : r);
}

}  // namespace

Err design_toggle_weight(DocumentWindow* w, bool bold, bool italic) {
  WindowRecord* head = designed_head(w);
  return head ? shown(w, layout_toggle_style_flags(head, bold, italic)) : Err();
}

Err design_set_alignment(DocumentWindow* w, int32_t align) {
  return change_style(w, kAttrAlign, [align](TextStyle* s) { s->align = align; });
}

// The size is in sixteenths of a point, so 12 points arrive as 192.
Err design_set_text_size(DocumentWindow* w, int32_t sixteenths) {
  WindowRecord* head = designed_head(w);
  return head ? shown(w, textsize_apply(head, sixteenths, sixteenths)) : Err();
}

Err design_set_line_spacing(DocumentWindow* w, const char* typed) {
  const LineSpacing spacing = writable_line_spacing(typed);
  // Text that gives no spacing ends here, before the selection's style is read, so the layout
  // stays unmarked and undrawn.
  if (spacing.kind == LineSpacingKind::kNone) return Err();
  return change_style(w, 7, [&spacing](TextStyle* s) {
    if (spacing.kind == LineSpacingKind::kAutomatic) {
      s->spacing_mode = 0;
      s->spacing_value = 120;
    } else {
      s->spacing_mode = 1;
      s->spacing_value = spacing.thousandths;
    }
    // This call gets nothing but the style, so mode and value must both be in place before it.
    textstyle_set_leading(s);
  });
}

std::string design_line_spacing_text(DocumentWindow* w) {
  WindowRecord* head = designed_head(w);
  if (!head) return {};
  TextStyle s;
  std::string text;
  // The spacing is held in thousandths of a point: 12500 gives "12.5" and 12000 gives "12", since
  // %g drops trailing zeros. A failed read, or a spacing of zero or less, leaves the text empty.
  if (!layout_get_selection_style(head, 3, &s) && s.line_spacing > 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", s.line_spacing / 1000.0);
    text = buffer;
  }
  textstyle_release(&s).ignore();
  return text;
}

// Two passes: the first learns whether every selected frame has the flag, the second gives them
// all one state. With flag 64 and two frames, one having it and one not, value is 64 and both end
// up with it; the next call finds it on both and passes 0 to clear it.
Err design_toggle_frame_flag(DocumentWindow* w, uint32_t flag) {
  WindowRecord* head = designed_head(w);
  if (!head) return Err();
  bool every = true, any = false;
  for (LayoutObject* o = objlist_first_b(head); o; o = objlist_next_b(o))
    if (layout_object_is_selected(o)) {
      any = true;
      every = every && (o->flags & flag);
    }
  // With nothing selected, every is still true, so without this test an untouched layout would be
  // marked changed.
  if (!any) return Err();
  const uint32_t value = every ? 0 : flag;
  for (LayoutObject* o = objlist_first_b(head); o; o = objlist_next_b(o))
    if (layout_object_is_selected(o)) QB_TRY(layout_object_set_flags(o, value, flag));
  return shown(w, layout_object_mark_changed(head));
}

// The mode is set before the section columns are refreshed, so that they follow the new state. A
// bit outside kSectionBits leaves the other windows alone.
Err design_toggle_layout_mode(DocumentWindow* w, uint32_t bit) {
  WindowRecord* head = designed_head(w);
  if (!head) return Err();
  QB_TRY(dbwin_set_mode(head, bit, 0, static_cast<uint32_t>(w->handle)));
  // A report part added or taken away: the bands beside the page of every
  // design window follow at once, not at the window's next move.
  if (bit & kSectionBits)
    for (DocumentWindow* d = dbwin_first(); d; d = d->next) QB_TRY(dbwin_section_column_refresh(d));
  return shown(w, Err());
}

Err design_bind_selection(DocumentWindow* w, FieldDesc* field) {
  WindowRecord* head = designed_head(w);
  if (!head) return Err();
  bool changed = false;
  for (LayoutObject* o = objlist_first_b(head); o; o = objlist_next_b(o)) {
    // Frames holding a subview keep what they have and do not count as a change.
    if (!layout_object_is_selected(o) || object_subview(o)) continue;
    o->field = field;
    o->field_id = field ? field->id : 0;
    const char* name = field ? field_name(field) : nullptr;
    // A null field, or one without a name, is stored as an empty name, never as a null pointer.
    o->field_name = name ? name : "";
    changed = true;
  }
  if (!changed) return Err();
  QB_TRY(layout_object_mark_changed(head));
  // Captions are made only after the loop has stored every field and name, as they follow the new
  // binding.
  QB_TRY(frames_make_captions(head, 0));
  QB_TRY(dbwin_signal_selection(head));
  return shown(w, Err());
}

// The first selected frame that has a field decides the state for all. If its field has flag 4,
// flag_value is 0 and flag_mask 4, which clears it; otherwise flag_value is 4, which sets it.
// Selected frames without a field are passed over in the search.
Err design_toggle_field_flag(DocumentWindow* w, uint32_t flag) {
  WindowRecord* head = designed_head(w);
  if (!head) return Err();
  const FieldDesc* first = nullptr;
  for (LayoutObject* o = objlist_first_b(head); o && !first; o = objlist_next_b(o))
    if (layout_object_is_selected(o) && o->field) first = o->field;
  if (!first) return Err();
  ColumnDescription description;
  description.edit.flag_value = (first->flags & flag) ? 0 : flag;
  description.edit.flag_mask = flag;
  return frames_apply_column(head, static_cast<uint32_t>(w->handle), description, kEditFlags);
}

// A designing window changes the number of its layout and is redrawn; a browsing one switches its
// view kind, unless it already shows that type.
Err window_set_view_type(DocumentWindow* w, int32_t type) {
  if (!w || !w->view) return Err();
  if (w->view_kind == 0) return shown(w, view_set_layout_number(w, type));
  if (!dbwin_is_browse_kind(w->view_kind) || w->view_kind == type) return Err();
  return dbwin_switch_show(w, type);
}

Err window_show_list(DocumentWindow* w, bool toggle) {
  // The list kind must itself count as a browse kind, or the way back from the list would end at
  // this test.
  if (!w || !w->view || !dbwin_is_browse_kind(w->view_kind)) return Err();
  if (w->view_kind == kListViewKind) return toggle ? dbwin_switch_show(w, 1) : Err();
  return dbwin_switch_show(w, kListViewKind);
}

}  // namespace qb::shell
