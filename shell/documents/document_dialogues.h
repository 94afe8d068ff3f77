// The database document's file dialogue rules: the name Save As proposes,
// the file type each chosen filter stands for, and the filter lists of
// importing into a frame and exporting a frame's contents (string ids of
// the program's string table).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common_dialogs.h"
#include "shell/layer.h"

namespace qb::shell {

// Save As of a database: a proposed name whose leaf has an extension other
// than ".qb1" or ".ksf" (any case) loses it (at most 251 characters kept)
// and gets ".qb1"; a leaf without an extension gets nothing.
std::string save_as_proposed_name(const std::string& name);
// The file type a filter chosen in the save dialogue (1-based index)
// stands for: graphs (&C28) 2-5 the Draw file and the three metafiles;
// database exports 2-9 CSV, tab, report, Draw, the metafiles and a graph;
// Save As of a database or template index 2 a template (&C29); any other
// index keeps `type`.
int32_t save_dialog_type(int32_t type, int index, bool exporting);
// Import into file: the four entries of string 2102 give 1 the file's own
// type, 2 CSV (&DFE), 3 tab text (&FFF), 4 the file's own type.
int32_t import_dialog_type(int index, int32_t own_type);
// The filter list (string id) of Import into frame by the frame's display
// kind, and of exporting contents of a file type.
int32_t import_frame_filter(uint32_t kind);
int32_t export_filter(int32_t type);
// The filters of a filter string "text|pattern|...||" (a pair without its
// pattern, or an empty text, ends the list).
std::vector<FileFilter> file_filters_of(const std::string& text);

}  // namespace qb::shell
