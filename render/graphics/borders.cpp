/*
 * Draws decorative or thin borders round boxes, the decorative ones from nine-piece Draw files
 * named by a list resource. A border is a number: 0 and 1 are fixed, and from 2 up it is the
 * record at index border - 2 of one sorted, shared list. The list is read on first need, and
 * border_load brings in a record's Draw file, checks it and notes its pieces, boxes and tiling
 * codes. Drawing lays the centre's box over the target box, places the corners from it and fills
 * the sides between them.
 */
#include "render/graphics/borders.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/redraw.h"
#include "host/base/flex.h"
#include "host/text/messages.h"
#include "host/files/resources.h"
#include "host/services/upcalls.h"
#include "render/graphics/colours.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_merge.h"
#include "render/drawfiles/drawfile_walk.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"

namespace {

// The order is that of the objects in the Draw file, since load() stores them by their count;
// kPieces is also the number a file must reach.
enum Piece { kCentre, kTopLeft, kTop, kTopRight, kRight, kBottomRight, kBottom, kBottomLeft, kLeft, kPieces };

// Records are held by pointer, so the address of data that flex_alloc and flex_free are given
// stays the same when the list grows.
struct Record {
  std::string display, resource;
  uint32_t refs = 0;
  FlexAnchor data;     // the Draw file, empty when not loaded
  uint32_t size = 0;   // its size; 1: failed to load, not tried again
  DrawObject pieces[kPieces];
  DrawBox boxes[kPieces];
  char codes[4] = {'0', '0', '0', '0'};
};

struct BorderList {
  bool loaded = false;
  std::vector<std::unique_ptr<Record>> records;  // sorted by display name
  DynamicMenu* menu = nullptr;
  // The menu's hierarchy: each node a level's name and its children.
  struct Node {
    std::string name;
    uint32_t border = 0;  // a leaf's record
    std::vector<Node> children;
  };
  std::vector<Node> tree;
};

BorderList& list() {
  static BorderList l;
  return l;
}

Err load_list();

// Gives null for none, thin and numbers past the end. An error from reading the list is dropped:
// the list is then empty, so the caller gets null. The number is a position in the sorted list, 2
// being the first record.
Record* record(uint32_t border) {
  if (border < 2) return nullptr;
  if (!list().loaded) load_list().ignore();
  const size_t i = border - 2;
  return i < list().records.size() ? list().records[i].get() : nullptr;
}

// A size of 1 is kept, so that a border that failed is not tried and reported again when its
// references come and go.
void free_data(Record* r) {
  if (!r->data.empty()) flex_free(&r->data).ignore();
  if (r->size != 1) r->size = 0;
}

// Splits off the part before the first dot and recurses on the rest, sharing nodes whose names
// match exactly. "Lines.Red" as border 7 gives Lines with border 0 and a child Red with 7. If
// "Lines" is listed too, that node has both a border and children.
void add_to_tree(std::vector<BorderList::Node>* level, const std::string& name, uint32_t border) {
  const size_t dot = name.find('.');
  const std::string head = name.substr(0, dot);
  auto it = std::find_if(level->begin(), level->end(), [&](const BorderList::Node& n) { return n.name == head; });
  if (it == level->end()) {
    level->push_back({head, 0, {}});
    it = level->end() - 1;
  }
  if (dot == std::string::npos)
    it->border = border;
  else
    add_to_tree(&it->children, name.substr(dot + 1), border);
}

// Every record's text: the display names in order, for the menu.
void build_tree() {
  BorderList& l = list();
  l.tree.clear();
  for (size_t i = 0; i < l.records.size(); ++i)
    add_to_tree(&l.tree, l.records[i]->display, static_cast<uint32_t>(i + 2));
}

// Loads the Draw file and finds its pieces; false (after reporting) when it
// does not conform.
bool load(Record* r) {
  ResourceBytes bytes;
  const uint8_t* file = nullptr;
  size_t file_size = 0;
  Err e;
  if (!resource_find(r->resource.c_str(), &bytes))
    e = err_make(1, "ResLoad:Resource '%s' could not be loaded", r->resource.c_str());
  else
    e = resource_file(r->resource.c_str(), bytes, &file, &file_size);
  if (!e) e = file_size > 0x7FFFFFFF ? err_make(1, "flex2") : flex_alloc(static_cast<long>(file_size), &r->data);
  if (!e) {
    std::memcpy(r->data.bytes(), file, file_size);
    auto* data = reinterpret_cast<uint8_t*>(r->data.bytes());
    const uint32_t size = static_cast<uint32_t>(file_size);
    bool good = !drawcheck_block(data, size);
    int count = 0;
    if (good) {
      draw_compute_boxes(data, size, draw::kHeaderSize, size);
      DrawBox all = {0x3FFFFFFF, 0x3FFFFFFF, -0x3FFFFFFF, -0x3FFFFFFF};
      DrawObject o;
      bool leading = true;
      for (uint32_t at = draw::kHeaderSize; at < size && drawfile_object_at(data, at, size, &o); at = o.end()) {
        // Objects are skipped only until the first path or group. From there on any type counts,
        // so a text between two of the nine pieces makes ten objects and the file is refused.
        if (leading && o.type != draw::kPath && o.type != draw::kGroup) continue;
        leading = false;
        if (count < kPieces) {
          r->pieces[count] = o;
          r->boxes[count] = draw_get_box(data + o.offset + draw::kBox);
          all.add(r->boxes[count]);
        }
        if (++count > kPieces) break;
      }
      if (count == kPieces) draw_put_box(data + draw::kHeaderBox, all);
    }
    if (!good || count != kPieces) {
      e = err_make(1, "ErBrdr", r->display.c_str());
    } else {
      // The tiling codes: the first text of the centre group.
      std::fill(std::begin(r->codes), std::end(r->codes), '0');
      const DrawObject& centre = r->pieces[kCentre];
      DrawObject m;
      // Looks at the group's direct members only and stops at the first text with a readable
      // length. A centre that is not a group leaves all four codes at '0'.
      for (uint32_t at = centre.offset + draw::kGroupMembers;
           centre.type == draw::kGroup && at < centre.end() && drawfile_object_at(data, at, centre.end(), &m);
           at = m.end()) {
        uint32_t length = 0;
        const uint32_t text_at = m.type == draw::kText ? draw::kTextString : m.type == draw::kTransformedText ? draw::kTTextString : 0;
        if (text_at && drawfile_string_length(data + m.offset, m.size, text_at, &length)) {
          // A text "5x" gives '5', 'x', '0', '0': the top rounds to the nearest count, the right
          // side is one stretched piece, the other two round down.
          for (uint32_t i = 0; i < 4 && i < length; ++i) r->codes[i] = static_cast<char>(data[m.offset + text_at + i]);
          break;
        }
      }
      r->size = size;
      return true;
    }
  }
  // Failures before and after the allocation both end here, hence the test before freeing. The 1
  // stops further tries until border_list_reset drops the record.
  report_error_box(e).ignore();
  if (!r->data.empty()) flex_free(&r->data).ignore();
  r->size = 1;
  return false;
}

int32_t trunc32(double v) { return draw_trunc_i32(v); }

// One piece drawn (or appended) at scale (sx, sy) moved by (tx, ty).
Err draw_piece(DrawBuffer* out, Record* r, int piece, double sx, double sy, double tx, double ty, uint32_t colour,
               double line_scale, const DrawBox* clip) {
  // Counts as success, which also covers the scale of 0 that border_fit_scale can leave.
  if (sx < 1.0 / 65536 || sy < 1.0 / 65536) return Err();
  const DrawObject& o = r->pieces[piece];
  DrawTransform t;
  t.a = sx;
  t.d = sy;
  t.e = trunc32(tx);
  t.f = trunc32(ty);
  t.line_width_factor = line_scale;
  t.colour_map = colour;
  t.flags = kDrawWidthsByFactor;
  if (out)
    return drawfile_merge(out, &r->data, static_cast<int32_t>(o.offset), o.end(), t.e, t.f, sx, sy, line_scale,
                          colour);
  if (clip) {
    const DrawBox& b = r->boxes[piece];
    const DrawBox moved{trunc32(b.x0 * sx + tx), trunc32(b.y0 * sy + ty), trunc32(b.x1 * sx + tx),
                        trunc32(b.y1 * sy + ty)};
    // 1024 Draw units are 4 OS units, so a piece lying just outside the clip is still drawn.
    const DrawBox wide{clip->x0 - 1024, clip->y0 - 1024, clip->x1 + 1024, clip->y1 + 1024};
    if (!draw_box_overlap(moved, wide)) return Err();
  }
  return draw_render_objects(reinterpret_cast<const uint8_t*>(r->data.bytes()), r->size, o.offset, o.end(), t);
}

// Draws one edge piece along a side of `length` from `from`, tiled or
// stretched; `along_x` for the top and bottom edges.
Err draw_edge(DrawBuffer* out, Record* r, int piece, char code, double from, double length, double across, double s,
              bool along_x, uint32_t colour, double line_scale, const DrawBox* clip) {
  if (length < 1) return Err();
  const DrawBox& b = r->boxes[piece];
  const double w = along_x ? double(b.x1) - b.x0 : double(b.y1) - b.y0;
  if (w <= 0) return Err();
  const int32_t n = border_tile_count(length, w, s, code);
  if (n < 1) return Err();
  // The n pieces together fill the length. For 250 units, a piece 100 long, scale 1 and code '0',
  // n is 2, the stretch 1.25 and the step 125. Across the edge the piece keeps the scale s.
  const double stretch = length / (n * w);
  const int64_t step = static_cast<int64_t>(length / n);
  const double start = along_x ? b.x0 : b.y0;
  for (int32_t i = 0; i < n; ++i) {
    // Taking off start * stretch cancels the piece's own position in the Draw file.
    const double at = from + double(i) * double(step) - start * stretch;
    if (along_x)
      QB_TRY(draw_piece(out, r, piece, stretch, s, at, across, colour, line_scale, clip));
    else
      QB_TRY(draw_piece(out, r, piece, s, stretch, across, at, colour, line_scale, clip));
  }
  return Err();
}

// The scale at which the corners fit the box: each edge paired with the
// centre's dimension along it.
double fitted_scale(const Record* r, double s, double box_w, double box_h) {
  const DrawBox& c = r->boxes[kCentre];
  const DrawBox* p = r->boxes;
  const double cw = double(c.x1) - c.x0, ch = double(c.y1) - c.y0;
  // The first value is how much of the centre's side the two corners use at scale 1. With a centre
  // 100 high and 60 free between the corners it is 40, so a box 20 high allows a scale of 20 / 40
  // = 0.5.
  const double spans[4][2] = {
      {ch - (double(p[kTopLeft].y0) - p[kBottomLeft].y1), box_h},    // left
      {ch - (double(p[kTopRight].y0) - p[kBottomRight].y1), box_h},  // right
      {cw - (double(p[kTopRight].x0) - p[kTopLeft].x1), box_w},      // top
      {cw - (double(p[kBottomRight].x0) - p[kBottomLeft].x1), box_w},  // bottom
  };
  // Corners that leave the whole side free give 0 or less and set no limit.
  for (const auto& span : spans)
    if (span[0] > 0) s = std::min(s, span[1] / span[0]);
  return s;
}

}  // namespace

// Adding the code's tenths of a piece before dividing moves the rounding point. For a piece of 100
// and a length of 250, '4' gives 290 / 100 = 2 and '5' gives 300 / 100 = 3. The clamp lets a
// length of 40 still get one piece.
int32_t border_tile_count(double length, double piece, double scale, char code) {
  if (length < 1) return 0;
  if (code < '0' || code > '9') return 1;
  const int64_t t = static_cast<int64_t>(piece * scale);
  // Without this a piece shorter than one unit would cause a division by zero.
  if (t < 1) return 0;
  const int64_t n = ((code - '0') * t / 10 + static_cast<int64_t>(length)) / t;
  return static_cast<int32_t>(std::clamp<int64_t>(n, 1, 100000));
}

void shared_block_addref(uint32_t border) {
  if (Record* r = record(border)) ++r->refs;
}

// The test for 0 keeps a surplus release from wrapping the unsigned count.
void shared_block_release(uint32_t border) {
  Record* r = record(border);
  if (!r || r->refs == 0) return;
  if (--r->refs == 0) free_data(r);
}

uint32_t shared_block_refs(uint32_t border) {
  const Record* r = record(border);
  return r ? r->refs : 0;
}

// Whatever dst held is overwritten without a release, so a descriptor already in use must go
// through border_desc_release first.
void border_desc_copy(BorderDesc* dst, const BorderDesc* src) {
  *dst = src ? *src : BorderDesc{};
  shared_block_addref(dst->border);
}

void border_desc_release(BorderDesc* desc) {
  shared_block_release(desc->border);
  desc->border = 0;
}

Err border_list_load() { return load_list(); }

namespace {

Err load_list() {
  BorderList& l = list();
  if (l.loaded) return Err();
  ResourceBytes bytes;
  const uint8_t* file = nullptr;
  size_t size = 0;
  if (!resource_find("BORDERLIST", &bytes)) return err_make(1, "ResLoad:Resource '%s' could not be loaded", "BORDERLIST");
  QB_TRY(resource_file("BORDERLIST", bytes, &file, &size));
  // Set only once the resource has been read, so a failed read is tried again at the next call.
  l.loaded = true;
  size_t at = 0;
  // A line ends at any byte below 32, so a carriage return before the line feed only adds an empty
  // line, which is skipped. The first comma splits the line; later ones belong to the resource
  // name.
  while (at < size) {
    size_t end = at;
    while (end < size && file[end] >= 32) ++end;
    const std::string line(reinterpret_cast<const char*>(file) + at, end - at);
    at = end + 1;
    const size_t comma = line.find(',');
    if (line.empty() || comma == std::string::npos) continue;
    auto rec = std::make_unique<Record>();
    rec->display = line.substr(0, comma);
    rec->resource = line.substr(comma + 1);
    auto pos = std::lower_bound(l.records.begin(), l.records.end(), rec->display,
                                [](const std::unique_ptr<Record>& r, const std::string& name) {
                                  return strcasecmp(r->display.c_str(), name.c_str()) < 0;
                                });
    // lower_bound stops at the first name not below the new one, so a duplicate can only be here.
    // The earlier line wins.
    if (pos != l.records.end() && strcasecmp((*pos)->display.c_str(), rec->display.c_str()) == 0) continue;
    l.records.insert(pos, std::move(rec));
  }
  // Only now are the positions final: an insert shifts the records after it, and the tree stores
  // position + 2.
  build_tree();
  return Err();
}

}  // namespace

// Drops the records whatever their reference counts. Numbers still held elsewhere then refer by
// position to the list as it is next read.
void border_list_reset() {
  BorderList& l = list();
  for (auto& r : l.records)
    if (!r->data.empty()) flex_free(&r->data).ignore();
  l.records.clear();
  l.tree.clear();
  l.loaded = false;
}

uint32_t border_find(const char* name) {
  if (!name || !*name) return kBorderNone;
  if (std::strcmp(name, ".") == 0) return kBorderThin;
  if (border_list_load()) return kBorderNone;
  const auto& records = list().records;
  for (size_t i = 0; i < records.size(); ++i)
    if (strcasecmp(records[i]->display.c_str(), name) == 0) return static_cast<uint32_t>(i + 2);
  return kBorderNone;
}

const char* border_name(uint32_t border) {
  if (border == kBorderNone) return msgs_lookup("NoBorder");
  if (border == kBorderThin) return msgs_lookup("ThinBorder");
  const Record* r = record(border);
  return r ? r->display.c_str() : "";
}

int border_count() {
  border_list_load().ignore();
  return static_cast<int>(list().records.size());
}

uint32_t border_at(int n) { return n >= 0 && n < border_count() ? static_cast<uint32_t>(n + 2) : 0; }

const char* border_resource(uint32_t border) {
  const Record* r = record(border);
  return r ? r->resource.c_str() : "";
}

// On false the outputs are left alone. No reference is added, and the pointer is good at most
// until the last reference is released or the list is reset.
bool border_load(uint32_t border, const uint8_t** data, uint32_t* size) {
  Record* r = record(border);
  if (!r || r->size == 1) return false;
  if (r->data.empty() && !load(r)) return false;
  *data = reinterpret_cast<const uint8_t*>(r->data.bytes());
  *size = r->size;
  return true;
}

bool border_loaded(uint32_t border) {
  const Record* r = record(border);
  return r && !r->data.empty();
}

namespace {

// Adds one level and recurses for the children. Only the top level starts with the two fixed
// entries, which is why border_menu_decode takes 2 off the first index alone.
Err fill_menu(DynamicMenu* menu, const char* title, const std::vector<BorderList::Node>& nodes, uint32_t current,
              bool top, int build) {
  QB_TRY(menu_begin(menu, title, build));
  constexpr uint32_t kTick = 1;
  if (top) {
    QB_TRY(menu_add_item(menu, msgs_lookup("NoBorder"), current == kBorderNone ? kTick : 0, 0, build));
    QB_TRY(menu_add_item(menu, msgs_lookup("ThinBorder"), current == kBorderThin ? kTick : 0, 0, build));
  }
  for (const BorderList::Node& n : nodes) {
    // A node that only groups others has border 0, and without the first test it would be ticked
    // whenever the current border is none.
    const bool ticked = n.border != 0 && n.border == current;
    QB_TRY(menu_add_item(menu, n.name.c_str(), ticked ? kTick : 0, 0, build));
    if (!n.children.empty()) {
      DynamicMenu* child = nullptr;
      QB_TRY(menu_submenu(menu, -1, build, &child));
      QB_TRY(fill_menu(child, n.name.c_str(), n.children, current, false, build));
    }
  }
  return Err();
}

}  // namespace

Err border_menu(DynamicMenu** menu, uint32_t current, int mode) {
  BorderList& l = list();
  if (mode == 2) {
    if (*menu) {
      Err e = menu_delete(*menu, Err());
      if (l.menu == *menu) l.menu = nullptr;
      *menu = nullptr;
      return e;
    }
    return Err();
  }
  QB_TRY(border_list_load());
  if (!*menu) QB_TRY(menu_new(menu));
  l.menu = *menu;
  for (int build = 0; build < 2; ++build)
    QB_TRY(fill_menu(*menu, msgs_lookup("BorderM"), l.tree, current, true, build));
  return Err();
}

// {3, 0, -1} takes tree entry 3 - 2 = 1 and then its first child. Stopping at a node with children
// gives that node's own border, which is 0 if it only groups others.
uint32_t border_menu_decode(const int32_t* selection) {
  if (!selection || selection[0] <= 0) return kBorderNone;
  if (selection[0] == 1) return kBorderThin;
  if (border_list_load()) return kBorderNone;
  const std::vector<BorderList::Node>* level = &list().tree;
  int32_t index = selection[0] - 2;
  for (size_t depth = 0;; ++depth) {
    if (index < 0 || static_cast<size_t>(index) >= level->size()) return kBorderNone;
    const BorderList::Node& n = (*level)[static_cast<size_t>(index)];
    if (n.children.empty() || selection[depth + 1] < 0) return n.border;
    level = &n.children;
    index = selection[depth + 1];
  }
}

// Goes clockwise from the top-left corner and stops at the first error. A border that cannot be
// loaded draws nothing and counts as success.
Err border_draw_path(DrawBuffer* out, const DrawBox& box, const BorderDesc& desc, uint32_t colour, double scale,
                     const DrawBox* clip) {
  Record* r = record(desc.border);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!r || !border_load(desc.border, &data, &size)) return Err();
  QB_TRY(fontbatch_paint());
  const double x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
  const double s = fitted_scale(r, desc.scale * scale, x1 - x0, y1 - y0);
  const DrawBox& c = r->boxes[kCentre];
  const DrawBox* p = r->boxes;
  if (!out) draw_render_prepare(data, size);
  // Inside a lambda, an early return by QB_TRY still reaches draw_render_finish, the partner of
  // draw_render_prepare above.
  Err e = [&]() -> Err {
    // The shift puts the centre's left and top on those of the box. With c.x0 = 10, s = 2 and x0 =
    // 1000 it is 980 across, and 10 * 2 + 980 = 1000.
    QB_TRY(draw_piece(out, r, kTopLeft, s, s, x0 - c.x0 * s, y1 - c.y1 * s, colour, s, clip));
    // The edge runs between the inner ends of the corners. With a centre from 0 to 100, corners
    // ending at 15 and starting at 85, s = 2 and a box from 1000 to 1400, it goes from 1030 to
    // 1370.
    const double top_from = x0 + (double(p[kTopLeft].x1) - c.x0) * s, top_to = x1 + (double(p[kTopRight].x0) - c.x1) * s;
    QB_TRY(draw_edge(out, r, kTop, r->codes[0], top_from, top_to - top_from, y1 - c.y1 * s, s, true, colour, s, clip));
    QB_TRY(draw_piece(out, r, kTopRight, s, s, x1 - c.x1 * s, y1 - c.y1 * s, colour, s, clip));
    const double right_from = y0 + (double(p[kBottomRight].y1) - c.y0) * s,
                 right_to = y1 + (double(p[kTopRight].y0) - c.y1) * s;
    QB_TRY(draw_edge(out, r, kRight, r->codes[1], right_from, right_to - right_from, x1 - c.x1 * s, s, false, colour,
                     s, clip));
    QB_TRY(draw_piece(out, r, kBottomRight, s, s, x1 - c.x1 * s, y0 - c.y0 * s, colour, s, clip));
    const double bottom_from = x0 + (double(p[kBottomLeft].x1) - c.x0) * s,
                 bottom_to = x1 + (double(p[kBottomRight].x0) - c.x1) * s;
    QB_TRY(draw_edge(out, r, kBottom, r->codes[2], bottom_from, bottom_to - bottom_from, y0 - c.y0 * s, s, true,
                     colour, s, clip));
    QB_TRY(draw_piece(out, r, kBottomLeft, s, s, x0 - c.x0 * s, y0 - c.y0 * s, colour, s, clip));
    const double left_from = y0 + (double(p[kBottomLeft].y1) - c.y0) * s,
                 left_to = y1 + (double(p[kTopLeft].y0) - c.y1) * s;
    return draw_edge(out, r, kLeft, r->codes[3], left_from, left_to - left_from, x0 - c.x0 * s, s, false, colour, s,
                     clip);
  }();
  if (!out) draw_render_finish();
  return e;
}

Err border_draw_round_box(const int32_t box[4], const BorderDesc& desc, uint32_t colour, double zoom,
                          const RedrawBlock& redraw) {
  if (desc.border == kBorderNone) return Err();
  const double k = zoom * 256.0;
  const double ox = (double(redraw.box[0]) - redraw.scroll_x) * 256.0,
               oy = (double(redraw.box[3]) - redraw.scroll_y) * 256.0;
  // The inset is in the caller's units, so it is added before the scaling and grows with the zoom.
  const DrawBox b{trunc32((double(box[0]) - desc.inset) * k + ox), trunc32((double(box[1]) - desc.inset) * k + oy),
                  trunc32((double(box[2]) + desc.inset) * k + ox), trunc32((double(box[3]) + desc.inset) * k + oy)};
  if (desc.border == kBorderThin) {
    QB_TRY(fontbatch_set_colour(colour, 0, 0, nullptr));
    bbc_rect_outline(b.x0 / 256, b.y0 / 256, b.x1 / 256, b.y1 / 256);
    return Err();
  }
  const DrawBox clip{redraw.clip[0] * 256, redraw.clip[1] * 256, redraw.clip[2] * 256, redraw.clip[3] * 256};
  // At a zoom of 1/400 the factor is 1 and the border is drawn at desc.scale.
  return border_draw_path(nullptr, b, desc, colour, zoom * 400.0, &clip);
}

// For no border, a thin one or one that fails to load, the box is copied unchanged, without the
// inset.
void border_outer_box(const BorderDesc& desc, const int32_t box[4], int32_t out[4]) {
  std::copy(box, box + 4, out);
  Record* r = record(desc.border);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!r || !border_load(desc.border, &data, &size)) return;
  DrawBox all = DrawBox::empty_union();
  for (int i = 0; i < kPieces; ++i) all.add(r->boxes[i]);
  const DrawBox& c = r->boxes[kCentre];
  // 1.5625 is 400 / 256, the millipoints in a Draw unit. Pieces reaching 640 units beyond the
  // centre add 1000 millipoints at scale 1, on top of the inset.
  const double k = desc.scale * 1.5625;
  out[0] = trunc32(box[0] - desc.inset - (double(c.x0) - all.x0) * k);
  out[1] = trunc32(box[1] - desc.inset - (double(c.y0) - all.y0) * k);
  out[2] = trunc32(box[2] + desc.inset + (double(all.x1) - c.x1) * k);
  out[3] = trunc32(box[3] + desc.inset + (double(all.y1) - c.y1) * k);
}

void border_fit_scale(BorderDesc* desc, const int32_t inner[4], const int32_t outer[4]) {
  Record* r = record(desc->border);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!r || !border_load(desc->border, &data, &size)) return;
  const DrawBox& c = r->boxes[kCentre];
  const DrawBox* p = r->boxes;
  const double k = 1.5625;  // Draw units to millipoints
  // Pairs the reach of the pieces beyond the centre with the gap there, for left, bottom, right
  // and top. A reach of 640 units needs 1000 millipoints, so a gap of 500 gives a scale of 0.5.
  const double extents[4][2] = {
      {double(c.x0) - std::min({p[kTopLeft].x0, p[kBottomLeft].x0, p[kLeft].x0}), double(inner[0]) - outer[0]},
      {double(c.y0) - std::min({p[kBottomRight].y0, p[kBottom].y0, p[kBottomLeft].y0}), double(inner[1]) - outer[1]},
      {double(std::max({p[kTopRight].x1, p[kRight].x1, p[kBottomRight].x1})) - c.x1, double(outer[2]) - inner[2]},
      {double(std::max({p[kTopLeft].y1, p[kTop].y1, p[kTopRight].y1})) - c.y1, double(outer[3]) - inner[3]},
  };
  // A side with nothing beyond the centre sets no limit. A negative gap counts as 0 and brings the
  // scale to 0.
  for (const auto& e : extents)
    if (e[0] > 0) desc->scale = std::min(desc->scale, std::max(e[1], 0.0) / (e[0] * k));
}
