// How a record that a client writes is stored on the server: through the
// server's own record cursor for the client's cursor, as a local write of
// the record would be, so that the store's change notices see the writing
// cursor and relations are kept (refusals reach the client as errors,
// cascades run here).
//
// While the store runs, the cursor's record buffer holds what a local
// write leaves there: the stored record (read by its old key) as the old
// values, the client's image as the new ones, and the cursor's packed
// image is the image being stored.  Afterwards the buffer is left unread.
//
// The flags are the record store's; its flag 256 (the store undoing its
// own half-done write, which raises no notices) is never taken from a
// client.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "storage/records/byte_buffer.h"
#include "storage/trees/key_ref.h"
#include "net/layer.h"

struct RecordCursor;

namespace qb::net {

// Adds (no old key) or replaces or re-keys the record; `image` holds the
// new image, its key first (its contents may be exchanged).  With
// `identifier_out`, a record added whose identifier field (the table's
// surrogate) is null takes the file's next identifier here, as a local new
// record takes it, and the number comes back (0: none was taken).
Err server_store_record(RecordCursor* c, const KeyRef* old_key, ByteBuffer* image, int32_t surrogate,
                        uint32_t flags, uint32_t* identifier_out = nullptr);
// Deletes the record with the key.
Err server_delete_record(RecordCursor* c, const KeyRef& key, uint32_t flags);

}  // namespace qb::net
