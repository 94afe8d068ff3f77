/*
 * Passes a window's caret loss or gain on to the field editor, acting only when the shared editor
 * state names that window and a frame under edit.
 */
#include "recordviews/editor/caret_events.h"

#include "dbwindows/views/document_window.h"
#include "desktop/core/caret.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// Whether the caret is in the window now.
bool caret_in(const DocumentWindow* w) {
  int32_t caret[6] = {};
  // A failed read counts as the caret being elsewhere, so a loss then commits.
  return !wimp_get_caret_position(caret) && caret[0] == int32_t(w->handle);
}

}  // namespace

Err texted_caret_event(DocumentWindow* w, bool gained) {
  TextEditorState& s = texted_state();
  if (!w || s.window != w || !s.frame) return Err();
  LayoutFrame* frame = s.frame;
  int32_t start = 0, end = 0;
  texted_get_selection(frame, &start, &end);
  if (!gained) {
    if (caret_in(w)) return Err();  // it only moved within the window
    const Err e = texted_commit_pending(w);
    // The commit can close the window or change the frame under edit, so both are checked again
    // before the caret returns.
    if (e && dbwin_is_window(w) && texted_state().frame == frame) texted_set_caret(w, frame, start).ignore();
    return e;
  }
  // texted_set_caret clears the selection, so a selected range is left alone.
  if (!caret_in(w) || start != end) return Err();
  return texted_set_caret(w, frame, start);
}

Err texted_caret_event_for(uint32_t window, bool gained) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (uint32_t(w->handle) == window) return texted_caret_event(w, gained);
  return Err();
}

}  // namespace qb::recordviews
