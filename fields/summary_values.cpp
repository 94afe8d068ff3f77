/*
 * Maintains running aggregates in a TypedValue accumulator and names and checks the aggregate
 * kinds. Values that are null or deleted are passed over; the others are compared or joined, and
 * text results go into a block the accumulator owns, made large enough by ensure_room before a
 * byte is written. Joining pictures also relies on the shared service record, whose functions may
 * be empty.
 */
#include "fields/summary_values.h"

#include <cstring>

#include "fields/field_desc.h"
#include "fields/value_compare.h"

namespace {

constexpr long kDrawHeader = 40;

// Makes the accumulator's own block hold `length` bytes of text followed by
// room for `spare` more, keeping its first `keep` bytes.
Err ensure_room(TypedValue* acc, long keep, long length, long spare) {
  // The bytes are copied before set_owned_empty, because that call overwrites the slot holding the
  // borrowed anchor's address. With nothing to keep, the new anchor stays empty and the growth
  // step below supplies the block.
  if (!acc->text.owns()) {
    // A borrowed accumulator becomes a copy of its own first.
    FlexAnchor own;
    if (keep > 0) {
      QB_TRY(flex_alloc(keep + spare, &own));
      std::memcpy(own.bytes(), acc->text.bytes(), static_cast<size_t>(keep));
    }
    acc->text.set_owned_empty();
    *acc->text.own_anchor() = std::move(own);
    acc->text.offset = 0;
  }
  FlexAnchor* a = acc->text.own_anchor();
  // Kept bytes move to the front of the block so that callers can write from offset 0; the two
  // ranges may overlap, hence memmove.
  if (acc->text.offset != 0 && keep > 0)
    std::memmove(a->bytes(), a->bytes() + acc->text.offset, static_cast<size_t>(keep));
  acc->text.offset = 0;
  // A block of exactly `length` bytes is grown too, which leaves a byte for a NUL: 10 bytes of
  // text need a block of at least 11.
  if (flex_size(a) <= length) QB_TRY(flex_extend(a, length + spare));
  return {};
}

// For text forms this comes down to a positive length and not the single byte 0x08; a negative
// length counts as unset.
bool is_set(FieldType type, const TypedValue& v) {
  if (field_type_is_text_form(type)) return v.text.length >= 0 && !value_is_null(type, v) && !value_is_deleted(type, v);
  return !value_is_null(type, v) && !value_is_deleted(type, v);
}

}  // namespace

SummaryPictureServices& summary_picture_services() {
  // Made on the first call and shared by every caller, so functions installed through the
  // reference are seen by later joins.
  static SummaryPictureServices services;
  return services;
}

bool summary_is_metafile(uint32_t content_type) {
  return content_type == kContentEmf || content_type == kContentWmf1 || content_type == kContentWmf3;
}

const char* summary_function_name(uint32_t kind_flags, FieldType value_type) {
  switch (kind_flags & kFieldKindMask) {
    case 0x100: return "Sum";
    case 0x200: return "Count";
    case 0x300: return "Average";
    case 0x400: return "Min";
    case 0x500: return "Max";
    default:
      return value_type == kTypeInteger || value_type == kTypeReal || value_type == kTypeGraphic ? "Sum" : "Count";
  }
}

// The kind comes from the field itself but the result type from its base field. Sum refuses File
// and Date, while Min and Max refuse just File, so the Max of a Date passes.
Err field_check_aggregate_type(FieldDesc* field) {
  const FieldDesc* base = field_base_field(field);
  const FieldType result = base->result_cache;
  const int kind = field_kind(field);
  if (kind == kKindSum && (result == kTypeFile || result == kTypeDate)) return err_make(1, "ErSumTextual");
  if ((kind == kKindMin || kind == kKindMax) && result == kTypeFile) return err_make(1, "ErMinMaxFile");
  return {};
}

Err value_keep_extreme(FieldType type, TypedValue* acc, const TypedValue& value, int territory, bool larger) {
  if (!is_set(type, value)) return {};
  if (is_set(type, *acc)) {
    // A negative result means the value replaces the accumulator. With 5 kept and 7 arriving, the
    // comparison is positive: a minimum stays 5, while a maximum flips the sign and takes 7. Ties
    // keep what is there.
    int c = value_compare(type, territory, value, *acc);
    if (larger) c = -c;
    if (c >= 0) return {};
  }
  if (!field_type_is_text_form(type)) {
    // Copying the raw record is enough here, as these forms own no block; C++ assignment is
    // deleted for TypedValue.
    std::memcpy(static_cast<void*>(acc), static_cast<const void*>(&value), sizeof(TypedValue));
    return {};
  }
  const long n = value.text.length;
  // Nothing of the old text is kept, and ensure_room leaves room for the NUL written at index n.
  QB_TRY(ensure_room(acc, 0, n, 256));
  FlexAnchor* a = acc->text.own_anchor();
  if (n > 0) std::memmove(a->bytes(), value.text.bytes(), static_cast<size_t>(n));
  a->bytes()[n] = '\0';
  acc->text.length = static_cast<int32_t>(n);
  acc->text.content_type = value.text.content_type;
  return {};
}

Err value_invalidate_if_equal(FieldType type, TypedValue* acc, const TypedValue& value, int territory, int* exact) {
  if (!is_set(type, *acc) || !is_set(type, value)) return {};
  // A value that differs from the extreme can leave without affecting it. If the maximum is 9,
  // losing a 4 changes nothing, but losing a 9 makes it unknown, even when another 9 remains.
  if (value_compare(type, territory, value, *acc) != 0) return {};
  if (field_type_is_text_form(type)) {
    // The block has to be freed first: value_set_deleted overwrites the anchor without freeing it.
    if (acc->text.owns()) QB_TRY(flex_free(acc->text.own_anchor()));
    acc->text.set_owned_empty();
    acc->text.offset = 0;
  }
  value_set_deleted(type, acc);
  *exact = 0;
  return {};
}

Err value_sum_text(FieldType type, TypedValue* acc, const TypedValue& value) {
  if (!is_set(type, value)) return {};
  const long have = acc->text.length > 0 ? acc->text.length : 0;
  const uint32_t acc_kind = acc->text.content_type, value_kind = value.text.content_type;
  if (have > 0 && summary_is_metafile(acc_kind) && summary_is_metafile(value_kind)) {
    // Without a merger the accumulator keeps its picture and the call still succeeds.
    if (!summary_picture_services().emf_merge) return {};
    std::vector<uint8_t> merged;
    QB_TRY(summary_picture_services().emf_merge(reinterpret_cast<const uint8_t*>(acc->text.bytes()), have,
                                                acc_kind == kContentEmf,
                                                reinterpret_cast<const uint8_t*>(value.text.bytes()),
                                                value.text.length, value_kind == kContentEmf, &merged));
    // The merge wrote to a separate buffer, so the accumulator's old bytes are no longer needed
    // and its block can be reused from the start.
    QB_TRY(ensure_room(acc, 0, static_cast<long>(merged.size()), 1));
    if (!merged.empty()) std::memcpy(acc->text.own_anchor()->bytes(), merged.data(), merged.size());
    acc->text.length = static_cast<int32_t>(merged.size());
    acc->text.content_type = kContentEmf;
    return {};
  }
  // An empty accumulator passes this test and takes the first value whatever its content type,
  // which then decides what can be joined later.
  if (have > 0 && !((acc_kind == kContentDraw && value_kind == kContentDraw) ||
                    (acc_kind == kContentText && value_kind == kContentText)))
    return {};
  const bool draw = have > 0 && acc_kind == kContentDraw;
  // A value too short to hold its own Draw header holds no objects: joining
  // it would read past its end.
  if (draw && value.text.length < kDrawHeader) return {};
  // The accumulator already has a Draw header, so the value's own is left out. Joining 90 bytes to
  // 100 adds 50, giving 150, and the box is then widened from offset 100, where the new objects
  // begin.
  const long skip = draw ? kDrawHeader : 0;
  const long add = value.text.length - skip;
  QB_TRY(ensure_room(acc, have, have + add, 4096));
  char* to = acc->text.own_anchor()->bytes();
  if (add > 0) std::memmove(to + have, value.text.bytes() + skip, static_cast<size_t>(add));
  acc->text.length = static_cast<int32_t>(have + add);
  acc->text.content_type = value_kind;
  if (draw && summary_picture_services().drawfile_bbox)
    summary_picture_services().drawfile_bbox(reinterpret_cast<uint8_t*>(to), have + add, have);
  return {};
}
