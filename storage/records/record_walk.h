// Walking the fields of a packed record (storage/records/record_format.h gives the
// layout) in the chain order of a table node: each field's value found
// after the one before it and checked against the record's end, no value
// made.  The record codec unpacks through it, and a record buffer finds the
// fields of each record it reads through it, leaving the values to be made
// when asked for.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "storage/records/record_codec.h"
#include "storage/records/record_format.h"

enum class RecordWalk { kOk, kDamaged, kBadType };

// Finds the value of one field (item->type) after `*pos`, and its companion
// word; `*pos` moves past them.
[[gnu::always_inline]] inline RecordWalk record_find_item(RecordFieldSpan* item, const uint8_t* bytes, uint32_t end,
                                   const RecordCodecOptions& options, uint32_t* pos) {
  switch (packed_field_span(item->type, bytes, *pos, end, &item->span)) {
    case SpanStatus::kPresent:
      item->present = true;
      *pos = item->span.end;
      break;
    case SpanStatus::kAbsent: break;
    case SpanStatus::kDamaged: return RecordWalk::kDamaged;
    case SpanStatus::kBadType: return RecordWalk::kBadType;
  }
  if (options.companion_words) {
    // Absent with its value, or wholly inside the record.
    if (packed_align(*pos) < end) {
      if (!packed_get_word(bytes, *pos, end, &item->companion, pos)) return RecordWalk::kDamaged;
    }
  }
  return RecordWalk::kOk;
}

// Walks the record of `end` bytes in the plain form: the table's fields in
// chain order (with key_only the leading key fields; the first field after
// the key starts on a word), handing each to `visit` as it is found and
// checked.  `place(field)` gives where each field's span is written (a
// reader that keeps the spans gives its own slot, so that no span is
// copied after it is found).  A field of a type that cannot be stored is
// kBadType (its type in *bad_type); a record whose length does not match
// its fields kDamaged, and the fields handed out before are then to be
// forgotten.
template <class Place, class Visit>
RecordWalk record_walk_plain_into(const TableDesc* table, const uint8_t* bytes, uint32_t end,
                                  const RecordCodecOptions& options, Place&& place, Visit&& visit,
                                  FieldType* bad_type) {
  uint32_t pos = 0;
  bool in_key = true;
  int position = 0;
  for (FieldDesc* field = field_first(table); field; field = field_next(field), ++position) {
    if (!(field->flags & kFieldKey)) {
      if (options.key_only) break;
      if (in_key) {
        in_key = false;
        pos = static_cast<uint32_t>(packed_align(pos) < end ? packed_align(pos) : end);
      }
    }
    RecordFieldSpan& item = *place(field);
    item.field = field;
    item.position = position;
    item.type = record_field_pack_type(field, options);
    item.present = false;
    item.companion = 0;
    const RecordWalk w = record_find_item(&item, bytes, end, options, &pos);
    if (w == RecordWalk::kBadType) *bad_type = item.type;
    if (w != RecordWalk::kOk) return w;
    visit(item);
  }
  const uint64_t stop = packed_align(pos);
  if (options.key_only ? stop > end : stop != end) return RecordWalk::kDamaged;
  return RecordWalk::kOk;
}

// Whether the record of `end` bytes in the plain form (no companion words)
// holds the table's fields as record_walk_plain_into would find them, every
// one inside it and the record ending where they do; nothing is kept of
// where they lie.  kDamaged or kBadType as that walk says.
inline RecordWalk record_fields_fit(const TableDesc* table, const uint8_t* bytes, uint32_t end) {
  uint32_t pos = 0;
  bool in_key = true;
  for (FieldDesc* field = field_first(table); field; field = field_next(field)) {
    if (in_key && !(field->flags & kFieldKey)) {
      in_key = false;
      pos = static_cast<uint32_t>(packed_align(pos) < end ? packed_align(pos) : end);
    }
    PackedSpan span;
    switch (packed_field_span(field->type, bytes, pos, end, &span)) {
      case SpanStatus::kPresent: pos = span.end; break;
      case SpanStatus::kAbsent: break;
      case SpanStatus::kDamaged: return RecordWalk::kDamaged;
      case SpanStatus::kBadType: return RecordWalk::kBadType;
    }
  }
  return packed_align(pos) == end ? RecordWalk::kOk : RecordWalk::kDamaged;
}

template <class Visit>
RecordWalk record_walk_plain(const TableDesc* table, const uint8_t* bytes, uint32_t end,
                             const RecordCodecOptions& options, Visit&& visit, FieldType* bad_type) {
  RecordFieldSpan scratch;
  return record_walk_plain_into(
      table, bytes, end, options, [&scratch](FieldDesc*) { return &scratch; }, visit, bad_type);
}

// Walks and checks the record at `offset` of `*data`, `length` bytes, as
// record_unpack does (plain form), handing each field to `visit`, but makes
// no value: a reader then makes only the values it asks for, with
// record_field_value, from the same bytes; each field's span is written
// where `place(field)` says.  A damaged record is
// "ErBadRec", a field of a type that cannot be stored "BadType"; the
// fields handed out before are then to be forgotten.
template <class Place, class Visit>
Err record_find_fields(const TableDesc* table, const RecordCodecOptions& options, const FlexAnchor* data,
                       uint32_t offset, uint32_t length, Place&& place, Visit&& visit) {
  const auto block_size = static_cast<uint64_t>(flex_size(data));
  if (uint64_t{offset} + length > block_size || (length > 0 && data->empty())) return record_damaged_error();
  const uint8_t* bytes = length ? reinterpret_cast<const uint8_t*>(data->bytes()) + offset : nullptr;
  FieldType bad_type = 0;
  const RecordWalk walk = record_walk_plain_into(table, bytes, length, options, place, visit, &bad_type);
  if (walk == RecordWalk::kBadType) return field_bad_type_error(bad_type);
  if (walk == RecordWalk::kDamaged) return record_damaged_error();
  return Err();
}
