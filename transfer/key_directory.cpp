/*
 * Reads a Key file's directory into names and offsets, and holds one process-wide sub-file choice
 * that nested scopes set and put back, so scopes must end in reverse order.
 */
#include "transfer/key_directory.h"

#include "transfer/import_table.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

int32_t g_subfile = -1;  // the scope's choice: one import at a time

}  // namespace

KeySubfileScope::KeySubfileScope(int32_t subfile) : previous_(g_subfile) { g_subfile = subfile; }
KeySubfileScope::~KeySubfileScope() { g_subfile = previous_; }
int32_t KeySubfileScope::current() { return g_subfile; }

// On failure the list may still hold the entries read before the bad one.
Err key_read_directory(ByteSource* source, std::vector<KeySubfile>* entries) {
  entries->clear();
  uint8_t dir[kKeyDirectoryBytes];
  bool complete = false;
  QB_TRY(source_read_exact(source, dir, sizeof dir, 0, &complete));
  uint64_t length = 0;
  QB_TRY(source->size(&length));
  if (!complete) return import_format_error(kFileKey);
  for (int i = 0; i < kKeyDirectoryEntries; ++i) {
    const uint8_t* e = dir + i * 16;
    if (e[0] == 0) break;
    for (int k = 0; k < 14; ++k)
      if (e[k] < 32) return import_format_error(kFileKey);
    // Bytes 0x34, 0x12 give 0x1234; an offset equal to the length fails, as no byte lies there.
    const uint32_t offset = e[14] | (uint32_t{e[15]} << 8);
    if (offset >= length) return import_format_error(kFileKey);
    // A name of spaces only is cut to nothing, yet its entry is kept.
    int n = 14;
    while (n > 0 && e[n - 1] <= 32) --n;
    entries->push_back({std::string(reinterpret_cast<const char*>(e), static_cast<size_t>(n)), offset});
  }
  if (entries->empty()) return import_format_error(kFileKey);
  return Err();
}

}  // namespace qb::transfer
