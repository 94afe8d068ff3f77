/*
 * Keeps field maps in one block of tagged records held in a database row, and runs them as merges.
 * One walk finds the bounds of the records; reading turns them into imports, and storing uses the
 * same bounds to splice bytes in or out. The database functions read the whole block, change it in
 * memory and write it back whole, so an error before the write leaves the row as it was. Running
 * an import looks its map up by id, loads both files and hands the saved pairs to the record
 * merge.
 */
#include "transfer/saved_imports.h"

#include <algorithm>
#include <cstring>

#include "host/base/bytes.h"
#include "host/base/flex.h"
#include "host/files/riscos_names.h"
#include "storage/system/catalogue_rows.h"
#include "storage/files/update_bracket.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "recordviews/windows/layout_records.h"
#include "storage/files/open_files.h"
#include "transfer/record_merge.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

// A map record starts with six words: tag, length, two table numbers, word count and options, 6 *
// 4 = 24 bytes.
constexpr size_t kHeader = 8, kMapHeader = 24;
constexpr size_t kNameRead = 32, kMenuName = 64;

// Rounds up to a multiple of 4: 6 gives 8, and 8 stays 8.
size_t padded(size_t n) { return (n + 3) & ~size_t(3); }

void put_word(std::vector<uint8_t>* out, uint32_t v) {
  const size_t at = out->size();
  // Growing may move the buffer, so the place is kept as an offset and the pointer taken only
  // afterwards.
  out->resize(at + 4);
  put_le32(out->data() + at, v);
}

// A null id leaves the id word out, as path records need. A name of 5 characters takes padded(6) =
// 8 bytes after a head of 12, so its length word is 20.
void put_text_record(std::vector<uint8_t>* out, uint32_t tag, const int32_t* id, const std::string& text) {
  const size_t head = kHeader + (id ? 4 : 0);
  const size_t length = head + padded(text.size() + 1);
  put_word(out, tag);
  put_word(out, uint32_t(length));
  if (id) put_word(out, uint32_t(*id));
  const size_t at = out->size();
  // The zero fill supplies both terminator and padding; counting size + 1 leaves room for the zero
  // even when the text fills whole words.
  out->resize(at + padded(text.size() + 1), 0);
  std::memcpy(out->data() + at, text.data(), text.size());
}

// The order matters to the reader: a name record opens an import and the map record completes it.
// Two pairs give 4 words and a map record of 24 + 16 = 40 bytes.
std::vector<uint8_t> encode(const SavedImport& s, int32_t id) {
  std::vector<uint8_t> out;
  put_text_record(&out, kImportTagName, &id, s.name);
  put_text_record(&out, kImportTagPath, nullptr, s.path);
  const uint32_t words = uint32_t(2 * s.pairs.size());
  put_word(&out, kImportTagMap);
  put_word(&out, uint32_t(kMapHeader + 4 * words));
  put_word(&out, uint32_t(s.source_table));
  put_word(&out, uint32_t(s.destination_table));
  put_word(&out, words);
  put_word(&out, s.options);
  for (const auto& [from, to] : s.pairs) {
    put_word(&out, uint32_t(from));
    put_word(&out, uint32_t(to));
  }
  return out;
}

// A zero-terminated text inside [p, end), read up to `limit` characters.
std::string text_at(const uint8_t* p, const uint8_t* end, size_t limit) {
  // The end is tested before the byte is read, so a text without its zero stops at the record's
  // edge.
  std::string s;
  while (p < end && *p && s.size() < limit) s += char(*p++);
  return s;
}

// One record's place in the block.
struct Record {
  size_t offset = 0;
  uint32_t tag = 0;
  size_t length = 0;
};

// The records of the block up to the first broken one.
std::vector<Record> walk(const uint8_t* block, size_t length, bool* broken) {
  std::vector<Record> out;
  *broken = false;
  size_t at = 0;
  while (at < length) {
    if (length - at < kHeader) {
      *broken = true;
      break;
    }
    Record r{at, get_le32(block + at), get_le32(block + at + 4)};
    // The length is compared with the bytes left, which avoids an addition that could overflow.
    // The minimum of 8 also makes the loop advance with each record.
    bool bad = r.length < kHeader || r.length % 4 != 0 || r.length > length - at;
    // A name record must have room for its id, which the reader takes at byte 8 without a further
    // check.
    if (!bad && r.tag == kImportTagName) bad = r.length < kHeader + 4;
    // The count is widened before multiplying: in 32 bits 0x40000000 * 4 would wrap to 0 and match
    // a map without pairs.
    if (!bad && r.tag == kImportTagMap)
      bad = r.length < kMapHeader || uint64_t(get_le32(block + at + 16)) * 4 != r.length - kMapHeader;
    if (bad) {
      *broken = true;
      break;
    }
    out.push_back(r);
    at += r.length;
  }
  return out;
}

}  // namespace

SavedImportsRead saved_imports_read(const uint8_t* block, size_t length) {
  SavedImportsRead result;
  bool broken = false;
  const std::vector<Record> records = walk(block, length, &broken);
  size_t import_start = 0;  // where the import being read began
  SavedImport* current = nullptr;
  bool complete = true;     // its map record has been read
  for (const Record& r : records) {
    const uint8_t* p = block + r.offset;
    const uint8_t* end = p + r.length;
    if (r.tag == kImportTagName) {
      import_start = r.offset;
      result.imports.push_back(SavedImport());
      // Set anew after each push, since a growing vector may move its elements.
      current = &result.imports.back();
      complete = false;
      current->id = get_le32s(p + 8);
      current->name = text_at(p + 12, end, kNameRead);
    } else if (current && r.tag == kImportTagPath) {
      current->path = text_at(p + 8, end, r.length);
    } else if (current && r.tag == kImportTagMap) {
      complete = true;
      current->source_table = get_le32s(p + 8);
      current->destination_table = get_le32s(p + 12);
      current->options = get_le32(p + 20);
      // The bound asks for a whole pair, so with an odd word count the last word is left unread.
      for (size_t w = kMapHeader; w + 8 <= r.length; w += 8)
        current->pairs.emplace_back(get_le32s(p + w), get_le32s(p + w + 4));
    }
  }
  result.broken = broken;
  if (broken) {
    // An import that the broken record cut short goes with the rest.
    const size_t stop = records.empty() ? 0 : records.back().offset + records.back().length;
    // If a name record at 100 is followed by a broken record at 120, the import is dropped and the
    // cut falls at 100. Had its map been read, the import would stay and the cut would fall at the
    // end of the last whole record.
    const bool cut_short = current && !complete;
    if (cut_short) result.imports.pop_back();
    result.whole_length = cut_short ? import_start : stop;
  } else {
    result.whole_length = length;
  }
  return result;
}

// Works on the bytes rather than encoding all imports anew, so the other imports keep theirs
// unchanged. Records of other tags that follow an import count as part of it and go when it is
// replaced or deleted.
Err saved_imports_store(std::vector<uint8_t>* block, int32_t* id, const SavedImport* import) {
  SavedImportsRead read = saved_imports_read(block->data(), block->size());
  if (read.broken) block->resize(read.whole_length);
  bool broken = false;
  // Walked after the cut, so that the offsets fit the block as it now stands.
  const std::vector<Record> records = walk(block->data(), block->size(), &broken);
  // Starting at 255 gives an empty block the id 256. With 256 and 300 present the next is 301;
  // gaps are not filled.
  int32_t highest = kFirstImportId - 1;
  for (const SavedImport& s : read.imports) highest = std::max(highest, s.id);
  if (*id == 0) {
    if (!import) return Err();
    *id = highest + 1;
    const std::vector<uint8_t> bytes = encode(*import, *id);
    block->insert(block->end(), bytes.begin(), bytes.end());
    return Err();
  }
  // The records of that id: from its 0x2000 record to the next 0x2000.
  size_t from = block->size(), to = block->size();
  bool found = false;
  for (const Record& r : records) {
    if (r.tag != kImportTagName) continue;
    if (found) {
      to = r.offset;
      break;
    }
    if (get_le32s(block->data() + r.offset + 8) == *id) {
      found = true;
      from = r.offset;
    }
  }
  if (!found) return err_make(1, "ErImpMrg");
  // With name records at 0, 60 and 120, storing the second erases bytes 60 to 120 and puts the new
  // ones in at 60. The record offsets are stale from here on.
  block->erase(block->begin() + std::ptrdiff_t(from), block->begin() + std::ptrdiff_t(to));
  if (import) {
    const std::vector<uint8_t> bytes = encode(*import, *id);
    block->insert(block->begin() + std::ptrdiff_t(from), bytes.begin(), bytes.end());
  } else {
    *id = 0;
  }
  return Err();
}

std::vector<std::string> saved_imports_menu(const std::vector<SavedImport>& imports, int32_t current,
                                            int32_t* ticked) {
  std::vector<std::string> names;
  *ticked = -1;
  for (const SavedImport& s : imports) {
    // Taken before the push, so the size is the index of the name about to be added.
    if (s.id == current) *ticked = int32_t(names.size());
    names.push_back(s.name.substr(0, kMenuName));
  }
  return names;
}

namespace {

// The database's row of saved field maps goes through its link: a local
// file's row, or a served database's row on its server.
bool holds_rows(const DatabaseCatalogue* catalogue) {
  const DatabaseLink* link = cat_primary_handle(catalogue);
  return link && (catalogue_rows_handle(catalogue) || link->server_link());
}

Err read_block(DatabaseCatalogue* catalogue, std::vector<uint8_t>* block) {
  block->clear();
  // A catalogue without rows reads as an empty block, not as an error.
  if (!holds_rows(catalogue)) return Err();
  FlexAnchor bytes;
  long length = 0;
  QB_TRY(cat_primary_handle(catalogue)->read_row(kRowFieldMaps, &bytes, &length));
  if (length > 0) block->assign(bytes.bytes(), bytes.bytes() + length);
  return flex_free(&bytes);
}

Err write_block(DatabaseCatalogue* catalogue, const std::vector<uint8_t>& block) {
  if (!holds_rows(catalogue)) return Err();
  DatabaseLink* link = cat_primary_handle(catalogue);
  // A row on a server is written through its link without the local update bracket.
  if (link->server_link()) return link->write_row(kRowFieldMaps, block.data(), long(block.size()));
  blockfile_begin_update();
  // The write runs while the argument is worked out, so inside the bracket, and its error reaches
  // the call that ends it.
  return blockfile_end_update(link->write_row(kRowFieldMaps, block.data(), long(block.size())));
}

}  // namespace

Err import_list(DatabaseCatalogue* catalogue, std::vector<SavedImport>* imports, bool* repaired) {
  imports->clear();
  if (repaired) *repaired = false;
  std::vector<uint8_t> block;
  QB_TRY(read_block(catalogue, &block));
  SavedImportsRead read = saved_imports_read(block.data(), block.size());
  if (read.broken) {
    block.resize(read.whole_length);
    // Written back before the report: if the write fails, its error is returned and the list stays
    // empty.
    QB_TRY(write_block(catalogue, block));
    err_report(err_make(1, "ImpBroken")).ignore();
    if (repaired) *repaired = true;
  }
  *imports = std::move(read.imports);
  return Err();
}

Err import_store(DatabaseCatalogue* catalogue, const char* database_path, int32_t* id, const SavedImport* import) {
  std::vector<uint8_t> block;
  QB_TRY(read_block(catalogue, &block));
  SavedImport stored;
  if (import) {
    // The path is changed in a copy; the caller's import keeps the one it came with.
    stored = *import;
    char relative[4096];
    QB_TRY(path_make_relative(database_path, import->path, relative, sizeof relative));
    stored.path = relative;
  }
  QB_TRY(saved_imports_store(&block, id, import ? &stored : nullptr));
  return write_block(catalogue, block);
}

std::string import_source_path(const char* database_path, const SavedImport& import) {
  char absolute[4096];
  // A path that cannot be made absolute is returned as stored.
  if (path_canonicalise(database_path, import.path, absolute, sizeof absolute)) return import.path;
  return absolute;
}

Err import_run(const char* database_path, int32_t id, uint32_t flags) {
  LayoutRecordRef destination;
  // The destination is loaded first because its catalogue holds the import that names the source.
  QB_TRY(layout_record_load_any(database_path, kKindDatabase, -1, 0, &destination));
  std::vector<SavedImport> imports;
  Err e = import_list(destination.database->catalogue, &imports, nullptr);
  const SavedImport* chosen = nullptr;
  for (const SavedImport& s : imports)
    if (s.id == id) chosen = &s;
  if (!e && !chosen) e = err_make(1, "ErImpMrg");
  // Only the destination is open at this point. Beyond it there is no early return: the error is
  // carried along so that both files are released.
  if (e) return record_ref_release(&destination, e);
  const std::string source_path = import_source_path(database_path, *chosen);
  LayoutRecordRef source;
  e = layout_record_load(source_path.c_str(), kKindAny, -1, 0, &source);
  if (!e) {
    TableDesc* from = cat_find_table(source.database->catalogue, chosen->source_table);
    TableDesc* to = cat_find_table(destination.database->catalogue, chosen->destination_table);
    if (!from) e = err_make(1, "ErNoFlds1");
    else if (!to) e = err_make(1, "ErNoFlds2");
    // Left at its defaults but for these two fields, so no value question is asked and a refused
    // value stops the merge. The pairs are borrowed from the list, which must outlive the merge.
    MergeSettings settings;
    settings.options = chosen->options;
    settings.saved_pairs = &chosen->pairs;
    // One update bracket: the destination changes whole or not at all.
    if (!e) {
      blockfile_begin_update();
      e = blockfile_end_update(merge_tables_with(from, to, flags, settings, nullptr));
    }
    e = record_ref_release(&source, e);
  }
  e = dbfile_flush(destination.database, e);
  return record_ref_release(&destination, e);
}

Err import_paths_rebase(DatabaseCatalogue* catalogue, const char* old_path, const char* new_path) {
  std::vector<uint8_t> block;
  QB_TRY(read_block(catalogue, &block));
  if (block.empty()) return Err();
  const SavedImportsRead read = saved_imports_read(block.data(), block.size());
  // The imports are decoded copies, so the block may be spliced while the loop runs.
  for (SavedImport s : read.imports) {
    char relative[4096];
    // The path is resolved against the old file, then expressed from the new one. An error returns
    // before the write, so the row never holds a mixture of old and new paths.
    QB_TRY(path_make_relative(new_path, import_source_path(old_path, s), relative, sizeof relative));
    s.path = relative;
    int32_t id = s.id;
    QB_TRY(saved_imports_store(&block, &id, &s));
  }
  return write_block(catalogue, block);
}

}  // namespace qb::transfer
