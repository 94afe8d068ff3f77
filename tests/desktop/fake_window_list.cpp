/*
 * Keeps a list of document windows in memory and offers it to the desktop through its hooks, so
 * that tests can run without the real database windows. Opening puts an entry at the front, and
 * the other calls look entries up by window pointer in that one shared list. Closing removes the
 * entry, frees its window and then deletes the emulated window. Tests change an entry's facts to
 * make it unsaved or make its close fail.
 */
#include "fake_window_list.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/handlers.h"

// The fake's own list, kept out of the unity batch's other files.
namespace fake_windows {

// The window is on the heap, so its pointer stays good when entries shift; a pointer to the facts
// does not survive an insertion or removal.
struct Entry {
  std::unique_ptr<DocumentWindow> window;
  FakeWindowFacts facts;
};

// Newest first.
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

std::vector<Entry>::iterator find(const DocumentWindow* w) {
  return std::find_if(entries().begin(), entries().end(), [w](const Entry& e) { return e.window.get() == w; });
}

}  // namespace fake_windows

DocumentWindow* fake_dbwin_open(const char* file, WindowHandle window, bool unsaved) {
  fake_windows::Entry e;
  e.window = std::make_unique<DocumentWindow>();
  e.facts.file = file;
  e.facts.window = window;
  e.facts.unsaved = unsaved;
  // Taken before the move, which leaves e.window empty.
  DocumentWindow* w = e.window.get();
  fake_windows::entries().insert(fake_windows::entries().begin(), std::move(e));
  return w;
}

DocumentWindow* fake_dbwin_list() {
  const auto& list = fake_windows::entries();
  return list.empty() ? nullptr : list.front().window.get();
}

DocumentWindow* fake_dbwin_next(const DocumentWindow* window) {
  auto it = fake_windows::find(window);
  // The iterator is advanced only once it is known not to be the end.
  if (it == fake_windows::entries().end() || ++it == fake_windows::entries().end()) return nullptr;
  return it->window.get();
}

Err fake_dbwin_close(DocumentWindow* window, Err pending) {
  auto it = fake_windows::find(window);
  if (it == fake_windows::entries().end()) return pending;
  if (it->facts.close_error) return pending ? pending : it->facts.close_error;
  // Copied out first, because erasing destroys the entry that holds it.
  const WindowHandle shown = it->facts.window;
  fake_windows::entries().erase(it);
  Err deleted = shown ? wind_delete_window(shown) : Err();
  // An error already pending outranks one from this close.
  return pending ? pending : deleted;
}

int fake_dbwin_unsaved_count() {
  std::vector<std::string> files;
  for (const fake_windows::Entry& e : fake_windows::entries()) {
    if (!e.facts.unsaved) continue;
    const bool counted = std::any_of(files.begin(), files.end(),
                                     [&](const std::string& f) { return ::strcasecmp(f.c_str(), e.facts.file.c_str()) == 0; });
    if (!counted) files.push_back(e.facts.file);
  }
  return static_cast<int>(files.size());
}

FakeWindowFacts* fake_dbwin_facts(const DocumentWindow* window) {
  auto it = fake_windows::find(window);
  return it == fake_windows::entries().end() ? nullptr : &it->facts;
}

void install_fake_window_list() {
  UpperHooks h{};
  h.dbwin_list = fake_dbwin_list;
  h.dbwin_close = fake_dbwin_close;
  h.dbwin_unsaved_count = fake_dbwin_unsaved_count;
  set_upper_hooks(h);
}
