// The editor's text frame: the text, the caret and the selection, typing,
// placeholders, insertion of keyword templates, drawing the lines and
// placing the caret where the text is clicked.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/core/caret.h"
#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "language/keywords.h"
#include "language/windows/editor_internal.h"
#include "platform/device_context.h"

using namespace editor_detail;

namespace {

// Key codes.
constexpr int32_t kKeyF3 = 0x183, kKeyEscape = 27, kKeyTab = 0x18A, kKeyShiftTab = 0x19A, kKeyLeft = 0x18C,
                  kKeyRight = 0x18D, kKeyDown = 0x18E, kKeyUp = 0x18F, kKeyBackspace = 8, kKeyDelete = 0x7F,
                  kKeyReturn = 13;

// Colours of the text (0x00BBGGRR).
constexpr uint32_t kPaper = 0x00FFFFFF, kInk = 0x00000000, kMarkerInk = 0x00904000, kMarkerPaper = 0x00FFECD8,
                   kSelectionPaper = 0x00803000, kSelectionInk = 0x00FFFFFF, kCaretColour = 0x000000E0;

// The start of line `n` (0-based) and the line holding `at`.
size_t line_start(const std::string& text, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return text.size();
    at = nl + 1;
  }
  return at;
}
size_t line_of(const std::string& text, size_t at) {
  return static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(at, text.size())), '\n'));
}
size_t line_end(const std::string& text, size_t start) {
  const size_t nl = text.find('\n', start);
  return nl == std::string::npos ? text.size() : nl;
}

// Replaces [from, to) with `insert`: "EdFull" when the text would pass the
// limit.
Err replace(TextEditor* e, size_t from, size_t to, const std::string& insert) {
  from = std::min(from, e->text.size());
  to = std::min(std::max(from, to), e->text.size());
  if (e->text.size() - (to - from) + insert.size() > kEditorMaxText) {
    char number[24];
    std::snprintf(number, sizeof number, "%zu", kEditorMaxText);
    return err_make(1, "EdFull", number);
  }
  e->text.replace(from, to - from, insert);
  set_selection(e, from + insert.size(), from + insert.size());
  return changed(e);
}

// A search for a placeholder in [from, to), forwards or backwards.
bool find_placeholder(const std::string& t, size_t from, size_t to, bool forward, size_t* at) {
  if (forward) {
    for (size_t i = from; i < to; ++i)
      if (is_placeholder(static_cast<unsigned char>(t[i]))) return *at = i, true;
  } else {
    for (size_t i = to; i > from; --i)
      if (is_placeholder(static_cast<unsigned char>(t[i - 1]))) return *at = i - 1, true;
  }
  return false;
}

// The text inserted with a separator each side (a blank, or a line feed
// for words on lines of their own) and the first placeholder selected.
Err insert_at_caret(TextEditor* e, const std::string& insertion_text, bool own_line) {
  std::string t = e->text;
  const size_t from = e->sel_start, to = e->sel_end;
  t.erase(from, to - from);
  const char sep = own_line ? '\n' : ' ';
  std::string insertion = insertion_text;
  size_t body = 0;
  if (from > 0 && t[from - 1] != sep) {
    insertion.insert(insertion.begin(), sep);
    body = 1;
  }
  if (from < t.size() && t[from] != sep) insertion += sep;
  if (t.size() + insertion.size() > kEditorMaxText) {
    char number[24];
    std::snprintf(number, sizeof number, "%zu", kEditorMaxText);
    return err_make(1, "EdFull", number);
  }
  QB_TRY(replace(e, from, to, insertion));
  size_t at = 0;
  if (find_placeholder(e->text, from + body, from + insertion.size(), true, &at))
    set_selection(e, at, at + 1);
  else
    set_selection(e, from + insertion.size(), from + insertion.size());
  redraw_text(e);
  return Err();
}

}  // namespace

namespace editor_detail {

size_t line_count(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1; }

void set_selection(TextEditor* e, size_t start, size_t end) {
  const size_t n = e->text.size();
  e->sel_start = std::min(start, n);
  e->sel_end = std::min(std::max(start, end), n);
  e->caret = e->sel_end;
}

void redraw_text(TextEditor* e) {
  if (!e->window) return;
  show_caret(e);
  const int32_t box[4] = {-(1 << 20), -(1 << 24), 1 << 20, 1 << 20};
  wimp_force_redraw(e->window, box).ignore();
}

// Redraw: each line in the desktop font, placeholders as their names on a
// tint, the selection inverted, the caret a bar.
void draw_lines(TextEditor* e, const RedrawBlock& b) {
  DeviceContext* dc = output_state().device;
  if (!dc) return;
  const int32_t ox = b.box[0] - b.scroll_x, oy = b.box[3] - b.scroll_y;
  const PixelRect clip = os_box_to_device(b.clip[0], b.clip[1], b.clip[2], b.clip[3]);
  dc->fill_rect(clip, kPaper);
  int32_t ascent = 0, descent = 0;
  dc->font_metrics(&ascent, &descent);
  const size_t lines = line_count(e->text);
  e->line_x.resize(lines);
  const int32_t width = b.box[2] - b.box[0];
  size_t start = 0;
  for (size_t n = 0; n < lines; ++n) {
    const size_t end = line_end(e->text, start);
    const int32_t top = oy - kTextTop - static_cast<int32_t>(n) * kLineHeight;
    std::vector<int32_t>& xs = e->line_x[n];
    xs.assign(1, 0);
    if (top - kLineHeight < b.clip[3] && top > b.clip[1]) {
      const PixelRect row = os_box_to_device(ox, top - kLineHeight, ox + std::max(width, 1) + b.scroll_x, top);
      const int32_t baseline = row.top + (row.bottom - row.top - ascent - descent) / 2 + ascent;
      int32_t x = os_point_to_device(ox + kTextLeft, top).x;
      for (size_t i = start; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(e->text[i]);
        const char* shown = reinterpret_cast<const char*>(&e->text[i]);
        size_t n_shown = 1;
        const bool marker = is_placeholder(c);
        if (marker) {
          shown = placeholder_name(c) ? placeholder_name(c) : "<?>";
          n_shown = std::strlen(shown);
        }
        const int32_t w = dc->text_width(shown, n_shown);
        const bool selected = i >= e->sel_start && i < e->sel_end;
        const PixelRect cell{x, row.top + 1, x + w, row.bottom - 1};
        if (selected)
          dc->fill_rect(cell, kSelectionPaper);
        else if (marker)
          dc->fill_rect(cell, kMarkerPaper);
        dc->set_text_colour(selected ? kSelectionInk : marker ? kMarkerInk : kInk);
        dc->draw_text(x, baseline, shown, n_shown);
        x += w;
        xs.push_back((x - os_point_to_device(ox + kTextLeft, top).x) * 2);
      }
      if (e->sel_start == e->sel_end && line_of(e->text, e->caret) == n) {
        const size_t column = std::min(e->caret - start, xs.size() - 1);
        const int32_t cx = os_point_to_device(ox + kTextLeft, top).x + xs[column] / 2;
        dc->fill_rect(PixelRect{cx, row.top + 2, cx + 2, row.bottom - 2}, kCaretColour);
      }
    } else {
      xs.clear();
    }
    start = end + 1;
  }
}

// A click in the text: the caret to the nearest byte boundary.
Err click_text(TextEditor* e, const WimpEvent& ev) {
  WindowState s;
  QB_TRY(wimp_get_window_state(e->window, &s));
  const int32_t x = ev.word[1] - (s.visible[0] - s.scroll_x) - kTextLeft;
  const int32_t y = (s.visible[3] - s.scroll_y) - ev.word[2] - kTextTop;
  const size_t lines = line_count(e->text);
  size_t n = y < 0 ? 0 : std::min(static_cast<size_t>(y / kLineHeight), lines - 1);
  const size_t start = line_start(e->text, n), end = line_end(e->text, start);
  size_t column = end - start;
  if (n < e->line_x.size() && !e->line_x[n].empty()) {
    const std::vector<int32_t>& xs = e->line_x[n];
    column = 0;
    while (column + 1 < xs.size() && x > (xs[column] + xs[column + 1]) / 2) ++column;
  }
  const size_t at = start + column;
  if (is_placeholder(static_cast<unsigned char>(e->text[std::min(at, e->text.size() - (e->text.empty() ? 0 : 1))])) &&
      at < e->text.size())
    set_selection(e, at, at + 1);
  else
    set_selection(e, at, at);
  wimp_set_caret_position(e->window, -1, ev.word[1], ev.word[2], kCaretInvisible | kLineHeight, -1).ignore();
  redraw_text(e);
  return Err();
}

}  // namespace editor_detail

Err editor_select_between(TextEditor* e, size_t from, size_t to) {
  e->caret = std::min(to, e->text.size());
  e->caret = std::min(from, e->text.size());
  set_selection(e, std::min(from, to), std::max(from, to));
  redraw_text(e);
  return Err();
}

void texteditor_selection(const TextEditor* e, size_t* start, size_t* end) {
  *start = e->sel_start;
  *end = e->sel_end;
}


void texteditor_next_placeholder(TextEditor* e, bool forward) {
  size_t at = 0;
  bool found;
  if (forward) {
    const size_t from = e->sel_end;
    found = find_placeholder(e->text, from, e->text.size(), true, &at) || find_placeholder(e->text, 0, from, true, &at);
  } else {
    const size_t from = e->sel_start;
    found = find_placeholder(e->text, 0, from, false, &at) ||
            find_placeholder(e->text, from, e->text.size(), false, &at);
  }
  if (!found) return;
  set_selection(e, at, at + 1);
  redraw_text(e);
}

Err texteditor_key(TextEditor* e, int32_t code, bool* used) {
  *used = true;
  switch (code) {
    case kKeyF3:
      QB_TRY(texteditor_set_mode(e, 0));
      QB_TRY(call_owner(e, kEdSave));
      return call_owner(e, kEdClose);
    case kKeyEscape:
      return texteditor_close_request(e);
    case kKeyTab:
      texteditor_next_placeholder(e, true);
      return Err();
    case kKeyShiftTab:
      texteditor_next_placeholder(e, false);
      return Err();
    case kKeyLeft:
    case kKeyRight: {
      size_t at = code == kKeyLeft ? (e->sel_start != e->sel_end ? e->sel_start : (e->caret ? e->caret - 1 : 0))
                                   : (e->sel_start != e->sel_end ? e->sel_end : std::min(e->caret + 1, e->text.size()));
      set_selection(e, at, at);
      redraw_text(e);
      return Err();
    }
    case kKeyUp:
    case kKeyDown: {
      const size_t n = line_of(e->text, e->caret);
      const size_t column = e->caret - line_start(e->text, n);
      if ((code == kKeyUp && n == 0) || (code == kKeyDown && n + 1 >= line_count(e->text))) return Err();
      const size_t start = line_start(e->text, code == kKeyUp ? n - 1 : n + 1);
      const size_t at = std::min(start + column, line_end(e->text, start));
      set_selection(e, at, at);
      redraw_text(e);
      return Err();
    }
    case kKeyBackspace:
    case kKeyDelete:
      if (e->sel_start != e->sel_end) return replace(e, e->sel_start, e->sel_end, "");
      if (code == kKeyBackspace) return e->caret ? replace(e, e->caret - 1, e->caret, "") : Err();
      return e->caret < e->text.size() ? replace(e, e->caret, e->caret + 1, "") : Err();
    case kKeyReturn:
      return replace(e, e->sel_start, e->sel_end, "\n");
    default:
      if ((code >= 32 && code < 127) || (code >= 160 && code <= 255))
        return replace(e, e->sel_start, e->sel_end, std::string(1, static_cast<char>(code)));
      *used = false;
      return Err();
  }
}

Err texteditor_insert_keyword(TextEditor* e, int row) {
  if (row < 0 || row >= kKeywordRows) return Err();
  return insert_at_caret(e, keyword_insertion_text(row), keyword_row(row).category & cat::kOwnLine);
}

Err texteditor_insert_text(TextEditor* e, const char* text) { return insert_at_caret(e, text ? text : "", false); }
