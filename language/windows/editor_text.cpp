// The editor's text frame: the text, the caret and the selection, typing,
// placeholders, insertion of keyword templates, drawing the lines, clicks
// and drags in the text, the clipboard and files dropped on the text.  The
// keys and their caret movements, the words, markers, the end a Shift
// extension keeps and the triple click are the field text editor's own
// rules (desktop/widgets/text_rules.h), so that both editors behave alike.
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
#include "desktop/widgets/text_rules.h"
#include "host/clip_exchange.h"
#include "platform/clock.h"
#include "host/filetype.h"
#include "host/flex.h"
#include "host/pastebuf.h"
#include "host/pastebuf_paste.h"
#include "language/keywords.h"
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

// The selection between a fixed end and a moving one; the caret goes with
// the moving end (so that the view follows it).
void select_to(TextEditor* e, size_t fixed, size_t moving) {
  set_selection(e, std::min(fixed, moving), std::max(fixed, moving));
  e->caret = std::min(moving, e->text.size());
}

bool has_selection(const TextEditor* e) { return e->sel_start < e->sel_end; }

// The caret to `target`, or with `extend` the selection from the end that
// stays to it.
void move_caret(TextEditor* e, bool extend, size_t target) {
  target = std::min(target, e->text.size());
  if (!extend) {
    set_selection(e, target, target);
    return;
  }
  const int32_t fixed = has_selection(e) ? texted_fixed_end(static_cast<int32_t>(e->caret),
                                                             static_cast<int32_t>(e->sel_start),
                                                             static_cast<int32_t>(e->sel_end))
                                         : static_cast<int32_t>(e->caret);
  select_to(e, static_cast<size_t>(fixed), target);
}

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
  const int32_t len = static_cast<int32_t>(e->text.size());
  switch (buttons) {
    case kSelectClick:
      if (triple) {
        const size_t n = line_of(e->text, at);
        const size_t from = line_start(e->text, n);
        const size_t to = n + 1 < line_count(e->text) ? line_start(e->text, n + 1) : e->text.size();
        set_selection(e, from, to);
      } else if (at < e->text.size() && is_placeholder(static_cast<unsigned char>(e->text[at]))) {
        set_selection(e, at, at + 1);
      } else {
        set_selection(e, at, at);
      }
      break;
    case kSelectDouble: {
      int32_t from = 0, to = 0;
      texted_word_bounds(e->text.data(), len, static_cast<int32_t>(at), &from, &to);
      set_selection(e, static_cast<size_t>(from), static_cast<size_t>(to));
      break;
    }
    case kSelectDrag:
    case kAdjustDrag: {
      size_t fixed = at;
      if (buttons == kAdjustDrag && has_selection(e))
        fixed = (at > e->sel_start ? at - e->sel_start : e->sel_start - at) <
                        (at > e->sel_end ? at - e->sel_end : e->sel_end - at)
                    ? e->sel_end
                    : e->sel_start;
      else if (buttons == kAdjustDrag)
        fixed = e->caret;
      select_to(e, fixed, at);
      e->select_drag = true;
      e->drag_fixed = fixed;
      wind_claim_null_events();
      break;
    }
    case kAdjustClick:
      if (!has_selection(e)) {
        select_to(e, e->caret, at);
      } else {
        const size_t a = e->sel_start, b = e->sel_end;
        const size_t da = at > a ? at - a : a - at, db = at > b ? at - b : b - at;
        select_to(e, da < db ? b : a, at);
      }
      break;
    default:
      return Err();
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
  select_to(e, e->drag_fixed, at);
  if (e->sel_start != before[0] || e->sel_end != before[1]) redraw_text(e);
  if ((p[2] & 0x5) == 0) end_drag(e);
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

namespace {

bool live(const TextEditor* e) {
  for (const TextEditor* x : editor_detail::live_editors())
    if (x == e) return true;
  return false;
}

// The selection into the paste buffer and onto the clipboard.
Err copy_selection(TextEditor* e) {
  if (e->sel_start >= e->sel_end) return Err();
  QB_TRY(pastebuf_set_from(kFileTypeText, e->text.data() + e->sel_start, static_cast<long>(e->sel_end - e->sel_start)));
  return pastebuf_export();
}

// Text from outside: its CR characters go, the rest replaces the selection.
Err insert_text(TextEditor* e, std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (text.empty()) return Err();
  QB_TRY(replace(e, e->sel_start, e->sel_end, text));
  redraw_text(e);
  return Err();
}

Err paste(TextEditor* e) {
  static const int32_t kTypes[] = {kFileTypeText, -1};
  std::string text;
  QB_TRY(pastebuf_paste(kTypes, &text));
  return insert_text(e, std::move(text));
}

// The lines a page holds: the text's part of the window, in whole lines.
int32_t page_lines(TextEditor* e) {
  WindowState s;
  if (!e->window || wimp_get_window_state(e->window, &s)) return 1;
  const int32_t height = (s.visible[3] - s.visible[1]) - (e->own_window ? texteditor_split(e) : 0);
  return std::max<int32_t>(1, height / kLineHeight);
}

// Up, Down and the page keys: `lines` lines either way, keeping the
// column, on a line clamped to the text's; a page key that cannot leave
// the caret's line goes to the text's start or end.
void move_lines(TextEditor* e, bool extend, int32_t lines, bool page) {
  const int64_t n = static_cast<int64_t>(line_of(e->text, e->caret));
  const size_t column = e->caret - line_start(e->text, static_cast<size_t>(n));
  const int64_t last = static_cast<int64_t>(line_count(e->text)) - 1;
  const int64_t to = std::clamp<int64_t>(n + lines, 0, last);
  if (to == n) {
    if (page) move_caret(e, extend, lines < 0 ? 0 : e->text.size());
    else if (!extend) move_caret(e, false, e->caret);
    return;
  }
  const size_t start = line_start(e->text, static_cast<size_t>(to));
  move_caret(e, extend, std::min(start + column, line_end(e->text, start)));
}

Err move_key(TextEditor* e, const TextMotion& m) {
  const int32_t len = static_cast<int32_t>(e->text.size());
  const size_t line = line_start(e->text, line_of(e->text, e->caret));
  switch (m.move) {
    case TextMove::kChar:
      if (!m.extend && has_selection(e)) {
        move_caret(e, false, m.direction < 0 ? e->sel_start : e->sel_end);
      } else {
        const size_t to = m.direction < 0 ? (e->caret ? e->caret - 1 : 0) : std::min(e->caret + 1, e->text.size());
        // A single step over a placeholder selects it.
        if (!m.extend && to != e->caret && is_placeholder(static_cast<unsigned char>(e->text[std::min(to, e->caret)])))
          set_selection(e, std::min(to, e->caret), std::max(to, e->caret));
        else
          move_caret(e, m.extend, to);
      }
      break;
    case TextMove::kLine: move_lines(e, m.extend, m.direction, false); break;
    case TextMove::kPage: move_lines(e, m.extend, m.direction * page_lines(e), true); break;
    case TextMove::kLineStart: move_caret(e, m.extend, line); break;
    case TextMove::kLineEnd: move_caret(e, m.extend, line_end(e->text, line)); break;
    case TextMove::kTextStart: move_caret(e, m.extend, 0); break;
    case TextMove::kTextEnd: move_caret(e, m.extend, e->text.size()); break;
    case TextMove::kWord: {
      const int32_t at = static_cast<int32_t>(e->caret);
      move_caret(e, m.extend,
                 static_cast<size_t>(m.direction < 0 ? texted_word_left(e->text.data(), len, at)
                                                     : texted_word_right(e->text.data(), len, at)));
      break;
    }
    case TextMove::kNone: return Err();
  }
  redraw_text(e);
  return Err();
}

// Ctrl+S: the case of the selection's letters, or of the letter at the
// caret (the caret then moves on one), swapped.
Err swap_case(TextEditor* e) {
  const bool selected = has_selection(e);
  const size_t from = selected ? e->sel_start : e->caret;
  const size_t to = selected ? e->sel_end : std::min(e->caret + 1, e->text.size());
  if (to <= from) return Err();
  std::string swapped = e->text.substr(from, to - from);
  for (char& c : swapped) c = static_cast<char>(texted_swapped_case(static_cast<unsigned char>(c)));
  if (swapped != e->text.substr(from, to - from)) QB_TRY(replace(e, from, to, swapped));
  if (selected) set_selection(e, from, to);
  else set_selection(e, to, to);
  redraw_text(e);
  return Err();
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
  std::string text(length ? bytes.bytes() : "", static_cast<size_t>(length));
  Err r = insert_text(e, std::move(text));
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
  const TextMotion motion = texted_motion(code);
  if (motion.move != TextMove::kNone) return move_key(e, motion);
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
    case kKeyCtrlA:
      set_selection(e, 0, e->text.size());
      redraw_text(e);
      return Err();
    case kKeyCtrlC:
      return copy_selection(e);
    case kKeyCtrlX:
      QB_TRY(copy_selection(e));
      return has_selection(e) ? replace(e, e->sel_start, e->sel_end, "") : Err();
    case kKeyCtrlV:
    case kKeyInsert:
      return paste(e);
    case kKeyCtrlK:
      return has_selection(e) ? replace(e, e->sel_start, e->sel_end, "") : Err();
    case kKeyCtrlZ:
      // Clear: the selection goes, the text stays.
      if (has_selection(e)) {
        set_selection(e, e->sel_start, e->sel_start);
        redraw_text(e);
      }
      return Err();
    case kKeyCtrlL:
    case kKeyCtrlU: {
      // The caret's line, with its line end, to the clipboard and out.
      const size_t n = line_of(e->text, e->caret);
      const size_t from = line_start(e->text, n);
      const size_t to = n + 1 < line_count(e->text) ? line_start(e->text, n + 1) : e->text.size();
      if (to <= from) return Err();
      QB_TRY(pastebuf_set_from(kFileTypeText, e->text.data() + from, static_cast<long>(to - from)));
      QB_TRY(pastebuf_export());
      return replace(e, from, to, "");
    }
    case kKeyCtrlS:
    case kKeyCtrlShiftS:
      return swap_case(e);
    case kKeyBackspace:
      if (has_selection(e)) {
        QB_TRY(copy_selection(e));
        return replace(e, e->sel_start, e->sel_end, "");
      }
      return e->caret ? replace(e, e->caret - 1, e->caret, "") : Err();
    case kKeyDelete:
      if (has_selection(e)) return replace(e, e->sel_start, e->sel_end, "");
      return e->caret < e->text.size() ? replace(e, e->caret, e->caret + 1, "") : Err();
    case kKeyReturn:
      return replace(e, e->sel_start, e->sel_end, "\n");
    default:
      if ((code >= 32 && code < 127) || (code >= 128 && code <= 255))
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
