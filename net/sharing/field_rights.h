// Which fields and layouts of a served database a station may read and
// change.
//
// A password block can hide a field or a layout from a group, or make it
// read-only (catalogue/passwords/passwd_block.h).  A station applies that to its own
// windows, but a station is not to be trusted with what it was never
// allowed to see: the server holds every request of a link to the rights
// of the user whose password the link proved there, joined with those a
// station has without a password (net/sharing/record_rights.h).
//
// Fields:
//   - a record a link reads from a table (request 30) is sent with the
//     fields hidden from it made null; its key fields are its address and
//     go as they are stored;
//   - a record a link replaces (requests 24 and 31) keeps the stored value
//     of every field hidden from it (it was sent null, and sends null
//     back); a read-only field it sends changed is refused ("SvrField")
//     and nothing is written.  A new record gives no value to a field
//     hidden from the link or read-only for it (the identifier the store
//     numbers aside): one that does is refused ("SvrField") and nothing is
//     written, as a log-in's new record is in the program
//     (storage/passwords/record_rights.h);
//   - a field whose value list (request 67) or single value (request 68) a
//     link asks for needs the right to read or to change it;
//   - an action query run here (request 58) needs the right its kind
//     needs (Add records, Update or Delete), and is refused ("SvrField")
//     when it writes a field the link may not change, or ("SvrFieldR")
//     reads one hidden from it: what it changes is worked out here, out
//     of the link's sight;
//   - a query's rows (requests 58, 71 and 36) are refused ("SvrFieldR")
//     while one of its columns shows a field hidden from the link, or while the link has a
//     field hidden in a table of the query and the query works a value out
//     (a calculated column could show the hidden one).
// Layouts:
//   - a layout's row (request 30 on the layouts' table) is sent empty of
//     its design when the layout is hidden from the link;
//   - a layout row the link saves or deletes (requests 24 and 25) needs the
//     right to change that layout ("BadLay").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "net/layer.h"

struct ByteBuffer;
struct DatabaseHandle;
struct FieldDesc;
struct TableDesc;

namespace qb::net {

struct ServerLink;

// Bits of an access word: the field or layout may be read, and changed.
inline constexpr uint32_t kServedRead = 0x1000000;
inline constexpr uint32_t kServedChange = 0x2000000;

// "Table.Field", as refusals name a field.
std::string served_field_name(const FieldDesc* field);

// The link's access to a field of a table of `database` (both bits for a
// database that gives the link full access or holds no passwords).
uint32_t served_field_access(ServerLink* link, const DatabaseHandle* database, const FieldDesc* field);
// The link's access to layout `number` of `database`.
uint32_t served_layout_access(ServerLink* link, const DatabaseHandle* database, int32_t number);

// Whether any field of `table` (one node) is hidden from the link.
bool served_table_hides_fields(ServerLink* link, const DatabaseHandle* database, const TableDesc* table);

// The record image of `table` (`key_length` bytes of key first) as the
// link may read it: hidden fields other than key fields made null.
Err served_image_for_client(ServerLink* link, const DatabaseHandle* database, const TableDesc* table,
                            std::vector<uint8_t>* image, uint32_t key_length);

// A replacing image from the link (`stored`: the record as it stands, null
// for an add): hidden fields take their stored values; a read-only field
// that differs is "SvrField" with its name.  An add is "SvrField" naming
// the first hidden or read-only field it gives a value.
Err served_image_from_client(ServerLink* link, const DatabaseHandle* database, const TableDesc* table,
                             const ByteBuffer* stored, ByteBuffer* image);

// Success when the link may read the rows of a query's view (its chain of
// table nodes); "SvrFieldR" with the first field it may not see.
Err served_view_allowed(ServerLink* link, const DatabaseHandle* database, const TableDesc* view);

// Success when the link may change every field of `written` and see
// every field of `read` (fields of tables, columns or the fields they
// stand for); else "SvrField" or "SvrFieldR" with the first it may not.
Err served_fields_allowed(ServerLink* link, const DatabaseHandle* database, const std::vector<FieldDesc*>& written,
                          const std::vector<FieldDesc*>& read);

}  // namespace qb::net
