#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_file_drop.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/page_strips.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/selection_owner.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/caret.h"
#include "desktop/core/drag_drop.h"
#include "desktop/core/handlers.h"
#include "desktop/core/phone.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/text_editing.h"
#include "host/files/filetype.h"
#include "host/services/keys.h"
#include "host/text/utf8.h"
#include "fields/value_text.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/object_menu_button.h"
#include "host/text/messages.h"
#include "platform/clock.h"
#include "platform/program_runner.h"
#include "platform/typeahead.h"
#include "recordviews/editor/caret_events.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/frame_columns.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/values/lookup_list.h"
#include "recordviews/windows/open_value.h"
#include "recordviews/portals/portal_edit.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/values/value_menu.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kMenuButton = 2;  // the Menu button of a click
constexpr int32_t kSelectDrag = 64, kAdjustDrag = 16;
constexpr int32_t kDesignView = 0, kSortView = 4, kSearchView = 5;

TextEditorState& st() { return texted_state(); }

int32_t text_length(const LayoutFrame* f) { return int32_t(std::min<size_t>(f->text.size(), INT32_MAX - 1)); }
bool is_text_kind(const LayoutFrame* f) { return f->style.kind == kKindText || f->style.kind == kKindEditorText; }

// The line that holds an offset: the last laid-out line starting at or
// before it.
int32_t line_of(const LayoutFrame* f, int32_t offset) {
  int32_t k = 0;
  for (int32_t i = 0; i < f->line_total && i < int32_t(f->lines.size()); ++i)
    if (f->lines[size_t(i)].start >= 0 && f->lines[size_t(i)].start <= offset) k = i;
  return k;
}
int32_t line_start(const LayoutFrame* f, int32_t line) {
  if (line <= 0 || f->lines.empty()) return 0;
  return std::clamp(f->lines[size_t(line)].start, 0, text_length(f));
}
// Where the line's characters end: before its line end, or the text's end.
int32_t line_end(const LayoutFrame* f, int32_t line) {
  if (f->lines.empty() || line + 1 >= f->line_total) return text_length(f);
  int32_t next = std::clamp(f->lines[size_t(line + 1)].start, 0, text_length(f));
  if (next > 0 && f->text[size_t(next - 1)] == '\n') --next;
  return std::max(next, line_start(f, line));
}
int32_t last_line(const LayoutFrame* f) { return std::max(0, f->line_total - 1); }

bool has_selection(const LayoutFrame* f) { return f->selection[0] >= 0 && f->selection[0] < f->selection[2]; }
void clear_selection(LayoutFrame* f) {
  f->selection[0] = f->selection[2] = -1;
  f->selection[1] = f->selection[3] = 0;
}

void place_caret(LayoutFrame* f, int32_t offset) {
  offset = std::clamp(offset, 0, text_length(f));
  f->caret[0] = offset;
  f->caret[1] = line_of(f, offset);
  f->caret[3] = f->lines.empty() ? 0 : f->lines[size_t(f->caret[1])].y;
}

uint32_t window_of() { return st().window ? uint32_t(st().window->handle) : 0; }

// Gives the window the desktop's caret at the caret's place, so that keys
// come to it: at the caret's character on its line, measured with the
// frame's font (alignment and the text's scroll included).
void show_caret() {
  if (!st().window || !st().window->handle || !st().frame) return;
  LayoutFrame* f = st().frame;
  WindowRecord* record = f->owner ? f->owner->owner : nullptr;
  int32_t x = f->inner[0], y = f->inner[3] - std::max(1, f->style.line_spacing);
  if (!f->lines.empty() && f->caret[1] < int32_t(f->lines.size())) {
    FramePosition p;
    p.offset = f->caret[0];
    p.line = f->caret[1];
    if (frame_offset_position(f, &p).ok()) {
      x = p.x;
      y = add32(p.y, -int64_t(f->style.descent));
    }
    f->caret[2] = x;
  }
  const int32_t box[4] = {x, y, add32(x, 1), add32(y, std::max(1, f->style.line_spacing))};
  int32_t out[4] = {};
  layout_box_to_window(record, box, st().window->scale > 0 ? st().window->scale : kLayoutScale100, out);
  // While text is selected the selection shows where typing goes: the
  // caret bar is hidden (the window keeps the keys).
  const uint32_t hidden = has_selection(f) ? kCaretInvisible : 0;
  wimp_set_caret_position(int32_t(st().window->handle), -1, out[0], out[1],
                          int32_t(uint32_t(std::max(8, out[3] - out[1])) | hidden), -1)
      .ignore();
}

// The selection changed: its lines are painted again.
void repaint_selection(LayoutFrame* f) {
  const uint32_t w = window_of();
  if (!w) return;
  for (int32_t i = 0; i < f->line_total && i < int32_t(f->lines.size()); ++i) f->lines[size_t(i)].flags |= kLineChanged;
  frame_redraw(f, w, f->line_total).ignore();
}

Err replace(LayoutFrame* f, int32_t from, int32_t removed, const char* bytes, int32_t count);

constexpr uint32_t kFieldNameFromLayout = 64;  // the field's name is still the layout's to give

// The object whose field a caption names as it is typed: in design, the
// frame is the caption label of an object bound to a field that no layout
// has named yet (a field just placed, whose caption reads its made-up name
// wholly selected so that typing replaces it).
LayoutObject* named_by_caption(DocumentWindow* w, const LayoutFrame* f) {
  if (!w || w->view_kind != kDesignView || !f || !f->owner || f->owner->field) return nullptr;
  for (WindowRecord* r = dbwin_shown_chain(w); r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->partner == f->owner && o->field && (o->field->flags & kFieldNameFromLayout)) return o;
  return nullptr;
}

// The field named by the caption being typed takes its text as its name
// (left as it is while the caption is empty); the captions show it.
Err name_from_caption(LayoutFrame* f) {
  LayoutObject* o = st().naming;
  if (!o || !st().window) return Err();
  // Still an object of the layout, and still the caption's.
  bool standing = false;
  for (WindowRecord* r = dbwin_shown_chain(st().window); r && !standing; r = r->next)
    for (LayoutObject* x = r->objects; x && !standing; x = x->next) standing = x == o;
  if (!standing || o->partner != f->owner) return Err();
  ColumnDescription name;  // an empty name: the caption's
  QB_TRY(frame_apply_column(o, name, kEditName));
  return frames_make_captions(dbwin_shown_chain(st().window), window_of());
}

// Typing into a frame whose look-up list is open completes the text from
// the highlighted row when the row begins with the text up to the caret
// (ignoring case): the row's text, selected from the caret on.
Err complete_from_list(LayoutFrame* f) {
  static bool completing = false;
  if (completing || !f->owner || !lookup_is_open(f->owner)) return Err();
  const std::string row = lookup_row_text();
  const int32_t caret = f->caret[0];
  if (caret < 1 || size_t(caret) > row.size() || ::strncasecmp(row.data(), f->text.data(), size_t(caret)) != 0)
    return Err();
  if (row == f->text) return Err();
  completing = true;
  Err e = replace(f, 0, text_length(f), row.data(), int32_t(row.size()));
  completing = false;
  QB_TRY(e);
  texted_select_range(f, caret, int32_t(row.size()));
  return Err();
}

// Replaces `removed` bytes at `from` with `count` bytes: the buffer grows
// or shrinks by the editor's rule, the lines are laid out from the change
// and what changed is redrawn; then the value is stored (pending).
Err replace(LayoutFrame* f, int32_t from, int32_t removed, const char* bytes, int32_t count) {
  const int32_t length = text_length(f);
  from = std::clamp(from, 0, length);
  removed = std::clamp(removed, 0, length - from);
  if (removed == 0 && count == 0) return Err();
  const int32_t old_total = f->line_total;
  const int32_t old_caret = f->caret[0];
  // Only a frame whose record may refuse the change needs the text it had
  // (a copy per key would make each key cost the whole text).
  const bool may_refuse = f->owner && st().window;
  std::string old_text;
  try {
    if (may_refuse) old_text = f->text;
    f->text.replace(size_t(from), size_t(removed), bytes ? bytes : "", size_t(count));
  } catch (const std::bad_alloc&) {
    return err_make(0, "flex2");
  }
  const int32_t now = text_length(f);
  f->text_capacity = count > removed ? texted_grown_capacity(f->text_capacity, length - removed, count)
                                     : texted_shrunk_capacity(f->text_capacity, now);
  f->value_type = kValueText;
  clear_selection(f);
  QB_TRY(frame_layout_text(f, from, count - removed, window_of()));
  if (const uint32_t w = window_of()) QB_TRY(frame_redraw(f, w, old_total));
  const int32_t caret = f->caret[0];
  place_caret(f, caret >= from + removed ? caret + count - removed : caret > from ? from : caret);
  if (may_refuse) {
    // A record that cannot be edited (a result no table takes a change
    // from) refuses the change: the frame shows what it showed before.
    if (Err e = frame_store_value(st().window, f->owner)) {
      const int32_t total = f->line_total;
      f->text.swap(old_text);
      frame_relayout(f, window_of()).ignore();
      if (const uint32_t w = window_of()) frame_redraw(f, w, total).ignore();
      place_caret(f, old_caret);
      return e;
    }
  }
  // A label retyped in design changes the layout.
  if (f->owner && f->owner->owner && st().window && st().window->view_kind == kDesignView) {
    QB_TRY(layout_object_mark_changed(f->owner->owner));
    QB_TRY(name_from_caption(f));
  }
  if (count > removed) QB_TRY(complete_from_list(f));
  // A date or time code put into the frame starts its display.
  frame_report_codes(f, bytes, count);
  return Err();
}

bool takes_input(LayoutFrame* f) {
  if (!f->owner) return true;  // a frame of no object edits its own text
  // In design the editor types labels (fields are placed, not filled),
  // unless the layout may not be changed.
  if (st().window && st().window->view_kind == kDesignView)
    return !f->owner->field && !(f->owner->flags & kObjLive) && !layout_window_read_only(f->owner->owner);
  return frame_field_takes_input(st().window, f->owner);
}

// Refuses an edit of a frame whose field cannot take input: a beep.
bool refuse_edit(LayoutFrame* f) {
  if (takes_input(f)) return false;
  record_view_beep();
  return true;
}

// A frame's text as the shared editing core sees it: the frame's laid-out
// lines, a page the lines its box shows; a change is stored as typing is,
// a frame whose field takes no input beeps, and Up or Down off the text
// goes on to the frame before or after.
class FieldSite final : public TextEditSite {
 public:
  explicit FieldSite(LayoutFrame* f) : f_(f) {}
  const char* edit_text() const override { return f_->text.data(); }
  int32_t edit_length() const override { return text_length(f_); }
  int32_t edit_caret() const override { return f_->caret[0]; }
  void edit_selection(int32_t* start, int32_t* end) const override { texted_get_selection(f_, start, end); }
  void edit_place(int32_t caret, int32_t start, int32_t end) override {
    place_caret(f_, caret);
    if (start >= end) {
      clear_selection(f_);
      return;
    }
    f_->selection[0] = start;
    f_->selection[1] = line_of(f_, start);
    f_->selection[2] = end;
    f_->selection[3] = line_of(f_, end);
  }
  int32_t edit_line_of(int32_t offset) const override { return line_of(f_, offset); }
  int32_t edit_line_start(int32_t line) const override { return line_start(f_, line); }
  int32_t edit_line_end(int32_t line) const override { return line_end(f_, line); }
  int32_t edit_last_line() const override { return last_line(f_); }
  int32_t edit_page_lines() const override {
    return std::max(1, (f_->inner[3] - f_->inner[1]) / std::max(1, f_->style.line_spacing));
  }
  // The caret stands where the change ends before it is made, so that
  // replace() leaves it after the bytes put in; a refused change puts it
  // back.
  Err edit_replace(int32_t from, int32_t removed, const char* bytes, int32_t count) override {
    const int32_t was = f_->caret[0];
    place_caret(f_, from + removed);
    Err e = replace(f_, from, removed, bytes, count);
    if (e) place_caret(f_, was);
    return e;
  }
  bool edit_allowed() override { return !refuse_edit(f_); }
  bool edit_moves() const override { return is_text_kind(f_); }
  // Off the frame's first or last line: to the frame before or after, or
  // in a portal's row to the same frame of the row before or after.
  Err edit_off_end(int direction) override {
    DocumentWindow* w = st().window;
    bool done = false;
    if (w) QB_TRY(portal_row_up_down(w, f_->owner, direction < 0, &done));
    if (done) return Err();
    LayoutObject* next = w ? texted_next_input(w, f_->owner, direction < 0) : nullptr;
    if (next && next->frame) return texted_set_caret(w, next->frame, direction < 0 ? text_length(next->frame) : 0);
    return Err();
  }

 private:
  LayoutFrame* f_;
};

// A frame of a browse window's record taking entries (not a search or
// another query kind, nor a layout being designed).
bool in_record_entry(DocumentWindow* w, const LayoutFrame* f) {
  const WindowRecord* record = f->owner ? f->owner->owner : nullptr;
  if (record && record->head) record = record->head;
  return dbwin_is_browse_kind(w->view_kind) && record && (record->flags & kWinEntryMask) == 4;
}

// Tab and Return bring the caret into a frame with its whole value
// selected, so that what is typed next replaces it: a new record made as a
// copy of the last, or a value being corrected, is typed over rather than
// run together with what was there.
Err enter_by_key(DocumentWindow* w, LayoutFrame* f) {
  QB_TRY(texted_set_caret(w, f, 0));
  if (st().frame != f || !is_text_kind(f) || text_length(f) == 0) return Err();
  texted_select_range(f, 0, text_length(f));
  repaint_selection(f);
  show_caret();
  return Err();
}

// Return or Tab past the last field of the record: what was typed is
// committed; a changed record is stored (a new one followed by a new copy
// of it, the caret in its first field); an unchanged one keeps the caret
// going round to the first field.
Err past_last_field(DocumentWindow* w, LayoutFrame* f) {
  QB_TRY(texted_commit_pending(w));
  bool stepped = false;
  const bool was_new = w->view && w->view->new_record;
  if (w->view && w->view->editing) {
    QB_TRY(texted_finish_edit());
    QB_TRY(dbwin_edit_step_ended(w, &stepped));
    if (!dbwin_is_window(w)) return Err();
  }
  if (stepped && !was_new) return Err();
  LayoutObject* first = texted_first_input(w);
  if (first && first->frame && (stepped || first->frame != f)) return enter_by_key(w, first->frame);
  return Err();
}

// Return: on to the next frame; past the last one as above (outside a
// browse window's record the record is stored).
Err return_key(LayoutFrame* f) {
  const bool moves = !(f->edit_flags & kEditReturnTypes) && f->caret[1] >= last_line(f) &&
                     f->line_count == std::max(1, f->line_total);
  if (!moves) {
    FieldSite site(f);
    return textedit_type(site, "\n", 1);
  }
  DocumentWindow* w = st().window;
  // Through a portal's rows as Tab goes.
  bool done = false;
  if (w) QB_TRY(portal_tab(w, f->owner, false, &done));
  if (done) return Err();
  LayoutObject* next = w ? texted_next_input(w, f->owner, false) : nullptr;
  if (next && next->frame) return enter_by_key(w, next->frame);
  if (w && in_record_entry(w, f)) return past_last_field(w, f);
  // Return past the last pattern of a search runs it, as its Search
  // button does: the patterns typed are what the person meant to find.
  if (w && w->view_kind == kSearchView) {
    QB_TRY(texted_finish_edit());
    return dbview_run_search(w);
  }
  QB_TRY(texted_finish_edit());
  return w ? dbwin_store_edited_record_default(w) : Err();
}

Err tab_key(LayoutFrame* f, bool backwards) {
  DocumentWindow* w = st().window;
  // Into, through and out of a portal's rows.
  bool done = false;
  if (w) QB_TRY(portal_tab(w, f->owner, backwards, &done));
  if (done) return Err();
  LayoutObject* next = w ? texted_next_input(w, f->owner, backwards) : nullptr;
  if (!next && w && !backwards && in_record_entry(w, f)) return past_last_field(w, f);
  if (!next && w) next = texted_first_input(w);  // round to the first
  if (next && next->frame && next->frame != f) return enter_by_key(w, next->frame);
  return texted_finish_edit();
}

Err open_url(const std::string& url) {
  // Latin-1 inside, UTF-8 for the desktop; never through a shell.
  return shell_open_result(url, program_runner().open_document(latin1_to_utf8(url), ""));
}

// A click on a picture or file frame: Select makes it current (Ctrl and
// Select, or a double click, opens its value); Adjust stops a playing
// film and leaves the current editor.
Err value_click(DocumentWindow* w, LayoutFrame* f, int32_t buttons, int* claimed) {
  const bool ctrl = os_key_down(-2) != 0;
  if (buttons == 4 || buttons == 1 || (buttons == 1024 && ctrl)) {
    *claimed = 1;
    return texted_open_value(w, f, os_key_down(-1) != 0);
  }
  if (buttons == 256) {
    *claimed = 1;
    if (f->film_state < 0) f->film_state = -3;
    return texted_finish_edit();
  }
  return Err();
}

// A click on a Boolean frame: Select toggles the value (a true one
// becomes "No", anything else "Yes"); Adjust empties a value, or writes
// "No" ("X" in a query editing window) into an empty one.  The value is
// committed at once.
Err boolean_click(DocumentWindow* w, LayoutFrame* f, int32_t buttons, int* claimed) {
  const bool select = buttons == 1024 || buttons == 4, adjust = buttons == 256 || buttons == 1;
  if (!select && !adjust) return Err();
  *claimed = 1;
  LayoutObject* o = f->owner;
  if (!o || !frame_field_takes_input(w, o)) {
    record_view_beep();
    return Err();
  }
  QB_TRY(texted_finish_edit());
  std::string value;
  if (select) {
    const bool is_true = !f->text.empty() && texted_parse_boolean_char(static_cast<unsigned char>(f->text[0])) == 1;
    value = texted_boolean_text(is_true ? 0 : 1);
  } else if (f->text.empty()) {
    value = o->owner && (o->owner->flags & 0x800000) ? "X" : texted_boolean_text(0);
  }
  QB_TRY(frame_refresh(f, kValueText, value.data(), long(value.size()), w ? uint32_t(w->handle) : 0));
  QB_TRY(frame_store_value(w, o));
  return frame_commit(w, o);
}

// A selection being dragged out with the pointer: one end stays where the
// drag started (or, for Adjust, where the selection's far end was), the
// other follows the pointer at each null event until the button is let go.
struct SelectDrag {
  DocumentWindow* window = nullptr;
  LayoutFrame* frame = nullptr;
  int32_t fixed = 0;
};
SelectDrag& select_drag() {
  static SelectDrag d;  // one pointer, one drag at a time
  return d;
}

Err select_drag_event(WimpEvent* event, void*, int*);

void select_drag_end() {
  SelectDrag& d = select_drag();
  if (!d.window) return;
  if (dbwin_is_window(d.window) && d.window->handle)
    wind_deregister_event_handler(d.window->handle, select_drag_event, nullptr).ignore();
  wind_release_null_events();
  d = SelectDrag();
}

// The pointer's offset in the dragged frame; the selection runs from the
// fixed end to it.
Err select_drag_follow(int32_t x, int32_t y) {
  SelectDrag& d = select_drag();
  LayoutFrame* f = d.frame;
  if (st().frame != f || st().window != d.window) return Err();
  WindowRecord* record = f->owner ? f->owner->owner : d.window->view->first_chain;
  int32_t lx = 0, ly = 0;
  QB_TRY(layout_window_to_layout(&record, uint32_t(d.window->handle),
                                 d.window->scale > 0 ? d.window->scale : kLayoutScale100, x, y, &lx, &ly));
  FramePosition at;
  QB_TRY(frame_text_offset_at(f, lx, ly, &at));
  const int32_t before[2] = {f->selection[0], f->selection[2]};
  FieldSite site(f);
  textedit_drag_to(site, d.fixed, at.offset);
  if (f->selection[0] != before[0] || f->selection[2] != before[1]) repaint_selection(f);
  show_caret();
  return Err();
}

Err select_drag_event(WimpEvent* event, void*, int* claimed) {
  if (event->reason() != wimp::kNull) return Err();
  SelectDrag& d = select_drag();
  if (!d.window || !dbwin_is_window(d.window) || !d.window->view || st().frame != d.frame) {
    select_drag_end();
    return Err();
  }
  int32_t p[5] = {};
  QB_TRY(wimp_get_pointer_info(p));
  const bool held = (p[2] & 0x5) != 0;
  Err e = select_drag_follow(p[0], p[1]);
  if (!held) select_drag_end();
  *claimed = 0;  // other claimants of null events see them too
  return e;
}

Err select_drag_start(DocumentWindow* w, LayoutFrame* f, int32_t fixed) {
  select_drag_end();
  if (!w || !w->handle || !w->view) return Err();
  SelectDrag& d = select_drag();
  static const int32_t kReasons[] = {wimp::kNull, -1};
  QB_TRY(wind_register_event_handler(w->handle, kReasons, nullptr, select_drag_event, nullptr));
  wind_claim_null_events();
  d.window = w;
  d.frame = f;
  d.fixed = fixed;
  return Err();
}

// The selected text dragged out of its frame: a drag of text (&FFF) with
// a box round the selected lines.  The drop saves the selection of the
// frame dragged from to where it lands (dbwindows/files/entity_save.h); without
// Shift the text moves, with Shift it is copied.
Err texted_drag_text(DocumentWindow* w, LayoutFrame* f) {
  if (!w || !w->handle || !has_selection(f)) return Err();
  WindowRecord* record = f->owner ? f->owner->owner : w->view->first_chain;
  const int32_t spacing = std::max(1, f->style.line_spacing);
  const int32_t first = std::clamp(f->selection[1], 0, last_line(f));
  const int32_t last = std::clamp(f->selection[3], first, last_line(f));
  int32_t box[4] = {f->inner[0], f->inner[1], f->inner[2], f->inner[3]};
  if (!f->lines.empty()) {
    box[3] = add32(int64_t(f->inner[3]) - f->scroll[1], int64_t(f->lines[size_t(first)].y) + spacing - f->style.descent);
    box[1] = add32(int64_t(f->inner[3]) - f->scroll[1], int64_t(f->lines[size_t(last)].y) - f->style.descent);
  }
  int32_t screen[4] = {};
  const double zoom = w->scale > 0 ? w->scale : kLayoutScale100;
  QB_TRY(layout_box_to_screen(record, uint32_t(w->handle), zoom, box, screen));
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  pointer[3] = int32_t(w->handle);
  pointer[4] = -1;
  const int32_t offsets[4] = {screen[0] - pointer[0], screen[1] - pointer[1], screen[2] - pointer[0],
                              screen[3] - pointer[1]};
  static const int32_t kTypes[] = {kFileTypeText, -1};
  const uint32_t flags = 2 | (os_key_down(-1) ? 0 : 8);
  layout_focus().drag_frame = f;
  Err e = drag_start(flags, drag::kBoxShown, pointer, offsets, box, kTypes, 0, 0);
  if (e) layout_focus().drag_frame = nullptr;
  return e;
}

Err texted_key_in(LayoutFrame* f, int32_t key, int* claimed);

}  // namespace

TextEditorState& texted_state() {
  static TextEditorState state;
  return state;
}

void texted_select_range(LayoutFrame* f, int32_t from, int32_t to) {
  from = std::clamp(from, 0, text_length(f));
  to = std::clamp(to, 0, text_length(f));
  if (from > to) std::swap(from, to);
  place_caret(f, from);
  if (from == to) {
    clear_selection(f);
    return;
  }
  f->selection[0] = from;
  f->selection[1] = line_of(f, from);
  f->selection[2] = to;
  f->selection[3] = line_of(f, to);
}

void texted_get_selection(const LayoutFrame* f, int32_t* start, int32_t* end) {
  if (has_selection(f)) {
    *start = f->selection[0];
    *end = f->selection[2];
  } else {
    *start = *end = f->caret[0];
  }
}

LayoutObject* texted_first_input(DocumentWindow* w) {
  return w && w->view ? texted_next_input(w, nullptr, false) : nullptr;
}

Err texted_enter_first_input(DocumentWindow* w) {
  LayoutObject* first = texted_first_input(w);
  return first && first->frame ? enter_by_key(w, first->frame) : Err();
}

std::vector<LayoutObject*> texted_input_order(DocumentWindow* w, bool backwards) {
  std::vector<LayoutObject*> order;
  // Sections shown in the page strips are not drawn in the window, and the
  // page's other furniture takes no typing: the caret never goes into
  // their frames.
  const WindowRecord* in_strips[2] = {dbwin_strip_live_section(w, kPaneHeader), dbwin_strip_live_section(w, kPaneFooter)};
  for (WindowRecord* r = w->view->first_chain; r; r = r->next) {
    if (r == in_strips[0] || r == in_strips[1]) continue;
    for (LayoutObject* o = r->input_objects ? r->input_objects : r->objects; o;
         o = r->input_objects ? o->next_input : o->next)
      if (!dbwin_page_furniture(w, o)) order.push_back(o);
  }
  if (backwards) std::reverse(order.begin(), order.end());
  return order;
}

LayoutObject* texted_next_input(DocumentWindow* w, LayoutObject* from, bool backwards) {
  if (!w || !w->view || !w->view->first_chain) return nullptr;
  std::vector<LayoutObject*> order = texted_input_order(w, backwards);
  auto it = from ? std::find(order.begin(), order.end(), from) : order.begin();
  if (from && it != order.end()) ++it;
  for (; it != order.end(); ++it)
    if ((*it)->frame && is_text_kind((*it)->frame) && frame_field_takes_input(w, *it)) return *it;
  return nullptr;
}

Err texted_set_caret(DocumentWindow* w, LayoutFrame* f, int32_t offset) {
  const bool entering = st().frame != f;
  if (st().frame && st().frame != f) QB_TRY(texted_finish_edit());
  st().frame = f;
  st().window = w;
  if (entering) st().naming = named_by_caption(w, f);
  if (entering) st().entered_text = f ? f->text : std::string();
  // The caret is claimed for the frame: the designer sees a frame under
  // edit and leaves its keys to the editor.
  if (entering && f) QB_TRY(selection_set_current(kEntityCaret, f->owner ? f->owner->owner : nullptr, f,
                                                  w ? w->handle : 0));
  // The frame entered shows its value-menu button from now on.
  if (entering && f) value_choice_button_refresh(w, f->owner);
  clear_selection(f);
  place_caret(f, offset < 0 ? 0 : offset);
  show_caret();
  // A frame flagged to offer its choice as editing begins opens it.
  if (entering && w && f && f->owner && (f->owner->flags & kObjChoiceOnEdit) && !lookup_is_open(f->owner))
    return value_choice_open(w, f->owner);
  return Err();
}

Err texted_finish_edit() {
  LayoutFrame* f = st().frame;
  DocumentWindow* w = st().window;
  if (!f) return Err();
  LayoutObject* o = f->owner;
  if (o && w && is_text_kind(f) && ((f->edit_flags & kEditStripOnLeave) || (o->flags & kObjValuePending))) {
    // Trailing blanks and line ends go; a frame flagged to go when empty
    // takes its object with it, and nothing is committed.
    if (frame_field_takes_input(w, o)) {
      int32_t end = text_length(f);
      while (end > 0 && (f->text[size_t(end - 1)] == ' ' || f->text[size_t(end - 1)] == '\n')) --end;
      if (end < text_length(f)) QB_TRY(replace(f, end, text_length(f) - end, nullptr, 0));
    }
    if (f->text.empty() && (f->edit_flags & kEditStripOnLeave)) {
      texted_let_go();
      return dbwin_remove_child(o);
    }
  }
  if (o && w) QB_TRY(frame_commit(w, o));
  // A selection left behind would still show as one.
  if (has_selection(f)) {
    clear_selection(f);
    repaint_selection(f);
  }
  clear_selection(f);
  texted_let_go();
  return Err();
}

void texted_let_go() {
  DocumentWindow* w = st().window;
  LayoutFrame* left = st().frame;
  st().frame = nullptr;
  st().window = nullptr;
  st().naming = nullptr;
  // No frame is under edit any more.
  if (left) selection_set_current(kEntityCaret, nullptr, nullptr, 0).ignore();
  if (left) value_choice_button_refresh(w, left->owner);
  // The mark is the editor's while it stands in the window's work area
  // (not in an icon) and shows.
  int32_t caret[6] = {};
  if (!w || !w->handle || wimp_get_caret_position(caret) || caret[0] != int32_t(w->handle) || caret[1] >= 0 ||
      (uint32_t(caret[4]) & kCaretInvisible) || (caret[4] & 0xFFFF) <= 0)
    return;
  wimp_set_caret_position(caret[0], -1, caret[2], caret[3], int32_t(uint32_t(caret[4]) | kCaretInvisible), caret[5])
      .ignore();
}

void texted_value_shown(const LayoutFrame* frame) {
  if (frame && st().frame == frame) st().entered_text = frame->text;
}

Err texted_commit_pending(DocumentWindow* w) {
  if (!w || st().window != w || !st().frame || !st().frame->owner) return Err();
  return frame_commit(w, st().frame->owner);
}

void texted_forget_window(DocumentWindow* w) {
  if (st().window == w) {
    st().frame = nullptr;
    st().window = nullptr;
    st().naming = nullptr;
  }
}

int texted_special_code(int32_t key) {
  switch (key) {
    case 0x204: return 2;  // the date
    case 0x20E: return 4;  // the page number
    case 0x210: return 1;
    case 0x214: return 3;  // the time
    default: return 0;
  }
}

Err texted_type(const char* bytes, int32_t length) {
  LayoutFrame* f = st().frame;
  if (!f || length <= 0) return Err();
  if (refuse_edit(f) || !is_text_kind(f)) {
    if (!is_text_kind(f) && takes_input(f)) record_view_beep();
    return Err();
  }
  FieldSite site(f);
  return textedit_type(site, bytes, std::min(length, kTypeBurst));
}

Err texted_insert(const char* bytes, long length, bool over_selection) {
  LayoutFrame* f = st().frame;
  if (!f || length <= 0) return Err();
  if (refuse_edit(f) || !is_text_kind(f)) return Err();
  // A frame's text is counted in 32 bits: more than that is refused whole,
  // never cut.
  if (length > INT32_MAX - text_length(f)) return err_make(0, "flex2");
  if (!over_selection) clear_selection(f);
  FieldSite site(f);
  return textedit_type(site, bytes, int32_t(length));
}

Err texted_key(int32_t key, int* claimed) {
  LayoutFrame* f = st().frame;
  if (!f) return Err();
  const int32_t before[2] = {f->selection[0], f->selection[2]};
  Err e = texted_key_in(f, key, claimed);
  // The frame may have gone (emptied and flagged to go) or lost the caret.
  if (st().frame == f) {
    if (f->selection[0] != before[0] || f->selection[2] != before[1]) repaint_selection(f);
    show_caret();
  }
  return e;
}

namespace {

Err texted_key_in(LayoutFrame* f, int32_t key, int* claimed) {
  *claimed = 1;
  switch (key) {
    case kKeyReturn: return return_key(f);
    case kKeyTab: return tab_key(f, false);
    case kKeyShiftTab: return tab_key(f, true);
    case kKeyEscape:
    case kKeyF8:
      return f->owner && st().window ? frame_abandon(st().window, f->owner) : Err();
    case kKeyF9: return Err();
    case kKeyCtrlZ:
      // With a selection Ctrl+Z only lets it go (Clear); without one it
      // undoes: the frame gets back what it held as the caret came in.
      if (has_selection(f) || !is_text_kind(f) || f->text == st().entered_text) break;
      if (refuse_edit(f)) return Err();
      {
        const std::string entered = st().entered_text;
        QB_TRY(replace(f, 0, text_length(f), entered.data(), int32_t(entered.size())));
        place_caret(f, text_length(f));
      }
      return Err();
    default: break;
  }
  if (const int code = texted_special_code(key)) {
    // A live field: in a data-entry window its text, elsewhere the code.
    const WindowRecord* record = f->owner ? f->owner->owner : nullptr;
    if (record && (record->flags & kWinEntryMask) == 4) {
      const std::string shown = frame_code_text(code);
      return texted_type(shown.data(), int32_t(shown.size()));
    }
    const char byte = char(code);
    return texted_type(&byte, 1);
  }
  if (key >= 32 && key <= 255 && key != kKeyDelete) {
    // The characters typed ahead behind this one join it in one insertion.
    char burst[kTypeBurst];
    burst[0] = char(key);
    int32_t count = 1;
    typeahead_collect(burst, &count, kTypeBurst);
    return texted_type(burst, count);
  }
  // The editing keys: the core both editors share.
  FieldSite site(f);
  QB_TRY(textedit_key(site, key, claimed));
  if (*claimed || key != kKeyCtrlD || !is_text_kind(f)) return Err();
  // Ctrl+D dials the selection, else the whole value, at most 79
  // characters.
  *claimed = 1;
  int32_t from = 0, to = 0;
  texted_get_selection(f, &from, &to);
  if (from == to) {
    from = 0;
    to = text_length(f);
  }
  return phone_dial(f->text.data() + from, size_t(std::min(to - from, 79)));
}

}  // namespace

Err texted_click(DocumentWindow* w, LayoutFrame* f, int32_t buttons, int32_t offset, int32_t x, int32_t y,
                 int64_t now, int* claimed) {
  *claimed = 0;
  if (f && f->style.kind == kKindBoolean) return boolean_click(w, f, buttons, claimed);
  if (f && (f->style.kind == kKindPicture || f->style.kind == kKindFileIcon)) return value_click(w, f, buttons, claimed);
  if (!f || !is_text_kind(f)) return Err();
  const bool triple = texted_click_is_triple(&st().clicks, buttons, x, y, now);
  if (buttons == 1024) {
    int32_t us = 0, ue = 0;
    if (texted_find_url(f->text.data(), text_length(f), offset, &us, &ue)) {
      *claimed = 1;
      return open_url(f->text.substr(size_t(us), size_t(ue - us)));
    }
  }
  if (buttons != 1024 && buttons != 4 && buttons != 256 && buttons != kSelectDrag && buttons != kAdjustDrag)
    return Err();
  *claimed = 1;
  if (st().frame != f) QB_TRY(texted_set_caret(w, f, offset));
  // Whether the pointer is on a selected character (the right half of the
  // last one too, whose nearest boundary is the selection's end).
  bool on_selection = false;
  if (has_selection(f)) {
    on_selection = offset >= f->selection[0] && offset < f->selection[2];
    if (!on_selection && offset == f->selection[2]) frame_in_selection(f, x, y, &on_selection).ignore();
  }
  if (buttons == kSelectDrag) {
    // Dragging the selected text takes it elsewhere; a drag anywhere else
    // selects from where it started.
    if (on_selection) return texted_drag_text(w, f);
    clear_selection(f);
    place_caret(f, offset);
    return select_drag_start(w, f, offset);
  }
  FieldSite site(f);
  if (buttons == kAdjustDrag) {
    // The selection stays; its end nearer to the pointer follows it.
    return select_drag_start(w, f, textedit_adjust_fixed(site, offset));
  }
  // Select on the selection leaves it be, so that a drag can take it.
  if (buttons == 1024 && !triple && on_selection) return Err();
  int used = 0;
  textedit_click(site, buttons, offset, triple, &used);
  return Err();
}

// A character typed into a record, search or update window where no frame
// has the caret yet (a window just opened, an empty table's first record)
// starts the first field that takes input, rather than going nowhere.
Err first_key_without_caret(DocumentWindow* w, int32_t key, int* claimed) {
  constexpr int32_t kRecordView = 1, kUpdateView = 6;
  const bool typed = (key >= 32 && key < 127) || (key >= 160 && key < 256);
  if (!typed || !w->view) return Err();
  if (w->view_kind != kRecordView && w->view_kind != kSearchView && w->view_kind != kUpdateView) return Err();
  // A key for one of the window's own icons (the record number) is theirs.
  int32_t caret[6] = {};
  if (!wimp_get_caret_position(caret) && caret[0] == int32_t(w->handle) && caret[1] >= 0) return Err();
  LayoutObject* first = texted_first_input(w);
  if (!first || !first->frame) return Err();
  QB_TRY(texted_set_caret(w, first->frame, text_length(first->frame)));
  if (st().window != w || st().frame != first->frame) return Err();
  return texted_key(key, claimed);
}

Err record_view_window_event(DocumentWindow* w, WimpEvent* event, int* claimed) {
  switch (event->reason()) {
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      // A file or data dropped onto a frame goes into it.
      return record_view_frame_drop(w, event, claimed);
    case wimp::kKeyPressed: {
      // An open look-up list of this window takes its keys first.
      if (lookup_is_open() && lookup_window_of() == w) {
        QB_TRY(lookup_key(event->word[7], claimed));
        if (*claimed) return Err();
      }
      if (st().window != w || !st().frame) return first_key_without_caret(w, event->word[7], claimed);
      // A key meant for one of the window's icons (the record number) is
      // the window's.
      int32_t caret[6] = {};
      if (!wimp_get_caret_position(caret) && caret[0] == int32_t(w->handle) && caret[1] >= 0) return Err();
      return texted_key(event->word[7], claimed);
    }
    case wimp::kMouseClick: {
      if (event->word[5] >= 0 || !w->view || !w->view->first_chain) return Err();
      // In design a click is the designer's: it selects, moves and places,
      // and hands the frame editor only what the text-editing tool asks.
      if (w->view_kind == kDesignView) return Err();
      WindowRecord* record = w->view->first_chain;
      int32_t lx = 0, ly = 0;
      if (layout_window_to_layout(&record, uint32_t(w->handle), w->scale > 0 ? w->scale : kLayoutScale100,
                                  event->word[1], event->word[2], &lx, &ly))
        return Err();
      LayoutObject* o = layout_hit_object(w->view->first_chain, lx, ly, 0, 0);
      if (!o || !o->frame || !o->field) return Err();
      // In the sort view a click steps the frame's sort key.
      if (w->view_kind == kSortView && event->word[3] != kMenuButton) {
        *claimed = 1;
        return sort_view_click(w, o);
      }
      // Select on the value-menu button of a frame being entered opens its
      // values, or closes them.
      if ((event->word[3] & 0x404) && layout_object_menu_hit(o, uint32_t(w->handle), lx, ly)) {
        *claimed = 1;
        return value_choice_toggle(w, o);
      }
      // Menu over a frame with a value list offers its values; elsewhere
      // Menu is the window's.
      if (event->word[3] == kMenuButton) {
        if (!frame_has_value_choice(o)) return Err();
        *claimed = 1;
        return value_choice_open(w, o);
      }
      // A frame with a script of its own is a button while records are
      // entered: the window's pointer handling runs the script first (what
      // is being typed stored before it), and hands the frame editor the
      // clicks the script does not take.  So does a page's furniture, which
      // takes no caret.
      if ((o->actions && in_record_entry(w, o->frame)) || dbwin_page_furniture(w, o)) return Err();
      // The caret goes to the character boundary under the pointer.
      int32_t offset = text_length(o->frame);
      if (is_text_kind(o->frame)) {
        FramePosition at;
        if (frame_text_offset_at(o->frame, lx, ly, &at).ok()) offset = at.offset;
      }
      LayoutFrame* f = o->frame;
      const bool had_selection = has_selection(f);
      const int32_t before[2] = {f->selection[0], f->selection[2]};
      Err e = texted_click(w, f, event->word[3], offset, lx, ly, int64_t(clock_tick_ms()), claimed);
      // What the click selected shows (or stops showing), and the caret
      // follows it.
      if (st().frame == f && is_text_kind(f)) {
        const bool changed = f->selection[0] != before[0] || f->selection[2] != before[1];
        if (changed && (had_selection || has_selection(f))) repaint_selection(f);
        show_caret();
      }
      return e;
    }
    case wimp::kLoseCaret:
    case wimp::kGainCaret:
      return texted_caret_event(w, event->reason() == wimp::kGainCaret);
    default: return Err();
  }
}

}  // namespace qb::recordviews
