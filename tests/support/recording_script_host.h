// The language tests' script host: it records what scripts ask of the
// windows above the language instead of doing it.
//
// Each operation works on the fields of a DocumentWindow kept for it: whether
// it shows a record view, its named frames, and a record of every operation
// asked of it ("show_layout 5", "save /d/x.qb1", "menu_choose out,text",
// ...), which the tests and the expression benchmark read.  Frames keep
// their value bytes only (no layout of the text).  The program installs the
// real operations (shell/app/script_host_install.h).
#pragma once

#include <strings.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "host/base/error.h"
#include "host/base/flex.h"
#include "language/scripts/script_host.h"
#include "layouts/model/layout_object.h"
#include "net/client/busy_state.h"
#include "net/notices/layout_request.h"
#include "render/graphics/graphics.h"

struct CatalogueItem;

namespace recording_script_host {

inline Err frame_set_caret(LayoutFrame* frame, int32_t start, int32_t end) {
  frame->selection[0] = start;
  frame->selection[2] = end;
  frame->caret[0] = end;
  return {};
}

inline Err frame_write_text(LayoutFrame* frame, const char* bytes, uint32_t offset, uint32_t length) {
  frame->text.append(bytes + offset, length);
  return {};
}

inline Err frame_clear(LayoutFrame* frame) {
  frame->text.clear();
  frame->caret[0] = 0;
  return {};
}

// The frame's contents as plain text (&FFF) in a new block of the anchor.
inline Err frame_read_value(LayoutFrame* frame, int32_t* file_type, FlexAnchor* anchor, uint32_t* offset,
                            uint32_t* length) {
  *file_type = 0xFFF;
  *offset = 0;
  *length = static_cast<uint32_t>(frame->text.size());
  return flex_strdup(frame->text.c_str(), anchor);
}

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

inline Err dbwin_menu_open(DocumentWindow* window, const char* menu) {
  window->calls.push_back(std::string("menu_open ") + menu);
  return {};
}

inline Err dbwin_menu_close(DocumentWindow* window) {
  window->calls.push_back("menu_close");
  return {};
}

inline Err dbwin_menu_choose(DocumentWindow* window, const char* menu, const char* item) {
  window->calls.push_back(std::string("menu_choose ") + menu + "," + item);
  return {};
}

}  // namespace recording_script_host

inline void install_recording_script_host() {
  namespace r = recording_script_host;
  ScriptHost h;
  h.busy_is_on = qb::net::busy_is_on;
  h.busy_percent = qb::net::busy_percent;
  h.show_layout = r::dbwin_show_layout;
  h.show_named_layout = r::record_view_show_named_layout;
  h.save_database = r::script_save_database;
  h.menu_open = r::dbwin_menu_open;
  h.menu_close = r::dbwin_menu_close;
  h.menu_choose = r::dbwin_menu_choose;
  h.layout_change_request = qb::net::rpc_req54;
  h.find_frame = r::layout_find_frame;
  h.frame_set_caret = r::frame_set_caret;
  h.frame_write_text = r::frame_write_text;
  h.frame_clear = r::frame_clear;
  h.frame_read_value = r::frame_read_value;
  h.current_query_item = r::view_current_item;
  h.beep = bbc_beep;
  language_set_script_host(h);
}
