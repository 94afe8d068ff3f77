// Any bytes as a block of saved imports and as a merge request's words:
// reads stay within the bytes; a saved-imports block read and stored again
// reads back as the same imports; a merge block that reads writes back as
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transfer/remote_merge_block.h"
#include "transfer/saved_imports.h"

using namespace qb::transfer;

namespace {

bool same(const SavedImport& a, const SavedImport& b) {
  return a.id == b.id && a.name == b.name && a.path == b.path && a.source_table == b.source_table &&
         a.destination_table == b.destination_table && a.options == b.options && a.pairs == b.pairs;
}

void saved_imports(const uint8_t* data, size_t size) {
  const SavedImportsRead read = saved_imports_read(data, size);
  if (read.whole_length > size) std::abort();
  // What was read survives being stored into a fresh block.
  std::vector<uint8_t> block;
  for (const SavedImport& import : read.imports) {
    int32_t id = 0;
    if (saved_imports_store(&block, &id, &import)) return;  // a name or path the block cannot hold
  }
  const SavedImportsRead again = saved_imports_read(block.data(), block.size());
  if (again.broken || again.imports.size() != read.imports.size()) std::abort();
  for (size_t i = 0; i < again.imports.size(); ++i) {
    SavedImport expected = read.imports[i];
    expected.id = again.imports[i].id;  // a fresh block numbers them anew
    if (!same(expected, again.imports[i])) std::abort();
  }
}

void merge_block(const uint8_t* data, size_t size) {
  RemoteMergeBlock block;
  if (remote_merge_block_read(data, size, &block)) return;
  const std::vector<uint8_t> written = remote_merge_block_write(block);
  RemoteMergeBlock back;
  if (remote_merge_block_read(written.data(), written.size(), &back)) std::abort();
  if (back.pairs != block.pairs || back.source_table != block.source_table ||
      back.destination_table != block.destination_table || back.options != block.options ||
      back.flags != block.flags || back.source_handle != block.source_handle ||
      back.destination_handle != block.destination_handle)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  saved_imports(data, size);
  merge_block(data, size);
  return 0;
}
