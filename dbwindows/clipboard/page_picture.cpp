#include "dbwindows/clipboard/page_picture.h"

#include <cstdint>

#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_metafile.h"
#include "dbwindows/records/record_pages.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_draw.h"

namespace {

// The copy taken apart and the parts stacked for the picture; the copy's
// own links and places come back before it goes.
struct Picture {
  PageLayoutCopy copy;
  WindowRecord* parts[3] = {};
  WindowRecord* body_rest = nullptr;
  int32_t origins[3][2] = {};
};

Err picture_make(DocumentWindow* w, WindowRecord** chain, void** owner) {
  *chain = nullptr;
  *owner = nullptr;
  WindowRecord* live = w && w->view ? w->view->first_chain : nullptr;
  if (!live) return err_make(1, "ErNoDB");
  auto* p = new Picture;
  if (Err e = p->copy.make(live)) {
    delete p;
    return e;
  }
  // Title, the record, summary: each part's top at the one above's bottom.
  WindowRecord* body = p->copy.body();
  p->body_rest = body->next;
  body->next = nullptr;
  const WindowRecord* order[3] = {p->copy.section(kPrintTitle), body, p->copy.section(kPrintSummary)};
  int n = 0;
  for (const WindowRecord* part : order)
    if (part) p->parts[n++] = const_cast<WindowRecord*>(part);
  int64_t y = 0;
  for (int i = 0; i < n; ++i) {
    WindowRecord* r = p->parts[i];
    p->origins[i][0] = r->origin[0];
    p->origins[i][1] = r->origin[1];
    r->origin[0] = 0;
    r->origin[1] = int32_t(y - r->box[3]);
    y = int64_t(r->box[1]) + r->origin[1];
    r->next = i + 1 < n ? p->parts[i + 1] : nullptr;
    r->head = p->parts[0];
  }
  *chain = p->parts[0];
  *owner = p;
  return Err();
}

Err picture_release(void* owner, Err pending) {
  auto* p = static_cast<Picture*>(owner);
  if (!p) return pending;
  for (int i = 0; i < 3; ++i) {
    WindowRecord* r = p->parts[i];
    if (!r) continue;
    r->origin[0] = p->origins[i][0];
    r->origin[1] = p->origins[i][1];
    r->next = nullptr;
    r->head = r;
  }
  if (WindowRecord* body = p->copy.body()) body->next = p->body_rest;
  pending = p->copy.release(std::move(pending));
  delete p;
  return pending;
}

template <class Draw>
Err with_picture(DocumentWindow* w, Draw draw) {
  WindowRecord* chain = nullptr;
  void* owner = nullptr;
  QB_TRY(picture_make(w, &chain, &owner));
  return picture_release(owner, draw(chain));
}

}  // namespace

Err recview_draw_picture(DocumentWindow* w, std::string* out) {
  return with_picture(w, [&](WindowRecord* chain) { return layout_draw_export(chain, out); });
}

Err recview_metafile_picture(DocumentWindow* w, std::vector<uint8_t>* out) {
  return with_picture(w, [&](WindowRecord* chain) {
    return layout_record_metafile(chain, w->scale > 0 ? w->scale : kLayoutScale100, out);
  });
}
