#include "shell/documents/quillbase_doc.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/task.h"
#include "host/files/file_ops.h"
#include "shell/app/app_start.h"
#include "storage/files/file_drivers.h"
#include "storage/cursors/store_cursor.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

std::vector<std::unique_ptr<QuillbaseDoc>>& documents() {
  static std::vector<std::unique_ptr<QuillbaseDoc>> list;
  return list;
}

// A window can close without its document (its own Close command): the
// document then goes with it.
void track(std::unique_ptr<QuillbaseDoc> doc, DocumentWindow* window, QuillbaseDoc** out) {
  doc->window = window;
  dbwin_set_document(window, doc.get());
  if (out) *out = doc.get();
  documents().push_back(std::move(doc));
}

void forget(QuillbaseDoc* doc) {
  auto& list = documents();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& d) { return d.get() == doc; }), list.end());
}

}  // namespace

namespace {

// The document takes the window the open made, which a record view shows
// on its first record with its count.
Err adopt(DocumentWindow* window, QuillbaseDoc** out) {
  if (window->view_kind > 0) QB_TRY(dbwin_refresh(window, kMoveFirst));
  track(std::make_unique<QuillbaseDoc>(), window, out);
  return Err();
}

}  // namespace

Err quillbase_doc_new(QuillbaseDoc** out) {
  if (out) *out = nullptr;
  if (!app_start_state().complete) return Err::status(1);
  wimp_dispatch_enter();
  DocumentWindow* window = nullptr;
  Err e = dbwin_open_file(-1, nullptr, nullptr, true, &window);
  if (!e && !window) window = dbwin_first();
  if (!e && window) e = adopt(window, out);
  wimp_dispatch_leave();
  return e;
}

Err quillbase_doc_open(const char* path, int32_t open_as, QuillbaseDoc** out) {
  if (out) *out = nullptr;
  int type = open_as;
  if (type < 0 && file_read_catinfo(path, &type, nullptr, nullptr, nullptr)) type = -1;
  wimp_dispatch_enter();
  Err e;
  if (file_type_is_database(type)) {
    DocumentWindow* window = nullptr;
    e = dbwin_open_file(-1, path, nullptr, true, &window);
    // The document takes the window the open made: the list's head.
    if (!e && !window) window = dbwin_first();
    if (!e && window) e = adopt(window, out);
  } else {
    // Another file is offered to the desktop, which imports it into a
    // window of its own: when the list's head changed, that window is the
    // document's.
    DocumentWindow* head = dbwin_first();
    e = task_load_file(nullptr, path, open_as, 1);
    DocumentWindow* window = dbwin_first();
    if (!e && window && window != head && !quillbase_doc_of(window)) {
      track(std::make_unique<QuillbaseDoc>(), window, out);
    }
  }
  wimp_dispatch_leave();
  return e;
}

QuillbaseDoc* quillbase_doc_of(const DocumentWindow* window) {
  // The window must name the document too, so that no document can claim
  // a new window made where its own closed one was.
  for (const auto& d : documents())
    if (window && d->window == window && window->document == d.get()) return d.get();
  return nullptr;
}

Err quillbase_doc_close(QuillbaseDoc* doc, bool ask) {
  if (!doc) return Err();
  DocumentWindow* window = doc->window;
  Err e;
  if (window && dbwin_is_window(window)) {
    ++doc->closing;
    wimp_dispatch_enter();
    e = dbwin_close_asking(window, ask, false);
    wimp_dispatch_leave();
    --doc->closing;
    // Cancelled: the window is still there, and so is its document.
    if (dbwin_is_window(window)) return e ? e : Err::status(1);
  }
  doc->window = nullptr;
  forget(doc);
  return e;
}

void quillbase_doc_window_gone(DocumentWindow* window, void* document) {
  for (const auto& d : documents()) {
    if (d.get() != document || d->window != window) continue;
    d->window = nullptr;
    if (!d->closing) forget(d.get());
    return;
  }
}

int quillbase_doc_count() { return int(documents().size()); }

}  // namespace qb::shell
