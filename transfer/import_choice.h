// What the import driver decides before it reads a file: which format to
// read it as, and which file of a family to read.  (The chooser dialogue
// and the Key sub-file menu that ask the user are the windows' part.)
//
//   - Types passed through as they are: the database types, graph data,
//     PinPoint files, JnDb, DataCard, Brindle, Key+, DataKing and CSV.
//     Plain text (&FFF) is read as the text import type the file dialogue
//     chose, when one was chosen; any other type needs a choice (-1).
//   - A directory (or application directory) holding a file named "Data"
//     is that Key+ file; a file whose extension begins with "ky" that has
//     a sibling of the same name with the extension "kyd" is that sibling,
//     read as Key+ (names compared without regard to case).
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "transfer/layer.h"

namespace qb::transfer {

inline constexpr int32_t kNoTextImportType = -1;

// The type to import a file of `type` as, or -1 when the user must choose.
int32_t import_passed_type(int32_t type, int32_t text_import_type);

// The file and type an import of `path` reads: "ErNoFile" for a negative
// type (nothing there).
Err import_resolve_file(const std::string& path, int32_t type, std::string* path_out, int32_t* type_out);

// The title of the window a Key+ import opens: the leaf without its
// extension, or for a directory's "Data" the directory's name; at most
// 127 characters.
std::string import_keyplus_title(const std::string& path);

}  // namespace qb::transfer
