// Saved imports: field maps kept by name in a destination database, as a
// block of tagged records (each a u32 tag and a u32 total length in bytes,
// the header included, a multiple of 4; little-endian).  One saved import
// is a 0x2000 record (its id, 256 or more and unique in the block, and its
// name, zero-terminated and zero-padded), then a 0x2001 record (the source
// file's path, relative to the database's file) and a 0x2002 record (source
// and destination table numbers, the count of words, the options word,
// then a source and destination field id per pair, 0 for an empty side).
// Records of other tags are passed over by their length.
//
// Reading walks within the block only.  At the first record that is
// shorter than 8 bytes, not a multiple of 4 long, runs past the block's
// end, or is a 0x2002 whose count disagrees with its length, the walk
// stops: the saved imports before it are kept and the block is to be cut
// where that import began (the caller warns once, "ImpBroken", and writes
// the block back).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/base/error.h"
#include "transfer/layer.h"

struct DatabaseCatalogue;

namespace qb::transfer {

inline constexpr uint32_t kImportTagName = 0x2000, kImportTagPath = 0x2001, kImportTagMap = 0x2002;
inline constexpr int32_t kFirstImportId = 256;

struct SavedImport {
  int32_t id = 0;
  std::string name;  // at most 32 characters are read back
  std::string path;
  int32_t source_table = 0, destination_table = 0;
  uint32_t options = 0;
  std::vector<std::pair<int32_t, int32_t>> pairs;  // source and destination field ids
};

struct SavedImportsRead {
  std::vector<SavedImport> imports;
  bool broken = false;
  size_t whole_length = 0;  // where the block is to be cut when broken
};
SavedImportsRead saved_imports_read(const uint8_t* block, size_t length);

// Stores a saved import into the block: `import` with *id 0 is added at
// the end under a new id (one above the largest in the block, at least
// 256); with an id it replaces that import in place; a null `import`
// deletes the import *id (then *id becomes 0).  "ErImpMrg" when the id is
// not in the block.  A broken block is cut first.
Err saved_imports_store(std::vector<uint8_t>* block, int32_t* id, const SavedImport* import);

// The names the "Imports" menu shows, at most 64 characters each, in
// block order, and which of them is the current id (-1 for none).
std::vector<std::string> saved_imports_menu(const std::vector<SavedImport>& imports, int32_t current,
                                            int32_t* ticked);

// --- In a database: its catalogue row of saved field maps ---------------------

// The database's saved imports.  A damaged block is cut to its whole
// imports and written back, and "ImpBroken" is reported once; *repaired
// (may be null) tells whether that happened.  A served database keeps
// them on its server (read and stored there); any other catalogue without
// rows (not a database file) has none.
Err import_list(DatabaseCatalogue* catalogue, std::vector<SavedImport>* imports, bool* repaired);
// saved_imports_store on the database's block, in one update bracket; the
// import's source path is stored relative to the database's file
// (`database_path`).
Err import_store(DatabaseCatalogue* catalogue, const char* database_path, int32_t* id, const SavedImport* import);
// The import's source path made absolute against the database's file.
std::string import_source_path(const char* database_path, const SavedImport& import);

// Runs a saved import of the database at `database_path`: its source file
// (the path made absolute against the database's file, its type found out)
// merged into the destination table by the saved pairs and options.
// "ErImpMrg" for an id the database does not hold; `flags` as merge_start
// takes them.
Err import_run(const char* database_path, int32_t id, uint32_t flags);

// After the database was saved as a copy at `new_path` (from `old_path`):
// every saved import's path, relative to the old file, is written relative
// to the new one (a damaged block is cut first).
Err import_paths_rebase(DatabaseCatalogue* catalogue, const char* old_path, const char* new_path);

}  // namespace qb::transfer
