#include "shell/menus/menu_design_view.h"

#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "layouts/designer/designer_style.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_columns.h"
#include "recordviews/values/value_choices.h"
#include "render/fonts/textstyle.h"
#include "shell/menus/menu_keys.h"
#include "shell/menus/menu_pass.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/summary_expr.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

bool has_text(const FlexAnchor& text) { return !text.empty() && text.bytes()[0] != 0; }

// The chain a design window designs.
WindowRecord* designed_chain(const DocumentWindow* w) {
  const DocumentViewData* d = w->view;
  if (!d) return nullptr;
  const LayoutEntry* e = view_current_layout(d);
  return e && e->chain ? static_cast<WindowRecord*>(e->chain) : d->first_chain;
}

}  // namespace

uint32_t menu_summary_allowed(const FieldDesc* field) {
  if (!field) return 0;
  const FieldDesc* base = field_base_field(field);
  FieldType type = base->type;
  // A formula is summed as its result: a formula not yet worked out (no
  // record shown since it was made) is compiled for its type, else Amount
  // = Qty * Price could only be counted.
  if (type == kTypeFormula) type = field_value_type(const_cast<FieldDesc*>(base));
  uint32_t allowed = 4;
  if (type == kTypeInteger || type == kTypeReal || type == kTypeInterval) allowed |= 2 | 8;
  if (type != kTypeGraphic && type != kTypeFile) allowed |= 16 | 32;
  return allowed;
}

void menu_view_read_design(const DocumentWindow* w, MenuView* v) {
  MenuDesign& d = v->design;
  d = MenuDesign();
  WindowRecord* chain = designed_chain(w);
  if (!chain) return;
  WindowRecord* head = layout_object_record(chain);
  d.layout_flags = head ? head->flags : 0;
  v->placing_frames = menu_key_placing_frames(d.layout_flags);
  // The layout's pages: its browse mode is the view type it is designed
  // for, and its print flags say which page sections it has.
  DocumentViewData* data = w->view;
  if (LayoutEntry* e = data ? view_current_layout(data) : nullptr) {
    const int32_t* page = cat_layout_page_block(e);
    v->view_type = page[0] == 0 ? 1 : page[0];
    d.page_flags = static_cast<uint32_t>(page[1]);
  }
  if (const int32_t* grid = head ? layout_grid_of(head) : nullptr) v->grid_on = grid[kGridShow] != 0;

  v->layout_has_fields = false;
  bool read_only = true, no_print = true;
  const LayoutObject* field_frame = nullptr;
  constexpr size_t kTitleLimit = 255;
  for (LayoutObject* o = objlist_first_b(chain); o; o = objlist_next_b(o)) {
    if (o->field) v->layout_has_fields = true;
    if (!layout_object_is_selected(o)) continue;
    ++d.selected;
    read_only = read_only && (o->flags & kObjNoInput);
    no_print = no_print && (o->flags & kObjNoOutput);
    if (o->field) {
      ++d.selected_fields;
      if (!field_frame) field_frame = o;
    }
    if (d.title.empty()) d.title = frame_label_text(o, kTitleLimit);
  }
  d.has_title = !d.title.empty();
  if (d.selected_fields == 1) {
    const char* stored = field_frame->field_name.empty() ? field_name(field_frame->field) : nullptr;
    d.field_name = stored ? stored : field_frame->field_name;
    if (const size_t dot = d.field_name.rfind('.'); dot != std::string::npos) d.field_name.erase(0, dot + 1);
  }
  d.read_only = d.selected > 0 && read_only;
  d.no_print = d.selected > 0 && no_print;
  // The style the selection shares (the default style with none selected).
  TextStyle style;
  if (!layout_get_selection_style(head, 3, &style)) {
    d.align = style.align;
    d.style_flags = style.flags & (kStyleBold | kStyleItalic | kStyleMixed);
  }
  textstyle_release(&style).ignore();

  if (field_frame) {
    const FieldDesc* f = field_frame->field;
    d.field_type = static_cast<int32_t>(f->type);
    d.field_flags = f->flags;
    d.has_default = f->type != kTypeFormula && has_text(f->expression);
    d.has_check = has_text(f->check);
    d.has_values = !frame_value_list(field_frame).empty();
    d.summary_allowed = menu_summary_allowed(f);
    // A summary field (an aggregate call of a field) offers the summaries
    // of the field it summarises, its own ticked.
    int kind = 0;
    size_t position = 0;
    std::string argument;
    FieldDesc* summarised = nullptr;
    if (f->type == kTypeFormula && !f->expression.empty() &&
        aggregate_in_formula(f->expression.bytes(), &position, &kind, &argument) && position == 0 &&
        view_find_field_any(head ? head->fields : nullptr, argument.c_str(), &summarised) >= 0 && summarised) {
      d.summary_allowed = menu_summary_allowed(summarised);
      d.field_flags = (f->flags & ~uint32_t(kFieldKindMask)) | (uint32_t(kind) << kFieldKindShift);
    }
  }
}

}  // namespace qb::shell
