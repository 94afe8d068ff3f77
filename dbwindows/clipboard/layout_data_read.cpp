// The reader of layout transfer data (format and invariants in
// layout_data.h).  The data comes from the clipboard, drags and database
// files, so it is checked whole before anything is built: after the check
// only running out of memory can stop a placing half way, and then every
// object made so far is freed again.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "dbwindows/clipboard/layout_data.h"
#include "host/clipboard/pseudo_types.h"
#include "fields/value_text.h"
#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "fields/summary_describe.h"
#include "desktop/core/shell_hooks.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "host/services/keys.h"
#include "host/clipboard/pastebuf.h"
#include "host/files/riscos_names.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/mouse_action.h"
#include "render/graphics/graphics.h"
#include "sql/symbols/sqlcol_fields.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

Err bad_data() { return err_make(0, "BadLayData"); }

struct Block {
  uint32_t tag = 0;
  uint32_t length = 0;
  const uint8_t* p = nullptr;  // the block's first byte
  uint32_t word(uint32_t offset) const { return get_le32(p + offset); }
  int32_t sword(uint32_t offset) const { return get_le32s(p + offset); }
  const char* text(uint32_t offset) const { return reinterpret_cast<const char*>(p + offset); }
};

// The block at `at` of data that has been checked.
Block block_at(const uint8_t* data, size_t at) {
  Block b;
  b.p = data + at;
  b.tag = get_le32(b.p);
  b.length = get_le32(b.p + 4);
  return b;
}

bool nul_within(const uint8_t* p, uint64_t from, uint64_t to) {
  return from < to && std::memchr(p + from, 0, size_t(to - from)) != nullptr;
}

// --- The check --------------------------------------------------------------------------

Err check_block(const Block& b, int depth);

Err check_data(const uint8_t* data, size_t length, int depth) {
  if (depth > kMaxSubViewDepth) return bad_data();
  size_t at = 0;
  while (at < length) {
    if (length - at < 8) return bad_data();
    Block b = block_at(data, at);
    if (b.length < 8 || b.length % 4 != 0 || b.length > length - at) return bad_data();
    QB_TRY(check_block(b, depth));
    at += b.length;
  }
  return Err();
}

Err check_block(const Block& b, int depth) {
  const uint64_t n = b.length;
  switch (b.tag) {
    case kTagWindow:
      return n >= 68 ? Err() : bad_data();
    case kTagObject: {
      if (n < 56) return bad_data();
      const uint64_t at = b.word(48), size = b.word(52);
      if (!(at == 56 || at >= 60)) return bad_data();
      if (at + size > n || !nul_within(b.p, at + size, n)) return bad_data();
      return Err();
    }
    case kTagStyle: {
      if (n < 104) return bad_data();
      const uint64_t header = b.word(12) < 108 ? 104 : 108;
      const uint64_t used = b.word(100);
      if (n < header || used < header || used > n) return bad_data();
      for (uint32_t offset_at : {12u, 76u}) {
        const uint64_t at = b.word(offset_at);
        if (at >= used) continue;  // absent
        if (at < header || !nul_within(b.p, at, used)) return bad_data();
      }
      return Err();
    }
    case kTagStyleTail:
      return n >= 28 ? Err() : bad_data();
    case kTagFieldDesc: {
      if (n < 32) return bad_data();
      const uint64_t o[4] = {b.word(16), b.word(20), b.word(24), b.word(28)};
      if (o[0] < 32 || o[0] > o[1] || o[1] > o[2] || o[2] > o[3] || o[3] > n) return bad_data();
      for (int i = 0; i < 3; ++i)
        if (o[i + 1] > o[i] && b.p[o[i + 1] - 1] != 0) return bad_data();
      return Err();
    }
    case kTagFieldRef:
      return n >= 24 ? Err() : bad_data();
    case kTagText:
    case kTagAction:
      return n >= 12 && uint64_t(b.word(8)) + 12 < n ? Err() : bad_data();
    case kTagDatabase:
      return n >= 12 && nul_within(b.p, 12, n) ? Err() : bad_data();
    case kTagSubView:
      if (n < 24) return bad_data();
      return check_data(b.p + 24, size_t(n - 24), depth + 1);
    default:
      return Err();  // unknown tags are skipped by their length
  }
}

// --- Building -----------------------------------------------------------------------------

struct Loaded {
  LayoutObject* object = nullptr;
  uint32_t id = 0, next = 0, partner = 0;
};

struct Group {
  WindowRecord* record = nullptr;
  uint32_t first_input = 0;
  std::vector<Loaded> objects;
};

struct Reader {
  WindowRecord* target;
  int32_t dx, dy;
  const uint8_t* data;
  size_t length;
  uint32_t options;
  const char* base_path;
  int depth;
  std::vector<Group> groups;
  std::vector<WindowRecord*> new_records;
  bool whole() const { return options & kDropWhole; }
};

bool ctrl_held() { return os_key_down(-2) != 0; }

Err read_style(const Block& b, TextStyle* s, int32_t* index) {
  QB_TRY(textstyle_copy(s, nullptr));
  const uint32_t font_at = b.word(12);
  const uint32_t used = b.word(100);
  *index = font_at < 108 ? -1 : b.sword(104);
  s->kind = b.word(8);
  s->x_size = b.sword(16);
  s->y_size = b.sword(20);
  s->line_spacing = b.sword(24);
  s->descent = b.sword(28);
  s->spacing_mode = b.word(32);
  s->spacing_value = b.sword(36);
  for (int i = 0; i < 4; ++i) s->line_box[i] = b.sword(40 + 4 * i);
  s->flags = b.word(56);
  s->align = b.sword(60);
  s->text_colour = b.word(64);
  s->paper_colour = b.word(68);
  s->border_colour = b.word(72);
  const uint32_t border_at = b.word(76);
  s->border.inset = b.sword(80);
  const uint64_t bits = (uint64_t(b.word(84)) << 32) | b.word(88);
  std::memcpy(&s->border.scale, &bits, 8);
  s->ext_a = 0, s->ext_b = 0, s->ext_c = 100000, s->ext_d = 100000, s->ext_flags = 0x344;
  QB_TRY(textstyle_set_name(s, font_at < used ? b.text(font_at) : ""));
  uint32_t border = kBorderNone;
  if (border_at < used) border = border_find(b.text(border_at));
  BorderDesc desc = s->border;
  desc.border = border;
  border_desc_release(&s->border);
  border_desc_copy(&s->border, &desc);
  return Err();
}

void read_tail(const Block& b, TextStyle* s) {
  s->ext_a = b.sword(8);
  s->ext_b = b.sword(12);
  s->ext_c = b.sword(16);
  s->ext_d = b.sword(20);
  s->ext_flags = b.word(24);
}

std::string raw_text(const Block& b) { return std::string(b.text(12), b.word(8)); }

Err set_action(MouseAction** action, const std::string& text) {
  QB_TRY(action_release(action, Err()));
  const char* t = text.c_str();
  return action_get_set(action, &t, 1);
}

// Finds a field of the list by stored id, then by name (one match only).
FieldDesc* find_field(Reader& r, const LayoutObject* o) {
  TableDesc* list = r.target->head->fields;
  if (!list) return nullptr;
  if (o->field_id)
    if (FieldDesc* f = fieldlist_find_by_id(list, o->field_id)) return f;
  if (o->field_name.empty()) return nullptr;
  FieldDesc* found = nullptr;
  char name[256];
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      field_qualified_name(f, name, sizeof name);
      if (::strcasecmp(name, o->field_name.c_str()) != 0) continue;
      if (found) {
        field_raise_error(err_make(0, "ErAmbig", o->field_name.c_str()));
        return nullptr;
      }
      found = f;
    }
  return found;
}

void bind_field(LayoutObject* o, FieldDesc* f) {
  o->field = f;
  o->field_id = field_id(f);
}

// The stored name follows the field's display name.
void field_name_differs(LayoutObject* o) {
  if (!o->field) {
    o->field_name.clear();
    return;
  }
  char name[256];
  field_qualified_name(o->field, name, sizeof name);
  if (o->field_name != name) o->field_name = name;
}

Err make_own_field(Reader& r, LayoutObject* o, const Block& desc, bool has_reference) {
  TableDesc* list = r.target->head->fields;
  if (!list) return Err();
  FieldDescription d;
  d.kind = desc.word(8);
  d.flags = desc.word(12) & ~0x9u;
  const uint32_t o_[4] = {desc.word(16), desc.word(20), desc.word(24), desc.word(28)};
  for (int i = 0; i < 3; ++i)
    if (o_[i + 1] > o_[i]) d.texts[i] = desc.text(o_[i]);
  const char* dot = std::strrchr(o->field_name.c_str(), '.');
  const std::string name = dot ? dot + 1 : o->field_name;
  uint32_t create = 0xFFFFFFBE | (name.empty() ? 0 : 0x1) | (has_reference ? 0x40 : 0);
  FieldDesc* f = nullptr;
  QB_TRY(sqlcol_create_field(list, d, name.c_str(), create, &f));
  bind_field(o, f);
  field_name_differs(o);
  o->flags |= kObjOwnField;
  // A paste beside the field it was copied from makes a new field under
  // another name (Qty_2): the status line says so, and how to place another
  // frame of the same field instead.
  const char* made = field_name(f);
  if (made && !name.empty() && name != made && ::shell().statusbar_set_text) {
    char said[256];
    std::snprintf(said, sizeof said, msgs_lookup("CopyField"), made, name.c_str());
    ::shell().statusbar_set_text(said);
  }
  return Err();
}

Err drop(Reader& r);

Err free_loaded(LayoutObject* o, Err pending) {
  if (o->flags & kObjOwnField) field_delete(o->field);
  o->field = nullptr;
  return layout_object_free(o, pending);
}

// Reads the object block at `at` and the blocks that belong to it; `at`
// moves past them.
Err read_object(Reader& r, WindowRecord* record, size_t* at, Loaded* out) {
  const Block b = block_at(r.data, *at);
  *at += b.length;
  auto peek = [&](uint32_t tag) -> bool {
    return *at < r.length && block_at(r.data, *at).tag == tag;
  };
  LayoutObject* o = nullptr;
  QB_TRY(layout_object_alloc(&o, record));
  // The id is claimed when the object is linked, so that it can keep the
  // stored one.
  layout_id_release(o->id);
  o->id = 0;
  out->id = b.word(8);
  out->next = b.word(12);
  out->partner = b.word(16);
  o->field_id = b.word(20);
  o->flags = b.word(24) & ~kObjOwnField;
  for (int i = 0; i < 4; ++i) o->box[i] = add32(b.sword(28 + 4 * i), (i & 1) ? r.dy : r.dx);
  const int32_t value_type = b.sword(44);
  const uint32_t value_at = b.word(48), value_size = b.word(52);
  o->style_number = value_at < 57 ? -1 : b.sword(56);
  std::string value(b.text(value_at), value_size);
  Err e;
  try {
    o->field_name = b.text(value_at + value_size);
  } catch (const std::bad_alloc&) {
    e = err_make(0, "flex2");
  }
  if (!e && value_type == kTypeIndirect && r.base_path && !value.empty()) {
    char full[256];
    if (!path_canonicalise(r.base_path, value, full, sizeof full)) value = full;
  }
  // The style: its own block, else the chain head's slot.
  TextStyle own;
  const TextStyle* style = nullptr;
  if (!e && peek(kTagStyle)) {
    const Block s = block_at(r.data, *at);
    *at += s.length;
    int32_t index = -1;
    e = read_style(s, &own, &index);
    if (!e && peek(kTagStyleTail)) {
      read_tail(block_at(r.data, *at), &own);
      *at += block_at(r.data, *at).length;
    }
    style = &own;
  } else if (!e) {
    style = dbwin_style_slot(record->head, o->style_number);
  }
  if (!e) e = frame_new(&o->frame, o, style, o->box, value_type, value.data(), long(value.size()));
  textstyle_release(&own).ignore();
  // The field: by name, or one of its own from the description.
  if (!e && !r.whole()) {
    bool found = false;
    if (r.options & kDropRebind) {
      if (FieldDesc* f = find_field(r, o)) {
        bind_field(o, f);
        found = true;
      }
    }
    if (peek(kTagFieldDesc)) {
      const Block d = block_at(r.data, *at);
      *at += d.length;
      const bool reference = peek(kTagFieldRef);
      if (!o->field) {
        e = make_own_field(r, o, d, reference);
        // A field made from its description takes its display format too.
        if (!e && reference && o->field) {
          const Block f = block_at(r.data, *at);
          DisplayFormat format;
          if (record4100_read(&format, f.p, long(f.length)) >= 0) field_set_format_record(o->field, format);
        }
      }
    }
    if (!e && found) e = sqlcol_bind_field(r.target->head->fields, o->field);
  } else if (!e && r.whole()) {
    if (peek(kTagFieldDesc)) *at += block_at(r.data, *at).length;
  }
  if (!e && peek(kTagFieldRef)) *at += block_at(r.data, *at).length;
  if (!e && peek(kTagText)) {
    const Block t = block_at(r.data, *at);
    *at += t.length;
    try {
      o->text = raw_text(t);
      o->has_text = true;
    } catch (const std::bad_alloc&) {
      e = err_make(0, "flex2");
    }
  }
  if (!e) layout_object_compute_extent(o);
  if (!e && peek(kTagAction)) {
    const Block a = block_at(r.data, *at);
    *at += a.length;
    e = set_action(&o->actions, raw_text(a));
  }
  if (!e && peek(kTagSubView)) {
    const Block s = block_at(r.data, *at);
    *at += s.length;
    e = subview_new(&o->frame->subview, o->frame);
    if (!e) {
      SubView* sv = o->frame->subview;
      for (int i = 0; i < 4; ++i) sv->words[i] = s.sword(8 + 4 * i);
      e = dbwin_chain_new(&sv->child, nullptr, nullptr, nullptr);
      if (!e) {
        sv->child->parent = sv;
        Reader nested{sv->child, 0, 0, s.p + 24, s.length - 24, kDropWhole | kDropObjects, r.base_path, r.depth + 1, {}, {}};
        e = drop(nested);
        sv->child->flags = record->flags | 0x1000;
        sv->words[0] = add32(sv->child->box[3], -int64_t(sv->child->box[1]));
      }
    }
  }
  // A portal that came without its sub-view (still being placed when it
  // was copied, or written by another program) gets the one a placed
  // portal starts with.
  if (!e && o->frame && !o->frame->subview &&
      (o->frame->style.kind == kKindPortal || (o->flags & kObjPortalPending)))
    e = dbwin_give_portal_subview(o);
  if (e) return free_loaded(o, e);
  out->object = o;
  return Err();
}

// Whether option 4 (re-binding by name) stays: only when a database block
// names the target's own database, a field description follows it, and
// the block's table joins into the target's layout.
bool rebind_prepass(Reader& r) {
  DatabaseCatalogue* own = r.target->head->database;
  bool same = false, seen_database = false;
  int32_t table = -1;
  for (size_t at = 0; at < r.length;) {
    const Block b = block_at(r.data, at);
    at += b.length;
    if (b.tag == kTagDatabase) {
      seen_database = true;
      const char* name = own ? cat_display_name(own) : nullptr;
      same = name && ::strcasecmp(name, b.text(12)) == 0;
      table = b.sword(8);
      if (!same) return false;
    } else if (b.tag == kTagFieldDesc) {
      if (!seen_database || !same) return false;
      if (!layout_data_calls().join_table) return true;
      return layout_data_calls().join_table(r.target, own, table).ok();
    }
  }
  return false;
}

}  // namespace

LayoutDataCalls& layout_data_calls() {
  static LayoutDataCalls calls;
  return calls;
}

namespace {

void free_groups(Reader& r) {
  for (Group& g : r.groups)
    for (Loaded& l : g.objects)
      if (l.object) free_loaded(l.object, Err()).ignore();
  r.groups.clear();
}

Err parse(Reader& r) {
  size_t at = 0;
  while (at < r.length && block_at(r.data, at).tag != kTagWindow) at += block_at(r.data, at).length;
  bool first_window = true;
  WindowRecord* record = r.target;
  while (at < r.length) {
    const Block b = block_at(r.data, at);
    if (b.tag == kTagWindow) {
      at += b.length;
      if (r.whole()) {
        if (!first_window) {
          WindowRecord* added = nullptr;
          QB_TRY(dbwin_chain_append_record(r.target->head, &added));
          r.new_records.push_back(added);
          record = added;
        }
        record->paste_words[0] = -1;
        record->flags = (record->flags & ~kWindowBlockFlags) | (b.word(56) & kWindowBlockFlags);
        record->paste_words[1] = int32_t(record->flags);
        record->background = b.word(60);
        for (int i = 0; i < 4; ++i) {
          record->origin[i] = b.sword(24 + 4 * i);
          record->box[i] = b.sword(40 + 4 * i);
        }
      }
      if (r.whole() || first_window) {
        r.groups.emplace_back();
        r.groups.back().record = record;
        r.groups.back().first_input = b.word(64);
      }
      first_window = false;
      continue;
    }
    Group& group = r.groups.back();
    if (b.tag == kTagObject) {
      Loaded loaded;
      QB_TRY(read_object(r, record, &at, &loaded));
      group.objects.push_back(loaded);
      continue;
    }
    at += b.length;
    if (b.tag == kTagStyle && r.whole()) {
      TextStyle s;
      int32_t index = -1;
      Err e = read_style(b, &s, &index);
      if (!e && at < r.length && block_at(r.data, at).tag == kTagStyleTail) {
        read_tail(block_at(r.data, at), &s);
        at += block_at(r.data, at).length;
      }
      if (!e && index >= 0 && index < kStyleSlots) {
        e = textstyle_release(&record->styles[index]);
        if (!e) e = textstyle_copy(&record->styles[index], &s);
      }
      textstyle_release(&s).ignore();
      QB_TRY(e);
    } else if (b.tag == kTagAction && r.whole()) {
      QB_TRY(set_action(&record->action, raw_text(b)));
    }
  }
  return Err();
}

void link(Reader& r) {
  std::unordered_map<uint32_t, LayoutObject*> by_id;
  for (Group& g : r.groups)
    for (Loaded& l : g.objects)
      if (l.id) by_id.emplace(l.id, l.object);
  auto find = [&](uint32_t id) -> LayoutObject* {
    if (!id) return nullptr;
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  };
  for (Group& g : r.groups)
    for (Loaded& l : g.objects) {
      l.object->partner = find(l.partner);
      l.object->flags &= ~kObjOwnField;
    }
  if (r.whole() && !r.groups.empty()) dbwin_redraw_object_area(r.target, nullptr);
  for (Group& g : r.groups) {
    WindowRecord* record = g.record;
    std::unordered_map<LayoutObject*, const Loaded*> members;
    for (const Loaded& l : g.objects) members.emplace(l.object, &l);
    // Input links stay within the group, so that every object is in one
    // record's input order at most once and the order has no cycle.
    LayoutObject* first_input = find(g.first_input);
    if (!members.count(first_input)) first_input = nullptr;
    std::unordered_set<LayoutObject*> reached;
    for (LayoutObject* o = first_input; o;) {
      reached.insert(o);
      LayoutObject* next = find(members.at(o)->next);
      if (next && (!members.count(next) || reached.count(next))) next = nullptr;
      o->next_input = next;
      o = next;
    }
    int32_t bbox[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    LayoutObject** tail = &record->objects;
    while (*tail) tail = &(*tail)->next;
    for (Loaded& l : g.objects) {
      LayoutObject* o = l.object;
      o->id = layout_id_claim(l.id);
      if (!reached.count(o)) o->next_input = nullptr;
      bbox[0] = std::min(bbox[0], o->extent[0]);
      bbox[1] = std::min(bbox[1], o->extent[1]);
      bbox[2] = std::max(bbox[2], o->extent[2]);
      bbox[3] = std::max(bbox[3], o->extent[3]);
      *tail = o;
      o->next = nullptr;
      tail = &o->next;
      l.object = nullptr;  // now the record's
    }
    if (first_input) {
      LayoutObject** input_tail = &record->input_objects;
      while (*input_tail) input_tail = &(*input_tail)->next_input;
      *input_tail = first_input;
      for (LayoutObject* o = first_input; o; o = o->next_input)
        if (o->field) {
          const uint32_t kind = field_type_display_class(o);
          if (o->frame->style.kind != kind) frame_set_kind(o->frame, kind);
        }
    }
    if (!r.whole() && bbox[0] <= bbox[2]) dbwin_redraw_object_area(record, bbox);
  }
}

Err drop(Reader& r) {
  if (!r.whole()) {
    QB_TRY(layout_object_mark_changed(r.target));
    if (r.target->head->database && (!(r.options & kDropByUser) || ctrl_held())) r.options |= kDropRebind;
  }
  if (r.options & kDropRebind) {
    r.options &= ~kDropRebind;
    if (rebind_prepass(r)) r.options |= kDropRebind;
  }
  Err e = parse(r);
  bool placed = false;
  for (const Group& g : r.groups) placed = placed || !g.objects.empty();
  if (!e) link(r);
  free_groups(r);
  if (e) {
    for (auto it = r.new_records.rbegin(); it != r.new_records.rend(); ++it) {
      WindowRecord* dead = *it;
      for (WindowRecord* p = r.target->head; p; p = p->next)
        if (p->next == dead) p->next = dead->next;
      dead->next = nullptr;
      dbwin_delete_chain(dead, Err()).ignore();
    }
    return e;
  }
  if (!placed && r.depth == 0 && !r.whole()) bbc_beep().ignore();
  dbwin_clear_object_marks(r.target);
  if (r.whole() || r.depth != 0) return Err();
  // The frames of the fields and the captions follow the new objects.
  WindowRecord* head = r.target->head ? r.target->head : r.target;
  if (layout_data_calls().find_frames) layout_data_calls().find_frames(head);
  return layout_data_calls().make_captions ? layout_data_calls().make_captions(head) : Err();
}

}  // namespace

Err layout_data_check(const uint8_t* data, size_t length) {
  if (!data && length) return bad_data();
  return check_data(data, length, 0);
}

Err dbwin_drop_layout(WindowRecord* target, int32_t dx, int32_t dy, const uint8_t* data, size_t length,
                      uint32_t options, const char* base_path) {
  if (!target) return Err();
  QB_TRY(layout_data_check(data, length));
  QB_TRY(border_list_load());
  Reader r{target, dx, dy, data, length, options, base_path, 0, {}, {}};
  return drop(r);
}

bool layout_block_box(const uint8_t* data, size_t length, int32_t box[4]) {
  if (layout_data_check(data, length)) return false;
  for (size_t at = 0; at < length;) {
    const Block b = block_at(data, at);
    if (b.tag == kTagWindow) {
      for (int i = 0; i < 4; ++i) box[i] = b.sword(8 + 4 * i);
      return true;
    }
    at += b.length;
  }
  return false;
}

Err layout_paste_at(WindowRecord* target, int32_t x, int32_t y) {
  int32_t kind = -1;
  FlexAnchor* anchor = nullptr;
  long length = 0;
  pastebuf_get(&kind, &anchor, &length);
  if (kind < 0) return Err();
  if (kind != kLayoutDataKind) return bbc_beep();
  // A copy: placing may change the paste buffer (field errors reported).
  std::vector<uint8_t> data(anchor->as<uint8_t>(), anchor->as<uint8_t>() + length);
  int32_t box[4] = {};
  if (!layout_block_box(data.data(), data.size(), box)) return dbwin_drop_layout(target, 0, 0, data.data(), data.size(), kDropByUser, nullptr);
  return dbwin_drop_layout(target, x - box[0], y - box[3], data.data(), data.size(), kDropByUser, nullptr);
}

}  // namespace qb::dbwindows
