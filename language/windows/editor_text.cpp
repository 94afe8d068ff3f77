// The editor's text frame: the text, the caret and the selection,
// placeholders, insertion of keyword templates, drawing the lines, where
// clicks and drops land, and the keys that are the script editor's own
// (F3, Escape, Tab between placeholders).  What the editing keys, typing
// and clicks do to the text is the editing core the field text editor
// uses too (desktop/widgets/text_editing.h), seen through a site whose
// lines end at line feeds.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/core/caret.h"
#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/file_utils.h"
#include "desktop/core/handlers.h"
#include "desktop/core/transfer.h"
#include "desktop/core/window.h"
#include "desktop/widgets/text_editing.h"
#include "desktop/widgets/text_rules.h"
#include "platform/clock.h"
#include "host/files/filetype.h"
#include "host/base/flex.h"
#include "language/keywords/keywords.h"
#include "language/windows/editor_internal.h"
#include "platform/device_context.h"

using namespace editor_detail;

namespace {

// Mouse buttons as the window reports them (click, drag, double click).
constexpr int32_t kEditorSaveKey = 0x183;  // F3
constexpr int32_t kSelectClick = 1024, kSelectDouble = 4, kSelectDrag = 64, kAdjustClick = 256, kAdjustDrag = 16;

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

// The error of an edit that would pass the text's limit.
Err full() {
  char number[24];
  std::snprintf(number, sizeof number, "%zu", kEditorMaxText);
  return err_make(1, "EdFull", number);
}

// Replaces [from, to) with `insert`: "EdFull" when the text would pass the
// limit.
Err replace(TextEditor* e, size_t from, size_t to, const std::string& insert) {
  from = std::min(from, e->text.size());
  to = std::min(std::max(from, to), e->text.size());
  if (e->text.size() - (to - from) + insert.size() > kEditorMaxText) return full();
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
  if (t.size() + insertion.size() > kEditorMaxText) return full();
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

namespace {

// The text offset under a point of the screen (OS units): the nearest
// byte boundary on the line under it.
size_t offset_at(TextEditor* e, int32_t screen_x, int32_t screen_y) {
  WindowState s;
  if (wimp_get_window_state(e->window, &s)) return e->caret;
  const int32_t x = screen_x - (s.visible[0] - s.scroll_x) - kTextLeft;
  const int32_t y = (s.visible[3] - s.scroll_y) - screen_y - kTextTop;
  const size_t lines = line_count(e->text);
  const size_t n = y < 0 ? 0 : std::min(static_cast<size_t>(y / kLineHeight), lines - 1);
  const size_t start = line_start(e->text, n), end = line_end(e->text, start);
  size_t column = end - start;
  if (n < e->line_x.size() && !e->line_x[n].empty()) {
    const std::vector<int32_t>& xs = e->line_x[n];
    column = 0;
    while (column + 1 < xs.size() && x > (xs[column] + xs[column + 1]) / 2) ++column;
  }
  return std::min(start + column, end);
}

bool has_selection(const TextEditor* e) { return e->sel_start < e->sel_end; }

// The editor's text as the shared editing core sees it: lines end at line
// feeds only (a script's lines are never wrapped), and a page is the lines
// the text's part of the window shows.
class ScriptSite final : public TextEditSite {
 public:
  explicit ScriptSite(TextEditor* e) : e_(e) {}
  const char* edit_text() const override { return e_->text.data(); }
  int32_t edit_length() const override { return static_cast<int32_t>(e_->text.size()); }
  int32_t edit_caret() const override { return static_cast<int32_t>(e_->caret); }
  void edit_selection(int32_t* start, int32_t* end) const override {
    const bool any = has_selection(e_);
    *start = static_cast<int32_t>(any ? e_->sel_start : e_->caret);
    *end = static_cast<int32_t>(any ? e_->sel_end : e_->caret);
  }
  void edit_place(int32_t caret, int32_t start, int32_t end) override {
    e_->caret = static_cast<size_t>(caret);
    e_->sel_start = static_cast<size_t>(start < end ? start : caret);
    e_->sel_end = static_cast<size_t>(start < end ? end : caret);
  }
  int32_t edit_line_of(int32_t offset) const override {
    return static_cast<int32_t>(line_of(e_->text, static_cast<size_t>(offset)));
  }
  int32_t edit_line_start(int32_t line) const override {
    return static_cast<int32_t>(line_start(e_->text, static_cast<size_t>(std::max(line, 0))));
  }
  int32_t edit_line_end(int32_t line) const override {
    return static_cast<int32_t>(line_end(e_->text, static_cast<size_t>(edit_line_start(line))));
  }
  int32_t edit_last_line() const override { return static_cast<int32_t>(line_count(e_->text)) - 1; }
  // A page: the lines the text's part of the window holds.
  int32_t edit_page_lines() const override {
    WindowState s;
    if (!e_->window || wimp_get_window_state(e_->window, &s)) return 1;
    const int32_t height = (s.visible[3] - s.visible[1]) - (e_->own_window ? texteditor_split(e_) : 0);
    return std::max<int32_t>(1, height / kLineHeight);
  }
  Err edit_room(int64_t growth) override {
    return static_cast<int64_t>(e_->text.size()) + growth > static_cast<int64_t>(kEditorMaxText) ? full() : Err();
  }
  // Text from outside loses its CR characters: lines end at line feeds.
  Err edit_replace(int32_t from, int32_t removed, const char* bytes, int32_t count) override {
    std::string insert(bytes ? bytes : "", static_cast<size_t>(std::max(count, 0)));
    insert.erase(std::remove(insert.begin(), insert.end(), '\r'), insert.end());
    if (removed == 0 && insert.empty()) return Err();
    return replace(e_, static_cast<size_t>(from), static_cast<size_t>(from) + static_cast<size_t>(removed), insert);
  }

 private:
  TextEditor* e_;
};

void end_drag(TextEditor* e) {
  if (!e->select_drag) return;
  e->select_drag = false;
  wind_release_null_events();
}

}  // namespace

// A click in the text: Select puts the caret under the pointer (a third
// click just after a double click selects the line), a double click
// selects the word, a drag selects from where it started, Adjust moves the
// nearer end of the selection to the pointer (a drag keeps moving it).
Err click_text(TextEditor* e, const WimpEvent& ev) {
  const int32_t buttons = ev.word[3];
  const size_t at = offset_at(e, ev.word[1], ev.word[2]);
  const bool triple = texted_click_is_triple(&e->clicks, buttons, ev.word[1], ev.word[2],
                                             static_cast<int64_t>(clock_tick_ms()));
  end_drag(e);
  ScriptSite site(e);
  const int32_t offset = static_cast<int32_t>(at);
  if (buttons == kSelectDrag || buttons == kAdjustDrag) {
    // The end that stays: where a Select drag starts, the selection's far
    // end for Adjust.
    const int32_t fixed = buttons == kAdjustDrag ? textedit_adjust_fixed(site, offset) : offset;
    textedit_drag_to(site, fixed, offset);
    e->select_drag = true;
    e->drag_fixed = static_cast<size_t>(fixed);
    wind_claim_null_events();
  } else if (buttons == kSelectClick && !triple && at < e->text.size() &&
             is_placeholder(static_cast<unsigned char>(e->text[at]))) {
    // A placeholder is one marker: a click takes it whole.
    textedit_select(site, offset, offset + 1);
  } else {
    int claimed = 0;
    textedit_click(site, buttons, offset, triple, &claimed);
    if (!claimed) return Err();
  }
  wimp_set_caret_position(e->window, -1, ev.word[1], ev.word[2], kCaretInvisible | kLineHeight, -1).ignore();
  redraw_text(e);
  return Err();
}

Err follow_drag(TextEditor* e) {
  if (!e->select_drag) return Err();
  int32_t p[5] = {};
  QB_TRY(wimp_get_pointer_info(p));
  const size_t at = offset_at(e, p[0], p[1]);
  const size_t before[2] = {e->sel_start, e->sel_end};
  ScriptSite site(e);
  textedit_drag_to(site, static_cast<int32_t>(e->drag_fixed), static_cast<int32_t>(at));
  if (e->sel_start != before[0] || e->sel_end != before[1]) redraw_text(e);
  if ((p[2] & 0x5) == 0) end_drag(e);
  return Err();
}

}  // namespace editor_detail

Err editor_select_between(TextEditor* e, size_t from, size_t to) {
  set_selection(e, std::min(from, to), std::max(from, to));
  // The caret ends at `from`: a Shift key moves the end at `to`.
  e->caret = std::min(from, e->text.size());
  redraw_text(e);
  return Err();
}

void texteditor_selection(const TextEditor* e, size_t* start, size_t* end) {
  *start = e->sel_start;
  *end = e->sel_end;
}

void texteditor_offset_point(const TextEditor* e, size_t offset, int32_t* x, int32_t* y) {
  offset = std::min(offset, e->text.size());
  const size_t n = line_of(e->text, offset), column = offset - line_start(e->text, n);
  int32_t along = 0;
  if (n < e->line_x.size() && !e->line_x[n].empty()) along = e->line_x[n][std::min(column, e->line_x[n].size() - 1)];
  *x = kTextLeft + along;
  *y = -(kTextTop + static_cast<int32_t>(n) * kLineHeight + kLineHeight / 2);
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

namespace {

bool live(const TextEditor* e) {
  for (const TextEditor* x : editor_detail::live_editors())
    if (x == e) return true;
  return false;
}

// The file dropped: a text is inserted at the caret as it is.
Err take_dropped(void* caller, const char* path, int32_t, int) {
  auto* e = static_cast<TextEditor*>(caller);
  if (!live(e) || !path) return Err();
  FlexAnchor bytes;
  int type = 0;
  long loaded = 0;
  QB_TRY(file_load_block(path, &type, &bytes, &loaded));
  const long length = flex_size(&bytes) > 0 ? flex_size(&bytes) - 1 : 0;
  ScriptSite site(e);
  Err r = textedit_type(site, length ? bytes.bytes() : "", static_cast<int32_t>(length));
  if (!r) redraw_text(e);
  return flex_free_pass(&bytes, r);
}

}  // namespace

namespace editor_detail {

std::vector<TextEditor*>& live_editors() {
  static std::vector<TextEditor*> editors;  // the main thread's
  return editors;
}
void live_add(TextEditor* e) { live_editors().push_back(e); }
void live_remove(TextEditor* e) {
  std::vector<TextEditor*>& v = live_editors();
  v.erase(std::remove(v.begin(), v.end(), e), v.end());
}

Err drop_message(TextEditor* e, const WimpEvent& ev, int* claimed) {
  const int32_t* m = ev.data();
  const int32_t action = m[wimp::kMsgAction];
  if (action != wimp::kActionDataSave && action != wimp::kActionDataLoad) return Err();
  if (m[wimp::kMsgData] != e->window) return Err();
  *claimed = 1;
  // Where it lands is where it goes in.
  const size_t at = offset_at(e, m[wimp::kMsgData + 2], m[wimp::kMsgData + 3]);
  if (at < e->sel_start || at > e->sel_end) set_selection(e, at, at);
  return xfer_reply(&ev, take_dropped, nullptr, nullptr, nullptr, e);
}

}  // namespace editor_detail

Err texteditor_key(TextEditor* e, int32_t code, bool* used) {
  *used = true;
  switch (code) {
    case kEditorSaveKey:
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
    default: break;
  }
  // The editing keys are the field editor's; typing and Return put their
  // characters in place of the selection.
  ScriptSite site(e);
  int claimed = 0;
  Err r = textedit_key(site, code, &claimed);
  if (!claimed) {
    const char typed = code == kKeyReturn ? '\n' : static_cast<char>(code);
    if (code == kKeyReturn || (code >= 32 && code < 127) || (code >= 128 && code <= 255)) {
      r = textedit_type(site, &typed, 1);
    } else {
      *used = false;
      return Err();
    }
  }
  redraw_text(e);
  return r;
}

Err texteditor_insert_keyword(TextEditor* e, int row) {
  if (row < 0 || row >= kKeywordRows) return Err();
  return insert_at_caret(e, keyword_insertion_text(row), keyword_row(row).category & cat::kOwnLine);
}

Err texteditor_insert_text(TextEditor* e, const char* text) { return insert_at_caret(e, text ? text : "", false); }
