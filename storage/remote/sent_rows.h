// Catalogue rows that a station sends to the server of a database it holds,
// and their taking on the server.
//
// A design saved into a served database stores its layouts, its layout
// directory and its other numbered values as rows of the built-in tables 0
// and 2 (storage/system/catalogue_rows.h) on the server.  The client packs each row
// as the record store keeps it (storage/system/system_tables.h) and sends it with
// the record write of that table: the old key of a replaced layout as a
// packed key, the row as its image.  A deleted row goes as the delete of its
// packed key.
//
// The server unpacks what it was sent (bytes that do not unpack are the
// codec's "ErBadRec") and takes only the rows a design save writes, through
// its own catalogue, so that its layout list follows the file:
//   table 2: a layout row; never the password row (3, 255), since a
//            database's passwords change only under their editing lock
//            ("PlckF2");
//   table 0: the layout directory (6145), the database's action (6146) and
//            the saved field maps (6144); never the items' row (65536),
//            which only a design sent whole may change.
// Anything else is refused ("BadSvrH").  Each take is one update bracket.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "catalogue/items/chunk_block.h"
#include "host/base/error.h"

struct DatabaseHandle;

// A packed row or key: the image and the length of its key part.
struct SentRow {
  std::vector<uint8_t> bytes;
  uint32_t key_length = 0;
};

// --- The client's side -------------------------------------------------------------

// A layout row of table 2, and the key of one.
Err sent_layout_row(DatabaseHandle* handle, int32_t table, int32_t layout, const char* name, ChunkSpan view,
                    ChunkSpan data, SentRow* out);
Err sent_layout_key(DatabaseHandle* handle, int32_t table, int32_t layout, SentRow* out);
// A numbered value of table 0 (a File value of any content kind), and the
// key of one.
Err sent_value_row(DatabaseHandle* handle, uint32_t id, const uint8_t* data, long length, SentRow* out);
Err sent_value_key(DatabaseHandle* handle, uint32_t id, SentRow* out);

// --- The server's side -------------------------------------------------------------

// A row a client sent for table 0 or 2 of the database behind `handle`
// (a local database file): `old_key` (may be empty) names the row it
// replaces.  *layouts_changed is set when the catalogue's layouts changed.
Err sent_row_take(DatabaseHandle* handle, int32_t table, const uint8_t* old_key, uint32_t old_length,
                  const uint8_t* image, uint32_t length, bool* layouts_changed);
// The layout a row (or, with key_only, a key) of table 2 is of; -1 for the
// password row.  Bytes that do not unpack are the codec's error.
Err sent_row_layout(DatabaseHandle* handle, const uint8_t* bytes, uint32_t length, bool key_only, int32_t* layout);
// The row of table 2 at `image` as a client may read it: the password row
// rebuilt with marks in place of the passwords (catalogue/passwords/passwd_marks.h),
// a layout row for which `hidden` (optional) is true sent with its number
// and name but without its design, any other row left as it is.  A
// password row whose block is damaged is "BadFile" (nothing of it is sent).
Err sent_row_for_client(DatabaseHandle* handle, std::vector<uint8_t>* image, uint32_t* key_length,
                        const std::function<bool(int32_t layout)>& hidden = {});
// The row of a key a client sent deleted; a layout row that is not there is
// "ErRcNotFnd", a value row that is not there is no error.
Err sent_row_delete(DatabaseHandle* handle, int32_t table, const uint8_t* key, uint32_t length,
                    bool* layouts_changed);
