// Any byte string unpacks under a table of every field type, in every form,
// without a read outside it: either as a record (whose values pack again to
// a record that unpacks to the same bytes) or as "ErBadRec".  Keys made of
// the same bytes compare consistently (each equals itself, and swapping two
// keys negates their order) and describe within their bound.
#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/trees/key_compare.h"
#include "storage/records/record_codec.h"
#include "storage/records/record_values.h"

namespace {

TableDesc* make_table(bool all_keys) {
  TableDesc* table = nullptr;
  if (fieldlist_new(&table)) __builtin_trap();
  const FieldType types[] = {kTypeText, kTypeInteger, kTypeBoolean, kTypeReal,     kTypeGraphic,
                             kTypeFile, kTypeDate,    kTypeFormula, kTypeInterval, kTypeText};
  int i = 0;
  for (FieldType type : types) {
    FieldDesc* f = nullptr;
    if (fieldlist_append_new(table, &f)) __builtin_trap();
    f->type = f->result_type = type;
    const bool key = all_keys ? (type != kTypeGraphic && type != kTypeFile && type != kTypeFormula) : i < 2;
    f->flags = (key ? kFieldKey : 0) | (i % 3 == 2 ? kFieldDescending : 0) | (1u << kFieldTerritoryShift);
    ++i;
  }
  return table;
}

Err unpack_as(const TableDesc* table, RecordValues& values, const RecordCodecOptions& options,
              bool field_list, FlexAnchor* data, uint32_t length) {
  return field_list ? record_unpack_field_list(table, values, options, data, 0, length)
                    : record_unpack(table, values, options, data, 0, length);
}

std::vector<uint8_t> bytes_of(const FlexAnchor& a, uint32_t length) {
  const auto* b = reinterpret_cast<const uint8_t*>(a.bytes());
  return std::vector<uint8_t>(b, b + length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TableDesc* const table = make_table(false);
  static TableDesc* const keys = make_table(true);
  if (size < 1 || size > 1 << 16) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const auto length = static_cast<uint32_t>(size);

  RecordCodecOptions options;
  options.borrow = (mode & 1) != 0;
  options.companion_words = (mode & 2) != 0;
  options.key_only = (mode & 4) != 0;
  const bool field_list = (mode & 8) != 0;

  // The record gets a block of exactly its size, so that any read past it
  // is caught.
  FlexAnchor block;
  if (length && flex_alloc(static_cast<long>(length), &block)) return 0;
  if (length) std::memcpy(block.bytes(), data, length);

  {
    RecordValues values(table);
    Err e = unpack_as(table, values, options, field_list, &block, length);
    if (e && !e.is_error()) __builtin_trap();
    if (!e && !options.key_only) {
      // What was read packs again, and the packed form is stable.
      RecordCodecOptions plain = options;
      plain.borrow = false;
      FlexAnchor first;
      uint32_t key_length = 0, first_length = 0;
      std::vector<int32_t> positions;
      for (int i = 0; i < values.count(); ++i) positions.push_back(i);
      Err p = field_list ? record_pack_field_list(table, values, plain, positions.data(),
                                                  static_cast<int>(positions.size()), &first, &first_length)
                         : record_pack(table, values, plain, &first, &key_length, &first_length);
      if (p) __builtin_trap();
      RecordValues again(table);
      if (unpack_as(table, again, plain, field_list, &first, first_length)) __builtin_trap();
      FlexAnchor second;
      uint32_t second_length = 0;
      p = field_list ? record_pack_field_list(table, again, plain, positions.data(),
                                              static_cast<int>(positions.size()), &second, &second_length)
                     : record_pack(table, again, plain, &second, &key_length, &second_length);
      if (p || second_length != first_length ||
          bytes_of(first, first_length) != bytes_of(second, second_length))
        __builtin_trap();
      flex_free(&first).ignore();
      flex_free(&second).ignore();
    }
  }

  // The same bytes as keys: two halves compare antisymmetrically.
  const uint32_t half = length / 2;
  const uint8_t* a = length ? reinterpret_cast<const uint8_t*>(block.bytes()) : nullptr;
  const uint8_t* b = a ? a + half : nullptr;
  const int ab = key_compare(a, half, b, length - half, keys);
  const int ba = key_compare(b, length - half, a, half, keys);
  if (ab < -1 || ab > 1 || ab != -ba) __builtin_trap();
  if (key_compare(a, half, a, half, keys) != 0) __builtin_trap();
  if (std::strlen(key_describe(a, length, keys)) >= kKeyDescriptionSize) __builtin_trap();
  flex_free(&block).ignore();
  return 0;
}
