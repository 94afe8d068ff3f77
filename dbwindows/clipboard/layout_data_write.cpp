// The writer of layout transfer data (format in layout_data.h).
#include <algorithm>
#include <cstring>
#include <new>

#include "catalogue/database/database_catalogue.h"
#include "dbwindows/clipboard/layout_data.h"
#include "host/clipboard/pseudo_types.h"
#include "fields/value_text.h"
#include "dbwindows/design/section_outline.h"
#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "fields/summary_describe.h"
#include "host/base/bytes.h"
#include "host/clipboard/clip_exchange.h"
#include "host/clipboard/pastebuf.h"
#include "host/files/riscos_names.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/mouse_action.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// Bytes grow in a std::string; every block is laid out by offset.
class BlockOut {
 public:
  explicit BlockOut(std::string* out) : out_(out) {}
  size_t begin(uint32_t tag) {
    size_t at = out_->size();
    word(tag);
    word(0);
    return at;
  }
  void end(size_t at) {
    pad();
    put_le32(&(*out_)[at + 4], static_cast<uint32_t>(out_->size() - at));
  }
  void word(uint32_t v) {
    char b[4];
    put_le32(b, v);
    out_->append(b, 4);
  }
  void bytes(const void* p, size_t n) { out_->append(static_cast<const char*>(p), n); }
  void text(const std::string& s) { out_->append(s.c_str(), s.size() + 1); }
  void pad() { out_->append((4 - out_->size() % 4) % 4, '\0'); }
  void set(size_t at, uint32_t v) { put_le32(&(*out_)[at], v); }
  size_t size() const { return out_->size(); }
  // A raw data block: {tag, length, data length, data, 1 to 4 zero bytes}.
  void raw(uint32_t tag, const std::string& data) {
    const size_t at = begin(tag);
    word(static_cast<uint32_t>(data.size()));
    bytes(data.data(), data.size());
    out_->append(4 - data.size() % 4, '\0');
    set(at + 4, static_cast<uint32_t>(out_->size() - at));
  }

 private:
  std::string* out_;
};

struct Writer {
  BlockOut out;
  uint32_t mask, value, options;
  const char* base_path;
  bool whole() const { return options & kCopyWhole; }
};

bool chosen(const Writer& w, const LayoutObject* o) {
  if (((o->flags ^ w.value) & w.mask) == 0) return true;
  return (w.value & kObjSelected) && layout_object_is_selected(o);
}

uint32_t next_chosen_input(const Writer& w, const LayoutObject* o) {
  for (const LayoutObject* n = o->next_input; n; n = n->next_input)
    if (chosen(w, n)) return n->id;
  return 0;
}

uint32_t next_chosen_drawing(const Writer& w, const LayoutObject* o) {
  for (const LayoutObject* n = objlist_next(o); n; n = objlist_next(n))
    if (chosen(w, n)) return n->id;
  return 0;
}

void write_style(Writer& w, const TextStyle& s, int32_t index) {
  std::string border;
  if (s.border.border == kBorderThin) border = ".";
  else if (s.border.border != kBorderNone) border = border_name(s.border.border);
  const std::string font = s.name();
  const uint32_t length = 108 + (font.empty() ? 0 : font.size() + 1) + (s.border.border ? border.size() + 1 : 0);
  const uint32_t font_at = font.empty() ? length : 108;
  const uint32_t border_at = s.border.border ? 108 + (font.empty() ? 0 : uint32_t(font.size() + 1)) : length;
  uint64_t scale_bits;
  std::memcpy(&scale_bits, &s.border.scale, 8);
  const uint32_t words[23] = {s.kind,         font_at,       uint32_t(s.x_size),      uint32_t(s.y_size),
                              uint32_t(s.line_spacing),      uint32_t(s.descent),     s.spacing_mode,
                              uint32_t(s.spacing_value),     uint32_t(s.line_box[0]), uint32_t(s.line_box[1]),
                              uint32_t(s.line_box[2]),       uint32_t(s.line_box[3]), s.flags,
                              uint32_t(s.align),             s.text_colour,           s.paper_colour,
                              s.border_colour,               border_at,               uint32_t(s.border.inset),
                              uint32_t(scale_bits >> 32),    uint32_t(scale_bits),    0,
                              0};
  const size_t at = w.out.begin(kTagStyle);
  for (uint32_t v : words) w.out.word(v);
  w.out.word(length);
  w.out.word(static_cast<uint32_t>(index));
  if (!font.empty()) w.out.text(font);
  if (s.border.border) w.out.text(border);
  w.out.end(at);
  // The picture words follow a picture style whenever they differ from what
  // a reader assumes without them.
  const bool defaults = s.ext_a == 0 && s.ext_b == 0 && s.ext_c == 100000 && s.ext_d == 100000 && s.ext_flags == 0x344;
  if (s.kind == kKindPicture && !defaults) {
    const size_t t = w.out.begin(kTagStyleTail);
    w.out.word(uint32_t(s.ext_a));
    w.out.word(uint32_t(s.ext_b));
    w.out.word(uint32_t(s.ext_c));
    w.out.word(uint32_t(s.ext_d));
    w.out.word(s.ext_flags);
    w.out.end(t);
  }
}

void write_field_description(Writer& w, const FieldDesc* field) {
  FieldDescription d;
  if (summary_describe(field, &d)) return;
  const size_t at = w.out.begin(kTagFieldDesc);
  w.out.word(d.kind);
  w.out.word(d.flags & 0x8FFFFF5F);
  uint32_t offset = 32;
  for (int i = 0; i < 3; ++i) {
    w.out.word(offset);
    offset += d.texts[i].empty() ? 0 : uint32_t(d.texts[i].size() + 1);
  }
  w.out.word(offset);
  for (const std::string& t : d.texts)
    if (!t.empty()) w.out.text(t);
  w.out.end(at);
  // The field's display format follows as its own record, when it has one.
  if (const DisplayFormat* format = field_format_record_if_set(const_cast<FieldDesc*>(field))) {
    uint8_t record[kFormatRecordSize];
    record4100_make(*format, record);
    w.out.bytes(record, sizeof record);
  }
}

Err write_chain(Writer& w, WindowRecord* chain, int32_t dx, int32_t dy, int depth);

Err write_object(Writer& w, LayoutObject* o, int32_t dx, int32_t dy, uint32_t next_id, int depth) {
  const LayoutFrame* f = o->frame;
  std::string value = f->text;
  if (w.whole() && (o->flags & kObjLive)) value.clear();
  if (f->value_type == kTypeIndirect && w.base_path && !value.empty()) {
    char relative[256];
    if (!path_make_relative(w.base_path, value, relative, sizeof relative)) value = relative;
  }
  std::string name = o->field_name;
  if (o->field) {
    char qualified[257];
    field_qualified_name(o->field, qualified, sizeof qualified);
    name = qualified;
  }
  const size_t at = w.out.begin(kTagObject);
  w.out.word(o->id);
  w.out.word(next_id);
  w.out.word(o->partner ? o->partner->id : 0);
  w.out.word(o->field ? field_id(o->field) : o->field_id);
  // Selection and the hidden state stay behind with the object in memory.
  w.out.word(o->flags & ~(kObjSelected | kObjHidden));
  const int32_t box[4] = {add32(o->box[0], dx), add32(o->box[1], dy), add32(o->box[2], dx), add32(o->box[3], dy)};
  for (int32_t v : box) w.out.word(uint32_t(v));
  w.out.word(uint32_t(f->value_type));
  w.out.word(60);
  w.out.word(uint32_t(value.size()));
  w.out.word(uint32_t(o->style_number));
  w.out.bytes(value.data(), value.size());
  w.out.text(name);
  w.out.end(at);
  write_style(w, f->style, -1);
  if (o->field && !w.whole()) write_field_description(w, o->field);
  if (o->has_text) w.out.raw(kTagText, o->text);
  if (o->actions) w.out.raw(kTagAction, o->actions->text.empty() ? std::string() : o->actions->text.bytes());
  if (SubView* s = f->subview) {
    if (depth >= kMaxSubViewDepth) return err_make(0, "BadLayData");
    const size_t sv = w.out.begin(kTagSubView);
    for (int32_t v : s->words) w.out.word(uint32_t(v));
    if (s->child) {
      Writer nested{w.out, 0, 0, kCopyWhole | kCopyObjects, w.base_path};
      QB_TRY(write_chain(nested, s->child, 0, 0, depth + 1));
    }
    w.out.end(sv);
  }
  return Err();
}

void write_window_block(Writer& w, const WindowRecord* r, const int32_t bbox[4], uint32_t first_id) {
  const size_t at = w.out.begin(kTagWindow);
  for (int i = 0; i < 4; ++i) w.out.word(uint32_t(bbox[i]));
  for (int32_t v : r->origin) w.out.word(uint32_t(v));
  for (int32_t v : r->box) w.out.word(uint32_t(v));
  w.out.word(r->flags & kWindowBlockFlags);
  w.out.word(r->background);
  w.out.word(first_id);
  w.out.end(at);
}

// Objects of one record; a portal that is not written itself is searched
// for chosen objects in a selection copy.
Err write_record_objects(Writer& w, WindowRecord* r, int32_t dx, int32_t dy, int depth) {
  for (LayoutObject* o = r->objects; o; o = o->next) {
    if (chosen(w, o)) {
      const uint32_t next_id = w.whole() ? next_chosen_input(w, o) : next_chosen_drawing(w, o);
      QB_TRY(write_object(w, o, dx, dy, next_id, depth));
    } else if (!w.whole()) {
      if (WindowRecord* child = object_subview_window(o))
        for (WindowRecord* c = child; c; c = c->next)
          QB_TRY(write_record_objects(w, c, add32(dx, int64_t(c->origin[0]) - r->origin[0]),
                                      add32(dy, int64_t(c->origin[1]) - r->origin[1]), depth + 1));
    }
  }
  return Err();
}

Err write_chain(Writer& w, WindowRecord* chain, int32_t dx, int32_t dy, int depth) {
  int32_t bbox[4];
  layout_frames_bbox(chain, w.mask, w.value, bbox);
  if (layout_box_empty(bbox)) bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
  else
    for (int i = 0; i < 4; ++i) bbox[i] = add32(bbox[i], (i & 1) ? dy : dx);
  for (WindowRecord* r = chain; r; r = r->next) {
    const int32_t ox = add32(dx, w.whole() ? 0 : int64_t(r->origin[0]) - chain->origin[0]);
    const int32_t oy = add32(dy, w.whole() ? 0 : int64_t(r->origin[1]) - chain->origin[1]);
    if (r == chain || w.whole()) {
      uint32_t first = 0;
      if (w.whole()) {
        for (LayoutObject* o = r->input_objects; o && !first; o = o->next_input)
          if (chosen(w, o)) first = o->id;
      } else {
        for (LayoutObject* o = objlist_first(r); o && !first; o = objlist_next(o))
          if (chosen(w, o)) first = o->id;
      }
      write_window_block(w, r, bbox, first);
      if (w.whole()) {
        for (int i = 0; i < kStyleSlots; ++i) write_style(w, r->styles[i], i);
        if (r->action) w.out.raw(kTagAction, r->action->text.empty() ? std::string() : r->action->text.bytes());
      }
    }
    if (w.options & kCopyObjects) QB_TRY(write_record_objects(w, r, ox, oy, depth));
  }
  return Err();
}

bool any_chosen_field(const Writer& w, WindowRecord* chain) {
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o))
    if (chosen(w, o) && o->field) return true;
  return false;
}

}  // namespace

Err layout_data_write(WindowRecord* chain, uint32_t mask, uint32_t value, int32_t dx, int32_t dy,
                      uint32_t options, const char* base_path, std::string* out, bool* written) {
  *written = false;
  if (!chain) return Err();
  std::string data;
  Writer w{BlockOut(&data), mask, value, options, base_path};
  int32_t bbox[4];
  layout_frames_bbox(chain, mask, value, bbox);
  if (layout_box_empty(bbox) && !w.whole()) return Err();
  try {
    if (!w.whole() && (options & kCopyObjects) && chain->head->fields && any_chosen_field(w, chain)) {
      const size_t at = w.out.begin(kTagDatabase);
      w.out.word(uint32_t(chain->head->fields->table_number));
      const char* name = chain->head->database ? cat_display_name(chain->head->database) : "";
      w.out.text(name ? name : "");
      w.out.end(at);
    }
    QB_TRY(write_chain(w, chain, dx, dy, 0));
  } catch (const std::bad_alloc&) {
    return err_make(0, "flex2");
  }
  out->swap(data);
  *written = true;
  return Err();
}

Err layout_copy_to_pastebuf(WindowRecord* chain, uint32_t mask, uint32_t value, int32_t dx, int32_t dy,
                            uint32_t options, const char* base_path, bool* written_out) {
  std::string data;
  bool written = false;
  Err e = layout_data_write(chain, mask, value, dx, dy, options, base_path, &data, &written);
  if (!e && written) e = pastebuf_set_from(kLayoutDataKind, data.data(), long(data.size()));
  if (e) pastebuf_clear();
  if (written_out) *written_out = !e && written;
  return e;
}

Err layout_copy_selection(WindowRecord* chain) {
  bool written = false;
  QB_TRY(layout_copy_to_pastebuf(chain, kObjSelected, kObjSelected, 0, 0, kCopyObjects, nullptr, &written));
  // The paste request reads the clipboard: what was copied goes there.
  return written ? pastebuf_export() : Err();
}

Err layout_cut(WindowRecord* chain) {
  QB_TRY(layout_copy_selection(chain));
  return dbwin_remove_selection(chain, false);
}

Err layout_write_stored(WindowRecord* chain, const int32_t* box, uint32_t options, const char* base_path,
                        std::string* out) {
  WindowRecord* head = chain->head;
  int32_t saved[4];
  std::memcpy(saved, head->box, sizeof saved);
  const bool own_box = saved[0] < saved[2] && saved[1] < saved[3];
  if (box) {
    std::memcpy(head->box, box, sizeof saved);
  } else if (own_box) {
    // The record's own box is the form's area as the person laid it out
    // (the page it was made on, grown by what was placed on it): the
    // window block holds it, and cutting it down to the frames would show
    // a smaller form once the file is opened again than the one saved.
  } else {
    int32_t bbox[4];
    layout_frames_bbox(chain, 0, 0, bbox);
    const int32_t width = layout_box_empty(bbox) ? 0 : add32(bbox[0], bbox[2]);
    int32_t outline[4];
    section_outline(head, outline);
    const int32_t height = add32(outline[1], outline[3]);
    head->box[0] = 0;
    head->box[3] = 0;
    head->box[2] = std::min(width, saved[2]);
    head->box[1] = std::max(height, saved[1]);
  }
  bool written = false;
  Err e = layout_data_write(chain, 0, 0, 0, 0, options, base_path, out, &written);
  std::memcpy(head->box, saved, sizeof saved);
  return e;
}

}  // namespace qb::dbwindows
