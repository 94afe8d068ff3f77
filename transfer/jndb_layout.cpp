#include "transfer/jndb_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/fonts.h"
#include "render/graphics/palette.h"
#include "render/fonts/textstyle.h"
#include "transfer/foreign_driver.h"
#include "transfer/jndb_format.h"
#include "transfer/text_layout.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

// Style slots of the form's frames.
constexpr int kTitleSlot = 1, kValueSlot = 2, kCaptionSlot = 3, kLabelSlot = 0;

uint32_t palette_word(int colour) { return desktop_palette()[colour & 15]; }

// Characters of the form are this wide (millipoints).
constexpr int64_t kCharacterWidth = 6400;

// The width a label needs to show its text on one line in the text frames'
// look: the text measured in that font, with the frame's margins.  The
// form's own character width is the least: our faces are wider than the
// form's, and a label narrower than its text loses its first letters.
Err label_width(WindowRecord* chain, const std::string& text, int64_t* width) {
  *width = int64_t(text.size()) * kCharacterWidth;
  TextStyle look;
  QB_TRY(textstyle_copy(&look, dbwin_style_slot(chain, kCaptionSlot)));
  FontHandle font = 0;
  Err e = textstyle_font_handle(&look, &font);
  int32_t measured[4] = {};
  if (!e) {
    const FontHandle before = font_current();
    font_setcurrent(font);
    e = font_string_box(text.c_str(), measured);
    font_setcurrent(before);
  }
  // One pixel spare, so that the laid-out line is never a rounding wider.
  const int64_t needed = int64_t(measured[2]) - measured[0] + int64_t(look.line_box[2]) - look.line_box[0] + 800;
  *width = std::max(*width, needed);
  Err released = textstyle_release(&look);
  return e ? e : released;
}

Err add_frame(WindowRecord* chain, const JndbFrame& f, const std::vector<FieldDesc*>& fields, LayoutObject** out) {
  int32_t box[4] = {f.x0, f.y0, f.x1, f.y1};
  // A label the form gives no width (it fits its text) is given its text's
  // width, leftwards from the edge it ends at when it is a caption, else
  // rightwards: a frame of no width shows nothing.
  if (f.kind != JndbFrame::kValue && box[0] == box[2] && !f.text.empty()) {
    int64_t width = 0;
    QB_TRY(label_width(chain, f.text, &width));
    if (f.mode == 3) box[0] = int32_t(std::max<int64_t>(INT32_MIN, int64_t{box[0]} - width));
    else box[2] = int32_t(std::min<int64_t>(INT32_MAX, int64_t{box[2]} + width));
  }
  LayoutObject* o = nullptr;
  if (f.kind == JndbFrame::kValue) {
    // A value frame is live: it takes input and stands in the tab order.
    QB_TRY(dbwin_add_object(chain, kValueSlot, nullptr, box, 0, &o, kObjLive, kObjHidden | kObjLive));
    FieldDesc* field = f.field >= 0 && size_t(f.field) < fields.size() ? fields[size_t(f.field)] : nullptr;
    o->field = field;
    o->field_id = field ? field_id(field) : 0;
    const char* name = field ? field_name(field) : nullptr;
    o->field_name = name ? name : "";
    frame_set_kind(o->frame, field_type_display_class(o));
  } else {
    const int slot = f.kind == JndbFrame::kTitle ? kTitleSlot : f.mode == 3 ? kCaptionSlot : kLabelSlot;
    QB_TRY(dbwin_add_visible(chain, slot, nullptr, box, 0, &o));
    // The slot chooses the frame's part in the form; its look is the
    // text frames' (the captions' slot).
    QB_TRY(textstyle_release(&o->frame->style));
    QB_TRY(textstyle_copy(&o->frame->style, dbwin_style_slot(chain, kCaptionSlot)));
    QB_TRY(frame_set_text(o->frame, kValueText, f.text.c_str(), static_cast<long>(f.text.size())));
  }
  TextStyle& style = o->frame->style;
  // A caption ends at its value frame's left edge: it grows leftwards.
  style.align = f.kind == JndbFrame::kValue ? f.justification : f.mode == 3 ? 2 : 0;
  style.flags |= f.style_flags & (kStyleFitWidth | kStyleFitHeight);
  style.text_colour = palette_word(f.foreground);
  style.paper_colour = palette_word(f.background);
  *out = o;
  return Err();
}

}  // namespace

Err jndb_form_layout(DatabaseCatalogue* catalogue, int32_t table, LayoutEntry** layout_out) {
  *layout_out = nullptr;
  auto* state = dynamic_cast<ForeignFileState*>(import_state_of(catalogue));
  auto* reader = state ? dynamic_cast<JndbReader*>(state->reader.get()) : nullptr;
  if (!reader) return text_default_layout(catalogue, table, layout_out);
  return jndb_form_layout_for(*reader, state->fields, catalogue, table, layout_out);
}

Err jndb_form_layout_for(const JndbReader& reader, const std::vector<FieldDesc*>& fields,
                         DatabaseCatalogue* catalogue, int32_t table, LayoutEntry** layout_out) {
  *layout_out = nullptr;
  WindowRecord* chain = nullptr;
  QB_TRY(layout_chain_new(catalogue, table, &chain));
  const std::vector<JndbFrame>& form = reader.form();
  std::vector<LayoutObject*> made(form.size(), nullptr);
  Err e;
  for (size_t i = 0; i < form.size() && !e; ++i) e = add_frame(chain, form[i], fields, &made[i]);
  // A value frame's label is its caption: each knows the other.
  for (size_t i = 0; i < form.size() && !e; ++i) {
    const int label = form[i].label;
    if (form[i].kind != JndbFrame::kValue || label < 0 || size_t(label) >= made.size()) continue;
    made[i]->partner = made[size_t(label)];
    made[size_t(label)]->partner = made[i];
  }
  if (e) {
    chain->fields = nullptr;
    return dbwin_delete_chain(chain, e);
  }
  return layout_entry_from_chain(catalogue, table, chain, layout_out);
}

}  // namespace qb::transfer
