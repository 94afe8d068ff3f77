// What a running script asks of the layers above the language: the busy
// indication of long operations, the window its context names (layouts,
// saving, menus, the frames of its layout, its current query), the bell,
// and, for a database another station serves, the server's leave before a
// layout changes.  Those layers install their answers once at start-up;
// until then there is no busy indication, each window operation does
// nothing and succeeds, as for a script run without windows, and no frame
// is found.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;
namespace qb::dbwindows { struct DocumentWindow; }
using qb::dbwindows::DocumentWindow;
class FlexAnchor;
namespace qb::layouts { struct LayoutFrame; }
using qb::layouts::LayoutFrame;

struct ScriptHost {
  bool (*busy_is_on)() = nullptr;
  // The busy indication's percentage, 0 to 100.
  int (*busy_percent)() = nullptr;
  // Shows the window's layout of a kind: 5 search, 4 sort, 0 edit, -1 browse.
  Err (*show_layout)(DocumentWindow* window, int kind) = nullptr;
  // Shows the named layout (the Layout statement).
  Err (*show_named_layout)(DocumentWindow* window, const char* name, const char* second) = nullptr;
  // Saves the window's database to the path as a database file.
  Err (*save_database)(const char* path, DocumentWindow* window, int flag) = nullptr;
  Err (*menu_open)(DocumentWindow* window, const char* menu) = nullptr;
  Err (*menu_close)(DocumentWindow* window) = nullptr;
  Err (*menu_choose)(DocumentWindow* window, const char* menu, const char* item) = nullptr;
  // Asks the server of a remote database before a script changes a layout.
  Err (*layout_change_request)(void* database_handle, DatabaseCatalogue* catalogue, int flag) = nullptr;

  // The frame of that name in the layout of the window, or none.
  LayoutFrame* (*find_frame)(DocumentWindow* window, const char* name) = nullptr;
  // The frame's caret or selection; text written into it; cleared.
  Err (*frame_set_caret)(LayoutFrame* frame, int32_t start, int32_t end) = nullptr;
  Err (*frame_write_text)(LayoutFrame* frame, const char* bytes, uint32_t offset, uint32_t length) = nullptr;
  Err (*frame_clear)(LayoutFrame* frame) = nullptr;
  // The frame's contents: their file type and bytes in a new block of the
  // anchor, at the offset, of the length.
  Err (*frame_read_value)(LayoutFrame* frame, int32_t* file_type, FlexAnchor* anchor, uint32_t* offset,
                          uint32_t* length) = nullptr;
  // The catalogue item of the window's current query or table, or none.
  CatalogueItem* (*current_query_item)(DocumentWindow* window) = nullptr;
  // Sounds the bell.
  Err (*beep)() = nullptr;
};

void language_set_script_host(const ScriptHost& host);
const ScriptHost& script_host();
