#include "dbwindows/views/view_frames.h"

#include <cstring>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/handlers.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The frames made since the last idle pass.  Several windows can be made
// in one event (a switch that opens a second window, a script): each keeps
// its own place, so none stays hidden and every claim is released.
std::vector<void*>& waiting() {
  static std::vector<void*> frames;
  return frames;
}

int g_held = 0;  // ViewFramesHeld scopes alive

bool database_template(const char* name) {
  if (!name) return false;
  for (int32_t k = 0; k < 8; ++k)
    if (const char* t = dbwin_template_name(k); t && std::strcmp(t, name) == 0) return true;
  return false;
}

}  // namespace

ViewFrameCalls& view_frame_calls() {
  static ViewFrameCalls calls;
  return calls;
}

Err dbview_create_hook(const char* template_name, void** frame) {
  *frame = nullptr;
  const ViewFrameCalls& c = view_frame_calls();
  if (!c.started || !c.started()) return Err();
  // Only database windows get a frame here (graph windows make their own).
  if (!database_template(template_name)) return Err();
  DocumentWindow* w = dbwin_take_last_created();
  if (!w || !c.make_frame) return Err();
  void* made = nullptr;
  QB_TRY(c.make_frame(w, &made));
  if (!made) return Err();
  waiting().push_back(made);
  wind_claim_null_events();
  *frame = made;
  return Err();
}

Err dbview_window_remade(DocumentWindow* w) {
  const ViewFrameCalls& c = view_frame_calls();
  if (!w || !c.started || !c.started() || !c.window_remade) return Err();
  return c.window_remade(w);
}

ViewFramesHeld::ViewFramesHeld() { ++g_held; }
ViewFramesHeld::~ViewFramesHeld() { --g_held; }

Err dbview_idle_show_frames() {
  if (g_held > 0) return Err();
  std::vector<void*> frames;
  frames.swap(waiting());
  Err first;
  for (void* f : frames) {
    wind_release_null_events();
    if (view_frame_calls().show_frame) {
      Err e = view_frame_calls().show_frame(f);
      if (e && !first) first = e;
    }
  }
  return first;
}

int dbview_frames_waiting() { return int(waiting().size()); }

void dbview_title_changed(DocumentWindow* w, const char* title) {
  const ViewFrameCalls& c = view_frame_calls();
  if (!w || !w->document || !title || !c.set_document_title) return;
  if (c.document_title && c.document_title(w->document) == title) return;
  c.set_document_title(w->document, title, std::strstr(title, " *") != nullptr);
}

int32_t dbview_background_colour(const DocumentWindow* w, bool printing) {
  if (printing) return -1;
  return w && w->view_kind == 3 ? 4 : 1;
}

}  // namespace qb::dbwindows
