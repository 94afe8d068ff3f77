// Copying a whole table into another tree.
#include "storage/remote/request_link.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree.h"

// Stores each source record under the key `rekey` gives it, then carries the surrogate counter
// over. An error in the loop still releases the buffer and the cursor.
Err index_copy_table(TreeFile* source, uint32_t source_table, TreeFile* target, uint32_t target_table,
                     RecordRekeyFn rekey, void* rekey_context) {
  StoreCursor* c = nullptr;
  QB_TRY(store_cursor_open(source, source_table, &c));
  ByteBuffer* image = buffer_pool_take();
  Err e;
  uint32_t count = 0;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    // A fresh copy each round, because the read replaces the request with the position used for
    // the percentage.
    int32_t r = request;
    if ((e = store_cursor_read(c, &r, &count, nullptr, nullptr, image))) break;
    if (!buffer_has_record(image)) break;
    // The product is taken in 64 bits: position 50000000 times 100 would not fit in 32.
    if ((e = request_escape_poll(count ? static_cast<int>(static_cast<uint64_t>(r) * 100 / count) : 0))) break;
    KeyRef key;
    if ((e = rekey(rekey_context, image, &key))) break;
    uint32_t flags = kStoreSequential;
    if ((e = index_store_record(target, target_table, nullptr, &key, image, nullptr, &flags))) break;
  }
  buffer_pool_give(image);
  e = store_cursor_free(&c, e);
  if (!e) e = request_escape_poll(100);
  if (!e) e = request_escape_poll(101);
  uint32_t next = 0;
  // Count 0 looks at the next value without taking it.
  if (!e) e = source->next_surrogate(source_table, 0, &next);
  if (!e) e = target->raise_surrogate(target_table, static_cast<int32_t>(next));
  return e;
}
