/*
 * Scales a page's settings into a small picture and paints it inside an icon's box.
 * pageview_create keeps copies of two icons as the look of the sheet and the text area, then calls
 * pageview_set, which stores the settings, has geometry work out the boxes and repaints through
 * redraw. Redraw events reach the same draw by way of preview_handler, so both paths use the boxes
 * geometry last left in the record. The record is registered by address and must stay in place
 * while registered.
 */
#include "desktop/widgets/page_preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/widevent.h"
#include "desktop/widgets/widget_draw.h"

namespace {

// OS units per pixel, from factor 4 across and 5 up: a factor of 1 gives 2 units. The clamp keeps
// the shift valid, and uncovered relies on the result being a power of two.
int32_t pixel(int variable) { return 1 << std::clamp(render().bbc_modevar(-1, variable), 0, 8); }

void get_box(const uint8_t* icon, int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = wimp::word(icon, static_cast<size_t>(4 * i));
}
void set_box(uint8_t* icon, const int32_t box[4]) {
  for (int i = 0; i < 4; ++i) wimp::set_word(icon, static_cast<size_t>(4 * i), box[i]);
}

// Limits the value before the cast, which is undefined for a double outside int32_t; stopping at
// 1e9 also leaves room to add an offset.
int32_t trunc_scaled(int64_t v, double scale) {
  return static_cast<int32_t>(std::clamp(std::trunc(static_cast<double>(v) * scale), -1e9, 1e9));
}

// A page box scaled, then moved by (dx, dy).
void scale_box(const PagePreview* v, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t dx, int32_t dy,
               int32_t out[4]) {
  out[0] = trunc_scaled(x0, v->scale) + dx;
  out[1] = trunc_scaled(y0, v->scale) + dy;
  out[2] = pixel(4) + trunc_scaled(x1, v->scale) + dx;
  out[3] = pixel(5) + trunc_scaled(y1, v->scale) + dy;
}

// The smaller ratio wins, so that both sides fit. The pixel taken off here is the one scale_box
// adds to the upper edges: an area 514 wide, a pixel of 2 and paper 1024 wide give 512 / 1024 =
// 0.5, and a sheet of 512 + 2 = 514.
void geometry(PagePreview* v) {
  const int32_t px = pixel(4), py = pixel(5);
  const double width = v->area[2] - v->area[0] - px, height = v->area[3] - v->area[1] - py;
  const double paper_w = std::max<int64_t>(1, int64_t{v->paper[2]} - v->paper[0]);
  const double paper_h = std::max<int64_t>(1, int64_t{v->paper[3]} - v->paper[1]);
  v->scale = std::min(width / paper_w, height / paper_h);
  int32_t sheet[4];
  // A first pass without offset measures the sheet for centring: an area of 100..300 and a sheet
  // of 0..100 give (400 - 100) / 2 = 150, so the sheet moves to 150..250.
  scale_box(v, v->paper[0], v->paper[1], v->paper[2], v->paper[3], 0, 0, sheet);
  const int32_t dx = static_cast<int32_t>((int64_t{v->area[0]} + v->area[2] - sheet[0] - sheet[2]) / 2);
  const int32_t dy = static_cast<int32_t>((int64_t{v->area[1]} + v->area[3] - sheet[1] - sheet[3]) / 2);
  scale_box(v, v->paper[0], v->paper[1], v->paper[2], v->paper[3], dx, dy, sheet);
  set_box(v->sheet_icon, sheet);
  const int64_t tx0 = int64_t{v->paper[0]} + v->margins[0], ty0 = int64_t{v->paper[1]} + v->margins[1];
  const int64_t tx1 = int64_t{v->paper[2]} - v->margins[2], ty1 = int64_t{v->paper[3]} - v->margins[3];
  int32_t text[4];
  scale_box(v, tx0, ty0, tx1, ty1, dx, dy, text);
  set_box(v->text_icon, text);
  scale_box(v, tx0, ty0 + v->footer, tx1, ty1 - v->header, dx, dy, v->body);
}

uint32_t text_colour(const PagePreview* v) {
  return render().desktop_palette()[(wimp::uword(v->text_icon, wimp::kIconFlags) >> 24) & 15];
}

// The fill order: a line from the centre of each record's cell to the
// next, down each column first or along each row first, with a dot on
// the first cell.
void draw_order(const PagePreview* v, const DrawRect& r, const int32_t sheet[4], const int32_t text[4], int64_t top,
                int64_t bottom) {
  // These limits keep the path to at most 49 * 49 = 2401 cells, and the pitch test prevents a
  // division by zero.
  if (v->order < 0 || v->row_pitch <= 0 || v->columns < 2 || v->columns >= 50 || top <= bottom) return;
  const int64_t rows = (top - bottom) / v->row_pitch;
  if (rows < 2 || rows >= 50) return;
  const RenderHooks& g = render();
  g.colour_set_gcol(render().desktop_palette()[11], 0, 0);
  const int64_t columns = v->columns;
  const int64_t cells = rows * columns;
  for (int64_t i = 0; i < cells; ++i) {
    // With 3 rows and 2 columns, cell 3 is row 0 of column 1 when filling down first, but row 1 of
    // column 1 when filling across first.
    const int64_t row = v->order == 1 ? i % rows : i / columns;
    const int64_t column = v->order == 1 ? i / rows : i % columns;
    const int32_t x = static_cast<int32_t>(text[0] + int64_t{text[2] - text[0]} * (2 * column + 1) / (2 * columns));
    const int32_t y = sheet[1] + trunc_scaled(top - v->row_pitch * row - v->row_pitch / 2, v->scale);
    if (i == 0) {
      g.bbc_fill_rect(x - 2 * pixel(4) + r.ox, y - 2 * pixel(5) + r.oy, x + 2 * pixel(4) + r.ox, y + 2 * pixel(5) + r.oy);
      g.bbc_move(x + r.ox, y + r.oy);
    } else {
      g.bbc_draw(x + r.ox, y + r.oy);
    }
  }
}

// Paints from back to front, since later pieces cover earlier ones; the order path comes last.
Err draw(const PagePreview* v, const DrawRect& r) {
  int32_t sheet[4], text[4];
  get_box(v->sheet_icon, sheet);
  get_box(v->text_icon, text);
  QB_TRY(draw_piece(r, v->sheet_icon, sheet[0], sheet[1], sheet[2], sheet[3]));
  QB_TRY(draw_piece(r, v->text_icon, text[0], text[1], text[2], text[3]));
  if (v->body[1] != text[1] || v->body[3] != text[3])
    QB_TRY(draw_piece(r, v->text_icon, v->body[0], v->body[1], v->body[2], v->body[3]));
  const RenderHooks& g = render();
  g.colour_set_gcol(text_colour(v), 0, 0);
  const int32_t px = pixel(4), py = pixel(5);
  int32_t lowest = v->body[1];
  const int64_t top = int64_t{v->paper[3]} - v->margins[3] - v->header;
  const int64_t bottom = int64_t{v->footer} + v->margins[1] + v->paper[1];
  // Top 100, bottom 30 and pitch 30 give lines at 70 and 40. `lowest` keeps the last line's
  // position, where the column separators end instead of running on to the body's bottom.
  if (v->row_pitch > 0 && top < int64_t{v->row_pitch} * 50) {
    for (int64_t y = top - v->row_pitch; y >= bottom; y -= v->row_pitch) {
      const int32_t sy = sheet[1] + trunc_scaled(y, v->scale);
      g.bbc_fill_rect(text[0] + r.ox, sy + r.oy, text[2] + r.ox, sy + py + r.oy);
      lowest = sy;
    }
  }
  if (v->columns > 1 && v->columns < 50) {
    for (int32_t c = 1; c < v->columns; ++c) {
      const int32_t x = static_cast<int32_t>(text[0] + int64_t{text[2] - text[0]} * c / v->columns);
      g.bbc_fill_rect(x + r.ox, lowest + r.oy, x + px + r.ox, v->body[3] + r.oy);
    }
  }
  draw_order(v, r, sheet, text, top, bottom);
  return Err();
}

// The strips of the last sheet outside the new one (left, right, bottom,
// top), aligned down to whole pixels; empty ones have x0 >= x1 or y0 >= y1.
void uncovered(const PagePreview* v, int32_t strips[4][4]) {
  int32_t s[4];
  get_box(v->sheet_icon, s);
  const int32_t* l = v->last_sheet;
  const int32_t mx = ~(pixel(4) - 1), my = ~(pixel(5) - 1);
  const int32_t in_x0 = std::max(l[0], s[0]), in_x1 = std::min(l[2], s[2]);
  // The side strips take the old sheet's full height, the other two just the width both sheets
  // share, so they do not overlap. Old 0..100 both ways and new 20..80 across, 10..90 up leave
  // 0..20 and 80..100 at full height, then 20..80 over 0..10 and 90..100.
  const int32_t boxes[4][4] = {
      {l[0], l[1], std::min(s[0], l[2]), l[3]},
      {std::max(s[2], l[0]), l[1], l[2], l[3]},
      {in_x0, l[1], in_x1, std::min(s[1], l[3])},
      {in_x0, std::max(s[3], l[1]), in_x1, l[3]},
  };
  for (int i = 0; i < 4; ++i) {
    strips[i][0] = boxes[i][0] & mx;
    strips[i][1] = boxes[i][1] & my;
    strips[i][2] = boxes[i][2] & mx;
    strips[i][3] = boxes[i][3] & my;
  }
}

bool empty(const int32_t b[4]) { return b[0] >= b[2] || b[1] >= b[3]; }

// The strips are worked out while last_sheet still holds the old box. It is updated after the last
// step that can fail, so after an error the next redraw still clears the old ground.
Err redraw(PagePreview* v) {
  int32_t strips[4][4];
  uncovered(v, strips);
  QB_TRY(draw_update(v->window, v->area, [v, &strips](const DrawRect& r) {
    QB_TRY(draw(v, r));
    render().colour_set_gcol(render().desktop_palette()[1], 0, 0);
    for (const auto& b : strips)
      if (!empty(b)) render().bbc_fill_rect(b[0] + r.ox, b[1] + r.oy, b[2] + r.ox, b[3] + r.oy);
    return Err();
  }));
  for (const auto& b : strips)
    if (!empty(b)) QB_TRY(wimp_force_redraw(v->window, b));
  get_box(v->sheet_icon, v->last_sheet);
  return Err();
}

Err preview_handler(WimpEvent* e, void* handle, int* claimed) {
  if (e->word[0] != wimp::kRedrawWindow) return Err();
  *claimed = 1;
  return draw(static_cast<PagePreview*>(handle), draw_rect_of_event(e));
}

}  // namespace

Err pageview_create(PagePreview* v, WindowHandle window, int32_t paper_icon, int32_t text_icon, PagePreviewProc proc,
                    void* handle, const int32_t paper[4], const int32_t margins[4], int32_t columns, int32_t header,
                    int32_t row_pitch, int32_t footer, int32_t reason) {
  *v = PagePreview{};
  v->window = window;
  v->icon = paper_icon;
  v->proc = proc;
  v->handle = handle;
  // Both definitions are copied before the flags change below; otherwise the copies would lose the
  // border and fill the preview is drawn with.
  QB_TRY(wimp_get_icon_state(window, paper_icon, v->sheet_icon));
  QB_TRY(wimp_get_icon_state(window, text_icon, v->text_icon));
  get_box(v->sheet_icon, v->area);
  constexpr uint32_t kPlain = wimp::kIconText | wimp::kIconSprite | wimp::kIconBorder | wimp::kIconFilled;
  QB_TRY(wimp_set_icon_state(window, paper_icon, 0, kPlain));
  // The mask clears the bit and the value before it then toggles it, so giving the same bit twice
  // sets it.
  QB_TRY(wimp_set_icon_state(window, text_icon, wimp::kIconDeleted, wimp::kIconDeleted));
  QB_TRY(widevent_register(window, paper_icon, preview_handler, v));
  // Starting from the whole area makes the first redraw clear everything around the new sheet.
  std::copy(v->area, v->area + 4, v->last_sheet);
  return pageview_set(v, paper, margins, columns, header, row_pitch, footer, reason);
}

Err pageview_set(PagePreview* v, const int32_t* paper, const int32_t* margins, int32_t columns, int32_t header,
                 int32_t row_pitch, int32_t footer, int32_t reason) {
  if (paper) std::copy(paper, paper + 4, v->paper);
  if (margins) std::copy(margins, margins + 4, v->margins);
  if (columns) v->columns = columns;
  // Unlike the arguments above, these three are replaced on each call, zero included.
  v->header = header;
  v->row_pitch = row_pitch;
  v->footer = footer;
  geometry(v);
  QB_TRY(redraw(v));
  // Called once the boxes are current; a reason of -1 suppresses it. If the redraw fails, the new
  // settings stay stored but the callback is skipped.
  return reason != -1 && v->proc ? v->proc(v->handle, v->margins, reason) : Err();
}

// To be called after pageview_create, which resets the record and the order with it.
Err pageview_set_order(PagePreview* v, bool down_then_across) {
  const int32_t order = down_then_across ? 1 : 0;
  if (v->order == order) return Err();
  v->order = order;
  return v->window ? redraw(v) : Err();
}

void pageview_get_margins(const PagePreview* v, int32_t out[4]) { std::copy(v->margins, v->margins + 4, out); }
void pageview_sheet(const PagePreview* v, int32_t out[4]) { get_box(v->sheet_icon, out); }
void pageview_text_area(const PagePreview* v, int32_t out[4]) { get_box(v->text_icon, out); }
