#include "layouts/frames/frame_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "layouts/frames/frame_lines.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture_cache.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object_box.h"
#include "render/films/film_player.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/fonts.h"
#include "platform/window_system_calls.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

constexpr int32_t kNoWrap = 0x20000000;

struct CodeTable {
  std::array<std::string, 32> texts;
  FrameActivityHook hook = nullptr;
  void* handle = nullptr;
};
CodeTable& codes() {
  static CodeTable table;
  return table;
}
int64_t& lines_counter() {
  static int64_t n = 0;
  return n;
}

std::string clean_code_text(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return s;
}

// Grows the table so that entry n exists: to n + min(n, 256) entries, and
// always at least n + 1 and at least 8 (an empty table would otherwise stay
// empty, and the entry be written past its end).
Err ensure_entry(LayoutFrame* f, int32_t n) {
  if (n < int32_t(f->lines.size())) return Err();
  const int64_t grown = std::max<int64_t>({int64_t(n) + std::min(n, 256), int64_t(n) + 1, 8});
  try {
    f->lines.resize(size_t(grown));
  } catch (const std::bad_alloc&) {
    return err_make(0, "flex2");
  }
  return Err();
}

struct LineResult {
  int32_t end_col = 0;   // display column just past the shown text
  int32_t next_col = 0;  // where the next line starts (spaces skipped)
  int32_t width = 0;     // millipoints of the layout
  int32_t spaces = 0;
  bool continues = false;
};

int32_t count_spaces(const char* s, int32_t n) {
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) k += s[i] == ' ';
  return k;
}

// Measures n bytes that fit (the whole when they do) against a limit in
// font millipoints; answers the length and the width taken.
Err scan(const char* s, int32_t n, int32_t limit, int32_t split, int32_t* taken, int32_t* width) {
  FontScanBlock b;
  b.string = s;
  b.width = limit;
  b.split_char = split;
  b.limit = n;
  QB_TRY(font_scan_string(&b));
  *taken = std::clamp(b.limit, 0, n);
  *width = b.width;
  return Err();
}

}  // namespace

int64_t frame_lines_laid_out() { return lines_counter(); }

int32_t frame_text_block_size(int32_t capacity, int64_t length) {
  const int64_t required = (std::max<int64_t>(length, 0) + 4) & ~int64_t(3);
  int64_t size = capacity;
  if (size < required) {
    size = required <= 16 ? 16 : required <= 32 ? 32 : required <= 64 ? 64 : required + 128;
  } else if (size - required > 256) {
    size = required + 64;
  }
  return saturate32(size);
}

// --- Live-field codes ---------------------------------------------------------------

void frame_set_hooks(const char* const texts[32], FrameActivityHook hook, void* handle) {
  for (int i = 0; i < 32; ++i) codes().texts[i] = clean_code_text(texts ? texts[i] : nullptr);
  codes().hook = hook;
  codes().handle = handle;
}

void frame_report_codes(LayoutFrame* frame, const char* bytes, int32_t count) {
  if (!codes().hook || !bytes) return;
  uint32_t seen = 0;
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 1 || c > 9 || (seen & (1u << c))) continue;
    seen |= 1u << c;
    codes().hook(codes().handle, c, frame);
  }
}

void frame_set_code_text(int code, const char* text) {
  if (code >= 0 && code < 32) codes().texts[code] = clean_code_text(text);
}

const char* frame_code_text(int code) { return code >= 0 && code < 32 ? codes().texts[code].c_str() : ""; }

void frame_live_codes(const LayoutFrame* frame, uint32_t* mask) {
  if (!mask) return;
  if (frame->film_state < 0) *mask |= 1;
  if (frame->style.kind != kKindText) return;
  for (unsigned char c : frame->text)
    if (c >= 1 && c <= 9) *mask |= 1u << c;
}

void frame_set_film_state(LayoutFrame* frame, int32_t state) {
  const bool was = frame->film_state < 0, now = state < 0;
  frame->film_state = state;
  if (was != now && codes().hook) codes().hook(codes().handle, 1, frame);
}

namespace {

// A playing film's tick: the next frame once due, repainted.  The player
// hands back what the film does next: go on either way, or stop (its play
// mode stops at an end), when the film is still again on the frame shown.
Err film_tick(LayoutFrame* frame, uint32_t window) {
  const auto* data = reinterpret_cast<const uint8_t*>(frame->text.data());
  FramePictureCache* c = frame_picture_cache(frame, nullptr, frame->value_type, data, frame->text.size());
  int32_t command = frame->film_state == -2 ? kFilmPrevious : kFilmNext;
  const uint8_t* area = nullptr;
  uint32_t size = 0;
  bool changed = false;
  if (!picture_cache_film_frame(c, data, frame->text.size(), true, &command, &area, &size, &changed)) {
    frame_set_film_state(frame, 1);
    return Err();
  }
  // A film of one frame (a still GIF) has nothing to play: it stays still
  // rather than being looked at on every tick.
  const bool moves = film_frame_count(&c->film) > 1;
  frame_set_film_state(frame, !moves ? 1 : command == kFilmNext ? -1 : command == kFilmPrevious ? -2 : 1);
  if (!changed) return Err();
  frame->repaint_state = 1;
  return frame_redraw(frame, window, -2);
}

}  // namespace

Err frame_refresh_codes(LayoutFrame* frame, uint32_t mask, uint32_t window) {
  if (frame->style.kind == kKindPicture && picture_is_film(frame->value_type)) {
    // Asked to stop (an Adjust click leaves -3, "the same frame"), or a
    // mask of nothing: still on the frame shown.
    if (frame->film_state < 0 && (mask == 0 || frame->film_state == kFilmSame)) frame_set_film_state(frame, 1);
    if (frame->film_state < 0 && (mask & 1) && window) return film_tick(frame, window);
    return Err();
  }
  if (frame->style.kind != kKindText) return Err();
  uint32_t has = 0;
  frame_live_codes(frame, &has);
  if (!(has & mask & ~1u)) return Err();
  const int32_t old = frame->line_total;
  QB_TRY(frame_layout_text(frame, 0, 0, window));
  return window ? frame_redraw(frame, window, old) : Err();
}

// --- Storing values ---------------------------------------------------------------------

Err frame_set_text(LayoutFrame* frame, int32_t value_type, const char* value, long length, uint32_t window) {
  if (length < 0) length = 0;
  if (length > INT32_MAX - 512) return err_make(0, "flex2");
  const int32_t size = frame_text_block_size(frame->text_capacity, length);
  try {
    if (value) {
      std::string copy(value, size_t(length));
      frame->text.swap(copy);
    } else {
      frame->text.resize(size_t(length));
    }
  } catch (const std::bad_alloc&) {
    return err_make(0, "flex2");
  }
  frame->text_capacity = size;
  frame->value_type = value_type;
  frame->film_state = 1;
  for (int32_t& c : frame->caret) c = 0;
  frame->selection[0] = frame->selection[2] = 0;
  frame->selection[1] = frame->selection[3] = 0;
  frame->painted_selection = 0;
  frame->repaint_state = 1;
  // The whole text is new: a line that keeps its place and width ("1 A-Z"
  // become "1 Z-A") shows other characters and is drawn again too.
  for (FrameLine& line : frame->lines) line.flags |= kLineChanged;
  return frame_layout_text(frame, 0, 0, window);
}

namespace {

// A film shown in a window plays from the moment it is there: a picture
// frame given a film value, or shown one again, starts it (once; a film
// already playing goes on from where it is).
void start_film(LayoutFrame* frame, uint32_t window) {
  if (!window || frame->style.kind != kKindPicture || !picture_is_film(frame->value_type) || frame->text.empty())
    return;
  if (frame->film_state >= 0) frame_set_film_state(frame, -1);
}

}  // namespace

Err frame_refresh(LayoutFrame* frame, int32_t value_type, const char* value, long length, uint32_t window) {
  const int32_t old = frame->line_total;
  QB_TRY(frame_set_text(frame, value_type, value, length, window));
  start_film(frame, window);
  return window ? frame_redraw(frame, window, old) : Err();
}

Err frame_update_if_changed(LayoutFrame* frame, int32_t value_type, const char* value, long length,
                            uint32_t window) {
  const bool same = frame->value_type == value_type && long(frame->text.size()) == std::max(length, 0L) &&
                    (length <= 0 || !value || std::memcmp(frame->text.data(), value, size_t(length)) == 0);
  if (same) {
    start_film(frame, window);
    return Err();
  }
  return frame_refresh(frame, value_type, value, length, window);
}

int32_t frame_text(const LayoutFrame* frame, const char** text, long* length) {
  if (text) *text = frame->text.c_str();
  if (length) *length = long(frame->text.size());
  return frame->value_type;
}

uint32_t frame_value_kind(const LayoutFrame* frame, int32_t type) {
  const uint32_t kind = frame->style.kind;
  switch (type) {
    case kValueGif: case kValueBmp: case kValueSpriteB: case kValueDraw: case kValueFilm: case kValueJpeg:
    case kValueFilmB: case kValuePicture: case kValueSprite: case kValueEmf: case kValueWmf: case kValueWmfB:
    case kValueLayoutData:
      return kind == kKindFileIcon || kind == kKindPortal ? kind : kKindPicture;
    default:
      return kind == kKindPicture ? kKindText : kind;
  }
}

// --- Layout -----------------------------------------------------------------------------------

Err frame_relayout(LayoutFrame* frame, uint32_t window) { return frame_layout_text(frame, 0, 0, window); }

namespace {

// The widest a line may be, in layout millipoints.
int32_t line_limit(const LayoutFrame* f) {
  const TextStyle& s = f->style;
  const bool fit_width = s.flags & kStyleFitWidth, fit_height = s.flags & kStyleFitHeight;
  if (f->line_count == 1 && !fit_width && !fit_height) return kNoWrap;
  int64_t limit = int64_t(f->inner[2]) - f->inner[0];
  if (fit_width) {
    WindowRecord* r = frame_record(f);
    if (r) {
      const int64_t x0 = int64_t(r->box[0]) - s.line_box[0], x1 = int64_t(r->box[2]) - s.line_box[2];
      const int64_t mid = (int64_t(f->inner[0]) + f->inner[2]) / 2;
      switch (s.align) {
        case 0: case 3: limit = x1 - f->inner[0]; break;
        case 2: limit = f->inner[2] - x0; break;
        case 1: limit = 2 * std::min(mid - x0, x1 - mid); break;
        default: break;
      }
    }
  }
  return saturate32(std::max<int64_t>(limit, 0));
}

// Breaks one line of the paragraph's shown text from column d.
Err layout_line(const char* text, int32_t length, int32_t d, int32_t limit, double fscale, LineResult* out) {
  const char* s = text + d;
  const int32_t n = length - d;
  const int32_t flimit = saturate32(int64_t(double(limit) * fscale));
  int32_t taken = 0, width = 0;
  QB_TRY(scan(s, n, flimit, ' ', &taken, &width));
  bool in_word = false;
  if (taken < n && taken == 0) {
    QB_TRY(scan(s, n, flimit, -1, &taken, &width));
    in_word = true;
    if (taken == 0) {
      QB_TRY(scan(s, 1, INT32_MAX, -1, &taken, &width));
      if (taken == 0) taken = 1;  // a byte the font cannot measure still moves on
    }
  }
  if (!in_word && taken < n && taken > 0 && s[taken] == ' ' && s[taken - 1] == ' ') {
    --taken;
    QB_TRY(scan(s, taken, INT32_MAX, -1, &taken, &width));
  }
  out->end_col = d + taken;
  out->width = fscale > 0 ? saturate32(int64_t(double(width) / fscale)) : 0;
  out->spaces = in_word ? 0 : count_spaces(s, taken);
  int32_t next = d + taken;
  while (next < length && text[next] == ' ') ++next;
  out->next_col = next;
  out->continues = next < length;
  return Err();
}

}  // namespace

Err frame_layout_text(LayoutFrame* f, int32_t from, int32_t delta, uint32_t window) {
  if (f->style.kind != kKindText && f->style.kind != kKindEditorText) {
    f->lines.clear();
    f->lines.shrink_to_fit();
    f->line_total = 1;
    return Err();
  }
  // A program without a window system (a command-line tool) has no fonts
  // to break the text into lines with, and draws nothing: the frame keeps
  // its text unbroken, with its field, format and place, which is all that
  // reading, writing and exporting a layout there needs.
  if (!window_system_present()) {
    f->lines.clear();
    f->lines.shrink_to_fit();
    f->line_total = 1;
    return Err();
  }
  const std::string& value = f->text;
  const int32_t length = int32_t(std::min<size_t>(value.size(), INT32_MAX - 1));
  TextStyle& style = f->style;
  if (style.line_spacing < 1) textstyle_set_leading(&style);
  const int32_t spacing = std::max(style.line_spacing, 1);

  // The selection moves with the change.
  if (delta != 0) {
    if (f->selection[0] > from) f->selection[0] = std::max(from, f->selection[0] + delta);
    if (f->selection[2] >= from) f->selection[2] = std::max(from, f->selection[2] + delta);
  }

  // Where to start: two lines before the first line at or after the change.
  int32_t i = 0;
  const int32_t old_total = f->line_total;
  const bool have_table = !f->lines.empty() && old_total > 0 && old_total < int32_t(f->lines.size());
  if (have_table && (from > 0 || delta != 0)) {
    while (i < old_total && f->lines[i].start < from) ++i;
    i = std::max(0, i - 2);
  }
  int32_t pos = 0, skip = 0;
  int32_t y = style.descent;
  if (i > 0) {
    pos = std::clamp(f->lines[i].start, 0, length);
    skip = f->lines[i].skip;
    y = f->lines[i - 1].y;
  }

  const double scale = layout_scale(frame_record(f));
  const double fscale = scale * 400.0;
  FontHandle font = 0;
  QB_TRY(textstyle_font_at_scale(&style, scale, &font));
  font_setcurrent(font);
  const int32_t limit = line_limit(f);

  FrameParagraph para;
  QB_TRY(para.load(value, pos));
  int32_t d = para.column(pos, skip);
  int32_t widest = 0;
  int32_t sel_start_line = -1, sel_end_line = -1;
  // The lowest old offset whose line may be kept: past the change.
  const int64_t keep_from = int64_t(from) + std::max(0, -delta);
  bool stopped = false;
  for (;;) {
    QB_TRY(ensure_entry(f, i + 1));
    y = saturate32(int64_t(y) - spacing);
    LineResult r;
    QB_TRY(layout_line(para.text(value), para.length(), d, limit, fscale, &r));
    ++lines_counter();
    int32_t start = 0, sk = 0, end = 0, cut = 0;
    para.start_at(d, &start, &sk);
    para.end_at(r.end_col, &end, &cut);
    FrameLine& e = f->lines[i];
    const bool differs = e.start != start || e.end != end || e.width != r.width || e.skip != sk || e.cut != cut ||
                         (e.flags & kLineUnset) || e.y != y;
    e.flags = (e.flags & kLineChanged) | (differs ? uint32_t(kLineChanged) : 0u) | (r.continues ? uint32_t(kLineContinues) : 0u);
    e.start = start;
    e.end = end;
    e.width = r.width;
    e.skip = sk;
    e.cut = cut;
    e.y = y;
    e.spaces = r.spaces;
    widest = std::max(widest, r.width);
    if (f->selection[0] >= start && (sel_start_line < 0 || f->selection[0] <= end)) sel_start_line = i;
    if (f->selection[2] >= start && (sel_end_line < 0 || f->selection[2] <= end)) sel_end_line = i;
    ++i;
    // Where the next line starts.
    bool text_done = false;
    if (r.next_col >= para.length()) {
      if (para.p1 >= length) {
        text_done = true;
      } else {
        QB_TRY(para.load(value, para.p1 + 1));
        d = 0;
      }
    } else {
      d = r.next_col;
    }
    if (text_done) break;
    int32_t next_start = 0, next_skip = 0;
    para.start_at(d, &next_start, &next_skip);
    // The early stop: the next stored line already starts here.
    if (i < old_total && i < int32_t(f->lines.size()) && have_table) {
      const FrameLine& old = f->lines[i];
      if (!(old.flags & kLineUnset) && old.start >= keep_from && int64_t(old.start) + delta == next_start &&
          old.skip == next_skip && (delta != 0 || from > 0)) {
        for (int32_t k = i; k <= old_total; ++k) {
          f->lines[k].start = saturate32(int64_t(f->lines[k].start) + delta);
          f->lines[k].end = saturate32(int64_t(f->lines[k].end) + delta);
          if (!(f->lines[k].flags & kLineClosing)) widest = std::max(widest, f->lines[k].width);
        }
        i = old_total;
        stopped = true;
        break;
      }
    }
  }
  if (!stopped) {
    QB_TRY(ensure_entry(f, i));
    FrameLine& c = f->lines[i];
    c = FrameLine();
    c.start = c.end = length;
    c.flags = kLineClosing;
    c.y = saturate32(int64_t(y) - spacing);
    for (size_t k = size_t(i) + 1; k < f->lines.size(); ++k) f->lines[k] = FrameLine();
  } else {
    for (int32_t k = 0; k < i; ++k) widest = std::max(widest, f->lines[k].width);
  }
  f->line_total = i;
  if (f->lines.size() > size_t(i) + 1 + 32) f->lines.resize(size_t(i) + 1 + 5);

  // The selection's lines; an empty selection is dropped.
  if (f->selection[0] >= 0 && f->selection[0] == f->selection[2]) {
    f->selection[0] = f->selection[2] = -1;
    f->selection[1] = f->selection[3] = 0;
  } else if (f->selection[0] >= 0) {
    if (sel_start_line >= 0) f->selection[1] = sel_start_line;
    if (sel_end_line >= 0) f->selection[3] = sel_end_line;
  }

  // Growing frames.
  if (style.flags & (kStyleFitWidth | kStyleFitHeight)) {
    const bool wider = (style.flags & kStyleFitWidth) && int64_t(widest) != int64_t(f->inner[2]) - f->inner[0];
    const bool taller =
        (style.flags & kStyleFitHeight) && int64_t(f->line_total) * spacing != int64_t(f->inner[3]) - f->inner[1];
    if (wider || taller) QB_TRY(frame_fit_box(f, widest, f->line_total, window));
  }
  return Err();
}

Err frame_fit_box(LayoutFrame* f, int32_t width, int32_t lines, uint32_t window) {
  const TextStyle& s = f->style;
  int64_t in[4] = {f->inner[0], f->inner[1], f->inner[2], f->inner[3]};
  if (s.flags & kStyleFitWidth) {
    switch (s.align) {
      case 0: case 3: in[2] = in[0] + width; break;
      case 1: in[0] -= (int64_t(width) - (in[2] - in[0])) >> 1; in[2] = in[0] + width; break;
      case 2: in[0] = in[2] - width; break;
      default: break;
    }
  }
  if (s.flags & kStyleFitHeight) in[1] = in[3] - int64_t(lines) * std::max(s.line_spacing, 1);
  int32_t box[4];
  for (int k = 0; k < 4; ++k) box[k] = saturate32(in[k] + s.line_box[k]);
  if (f->store_callback) return f->store_callback(f->store_handle, box, window);
  if (f->owner) return layout_object_resize_redraw(f->owner, box, window);
  frame_set_box(f, box);
  return Err();
}

// --- Positions ----------------------------------------------------------------------------------

void frame_line_origin(const LayoutFrame* f, const FrameLine& line, int32_t* x, int32_t* y) {
  const int64_t room = int64_t(f->inner[2]) - f->inner[0] - line.width;
  int64_t lx = f->inner[0];
  switch (f->style.align) {
    case 1: lx += room / 2; break;
    case 2: lx += room; break;
    default: break;
  }
  *x = saturate32(lx - f->scroll[0]);
  *y = saturate32(int64_t(f->inner[3]) + line.y - f->scroll[1]);
}

namespace {

// The extra width of each space of a justified line; 0 for a line broken
// inside a word, which has no spaces to share it.
int32_t justify_extra(const LayoutFrame* f, const FrameLine& line) {
  if (f->style.align != 3 || !(line.flags & kLineContinues) || line.spaces <= 0) return 0;
  const int64_t room = int64_t(f->inner[2]) - f->inner[0] - line.width;
  return room > 0 ? saturate32(room / line.spaces) : 0;
}

Err select_font(LayoutFrame* f, double* fscale) {
  const double scale = layout_scale(frame_record(f));
  *fscale = scale * 400.0;
  FontHandle font = 0;
  QB_TRY(textstyle_font_at_scale(&f->style, scale, &font));
  font_setcurrent(font);
  return Err();
}

}  // namespace

Err frame_text_offset_at(LayoutFrame* f, int32_t x, int32_t y, FramePosition* out) {
  *out = FramePosition();
  if (f->lines.empty() || f->line_total < 1) return Err();
  const int32_t spacing = std::max(f->style.line_spacing, 1);
  int64_t line = (int64_t(f->scroll[1]) + f->inner[3] - y) / spacing;
  bool below = false;
  if (line < 0) line = 0;
  if (line >= f->line_total) line = f->line_total - 1, below = true;
  const FrameLine& l = f->lines[size_t(line)];
  int32_t ox = 0, oy = 0;
  frame_line_origin(f, l, &ox, &oy);
  int64_t want = below ? kNoWrap : int64_t(x) - ox;
  double fscale = 0;
  QB_TRY(select_font(f, &fscale));
  FrameParagraph para;
  QB_TRY(para.load(f->text, std::clamp(l.start, 0, int32_t(f->text.size()))));
  const int32_t d0 = para.column(l.start, l.skip);
  const int32_t d1 = std::max(d0, para.column(l.end, 0) - l.cut);
  const char* text = para.text(f->text);
  const int32_t extra = justify_extra(f, l);
  int32_t col = d0;
  if (want > 0) {
    if (extra == 0) {
      FontScanBlock b;
      b.string = text + d0;
      b.width = saturate32(int64_t(double(want) * fscale));
      b.limit = d1 - d0;
      QB_TRY(font_find_caret(&b));
      col = d0 + std::clamp(b.limit, 0, d1 - d0);
    } else {
      // Walk the characters, each space wider by the extra.
      int64_t at = 0;
      while (col < d1) {
        FontScanBlock b;
        b.string = text + d0;
        b.width = INT32_MAX;
        b.limit = col + 1 - d0;
        QB_TRY(font_scan_string(&b));
        const int64_t next = int64_t(double(b.width) / fscale) + int64_t(extra) * count_spaces(text + d0, col + 1 - d0);
        if ((at + next) / 2 >= want) break;
        at = next;
        ++col;
      }
    }
  }
  int32_t offset = 0, skip = 0;
  para.start_at(col, &offset, &skip);
  if (skip > 0) {
    // Inside a code's expansion: the nearer side of it.
    const int32_t c = para.column(offset, 0), len = para.column(offset + 1, 0) - c;
    if (skip * 2 >= len) ++offset;
  }
  out->offset = std::clamp(offset, l.start, std::max(l.start, l.end));
  out->line = int32_t(line);
  FramePosition p = *out;
  QB_TRY(frame_offset_position(f, &p));
  out->x = p.x;
  out->y = p.y;
  return Err();
}

Err frame_offset_position(LayoutFrame* f, FramePosition* pos) {
  if (f->lines.empty() || f->line_total < 1) {
    pos->x = f->inner[0];
    pos->y = f->inner[3];
    return Err();
  }
  const int32_t line = std::clamp(pos->line, 0, f->line_total - 1);
  const FrameLine& l = f->lines[size_t(line)];
  int32_t ox = 0, oy = 0;
  frame_line_origin(f, l, &ox, &oy);
  double fscale = 0;
  QB_TRY(select_font(f, &fscale));
  FrameParagraph para;
  QB_TRY(para.load(f->text, std::clamp(l.start, 0, int32_t(f->text.size()))));
  const int32_t d0 = para.column(l.start, l.skip);
  const int32_t d = std::max(d0, para.column(std::clamp(pos->offset, l.start, std::max(l.start, l.end)), 0));
  const int32_t dmax = std::max(d0, para.column(l.end, 0) - l.cut);
  const int32_t n = std::min(d, dmax) - d0;
  int32_t width = 0;
  if (n > 0) {
    FontScanBlock b;
    b.string = para.text(f->text) + d0;
    b.width = INT32_MAX;
    b.limit = n;
    QB_TRY(font_scan_string(&b));
    width = b.width;
  }
  const int64_t extra = int64_t(justify_extra(f, l)) * count_spaces(para.text(f->text) + d0, std::max(n, 0));
  pos->line = line;
  pos->x = saturate32(int64_t(ox) + int64_t(double(width) / fscale) + extra);
  pos->y = oy;
  return Err();
}

Err frame_in_selection(LayoutFrame* f, int32_t x, int32_t y, bool* inside) {
  *inside = false;
  if (f->selection[0] < 0 || f->selection[0] == f->selection[2]) return Err();
  FramePosition p;
  QB_TRY(frame_text_offset_at(f, x, y, &p));
  *inside = p.offset >= f->selection[0] && p.offset < f->selection[2];
  if (!*inside && p.offset == f->selection[2] && p.offset > 0) {
    // The nearest boundary is the selection's end, but the pointer may lie
    // on the right half of its last character: that is inside too.
    FramePosition end;
    end.offset = p.offset;
    end.line = p.line;
    QB_TRY(frame_offset_position(f, &end));
    const bool line_start = p.line >= 0 && size_t(p.line) < f->lines.size() && p.offset <= f->lines[size_t(p.line)].start;
    *inside = x < end.x && !line_start;
  }
  return Err();
}

}  // namespace qb::layouts
