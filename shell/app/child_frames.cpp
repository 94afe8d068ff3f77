#include "shell/app/child_frames.h"

#include <QApplication>
#include <QMdiArea>
#include <QPointer>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_frames.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/window.h"
#include "platform/qt/host_window_qt.h"
#include "platform/qt/latin1.h"
#include "shell/app/app_start.h"
#include "shell/menus/command_names.h"
#include "shell/menus/import_menus.h"
#include "shell/menus/list_menus.h"
#include "shell/menus/query_menus.h"
#include "shell/app/main_frame.h"
#include "shell/menus/menu_pass.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The frames made for database windows; a frame goes with its window's widget.
FrameList& frames() {
  static FrameList list;
  return list;
}

ChildFrame* live(void* frame) { return frame_list_live(&frames(), frame); }

// Puts the window's widget in the frame; the frame goes when the widget
// it holds goes without another taking its place.
Err hold_window(ChildFrame* frame, DocumentWindow* window) {
  frame->set_window(window);  // its handle may be new
  HostWindow* host = window_host(window->handle);
  if (!host) return Err();
  QB_TRY(window_realise(window->handle));
  QWidget* contents = qt_host_widget(host);
  if (!contents || frame->widget() == contents) return Err();
  // A window made again (another view kind: search, sort, design) takes
  // the keyboard where its earlier self had it; otherwise the keys went to
  // the frame around it, and what was typed next was lost.
  QWidget* focus = QApplication::focusWidget();
  const bool had_keys = frame->widget() && focus && (focus == frame || frame->isAncestorOf(focus));
  frame->setWidget(contents);
  if (had_keys || QApplication::focusWidget() == frame) contents->setFocus(Qt::OtherFocusReason);
  QObject::connect(contents, &QObject::destroyed, frame, [frame, contents] {
    // (While the widget goes, the frame may still name it.)
    if (frame->widget() && frame->widget() != contents) return;
    frame->set_window(nullptr);
    frame->deleteLater();
  });
  return Err();
}

Err make_frame(DocumentWindow* window, void** out) {
  *out = nullptr;
  MainFrame* main = main_frame();
  if (!main || !window || !window_host(window->handle)) return Err();
  auto* frame = new ChildFrame(129);
  frame->set_window(window);
  // Hidden until the next idle pass shows it.
  frame->setProperty("qb_waiting", true);
  if (Err e = hold_window(frame, window)) {
    delete frame;
    return e;
  }
  main->mdi()->addSubWindow(frame);
  frame->hide();
  frames().emplace_back(frame);
  *out = frame;
  return Err();
}

Err window_remade(DocumentWindow* window) {
  ChildFrame* frame = child_frame_of(window);
  return frame ? hold_window(frame, window) : Err();
}

Err show_frame(void* f) {
  ChildFrame* frame = live(f);
  if (!frame) return Err();
  frame->setProperty("qb_waiting", false);
  // A window closed before its first showing keeps its frame hidden.
  QWidget* contents = frame->widget();
  if (!contents || contents->isHidden()) return Err();
  frame->activate_frame(-1);
  if (MainFrame* main = main_frame()) main->mdi()->setActiveSubWindow(frame);
  // Drawn whole now that it has its size: what was drawn while it waited
  // hidden showed the page before the window was fitted to it.
  DocumentWindow* w = frame->window();
  return w && dbwin_is_window(w) && w->handle ? dbwin_force_redraw(w) : Err();
}

std::string document_title(void* document) {
  auto* doc = static_cast<QuillbaseDoc*>(document);
  return doc ? doc->title : std::string();
}

void set_document_title(void* document, const char* title, bool modified) {
  auto* doc = static_cast<QuillbaseDoc*>(document);
  if (!doc) return;
  doc->title = title ? title : "";
  doc->modified = modified;
  if (ChildFrame* frame = child_frame_of(doc->window)) {
    frame->setWindowTitle(qt_from_latin1(doc->title.c_str()));
    frame->setWindowModified(modified);
  }
}

}  // namespace

void shell_install_view_frames() {
  ViewFrameCalls& c = view_frame_calls();
  c.started = [] { return app_start_state().complete && main_frame() != nullptr; };
  c.make_frame = make_frame;
  c.show_frame = show_frame;
  c.window_remade = window_remade;
  c.document_title = document_title;
  c.set_document_title = set_document_title;
}

ChildFrame* child_frame_of(const DocumentWindow* window) {
  if (!window) return nullptr;
  live(nullptr);
  for (const auto& f : frames())
    if (f && f->window() == window) return f.data();
  return nullptr;
}

int32_t child_frame_root_entry(const DocumentWindow* window) {
  const char* root = window ? menu_pass_root_name(window->view_kind) : nullptr;
  return root ? command_name_find(root) : -1;
}

void child_frame_activated(ChildFrame* frame) {
  MainFrame* main = main_frame();
  if (!main) return;
  DocumentWindow* window = frame ? frame->window() : nullptr;
  if (window && !dbwin_is_window(window)) window = nullptr;
  main->set_menu_owner(window, child_frame_root_entry(window));
  // The File menu lists the saved imports of the window's database.
  import_menus_install(window).ignore();
  // The Query menus list its stored queries.
  query_menus_install(window).ignore();
  // The Layouts menu lists its layouts.
  list_menu_install(ListMenu::kLayouts, window).ignore();
  main->update_menu_bar(1);
}

DocumentWindow* bar_owner_window() {
  MainFrame* f = main_frame();
  void* owner = f ? f->menu_owner() : nullptr;
  return owner && dbwin_is_window(owner) ? static_cast<DocumentWindow*>(owner) : nullptr;
}

DocumentWindow* box_owner_window(void* handle) {
  if (handle && dbwin_is_window(handle)) return static_cast<DocumentWindow*>(handle);
  return bar_owner_window();
}

ChildFrame* frame_list_live(FrameList* list, const void* frame) {
  list->erase(std::remove_if(list->begin(), list->end(), [](const QPointer<ChildFrame>& f) { return f.isNull(); }),
              list->end());
  for (const auto& f : *list)
    if (f.data() == frame) return f.data();
  return nullptr;
}

}  // namespace qb::shell
