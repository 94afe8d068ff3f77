/*
 * Paints the join window and measures text in its styles. joinwin_redraw_window runs a redraw pass
 * and hands each rectangle to joinwin_redraw, which clears it, then paints joins, labels and table
 * boxes in that order, so a box covers a line running behind it. The painters take work-area
 * positions and add the Origin themselves. Fonts and sprites are made on first use and shared from
 * then on; joinwin_styles_free gives the fonts back. The joins must have been laid out by
 * join_layout beforehand, since their stored end points and line boxes are used as they are.
 */
#include "dbwindows/queries/join_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/join_geometry.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/queries/join_window.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "render/graphics/colours.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_buffer.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/fonts.h"
#include "render/graphics/graphics.h"
#include "render/images/sprites.h"
#include "host/files/resources.h"
#include "desktop/core/render_hooks.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

struct JoinStyle {
  const char* tokens[4];
  FontHandle font = 0;
  // Set even when making the font failed, so that a missing font is not asked for again at every
  // redraw.
  bool tried = false;
};

// Title, label, row, key row.
JoinStyle g_styles[4] = {{{"TTF", "TTX", "TTY", "TTL"}},
                         {{"TGF", "TGX", "TGY", "TGL"}},
                         {{"TFF", "TFX", "TFY", "TFL"}},
                         {{"TBF", "TBX", "TBY", "TBL"}}};
// Rows as in g_styles: font name, width, height. Each entry stands in for its own message alone,
// so the messages may give a size without a font name.
const char* const kFallback[4][3] = {{"Homerton.Medium", "12", "12"},
                                     {"Homerton.Medium", "10", "10"},
                                     {"Homerton.Medium", "12", "12"},
                                     {"Homerton.Bold", "12", "12"}};

// A lookup that gives null, an empty text or the token itself counts as missing.
std::string token_or(const char* token, const char* fallback) {
  const char* text = msgs_lookup(token);
  return text && *text && std::strcmp(text, token) != 0 ? text : fallback;
}

JoinStyle* style(int k) {
  JoinStyle& s = g_styles[k];
  if (!s.tried) {
    s.tried = true;
    const std::string font = token_or(s.tokens[0], kFallback[k][0]);
    // Sizes are passed in sixteenths of a point, rounded to the nearest: "12" gives 12 * 16 + 0.5
    // = 192.5, cut to 192.
    const int32_t x = int32_t(std::atof(token_or(s.tokens[1], kFallback[k][1]).c_str()) * 16 + 0.5);
    const int32_t y = int32_t(std::atof(token_or(s.tokens[2], kFallback[k][2]).c_str()) * 16 + 0.5);
    FontHandle h = 0;
    if (font_create(font.c_str(), x, y, 0, 0, &h).ok()) s.font = h;
  }
  return &s;
}

int style_of_token(const char* token) {
  for (int k = 0; k < 4; ++k)
    if (std::strcmp(g_styles[k].tokens[0], token) == 0) return k;
  return 2;
}

// The screen origin of work-area coordinates.
struct Origin {
  int32_t x = 0, y = 0;
};

void fill(const Origin& o, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int colour) {
  wimp_set_colour(colour);
  bbc_fill_rect(o.x + x0, o.y + y0, o.x + x1, o.y + y1);
}

void outline(const Origin& o, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  wimp_set_colour(7);
  bbc_rect_outline(o.x + x0, o.y + y0, o.x + x1, o.y + y1);
}

void hline(const Origin& o, int32_t x0, int32_t x1, int32_t y) {
  wimp_set_colour(7);
  bbc_move(o.x + x0, o.y + y);
  bbc_draw(o.x + x1 - 1, o.y + y);
}

void vline(const Origin& o, int32_t x, int32_t y0, int32_t y1) {
  wimp_set_colour(7);
  bbc_move(o.x + x, o.y + y0);
  bbc_draw(o.x + x, o.y + y1 - 1);
}

// Text with its baseline at (x, y), in black on a background palette word.
Err paint(const Origin& o, int k, const char* text, int32_t x, int32_t y, uint32_t background) {
  // A missing font or text is no error: the redraw goes on without this text.
  JoinStyle* s = style(k);
  if (!s->font || !text || !*text) return Err();
  font_setcurrent(s->font);
  colour_set_font_colours(s->font, background, 0x00000000, 14);
  return font_paint(text, kPaintOsUnits, o.x + x, o.y + y);
}

// The palette word, 0xBBGGRR00, of a desktop grey from 0 to 7, for paint to use as the background
// colour. Any other number gives white.
uint32_t desktop_palette(int colour) {
  static const uint32_t kGreys[8] = {0xFFFFFF00, 0xDDDDDD00, 0xBBBBBB00, 0x99999900,
                                     0x77777700, 0x55555500, 0x33333300, 0x00000000};
  return colour >= 0 && colour < 8 ? kGreys[colour] : 0xFFFFFF00;
}

// The join line as a Draw path in screen Draw units: start, 56 to the
// right, 56 before the end, end; both bends rounded by a Bezier curve
// starting and ending 16 units from the corner (or at the middle of a
// shorter segment).
Err draw_join_line(const Origin& o, const QueryJoin* j, bool selected) {
  int32_t p[8];
  join_line_points(j, p);
  p[6] -= 1;  // stops a pixel short of the box's outline
  constexpr int32_t kScale = 256;
  auto X = [&](double x) { return int32_t((o.x + x) * kScale); };
  auto Y = [&](double y) { return int32_t((o.y + y) * kScale); };
  DrawBuffer* b = nullptr;
  // From here on the buffer has to be released, so later errors are collected in e and every path
  // ends at drawfile_free.
  QB_TRY(drawfile_buffer_new(&b));
  Err e = drawfile_create(b, "Quillbase");
  uint32_t path = 0;
  if (!e) e = drawfile_start_path(b, &path, 0xFFFFFFFF, 0x00000000, selected ? 4 * kScale : 0, 0);
  if (!e) e = drawfile_path_move(b, X(p[0]), Y(p[1]));
  // Points 1 and 2 are the bends. For each, a straight line runs to a point just before the corner
  // and a curve leads on to a point just after it.
  for (int corner = 1; corner <= 2 && !e; ++corner) {
    const double cx = p[2 * corner], cy = p[2 * corner + 1];
    const double px = p[2 * corner - 2], py = p[2 * corner - 1];
    const double nx = p[2 * corner + 2], ny = p[2 * corner + 3];
    auto towards = [](double ax, double ay, double bx, double by, double* rx, double* ry) {
      const double len = std::hypot(bx - ax, by - ay);
      // Up to a length of 32 the cut is half the segment, so the two cuts in the middle segment
      // cannot overlap: one of 20 is cut 10 from each end. A segment of no length yields the
      // corner itself and avoids a division by zero.
      const double d = len <= 32 ? len / 2 : 16;
      *rx = len > 0 ? ax + (bx - ax) * d / len : ax;
      *ry = len > 0 ? ay + (by - ay) * d / len : ay;
    };
    double inx, iny, outx, outy;
    towards(cx, cy, px, py, &inx, &iny);
    towards(cx, cy, nx, ny, &outx, &outy);
    e = drawfile_path_line(b, X(inx), Y(iny));
    if (!e)
      e = drawfile_path_bezier(b, X((inx + cx) / 2), Y((iny + cy) / 2), X((outx + cx) / 2), Y((outy + cy) / 2), X(outx),
                               Y(outy));
  }
  if (!e) e = drawfile_path_line(b, X(p[6]), Y(p[7]));
  if (!e) e = drawfile_path_end(b);
  if (!e) e = drawfile_end_object(b, path);
  // Arrowheads: at side B's end when side A's rows are all kept, at side
  // A's end when side B's are.
  const bool b_at_end = !j->reversed;
  for (int side = 0; side < 2 && !e; ++side) {
    const bool want = side == 0 ? (j->flags & kJoinKeepB) : (j->flags & kJoinKeepA);  // pointing at A, at B
    if (!want) continue;
    const bool at_end = side == 0 ? !b_at_end : b_at_end;
    // For a join that is not reversed and has kJoinKeepA set, the tip is p[6], p[7] and dir is -1,
    // so the base of the head lies 16 to the left, 8 above and 8 below the line.
    const double tipx = at_end ? p[6] : p[0], tipy = at_end ? p[7] : p[1];
    const double dir = at_end ? -1 : 1;  // the head opens away from the box
    uint32_t head = 0;
    e = drawfile_start_path(b, &head, 0x00000000, 0x00000000, 0, 0);
    if (!e) e = drawfile_path_move(b, X(tipx), Y(tipy));
    if (!e) e = drawfile_path_line(b, X(tipx + dir * 16), Y(tipy + 8));
    if (!e) e = drawfile_path_line(b, X(tipx + dir * 16), Y(tipy - 8));
    if (!e) e = drawfile_close_path_object(b, head);
  }
  if (!e) {
    DrawTransform t;
    e = draw_render(reinterpret_cast<const uint8_t*>(b->data.bytes()), b->used, 0, 0, t, nullptr);
  }
  return drawfile_free(b, e);
}

// Loads the sprites on the first call and keeps them. A failed load is remembered too; plot_sprite
// then returns false and its callers draw a substitute.
const uint8_t* program_sprites() {
  static const uint8_t* area = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    uint8_t* loaded = nullptr;
    if (sprite_load_resource("Sprites3D", nullptr, &loaded).ok()) area = loaded;
  }
  return area;
}

// A program sprite centred on (x, y); false when there is none.
bool plot_sprite(const Origin& o, const char* name, int32_t x, int32_t y) {
  SpriteRef ref;
  ref.area = program_sprites();
  ref.name = name;
  SpriteSize size;
  if (!ref.area || sprite_read_size(ref, &size)) return false;
  const int32_t w = size.width * 2, h = size.height * 2;
  return sprite_plot_scaled(ref, kSpritePlotMasked, o.x + x - w / 2, o.y + y - h / 2, nullptr).ok();
}

// The marks of an enforced relationship, centred 20 inside each end and 8
// above it: "rel_1" on a side all of whose key fields are joined, else
// "rel_many".
Err draw_join_marks(const Origin& o, const QueryJoin* j) {
  if (!(j->flags & kJoinEnforced)) return Err();
  const QueryTable* start = j->reversed ? j->b.table : j->a.table;
  const QueryTable* end = j->reversed ? j->a.table : j->b.table;
  // When all key fields of a table are joined, a row opposite can match no more than one of its
  // rows, which makes it the "one" side. Each call judges its first table only, hence the swapped
  // arguments.
  const bool one_start = join_fields_unique(start, end), one_end = join_fields_unique(end, start);
  if (!plot_sprite(o, one_start ? "rel_1" : "rel_many", j->ends[0] + 20, j->ends[1] + 16))
    QB_TRY(paint(o, 1, one_start ? "1" : "n", j->ends[0] + 14, j->ends[1] + 8, 0xFFFFFF00));
  if (!plot_sprite(o, one_end ? "rel_1" : "rel_many", j->ends[2] - 20, j->ends[3] + 16))
    QB_TRY(paint(o, 1, one_end ? "1" : "n", j->ends[2] - 26, j->ends[3] + 8, 0xFFFFFF00));
  return Err();
}

Err draw_table(const Origin& o, const QueryModel* m, const QueryTable* t, int32_t pixel) {
  const int32_t x0 = t->box[0], y0 = t->box[1], x1 = t->box[2], y1 = t->box[3];
  const bool bar = join_table_has_bar(t);
  const int32_t rows_x1 = bar ? x1 - 38 : x1 - 8;
  // The border, then the title bar under a black line.
  fill(o, x0, y0, x1, y1, 1);
  outline(o, x0, y0, x1, y1);
  outline(o, x0 + 8, y0 + 8, x1 - 8, y1 - 8);
  const int title_colour = m->caret_table == t ? 3 : 2;
  fill(o, x0 + 9, y1 - 56, x1 - 9, y1 - 9, title_colour);
  hline(o, x0 + 8, x1 - 8, y1 - 57);
  int32_t clip[4] = {};
  const GraphicsState& g = graphics();
  // The clip of the current rectangle is kept, because each narrower clip below is cut to it, and
  // it must be put back for the boxes painted after this one.
  std::copy(g.window, g.window + 4, clip);
  auto within = [&](int32_t a0, int32_t b0, int32_t a1, int32_t b1) {
    bbc_set_clip(std::max(clip[0], o.x + a0), std::max(clip[1], o.y + b0), std::min(clip[2], o.x + a1),
                 std::min(clip[3], o.y + b1))
        .ignore();
  };
  within(x0 + 12, y1 - 56, x1 - 12, y1 - 9);
  Err e = paint(o, 0, query_table_title(t), x0 + 20, y1 - 44, desktop_palette(title_colour));
  // The rows, white, one field name per 40 units from the row scroll.
  bbc_set_clip(clip[0], clip[1], clip[2], clip[3]).ignore();
  fill(o, x0 + 9, y0 + 9, rows_x1, y1 - 57, 0);
  within(x0 + 9, y0 + 9, rows_x1, y1 - 57);
  const TableDesc* list = query_table_fields(t);
  int32_t row = 0;
  for (const FieldDesc* f = list ? list->fields : nullptr; f && !e; f = f->next, ++row) {
    // The row's top edge. With y1 = 0 and a scroll of 60, row 0 runs from 4 to -36, wholly above
    // the row area, and is skipped; row 1 runs from -36 to -76 and shows its lower 20 units.
    const int32_t top = y1 - 56 + t->scroll - 40 * row;
    if (top <= y0 + 8) break;
    if (top - 40 >= y1 - 56) continue;
    char name[256];
    field_display_name(f, list, name, sizeof name);
    e = paint(o, query_table_key_field(t, f) ? 3 : 2, name, x0 + 20, top - 30, 0xFFFFFF00);
  }
  bbc_set_clip(clip[0], clip[1], clip[2], clip[3]).ignore();
  if (bar && !e) {
    // The scroll bar: arrows at both ends, the track, the slider.
    vline(o, x1 - 38, y0 + 8, y1 - 57);
    fill(o, x1 - 37, y0 + 44, x1 - 9, y1 - 92, 2);
    int32_t bottom = 0, top = 0;
    if (joinwin_slider(t, pixel, &bottom, &top)) {
      fill(o, x1 - 35, bottom, x1 - 11, top, 1);
      outline(o, x1 - 35, bottom, x1 - 11, top);
    }
    for (int up = 0; up < 2; ++up) {
      if (plot_sprite(o, up ? "scrl_up" : "scrl_down", x1 - 23, up ? y1 - 74 : y0 + 26)) continue;
      const int32_t base = up ? y1 - 88 : y0 + 40;
      const int32_t tip = up ? y1 - 64 : y0 + 16;
      const int32_t cx = x1 - 23;
      wimp_set_colour(7);
      // A triangle of horizontal lines stands in for the missing sprite. Its half width is 0 at
      // the tip and 10 at the base 24 units away, so 5 halfway. The step, pixel, must be above
      // zero for the loop to end.
      for (int32_t y = std::min(base, tip); y <= std::max(base, tip); y += pixel) {
        const int32_t half = 10 * std::abs(y - tip) / std::abs(base - tip);
        bbc_move(o.x + cx - half, o.y + y);
        bbc_draw(o.x + cx + half, o.y + y);
      }
    }
  }
  return e;
}

}  // namespace

// Selects the style's font only while measuring and puts the previous one back. Without a font, or
// when measuring fails, the estimate is 20 units a byte: 8 letters give 160.
int32_t joinwin_text_width(const char* font_token, const char* text) {
  if (!text || !*text) return 0;
  JoinStyle* s = style(style_of_token(font_token ? font_token : "TFF"));
  if (!s->font) return int32_t(std::strlen(text)) * 20;
  const FontHandle old = font_current();
  font_setcurrent(s->font);
  int32_t box[4] = {};
  const bool ok = font_string_box(text, box).ok();
  font_setcurrent(old);
  return ok ? font_millipoints_to_os(box[2] - box[0]) : int32_t(std::strlen(text)) * 20;
}

void joinwin_styles_free() {
  for (JoinStyle& s : g_styles) {
    if (s.font) font_delete(s.font).ignore();
    s.font = 0;
    s.tried = false;
  }
}

Err joinwin_redraw(JoinView* v, const RedrawBlock& block) {
  // The screen position of work-area point 0, 0. With the visible area starting at x = 300 and a
  // scroll of 100 it is 200, so a clip edge at 350 is work-area x = 150.
  const Origin o{block.box[0] - block.scroll_x, block.box[3] - block.scroll_y};
  const int32_t rect[4] = {block.clip[0] - o.x, block.clip[1] - o.y, block.clip[2] - o.x, block.clip[3] - o.y};
  fill(o, rect[0], rect[1], rect[2], rect[3], 1);
  const QueryModel* m = v->model;
  Err e;
  for (const QueryJoin* j = m->joins; j && !e; j = j->next) {
    // The line box has room for the bends and the marks, so a join whose box misses the rectangle
    // can be passed over whole.
    if (!join_table_visible(j->a.table) || !join_table_visible(j->b.table) || !rect_overlaps(j->line_box, rect))
      continue;
    e = draw_join_line(o, j, m->selected_join == j);
    if (!e) e = draw_join_marks(o, j);
  }
  for (const QueryTable* t = m->tables; t && !e; t = t->next) {
    if (!join_table_visible(t) || !(t->flags & (kQTableMain | kQTableSub))) continue;
    const char* label = msgs_lookup(t->flags & kQTableMain ? "TMain" : "TSub");
    e = paint(o, 1, label, t->box[0], t->box[3] + 12, desktop_palette(1));
  }
  for (const QueryTable* t = m->tables; t && !e; t = t->next) {
    int32_t area[4] = {t->box[0] - 4, t->box[1] - 4, t->box[2] + 4, t->box[3] + 4};
    if (join_table_visible(t) && rect_overlaps(area, rect)) e = draw_table(o, m, t, v->pixel);
  }
  return e;
}

Err joinwin_redraw_window(JoinView* v) {
  RedrawBlock b;
  b.handle = v->handle;
  int more = 0;
  QB_TRY(wimp_redraw_window(&b, &more));
  Err e;
  // The Wimp expects every rectangle of a pass to be fetched. After an error the loop therefore
  // goes on without drawing, and the first error is returned.
  while (more) {
    if (!e) e = joinwin_redraw(v, b);
    Err next = wimp_get_rectangle(&b, &more);
    if (!e) e = std::move(next);
  }
  return e;
}

}  // namespace qb::dbwindows
