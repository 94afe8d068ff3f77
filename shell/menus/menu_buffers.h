// The texts of the application menus' writable items: the buffers the user
// types into, kept between openings, one for the whole program.
//
// Some items share a buffer: the table name ("EdTabNmW" and "TableName")
// and the name of a new layout or table ("NewLayoW" and "NewTabW").
#pragma once

#include <cstddef>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

enum class MenuBuffer { kRecord, kLineSpacing, kRenumber, kFieldTitle, kFieldName, kLayoutName, kTableName, kNewName };

// The buffer and its size in bytes (the text is NUL-terminated within it).
char* menu_buffer(MenuBuffer which, size_t* size = nullptr);
// Sets the text, cut to the buffer.
void menu_buffer_set(MenuBuffer which, const char* text);

// Makes the writable items of the loaded menus (kind 5) edit their
// buffers; again after every load of the menus.
[[nodiscard]] Err menu_buffers_install();

}  // namespace qb::shell
