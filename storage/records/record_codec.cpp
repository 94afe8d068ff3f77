#include "storage/records/record_codec.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalogue/database/db_error.h"
#include "host/base/bytes.h"
#include "host/files/riscos_names.h"
#include "storage/records/record_format.h"
#include "storage/records/record_walk.h"
#include "storage/tables/key_fields.h"

Err record_damaged_error() { return err_make(1, "ErBadRec"); }

Err record_stored_damage_of(Err e) {
  if (e.is(ErrKind::kRecordDamaged))
    return err_make(1, "BadFile");
  return e;
}

namespace {

// The arrays of one record's walk: on the stack while a table has few
// fields (every record read or stored makes them), on the heap beyond.
// Each holds the fields of most tables (32), so that a record of ten or
// twenty fields is not moved to the heap, and freed, every time.
template <class T, size_t N>
class SmallVec {
 public:
  SmallVec() = default;
  SmallVec(const SmallVec&) = delete;
  SmallVec& operator=(const SmallVec&) = delete;
  ~SmallVec() {
    if (heap_.empty())
      for (size_t i = 0; i < size_; ++i) inline_at(i)->~T();
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return heap_.empty() ? inline_at(0) : heap_.data(); }
  const T* data() const { return heap_.empty() ? inline_at(0) : heap_.data(); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  void push_back(const T& v) { emplace_back() = v; }
  // A new element, default-made in its place.
  T& emplace_back() {
    if (heap_.empty() && size_ < N) return *new (inline_at(size_++)) T();
    if (heap_.empty()) {
      heap_.reserve(2 * N);
      for (size_t i = 0; i < size_; ++i) {
        heap_.push_back(std::move(*inline_at(i)));
        inline_at(i)->~T();
      }
    }
    ++size_;
    return heap_.emplace_back();
  }

 private:
  T* inline_at(size_t i) { return reinterpret_cast<T*>(inline_) + i; }
  const T* inline_at(size_t i) const { return reinterpret_cast<const T*>(inline_) + i; }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  std::vector<T> heap_;
  size_t size_ = 0;
};

using FieldChain = SmallVec<FieldDesc*, 32>;

void chain_of(const TableDesc* table, FieldChain* fields) {
  for (FieldDesc* f = field_first(table); f; f = field_next(f)) fields->push_back(f);
}

// --- Packing -----------------------------------------------------------------

// Writes a record, or (without an output) only measures it: the same walk
// does both, so the two passes cannot disagree.
class Writer {
 public:
  explicit Writer(uint8_t* out) : out_(out) {}
  uint64_t position() const { return pos_; }
  void align() {
    const uint64_t next = packed_align(pos_);
    if (out_) std::memset(out_ + pos_, 0, next - pos_);
    pos_ = next;
  }
  void byte(uint8_t b) {
    if (out_) out_[pos_] = b;
    pos_ += 1;
  }
  void word(uint32_t w) {
    if (out_) put_le32(out_ + pos_, w);
    pos_ += 4;
  }
  void real(double d) {
    if (out_) packed_put_real(out_ + pos_, d);
    pos_ += 8;
  }
  void text_length(uint32_t n) {
    if (out_) packed_put_text_length(out_ + pos_, n);
    pos_ += packed_text_header_size(n);
  }
  void bytes(const char* p, uint32_t n) {
    // Bytes already in their place (packed in place) stay as they are.
    if (out_ && n && reinterpret_cast<const uint8_t*>(p) != out_ + pos_) std::memcpy(out_ + pos_, p, n);
    pos_ += n;
  }

 private:
  uint8_t* out_;
  uint64_t pos_ = 0;
};

// One field to pack, with its value found in the measuring pass.
struct PackItem {
  FieldDesc* field = nullptr;
  int position = 0;
  FieldType type = 0;
  const TypedValue* value = nullptr;
  const char* text = nullptr;  // the bytes of a text-form value
  uint32_t length = 0;
  // A linked file's name as stored, when it was made relative (rare: held
  // apart, so that the item stays small and cheap to make and drop, as
  // every record packed makes one per field).
  std::unique_ptr<std::string> linked;
  bool use_linked = false;
  mutable uint64_t at = 0;  // where the bytes of a text-form value go (set by each pass)
};

// The bytes of a text-form value, checked against its block so that a bad
// value cannot make packing read outside it.
Err text_bytes(const TypedValue& value, const char** bytes_out, uint32_t* length_out) {
  *bytes_out = nullptr;
  *length_out = 0;
  if (value.text.length <= 0) return Err();
  const FlexAnchor* anchor = value.text.anchor_ref();
  if (!anchor || anchor->empty() ||
      uint64_t{value.text.offset} + static_cast<uint32_t>(value.text.length) >
          static_cast<uint64_t>(flex_size(anchor)))
    return record_damaged_error();
  *bytes_out = value.text.bytes();
  *length_out = static_cast<uint32_t>(value.text.length);
  return Err();
}

// A linked file's name relative to the database's directory; the name is
// kept as it is when it cannot be made relative.
void make_linked_name(PackItem* item, const char* database_path) {
  const size_t size = std::strlen(database_path) * 2 + item->length + 16;
  std::string out(size, '\0');
  if (path_make_relative(database_path, std::string_view(item->text, item->length), out.data(), size)) return;
  out.resize(std::strlen(out.c_str()));
  item->linked = std::make_unique<std::string>(std::move(out));
  item->use_linked = true;
}

Err prepare_item(PackItem* item, RecordValueSource& source, const RecordCodecOptions& options) {
  if (!packed_type_is_storable(item->type)) return field_bad_type_error(item->type);
  if (item->type == kTypeFormula) return Err();
  QB_TRY(source.value(item->field, item->position, item->type, &item->value));
  if (!field_type_is_text_form(item->type)) return Err();
  QB_TRY(text_bytes(*item->value, &item->text, &item->length));
  if (item->type != kTypeText && item->value->text.content_type == kContentLinkedFile &&
      item->length > 0) {
    if (const char* path = options.path()) make_linked_name(item, path);
  }
  return Err();
}

void write_value(Writer& w, const PackItem& item) {
  const TypedValue* v = item.value;
  switch (item.type) {
    case kTypeText:
      w.text_length(item.length);
      item.at = w.position();
      w.bytes(item.text, item.length);
      break;
    case kTypeBoolean: w.byte(static_cast<uint8_t>(v->word)); break;
    case kTypeInteger:
      w.align();
      w.word(static_cast<uint32_t>(v->word));
      break;
    case kTypeReal:
      w.align();
      w.real(v->real);
      break;
    case kTypeGraphic:
    case kTypeFile: {
      w.align();
      w.word(v->text.content_type);
      const char* bytes = item.use_linked ? item.linked->data() : item.text;
      const auto length = item.use_linked ? static_cast<uint32_t>(item.linked->size()) : item.length;
      w.word(length);
      item.at = w.position();
      w.bytes(bytes, length);
      break;
    }
    case kTypeDate:
      w.align();
      w.word(static_cast<uint32_t>(v->date.year));
      w.word(v->date.packed);
      break;
    case kTypeInterval:
      w.align();
      for (int32_t part : v->interval.part) w.word(static_cast<uint32_t>(part));
      break;
    default: break;  // Formula: nothing
  }
}

// One pass over the items: the plain form (with the key length noted) or
// the field-list form.
using PackItems = SmallVec<PackItem, 32>;

void write_items(Writer& w, const PackItems& items, RecordValueSource& source,
                 const RecordCodecOptions& options, bool field_list, uint64_t* key_length) {
  bool in_key = !field_list;
  for (const PackItem& item : items) {
    if (in_key && !field_is_key(item.field)) {
      in_key = false;
      w.align();
      *key_length = w.position();
    }
    if (field_list) {
      w.align();
      w.word(static_cast<uint32_t>(item.position));
    }
    write_value(w, item);
    if (options.companion_words) {
      w.align();
      w.word(source.companion(item.field, item.position));
    }
  }
  if (field_list) {
    w.align();
    w.word(0xFFFFFFFFu);
  }
  w.align();
  if (in_key) *key_length = w.position();
  if (field_list) *key_length = 0;
}

Err pack_items(PackItems& items, RecordValueSource& source, const RecordCodecOptions& options,
               bool field_list, FlexAnchor* data, uint32_t* key_length_out, uint32_t* length_out) {
  bool reads_own_block = false;
  for (PackItem& item : items) {
    QB_TRY(prepare_item(&item, source, options));
    if (item.value && field_type_is_text_form(item.type) && item.value->text.anchor_ref() == data)
      reads_own_block = true;
  }
  uint64_t key_length = 0;
  Writer measure(nullptr);
  write_items(measure, items, source, options, field_list, &key_length);
  const uint64_t total = measure.position();
  if (total > kPackedMaxLength) return db_make_error(kDbErrBufferOverflow);

  // A record repacked from its own bytes is written aside first, since
  // growing the block could move the bytes it reads and writing one value
  // could overwrite another's; unless the block is large enough and every
  // such value already lies where packing puts it (a caller that built a
  // large value in place behind room for what precedes it), which is then
  // not copied at all.
  if (reads_own_block && flex_size(data) >= static_cast<long>(total)) {
    bool in_place = true;
    for (const PackItem& item : items)
      if (item.value && field_type_is_text_form(item.type) && item.value->text.anchor_ref() == data &&
          item.length > 0 && (item.use_linked || item.value->text.offset != item.at))
        in_place = false;
    reads_own_block = !in_place;
  }
  FlexAnchor scratch;
  FlexAnchor* target = data;
  if (reads_own_block) {
    QB_TRY(flex_alloc(static_cast<long>(total), &scratch));
    target = &scratch;
  } else if (flex_size(data) < static_cast<long>(total)) {
    QB_TRY(flex_extend(data, static_cast<long>(total)));
  }
  Writer write(reinterpret_cast<uint8_t*>(target->bytes()));
  write_items(write, items, source, options, field_list, &key_length);
  if (reads_own_block) flex_move(data, &scratch);
  *key_length_out = static_cast<uint32_t>(key_length);
  *length_out = static_cast<uint32_t>(total);
  return Err();
}

// --- Unpacking ---------------------------------------------------------------

// One field found in a record, checked before any value is handed out.
using UnpackItem = RecordFieldSpan;

using Walk = RecordWalk;

using UnpackItems = SmallVec<UnpackItem, 32>;

// How many leading fields of the chain a walk covers: all of them, or with
// key_only the leading key fields.
size_t walked_count(const FieldChain& fields, const RecordCodecOptions& options) {
  if (!options.key_only) return fields.size();
  size_t n = 0;
  while (n < fields.size() && field_is_key(fields[n])) ++n;
  return n;
}

Walk walk_field_list(const FieldChain& fields, const uint8_t* bytes, uint32_t end,
                     const RecordCodecOptions& options, UnpackItems* items, FieldType* bad_type) {
  uint32_t pos = 0;
  int64_t last = -1;
  for (;;) {
    uint32_t word = 0;
    if (!packed_get_word(bytes, pos, end, &word, &pos)) return Walk::kDamaged;
    const auto position = static_cast<int32_t>(word);
    if (position < 0) break;
    if (position <= last || static_cast<size_t>(position) >= fields.size()) return Walk::kDamaged;
    last = position;
    UnpackItem& item = items->emplace_back();  // a failed walk hands nothing out
    item.field = fields[static_cast<size_t>(position)];
    item.position = position;
    item.type = record_field_pack_type(item.field, options);
    Walk w = record_find_item(&item, bytes, end, options, &pos);
    if (w == Walk::kBadType) *bad_type = item.type;
    if (w != Walk::kOk) return w;
    // The list ends with its own word, so every value it names is there.
    if (!item.present && item.type != kTypeFormula) return Walk::kDamaged;
  }
  return packed_align(pos) == end ? Walk::kOk : Walk::kDamaged;
}

// The null of the type in a fresh value.
void set_null(FieldType type, TypedValue* value) {
  if (field_type_is_text_form(type)) value_init_text(value);
  value_set_null(type, value);
}

// Makes `value` own a copy of `length` bytes, followed by a NUL.
Err own_bytes(TypedValue* value, const uint8_t* bytes, uint32_t length, uint32_t content_type) {
  value_init_text(value);
  value->text.content_type = content_type;
  if (length == 0) return Err();
  FlexAnchor* block = value->text.own_anchor();
  QB_TRY(flex_alloc(static_cast<long>(length) + 1, block));
  std::memcpy(block->bytes(), bytes, length);
  block->bytes()[length] = '\0';
  value->text.length = static_cast<int32_t>(length);
  return Err();
}

// A linked file's stored name made absolute against the database's
// directory; the name is kept as stored when that fails.
Err linked_name(TypedValue* value, const uint8_t* bytes, uint32_t length, const char* database_path) {
  const size_t size = std::strlen(database_path) + length + 4096;
  std::string out(size, '\0');
  if (path_canonicalise(database_path, std::string_view(reinterpret_cast<const char*>(bytes), length),
                        out.data(), size))
    return own_bytes(value, bytes, length, kContentLinkedFile);
  return own_bytes(value, reinterpret_cast<const uint8_t*>(out.c_str()),
                   static_cast<uint32_t>(std::strlen(out.c_str())), kContentLinkedFile);
}

Err text_value(TypedValue* value, FlexAnchor* data, uint32_t offset, const uint8_t* bytes,
               const PackedSpan& span, uint32_t content_type, const RecordCodecOptions& options) {
  if (options.borrow) {
    value_borrow_bytes(value, data, offset + span.data, static_cast<int32_t>(span.length), content_type);
    return Err();
  }
  return own_bytes(value, bytes + span.data, span.length, content_type);
}

Err make_value(const UnpackItem& item, FlexAnchor* data, uint32_t offset, const uint8_t* bytes,
               const RecordCodecOptions& options, TypedValue* value) {
  if (!item.present) {
    set_null(item.type, value);
    return Err();
  }
  const uint8_t* at = bytes + item.span.start;
  switch (item.type) {
    case kTypeText: return text_value(value, data, offset, bytes, item.span, kContentText, options);
    case kTypeBoolean: value->word = at[0]; return Err();
    case kTypeInteger: value->word = get_le32s(at); return Err();
    case kTypeReal: value->real = packed_get_real(at); return Err();
    case kTypeGraphic:
    case kTypeFile: {
      const uint32_t kind = get_le32(at);
      if (kind == kContentLinkedFile && item.span.length > 0) {
        if (const char* path = options.path()) return linked_name(value, bytes + item.span.data, item.span.length, path);
      }
      return text_value(value, data, offset, bytes, item.span, kind, options);
    }
    case kTypeDate:
      value->date.year = get_le32s(at);
      value->date.packed = get_le32(at + 4);
      return Err();
    case kTypeInterval:
      for (int i = 0; i < 6; ++i) value->interval.part[i] = get_le32s(at + 4 * i);
      return Err();
    default: return Err();
  }
}

// Hands every field of the walk a null (and a companion word of 0).
void clear_fields(const FieldChain& fields, RecordValueSink& sink,
                  const RecordCodecOptions& options) {
  const size_t count = walked_count(fields, options);
  for (size_t i = 0; i < count; ++i) {
    FieldDesc* field = fields[i];
    const FieldType type = record_field_pack_type(field, options);
    if (packed_type_is_storable(type) && type != kTypeFormula) {
      TypedValue value;
      set_null(type, &value);
      sink.store(field, static_cast<int>(i), type, &value).ignore();
    }
    if (options.companion_words) sink.store_companion(field, static_cast<int>(i), 0);
  }
}

Err unpack(const TableDesc* table, RecordValueSink& sink, const RecordCodecOptions& options, FlexAnchor* data,
           uint32_t offset, uint32_t length, bool field_list) {
  FieldChain fields;
  chain_of(table, &fields);
  // The record must lie inside its block before any byte of it is read.
  const auto block_size = static_cast<uint64_t>(flex_size(data));
  if (uint64_t{offset} + length > block_size || (length > 0 && data->empty())) {
    clear_fields(fields, sink, options);
    return record_damaged_error();
  }
  const uint8_t* bytes = length ? reinterpret_cast<const uint8_t*>(data->bytes()) + offset : nullptr;
  UnpackItems items;
  FieldType bad_type = 0;
  const Walk walk = field_list ? walk_field_list(fields, bytes, length, options, &items, &bad_type)
                               : record_walk_plain(table, bytes, length, options,
                                                   [&](const UnpackItem& item) { items.emplace_back() = item; },
                                                   &bad_type);
  if (walk == Walk::kBadType) return field_bad_type_error(bad_type);
  if (walk == Walk::kDamaged) {
    clear_fields(fields, sink, options);
    return record_damaged_error();
  }
  for (const UnpackItem& item : items) {
    if (item.type != kTypeFormula) {
      TypedValue value;
      QB_TRY(make_value(item, data, offset, bytes, options, &value));
      QB_TRY(sink.store(item.field, item.position, item.type, &value));
    }
    if (options.companion_words) sink.store_companion(item.field, item.position, item.companion);
  }
  return Err();
}

}  // namespace

namespace {

// The items of the plain form: every field, or with key_only the leading
// key fields.
void plain_items(const TableDesc* table, const RecordCodecOptions& options, PackItems* items) {
  int position = 0;
  for (FieldDesc* f = field_first(table); f; f = field_next(f), ++position) {
    if (options.key_only && !field_is_key(f)) break;
    PackItem& item = items->emplace_back();
    item.field = f;
    item.position = position;
    item.type = record_field_pack_type(f, options);
  }
}

}  // namespace

Err record_pack(const TableDesc* table, RecordValueSource& source, const RecordCodecOptions& options,
                FlexAnchor* data, uint32_t* key_length_out, uint32_t* length_out) {
  PackItems items;
  plain_items(table, options, &items);
  // Key-only packing stops at the first field that is not a key, so every
  // field packed is a key and the key length is the whole length.
  return pack_items(items, source, options, false, data, key_length_out, length_out);
}

Err record_pack_bytes_at(const TableDesc* table, RecordValueSource& source, const RecordCodecOptions& options,
                         int position, uint32_t* at) {
  *at = 0;
  PackItems items;
  plain_items(table, options, &items);
  for (PackItem& item : items) QB_TRY(prepare_item(&item, source, options));
  uint64_t key_length = 0;
  Writer measure(nullptr);
  write_items(measure, items, source, options, false, &key_length);
  for (const PackItem& item : items)
    if (item.position == position && field_type_is_text_form(item.type)) {
      if (item.at > kPackedMaxLength) return db_make_error(kDbErrBufferOverflow);
      *at = static_cast<uint32_t>(item.at);
      return Err();
    }
  return field_bad_type_error(kTypeFile);
}

Err record_pack_field_list(const TableDesc* table, RecordValueSource& source,
                           const RecordCodecOptions& options, const int32_t* positions, int count,
                           FlexAnchor* data, uint32_t* length_out) {
  FieldChain fields;
  chain_of(table, &fields);
  PackItems items;
  int32_t last = -1;
  for (int i = 0; i < count; ++i) {
    const int32_t position = positions[i];
    if (position <= last || static_cast<size_t>(position) >= fields.size()) return record_damaged_error();
    last = position;
    PackItem& item = items.emplace_back();
    item.field = fields[static_cast<size_t>(position)];
    item.position = position;
    item.type = record_field_pack_type(item.field, options);
  }
  uint32_t key_length = 0;
  return pack_items(items, source, options, true, data, &key_length, length_out);
}

Err record_unpack(const TableDesc* table, RecordValueSink& sink, const RecordCodecOptions& options,
                  FlexAnchor* data, uint32_t offset, uint32_t length) {
  return unpack(table, sink, options, data, offset, length, false);
}

Err record_unpack_field_list(const TableDesc* table, RecordValueSink& sink, const RecordCodecOptions& options,
                             FlexAnchor* data, uint32_t offset, uint32_t length) {
  return unpack(table, sink, options, data, offset, length, true);
}

Err record_field_value(const RecordFieldSpan& field, FlexAnchor* data, uint32_t offset,
                       const RecordCodecOptions& options, TypedValue* value) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data->bytes()) + offset;
  return make_value(field, data, offset, bytes, options, value);
}

bool record_field_value_allocates(const RecordFieldSpan& field, const FlexAnchor* data, uint32_t offset,
                                  const RecordCodecOptions& options) {
  if (!field.present || !field_type_is_text_form(field.type)) return false;
  if (!options.borrow) return true;
  if (field.type == kTypeText) return false;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(data->bytes()) + offset + field.span.start;
  return get_le32(at) == kContentLinkedFile && field.span.length > 0;
}
