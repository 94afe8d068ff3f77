// Stand-in for the database windows' file opening until that subsystem exists: a window titled after the file, holding its database open.
//
// dbwin_open_file_ex opens the file as a database of the given type (so a
// damaged file fails here with its own error), and shows a plain window
// whose title is `title` or the file's leaf name and whose one line tells
// how many records the file's first table holds.  The window keeps the
// database open until dbwin_close_window.  dbwin_view_of answers what the
// real windows' views answer the import driver: the file, its type and
// the catalogue item shown (the first table).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/database_catalogue.h"
#include "catalogue/table_list.h"
#include "desktop/core/window.h"
#include "desktop/core/wimp_blocks.h"
#include "host/addr32.h"
#include "host/bytes.h"
#include "storage/database_handle.h"
#include "storage/open_files.h"
#include "storage/record_cursor.h"

struct DbWindowView {
  WindowHandle window = 0;
  std::string path;        // Latin-1
  int32_t file_type = -1;
  int32_t item = -1;       // the catalogue item the view shows
  std::string title;
  DatabaseHandle* database = nullptr;
  std::vector<uint8_t> definition;        // stays put while the window lives
  std::unique_ptr<char[]> texts;          // the title's and the line's buffers
  uint32_t region = 0;
};

inline std::vector<std::unique_ptr<DbWindowView>>& dbwin_standin_views() {
  static std::vector<std::unique_ptr<DbWindowView>> views;
  return views;
}

inline DbWindowView* dbwin_view_of(WindowHandle window) {
  for (auto& v : dbwin_standin_views())
    if (v->window == window) return v.get();
  return nullptr;
}

inline Err dbwin_close_window(WindowHandle window) {
  auto& views = dbwin_standin_views();
  auto it = std::find_if(views.begin(), views.end(), [&](const auto& v) { return v->window == window; });
  if (it == views.end()) return Err();
  DbWindowView* v = it->get();
  Err e = wimp_delete_window(v->window);
  if (v->region) addr32_region_remove(v->region);
  e = dbfile_close(v->database, e);
  views.erase(it);
  return e;
}

// `own` (-1 or 0): the file is one of the program's own databases.  The
// last two words are the real windows' (show at once, own the database).
inline Err dbwin_open_file_ex(int own, const char* path, int32_t file_type, const char* title, int, int,
                              WindowHandle* window_out = nullptr) {
  auto v = std::make_unique<DbWindowView>();
  v->path = path;
  v->file_type = file_type;
  QB_TRY(dbfile_open_ex(&v->database, path, -1, file_type, own == 0, false));
  // The first table the file holds, and how many records it has.
  TableDesc* table = cat_next_real_table(v->database->catalogue, nullptr);
  int32_t records = 0;
  Err e;
  if (table) {
    v->item = table->real_table;
    RecordCursor* c = nullptr;
    e = cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &c);
    int32_t position = kMoveLast, record = 0;
    if (!e) e = cursor_locate(c, &position, &records, &record);
    if (c) e = cursor_close(c, e);
  }
  if (e) return dbfile_close(v->database, e);
  if (title && *title) {
    v->title = title;
  } else {
    const char* slash = std::strrchr(path, '/');
    v->title = slash ? slash + 1 : path;
  }
  constexpr size_t kTitleRoom = 128, kLineRoom = 128;
  v->texts.reset(new char[kTitleRoom + kLineRoom]());
  std::snprintf(v->texts.get(), kTitleRoom, "%s", v->title.c_str());
  std::snprintf(v->texts.get() + kTitleRoom, kLineRoom, "%d records", records);
  if ((e = addr32_region_add(v->texts.get(), kTitleRoom + kLineRoom, &v->region)))
    return dbfile_close(v->database, e);
  using namespace wimp;
  v->definition.assign(window_size(1), 0);
  uint8_t* d = v->definition.data();
  const int32_t box[4] = {200, 200, 900, 600};
  for (int i = 0; i < 4; ++i) set_word(d, kVisible + 4 * i, box[i]);
  set_word(d, kBehind, -1);
  put_le32(d + kFlags, (1u << 1) | kWindowAutoRedraw | (1u << 25) | (1u << 26) | (1u << 31));
  const uint8_t colours[8] = {7, 2, 7, 0, 3, 1, 12, 0};
  std::memcpy(d + kColours, colours, sizeof colours);
  const int32_t extent[4] = {0, -400, 700, 0};
  for (int i = 0; i < 4; ++i) set_word(d, kExtent + 4 * i, extent[i]);
  const uint32_t text_flags = kIconText | kIconVCentred | kIconIndirected | (7u << 24);
  put_le32(d + kTitleFlags, text_flags | kIconHCentred | (2u << 28));
  put_le32(d + kSpriteArea, 1);
  put_le32(d + kTitleData, addr32_make(v->region, 0));
  put_le32(d + kTitleData + 4, 0);
  put_le32(d + kTitleData + 8, kTitleRoom);
  set_word(d, kIconCount, 1);
  uint8_t* line = icon(d, 0);
  const int32_t line_box[4] = {24, -80, 676, -24};
  for (int i = 0; i < 4; ++i) set_word(line, kIconBox + 4 * i, line_box[i]);
  put_le32(line + kIconFlags, text_flags | (1u << 28));
  put_le32(line + kIconData, addr32_make(v->region, kTitleRoom));
  put_le32(line + kIconData + 4, 0);
  put_le32(line + kIconData + 8, kLineRoom);
  if ((e = wimp_create_window(d, &v->window))) {
    addr32_region_remove(v->region);
    return dbfile_close(v->database, e);
  }
  WindowOpen open{v->window, {box[0], box[1], box[2], box[3]}, 0, 0, -1};
  if ((e = wimp_open_window(&open))) {
    wimp_delete_window(v->window).ignore();
    addr32_region_remove(v->region);
    return dbfile_close(v->database, e);
  }
  if (window_out) *window_out = v->window;
  dbwin_standin_views().push_back(std::move(v));
  return Err();
}
