// The record codec: packs the values of a record into the byte string that
// the record store keeps (storage/records/record_format.h gives the layout) and
// unpacks such a string into values again.
//
// The fields of a record are those of one table node, in chain order.  The
// codec does not know where values live: packing asks a RecordValueSource
// for each field's value, unpacking hands each value to a RecordValueSink.
// A record buffer is one such source and sink; RecordValues
// (storage/records/record_values.h) is a plain array of values that is another.
//
// Packed bytes always start at offset 0 of an anchored block.  The block is
// grown when it is too small and kept when it is large enough, so a caller
// that keeps a capacity can reuse it; the length of the record is returned.
//
// Unpacking trusts nothing of the bytes: every length is checked against
// the record before a byte is read.  A damaged record gives "ErBadRec"
// after every field it covers has been handed a null; nothing is read
// outside the record.  (A caller that works as a client of a server passes
// the error through the networking layer's error check, which reports it
// there instead.)
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "host/base/flex.h"
#include "storage/records/record_format.h"

// Content kind of a Graphic or File value that holds a file name rather
// than the file's bytes.
inline constexpr uint32_t kContentLinkedFile = 0x42F86;

struct RecordCodecOptions {
  // Only the key part: the leading fields that carry the key flag.
  bool key_only = false;
  // Each field by its value type (field_value_type: a formula by its result
  // type) instead of its declared type.
  bool by_value_type = false;
  // One more aligned word after every field's value: the records of a view's
  // table node carry each field's companion word.
  bool companion_words = false;
  // Unpacking: Text, Graphic and File values refer to the record's bytes in
  // place (borrowed) instead of owning a copy.  The borrow lasts while the
  // block holds the record.
  bool borrow = false;
  // The database file's path.  File names of linked-file values are stored
  // relative to its directory and made absolute again when unpacked; with
  // none they are kept as they are.
  const char* database_path = nullptr;
  // Or, when set, the path found only when a linked-file value needs it
  // (finding it costs more than most records take to unpack).
  const char* (*find_database_path)(const void* context) = nullptr;
  const void* path_context = nullptr;

  const char* path() const { return find_database_path ? find_database_path(path_context) : database_path; }
};

// Where packing takes values from.
class RecordValueSource {
 public:
  virtual ~RecordValueSource() = default;
  // The value of `field`, the `position`-th of its chain (from 0), as
  // `type`.  The value must stay where it is until packing ends.
  virtual Err value(FieldDesc* field, int position, FieldType type, const TypedValue** value_out) = 0;
  // The field's companion word (records of a view's table node).
  virtual uint32_t companion(FieldDesc* field, int position) { return 0; }
};

// Where unpacking puts values.
class RecordValueSink {
 public:
  virtual ~RecordValueSink() = default;
  // Takes over `value` (of type `type`) as the field's stored value, whether
  // or not it succeeds: a text that owns its block now belongs to the sink.
  virtual Err store(FieldDesc* field, int position, FieldType type, TypedValue* value) = 0;
  virtual void store_companion(FieldDesc* field, int position, uint32_t word) {}
};

// The type by which a field is packed under the options: a type that packs
// nothing (Formula) when the field has no stored value.
inline FieldType record_field_pack_type(FieldDesc* field, const RecordCodecOptions& options) {
  return options.by_value_type ? field_value_type(field) : field->type;
}

// Packs every field of `table` (or only the key part) into `*data` from
// offset 0, and gives the key length and the whole length (both multiples
// of 4).  A field of a type that cannot be stored gives "BadType"; a failed
// allocation gives its error, and in every failure `*data` is unchanged.
// Values whose bytes lie in `*data` itself are read before it changes; when
// the block is large enough and each such value lies where packing puts it
// (record_pack_bytes_at), it stays there and is not copied.
Err record_pack(const TableDesc* table, RecordValueSource& source, const RecordCodecOptions& options,
                FlexAnchor* data, uint32_t* key_length_out, uint32_t* length_out);
// Where record_pack would put the bytes of the Text, Graphic or File value
// at chain position `position`, the values standing as they do.  A Graphic
// or File value's bytes go to the same place whatever their length, so a
// caller can build a large one there (behind room for what precedes it)
// and pack the record around it.
Err record_pack_bytes_at(const TableDesc* table, RecordValueSource& source, const RecordCodecOptions& options,
                         int position, uint32_t* at);

// Packs the fields at the given chain positions (rising, from 0) in the
// field-list form.  A position that is not rising or names no field gives
// "ErBadRec".
Err record_pack_field_list(const TableDesc* table, RecordValueSource& source,
                           const RecordCodecOptions& options, const int32_t* positions, int count,
                           FlexAnchor* data, uint32_t* length_out);

// Unpacks the record of `length` bytes at `offset` of `*data` into `sink`.
// Fields that the record does not reach get their null.  With key_only,
// only the leading key fields are read and the record may go on after them.
Err record_unpack(const TableDesc* table, RecordValueSink& sink, const RecordCodecOptions& options,
                  FlexAnchor* data, uint32_t offset, uint32_t length);

// Unpacks a record in the field-list form: only the fields it names are
// handed to the sink.
Err record_unpack_field_list(const TableDesc* table, RecordValueSink& sink, const RecordCodecOptions& options,
                             FlexAnchor* data, uint32_t offset, uint32_t length);

// One field of a record as record_find_fields (storage/records/record_walk.h)
// finds it: where its value
// lies (when the record reaches it), checked against the record, but not
// yet made into a value.
struct RecordFieldSpan {
  FieldDesc* field = nullptr;
  int position = 0;    // in the table's chain, from 0
  FieldType type = 0;  // the type it is packed by
  bool present = false;
  PackedSpan span;
  uint32_t companion = 0;
};

// The value of one field found by record_find_fields over the record at
// `offset` of `*data` (its null when the record does not reach it), as
// record_unpack makes it.  Only a linked file's name allocates (it is made
// absolute), and so can fail; record_field_value_allocates tells which
// fields those are.
Err record_field_value(const RecordFieldSpan& field, FlexAnchor* data, uint32_t offset,
                       const RecordCodecOptions& options, TypedValue* value);
bool record_field_value_allocates(const RecordFieldSpan& field, const FlexAnchor* data, uint32_t offset,
                                  const RecordCodecOptions& options);

// "ErBadRec": a record whose length does not match its fields.
Err record_damaged_error();
// For a record read from the file: bytes that do not decode ("ErBadRec",
// or "ErDecomp" for a compressed part) are damage of the file, and say so
// as a damaged tree does ("BadFile"); any other error passes unchanged.
Err record_stored_damage_of(Err e);
inline Err record_stored_damage(Err e) { return e.is_error() ? record_stored_damage_of(std::move(e)) : e; }
