// Bulk loading: a store cursor collects record images in a batch, then
// stores them sorted by key, so that every insert takes the ascending path
// of the tree and leaves full leaves.
//
// The batch is an array of triples {offset of the image in the batch data,
// key length, length}, grown 256 triples at a time, and a data block grown
// to need + 4096 bytes.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "storage/records/byte_buffer.h"
#include "storage/trees/key_ref.h"
#include "storage/cursors/store_cursor.h"

// Appends one image (the buffer's, its key first) to the cursor's batch.
Err bulk_add(StoreCursor* c, const KeyRef& key, const ByteBuffer* buffer);
// Sorts the batch by the template's compare function and stores every image
// in order through the cursor, with the sequential hint and leaving the
// table's surrogate counter as it is.  Progress goes to the network layer's
// poll (which may stop it with "Escape").  The first error stops the flush;
// the images not yet stored stay in the batch.  An empty batch does nothing.
Err bulk_flush(StoreCursor* c, const KeyRef& key_template, ByteBuffer* buffer);
// Images waiting in the batch.
uint32_t bulk_count(const StoreCursor* c);
// Drops the batch.
void bulk_discard(StoreCursor* c);
