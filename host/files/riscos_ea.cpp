/*
 * Works on a folder's table of fixed-size records, which hold a file's name and its load, exec and
 * attributes words. ea_read_for reads the table lying beside a path into a string, ea_find turns a
 * leaf name into the byte offset that ea_get and ea_put take, and ea_append adds a record at the
 * end. Edits change the string in memory, not the file.
 */
#include "host/files/riscos_ea.h"

#include <strings.h>

#include <cctype>
#include <memory>
#include <vector>

#include "host/base/bytes.h"
#include "host/files/host_files.h"
#include "platform/fs.h"

std::string ea_path_for(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::vector<std::string> names;
  // An empty folder part is listed as "." but isn't put in the result, so a path without "/" gives
  // a bare leaf name back.
  if (!host_files()->list_dir(dir.empty() ? "." : dir, &names)) {
    // The exact spelling first, then any other.
    for (const std::string& n : names)
      if (n == kEaLeaf) return dir + n;
    for (const std::string& n : names)
      if (strcasecmp(n.c_str(), kEaLeaf) == 0) return dir + n;
  }
  return dir + kEaLeaf;
}

bool ea_leaf_recordable(const std::string& leaf) {
  return !leaf.empty() && leaf.size() < kEaNameSize;
}

long ea_find(const std::string& table, const std::string& leaf) {
  if (!ea_leaf_recordable(leaf)) return -1;
  for (size_t at = 0; at + kEaRecordSize <= table.size(); at += kEaRecordSize) {
    const char* name = table.data() + at;
    size_t len = 0;
    while (len < kEaNameSize && name[len] != '\0') ++len;
    if (len == leaf.size() && strncasecmp(name, leaf.c_str(), len) == 0) return static_cast<long>(at);
  }
  return -1;
}

EaRecord ea_get(const std::string& table, size_t offset) {
  // The offset isn't checked here: it must be the start of a whole record, as from ea_append or a
  // successful ea_find, not the -1 of a failed one.
  const char* r = table.data() + offset;
  return EaRecord{get_le32(r + 16), get_le32(r + 20), get_le32(r + 24)};
}

void ea_put(std::string* table, size_t offset, const EaRecord& record) {
  char* r = table->data() + offset;
  put_le32(r + 16, record.load);
  put_le32(r + 20, record.exec);
  put_le32(r + 24, record.attributes);
}

size_t ea_append(std::string* table, const std::string& leaf, const EaRecord& record) {
  size_t at = table->size() - table->size() % kEaRecordSize;
  table->resize(at + kEaRecordSize, '\0');
  // Stored in upper case, which ea_find ignores. It refuses leaves that fail ea_leaf_recordable,
  // so check that before appending.
  for (size_t i = 0; i < leaf.size() && i < kEaNameSize; ++i)
    (*table)[at + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(leaf[i])));
  ea_put(table, at, record);
  return at;
}

bool ea_read_for(const std::string& path, std::string* table) {
  table->clear();
  std::unique_ptr<FsFile> f;
  if (host_files()->open(ea_path_for(path), FsOpenMode::kRead, &f)) return false;
  uint64_t size = 0;
  if (f->size(&size) || size > (1u << 24)) return false;  // no directory has 600,000 files
  table->resize(size);
  size_t got = 0;
  if (f->read_at(0, table->data(), table->size(), &got)) return false;
  // A short read cuts the table to what came, and ea_find then passes over a partial last record.
  table->resize(got);
  return true;
}
