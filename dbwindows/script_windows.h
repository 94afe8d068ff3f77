// Stand-in for the database windows' operations that scripts call, until the database windows exist.
//
// They work on the fields of a DocumentWindow that are kept for them: the
// window's database, whether it shows a record view, its named frames and a
// record of every operation asked of it ("show_layout 5", "save
// /d/x.qb1", ...), which tests read.
#pragma once

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "host/error.h"
#include "dbwindows/document_window.h"
#include "layouts/script_frames.h"

struct CatalogueItem;

// Shows the window's layout of a kind: 5 search, 4 sort, 0 edit, -1 browse.
inline Err dbwin_show_layout(DocumentWindow* window, int kind) {
  if (window->record_view) window->calls.push_back("show_layout " + std::to_string(kind));
  return {};
}

// Shows the named layout (the Layout statement).
inline Err record_view_show_named_layout(DocumentWindow* window, const char* name, const char* second) {
  window->calls.push_back(std::string("show_named_layout ") + name + "," + second);
  return {};
}

// Saves the window's database to the path as a database file.
inline Err script_save_database(const char* path, DocumentWindow* window, int flag) {
  window->calls.push_back(std::string("save ") + path + " " + std::to_string(flag));
  return {};
}

// The frame of that name in the window's layout, or none.
inline LayoutFrame* layout_find_frame(DocumentWindow* window, const char* name) {
  for (auto& [frame_name, frame] : window->frames)
    if (::strcasecmp(frame_name.c_str(), name) == 0) return frame.get();
  return nullptr;
}

// The catalogue item of the window's current query or table, or none.
inline CatalogueItem* view_current_item(DocumentWindow* window) { return window->current_item; }
