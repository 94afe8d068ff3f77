/*
 * Edits go through one path: a caller builds a source TextStyle, and layout_set_selection_style
 * hands it with an attribute code to each selected or edited frame, or to a default style of the
 * top record when no frame takes part. Toggles and sizes start from the shared style that
 * layout_get_selection_style merges, while colours and picture formats fill in just the fields
 * their code names. The picture dialogue works on a PicFormat, which is filled, changed by choices
 * and then applied; nothing reaches the layout before the apply. A function that builds a
 * TextStyle releases it after the apply and reports the apply's error ahead of the release's.
 */
#include "layouts/designer/designer_style.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "desktop/core/font_names.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object_box.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/model/style_lookup.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// Walks from the top of the tree, whichever record is passed, and stops at the first error, so
// objects already visited keep their change.
template <typename F>
Err each_taking_part(WindowRecord* record, uint32_t mode, F f) {
  for (LayoutObject* o = objlist_first(layout_tree_top(record)); o;) {
    // Fetched before the callback runs, so the walk does not depend on the object's links
    // afterwards.
    LayoutObject* next = objlist_next(o);
    if (o->frame && layout_object_in_mode(o, mode)) QB_TRY(f(o));
    o = next;
  }
  return Err();
}

bool any_taking_part(WindowRecord* record, uint32_t mode) {
  for (LayoutObject* o = objlist_first(layout_tree_top(record)); o; o = objlist_next(o))
    if (o->frame && layout_object_in_mode(o, mode)) return true;
  return false;
}

// Points into the top record itself, so an attribute set through the result changes the default in
// place.
TextStyle* default_style(WindowRecord* record, uint32_t mode) {
  WindowRecord* top = layout_tree_top(record);
  return &top->styles[layout_style_slot(top, mode)];
}

}  // namespace

// Any mode with bit 1, so mode 3 too, is decided by the record's flags: 0x20000000 wins over the
// rest, and the 0xF000000 bits count only when 0x10 is set.
int layout_style_slot(const WindowRecord* r, uint32_t mode) {
  if (!(mode & 1)) return 2;
  if (r->flags & 0x20000000) return 4;
  if (!(r->flags & 0x10)) return 0;
  return (r->flags & 0xF000000) ? 2 : 1;
}

bool layout_object_in_mode(const LayoutObject* o, uint32_t mode) {
  // The frame is tested first because with nothing being edited a null edit_frame would match
  // every object without a frame.
  const bool edited = o->frame && o->frame == layout_focus().edit_frame;
  if (!layout_object_is_selected(o) && !edited) return false;
  const uint32_t cls = (o->flags & kObjLive) ? 2 : 1;
  return (mode & cls) != 0;
}

// The first frame's style is copied and the later ones are merged into it, so `first` still being
// true after the walk means that no frame took part.
Err layout_get_selection_style(WindowRecord* record, uint32_t mode, TextStyle* out) {
  bool first = true;
  QB_TRY(each_taking_part(record, mode, [&](LayoutObject* o) -> Err {
    if (first) {
      QB_TRY(textstyle_copy(out, &o->frame->style));
      first = false;
      return textstyle_font_weight_flags(out);
    }
    return textstyle_merge(out, &o->frame->style);
  }));
  if (first) return textstyle_copy(out, default_style(record, mode));
  return Err();
}

Err layout_apply_style_attribute(WindowRecord* record, LayoutObject* o, uint32_t code, const TextStyle* src,
                                 bool update_default) {
  if (!o || !o->frame) return Err();
  // A null record falls back to the object's owner. The default gets the same attribute as the
  // frame, so objects made later from that style follow the change.
  TextStyle* d = update_default ? layout_style_lookup(layout_tree_top(record ? record : o->owner), o->style_number)
                                : nullptr;
  if (d) {
    QB_TRY(textstyle_font_weight_flags(d));
    QB_TRY(textstyle_set_attribute(d, code, src));
  }
  LayoutFrame* f = o->frame;
  TextStyle& st = f->style;
  // The text area: the box less the margins.
  int32_t area[4] = {saturate32(int64_t(o->box[0]) - st.line_box[0]), saturate32(int64_t(o->box[1]) - st.line_box[1]),
                     saturate32(int64_t(o->box[2]) - st.line_box[2]), saturate32(int64_t(o->box[3]) - st.line_box[3])};
  // Read before the attribute is set, since `st` refers to the frame's live style and the old
  // value is gone afterwards.
  const int32_t old_spacing = st.line_spacing;
  if ((code & 0xFF) == kAttrPictureFit) {
    frame_picture_fit(f, src, area);
  } else {
    QB_TRY(textstyle_font_weight_flags(&st));
    QB_TRY(textstyle_set_attribute(&st, code, src));
    // Larger text in the same area would be cut off: a text frame keeps as
    // many lines as its area held, at the new line spacing, under the same
    // top edge.
    if (st.kind == kKindText && old_spacing > 0 && st.line_spacing > 0 && st.line_spacing != old_spacing) {
      // Rounded to the nearest whole line, and at least one. An area from 400 to 500 at spacing 30
      // held (100 + 15) / 30 = 3 lines; at spacing 40 its bottom moves to 500 - 120 = 380.
      const int64_t held = (int64_t(area[3]) - area[1] + old_spacing / 2) / old_spacing;
      area[1] = saturate32(int64_t(area[3]) - std::max<int64_t>(held, 1) * st.line_spacing);
    }
  }
  // Adds the margins as they are now, after the change. A left edge of 100 with margin -4 gives an
  // area edge of 104; if the margin becomes -6, the box edge becomes 98 and the text stays put.
  const int32_t box[4] = {saturate32(int64_t(area[0]) + st.line_box[0]), saturate32(int64_t(area[1]) + st.line_box[1]),
                          saturate32(int64_t(area[2]) + st.line_box[2]), saturate32(int64_t(area[3]) + st.line_box[3])};
  // The lines are laid out in the new box, so that a frame that fits its
  // text (a label) fits it in the new style; then the object takes the
  // frame's box, painted where it was and where it is.
  frame_set_box(f, box);
  layout_forget_backgrounds(o->owner);
  QB_TRY(frame_relayout(f));
  // Read after the relayout, which may have changed the frame's box, and copied so that the object
  // is not handed the frame's own array.
  const int32_t now[4] = {f->box[0], f->box[1], f->box[2], f->box[3]};
  return layout_object_resize_redraw(o, now);
}

// Works in three passes: measure the captions, apply the attribute, then move the captions. The
// order matters because a caption and its field may both be selected, and the gap must be measured
// with both old boxes and restored with both new ones.
Err layout_set_selection_style(WindowRecord* record, uint32_t mode, uint32_t code, const TextStyle* src) {
  if (!record) return Err();
  // This branch returns without marking the layout changed or redrawing, as no object is touched.
  if (!any_taking_part(record, mode)) {
    TextStyle* d = default_style(record, mode);
    QB_TRY(textstyle_font_weight_flags(d));
    return textstyle_set_attribute(d, code, src);
  }
  // A caption keeps its place by its field: one above (or below) keeps its
  // gap to the field, one beside it keeps its middle where it was against
  // the field's, however its height changes.
  struct Tie {
    LayoutObject* caption;
    int32_t height;
    int where;  // 1 above, -1 below, 0 beside
    // Gap to the field for 1 and -1; for 0, the signed distance from the field's middle to the
    // caption's.
    int64_t offset;
  };
  std::vector<Tie> ties;
  QB_TRY(each_taking_part(record, mode, [&](LayoutObject* o) -> Err {
    const LayoutObject* p = o->partner;
    // Only an object with neither field nor field name, whose partner has one of them, counts as a
    // caption.
    if (!p || p == o || o->field || !o->field_name.empty() || (!p->field && p->field_name.empty())) return Err();
    Tie t{o, o->box[3] - o->box[1], 0, 0};
    // Boxes that just touch count as above or below, with a gap of 0; only a vertical overlap
    // counts as beside.
    if (o->box[1] >= p->box[3]) {
      t.where = 1;
      t.offset = int64_t(o->box[1]) - p->box[3];
    } else if (o->box[3] <= p->box[1]) {
      t.where = -1;
      t.offset = int64_t(p->box[1]) - o->box[3];
    } else {
      t.offset = (int64_t(o->box[1]) + o->box[3]) / 2 - (int64_t(p->box[1]) + p->box[3]) / 2;
    }
    ties.push_back(t);
    return Err();
  }));
  QB_TRY(each_taking_part(record, mode,
                          [&](LayoutObject* o) { return layout_apply_style_attribute(record, o, code, src, true); }));
  for (const Tie& t : ties) {
    LayoutObject* o = t.caption;
    const LayoutObject* p = o->partner;
    // The height is compared with the one measured before the change; a caption that kept its
    // height is not moved.
    if (!p || o->box[3] - o->box[1] == t.height) continue;
    int64_t dy;
    // With the field's top at 200 and a caption from 210 the gap is 10; if the caption now starts
    // at 198, dy = 200 + 10 - 198 = 12. The middle case halves exactly as the measurement did, so
    // unchanged boxes give 0.
    if (t.where == 1)
      dy = int64_t(p->box[3]) + t.offset - o->box[1];
    else if (t.where == -1)
      dy = int64_t(p->box[1]) - t.offset - o->box[3];
    else
      dy = (int64_t(p->box[1]) + p->box[3]) / 2 + t.offset - (int64_t(o->box[1]) + o->box[3]) / 2;
    if (dy == 0) continue;
    const int32_t box[4] = {o->box[0], saturate32(o->box[1] + dy), o->box[2], saturate32(o->box[3] + dy)};
    QB_TRY(layout_object_resize_redraw(o, box));
  }
  return layout_object_mark_changed(layout_tree_top(record));
}

Err layout_toggle_style_flags(WindowRecord* record, bool bold, bool italic) {
  TextStyle s;
  QB_TRY(layout_get_selection_style(record, 3, &s));
  // Flips the shared style once, so every frame ends up with the same setting instead of each
  // flipping its own.
  if (bold) s.flags ^= kStyleBold;
  if (italic) s.flags ^= kStyleItalic;
  // A style whose font names a weight takes it from the flags.
  s.flags &= ~kStyleMixed;
  // The frames take bold and italic from the source's font name, so the
  // name must say what the flipped flags say.
  bool want_bold = (s.flags & kStyleBold) != 0, want_italic = (s.flags & kStyleItalic) != 0;
  Err e = textstyle_set_name(&s, font_resolve(s.name(), &want_bold, &want_italic).c_str());
  // One code carries one attribute, so bold and italic need separate passes; a failure in the
  // first skips the second.
  if (!e && bold) e = layout_set_selection_style(record, 3, kAttrBold, &s);
  if (!e && italic) e = layout_set_selection_style(record, 3, kAttrItalic, &s);
  const Err r = textstyle_release(&s);
  return e ? e : r;
}

// An error also gives 0, which a caller cannot tell from a colour word of 0.
uint32_t layout_selection_style_word(WindowRecord* record) {
  TextStyle s;
  if (layout_get_selection_style(record, 3, &s)) return 0;
  const uint32_t c = s.text_colour;
  textstyle_release(&s).ignore();
  return c;
}

Err layout_set_text_colour(WindowRecord* record, uint32_t colour) {
  TextStyle s;
  QB_TRY(textstyle_copy(&s, nullptr));
  s.text_colour = colour;
  const Err e = layout_set_selection_style(record, 3, kAttrTextColour, &s);
  const Err r = textstyle_release(&s);
  return e ? e : r;
}

// Covers just the chain passed in, not the whole tree, and does not mark the layout changed.
Err layout_frames_reflow(WindowRecord* chain) {
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o))
    if (o->frame) QB_TRY(frame_relayout(o->frame));
  return Err();
}

// --- Picture format ------------------------------------------------------------------------

Err picformat_fill(PicFormat* p, WindowRecord* record) {
  TextStyle s;
  QB_TRY(layout_get_selection_style(record, 3, &s));
  p->ext_a = s.ext_a;
  p->ext_b = s.ext_b;
  p->ext_c = s.ext_c;
  p->ext_d = s.ext_d;
  p->ext_flags = s.ext_flags;
  p->changed = 0;
  picformat_refresh(p);
  return textstyle_release(&s);
}

// Without fit nothing changes. With it, flags 0x111 (fit and both offsets) become 0x122 (fit,
// left, bottom). `changed` is left alone, so this tidying does not count as a choice.
void picformat_refresh(PicFormat* p) {
  if (!(p->ext_flags & kPicFit)) return;
  p->ext_a = 0;
  p->ext_b = 0;
  if (p->ext_flags & kPicXOffset) p->ext_flags = (p->ext_flags & ~0xFu) | kPicLeft;
  if (p->ext_flags & kPicYOffset) p->ext_flags = (p->ext_flags & ~0xF0u) | kPicBottom;
}

// Expects a single flag: a placement replaces its whole group of four bits, a toggle flips its
// own. The refresh at the end means that choosing an offset while fit is on ends as left or
// bottom.
void picformat_choose(PicFormat* p, uint32_t bits) {
  if (bits >= 1 && bits <= 8) {
    p->ext_flags = (p->ext_flags & ~0xFu) | bits;
    p->changed |= kPicChangedX;
  } else if (bits >= 16 && bits <= 128) {
    p->ext_flags = (p->ext_flags & ~0xF0u) | bits;
    p->changed |= kPicChangedY;
  } else if (bits == kPicFit) {
    p->ext_flags ^= kPicFit;
    p->changed |= kPicChangedFit;
  } else if (bits == kPicLockAspect) {
    p->ext_flags ^= kPicLockAspect;
    p->changed |= kPicChangedLock;
  }
  picformat_refresh(p);
}

bool picformat_icon_selected(const PicFormat& p, int icon) {
  static constexpr struct {
    int icon;
    uint32_t bit;
  } kIcons[] = {{4, 1},   {8, 2},    {9, 4},    {10, 8},   {11, 16},
                {15, 32}, {16, 64},  {17, 128}, {21, 256}, {25, 512}};
  for (const auto& i : kIcons)
    if (i.icon == icon) return (p.ext_flags & i.bit) != 0;
  return false;
}

bool picformat_icon_shaded(const PicFormat& p, int icon) {
  const bool fit = p.ext_flags & kPicFit, lock = p.ext_flags & kPicLockAspect;
  switch (icon) {
    case 25: return !fit;
    // 4 and 11 select the two offset placements, which fit rules out.
    case 18: case 19: case 20: case 4: case 11: return fit;
    case 22: case 23: case 24: return fit && !lock;
    case 5: case 6: case 7: return !(p.ext_flags & kPicXOffset);
    case 12: case 13: case 14: return !(p.ext_flags & kPicYOffset);
    default: return false;
  }
}

Err picformat_apply(const PicFormat& p, WindowRecord* record, bool resize_frames) {
  TextStyle s;
  QB_TRY(textstyle_copy(&s, nullptr));
  s.kind = kStylePicture;
  s.ext_a = p.ext_a;
  s.ext_b = p.ext_b;
  s.ext_c = p.ext_c;
  s.ext_d = p.ext_d;
  s.ext_flags = p.ext_flags;
  // The changed bits start at 0x100, so the low byte stays 16 or 17 and
  // layout_apply_style_attribute can test it alone: 0x100 + 17 = 0x111, whose low byte is 17.
  const Err e = layout_set_selection_style(record, 3, p.changed + (resize_frames ? kAttrPictureFit : kAttrPicture), &s);
  const Err r = textstyle_release(&s);
  return e ? e : r;
}

// --- Text size ------------------------------------------------------------------------------

int32_t textsize_parse(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return 0;  // empty or not a number
  // NaN is caught here because it fails every comparison and would otherwise reach the integer
  // conversion. Text after the number is ignored: "12pt" gives 192.
  if (std::isnan(v) || v >= 1000) return 16000;
  if (v < 0.0625) return 1;
  return int32_t(std::floor(v * 16 + 0.5));
}

Err textsize_apply(WindowRecord* record, int32_t x_size, int32_t y_size) {
  // A size of 0, which textsize_parse gives for an empty entry, ends here without an error or a
  // change.
  if (x_size < 1) return Err();
  TextStyle s;
  QB_TRY(layout_get_selection_style(record, 3, &s));
  s.x_size = x_size;
  s.y_size = y_size < 1 ? x_size : y_size;
  // Called once both sizes are in place, so that the leading goes with the new size.
  textstyle_set_leading(&s);
  const Err e = layout_set_selection_style(record, 3, kAttrSize, &s);
  const Err r = textstyle_release(&s);
  return e ? e : r;
}

}  // namespace qb::layouts
