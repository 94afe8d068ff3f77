/*
 * Settles which file an import opens, what type it is read as and what title a Key+ window gets.
 * import_resolve_file runs first and may swap both path and type for a Key+ data file found by
 * listing a directory; the resulting type is then put to import_passed_type. Nothing here opens or
 * parses the file itself.
 */
#include "transfer/import_choice.h"

#include <strings.h>

#include <vector>

#include "host/files/file_ops.h"
#include "host/files/host_files.h"
#include "transfer/import_table.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr int32_t kDirectory = 0x1000, kApplicationDirectory = 0x2000;

// The sibling of `path` whose leaf equals `leaf` without regard to case.
bool find_sibling(const std::string& dir, const std::string& leaf, std::string* found) {
  std::vector<std::string> names;
  // A listing that fails counts as no sibling, so the caller keeps the path and type it was given.
  if (host_files()->list_dir(dir.empty() ? "." : dir, &names)) return false;
  for (const std::string& n : names) {
    if (strcasecmp(n.c_str(), leaf.c_str()) != 0) continue;
    *found = (dir.empty() ? "" : dir + "/") + n;
    return true;
  }
  return false;
}

}  // namespace

int32_t import_passed_type(int32_t type, int32_t text_import_type) {
  switch (type) {
    case 0xC27: case 0xC28: case 0xC29: case 0xC6C: case 0xC6D: case kFileJnDb: case kFileDataCard:
    case kFileBrindle: case kFileKeyPlus: case kFileDataKing: case kFileCsv:
      return type;
    case kFileText:
      return text_import_type != kNoTextImportType ? text_import_type : type;
    default:
      // Unlisted types take the chosen text type, so the answer is -1 only while none is chosen.
      return text_import_type;
  }
}

Err import_resolve_file(const std::string& path, int32_t type, std::string* path_out, int32_t* type_out) {
  if (type < 0) return err_make(1, "ErNoFile", path.c_str());
  *path_out = path;
  *type_out = type;
  std::string found;
  if (type == kDirectory || type == kApplicationDirectory) {
    if (find_sibling(path, "Data", &found)) {
      *path_out = found;
      *type_out = kFileKeyPlus;
    }
    return Err();
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = leaf.rfind('.');
  // "Stock.KY1" has its dot at 5 and size 9, so "Stock.kyd" is looked for; the size test ensures
  // two characters follow the dot.
  if (dot != std::string::npos && leaf.size() >= dot + 3 && strncasecmp(leaf.c_str() + dot + 1, "ky", 2) == 0 &&
      find_sibling(dir, leaf.substr(0, dot + 1) + "kyd", &found)) {
    *path_out = found;
    *type_out = kFileKeyPlus;
  }
  return Err();
}

std::string import_keyplus_title(const std::string& path) {
  size_t end = path.size();
  size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory name and cuts nothing.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) end = dot;
  if (strcasecmp(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), "Data") == 0 &&
      slash != std::string::npos) {
    // A directory's "Data": the directory's name.
    end = slash;
    // For "Cards/Stock/Data" end is 11 and slash becomes 5, giving "Stock". For "/Data" the guard
    // keeps slash - 1 from wrapping round, and the title is empty.
    slash = slash > 0 ? path.rfind('/', slash - 1) : std::string::npos;
  }
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, std::min<size_t>(end - begin, 127));
}

}  // namespace qb::transfer
