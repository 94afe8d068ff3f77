/*
 * Turns a table's field list into stored chunks and back. For writing, describe flattens a field
 * and its source chain into one StoredField, and write_fields emits it; run with a ChunkChecker,
 * the same template compares instead, so the two cannot drift apart. Reading appends the fields to
 * a fresh list, which replaces the caller's only once the whole payload has parsed.
 * fieldlist_prepare_for_records is a separate later step that relinks the leading keys in place.
 */
#include "catalogue/tables/field_chunks.h"

#include <cstring>

#include "host/base/bytes.h"

namespace {

constexpr uint32_t kFieldOwnBits = 0x70000000;   // bits 28-30 come from the field itself
constexpr uint32_t kFieldAccessBits = 0x3000000;  // always set in the stored flag word
constexpr long kEntryFixed = 28;                 // head and five words before the name
constexpr long kFormatBytes = 16;
constexpr uint32_t kKeyTypes = 0x29E;            // Text, Boolean, Integer, Real, Date, Interval

// Source chains are short; a longer one can only be a cycle made by a bug.
constexpr int kMaxChain = 10000;

const char* text_of(const FlexAnchor& a) { return a.empty() ? nullptr : a.bytes(); }
long text_length(const char* t) { return t ? static_cast<long>(std::strlen(t)) : 0; }

// What a field's entry says about it, gathered along its source chain.
struct StoredField {
  // The text pointers for expression, check and text3 point into the fields' own blocks, so a
  // StoredField is good only while those fields stay unchanged.
  const char* name = nullptr;
  const char* expression = nullptr;
  const char* check = nullptr;
  const char* text3 = nullptr;
  FieldType type = 0;
  uint32_t flags = 0;
  DisplayFormat format;
};

StoredField describe(FieldDesc* field, bool full) {
  StoredField d;
  const FieldDesc* last = field;
  int steps = 0;
  // Name and expression come from the nearest field that has one, while `last` moves on to the end
  // of the chain. The walk stops at a field that is not derived, at a missing source or at the
  // step limit, so `last` is never null.
  for (const FieldDesc* f = field; f && steps < kMaxChain; ++steps) {
    if (!d.name) d.name = field_name(f);
    if (!d.expression) d.expression = text_of(f->expression);
    last = f;
    if (!field_is_derived(f)) break;
    f = f->source;
  }
  d.check = text_of(last->check);
  d.text3 = text_of(last->text3);
  d.format = last->format;
  d.type = full ? last->type : field_value_type(field);
  // For example, field flags 0x10000000 and end-of-chain flags 0x40000003 give 0x13000003: bit 28
  // is the field's own, bit 30 of the source is masked out, and the access bits are added.
  d.flags = (field->flags & kFieldOwnBits) | (last->flags & ~kFieldOwnBits) | kFieldAccessBits;
  return d;
}

bool format_is_zero(const DisplayFormat& f) {
  return f.flags == 0 && f.places == 0 && std::memcmp(f.prefix, "\0\0\0\0", 4) == 0 &&
         std::memcmp(f.suffix, "\0\0\0\0", 4) == 0;
}

long entry_size(const StoredField& d, bool full) {
  long strings = text_length(d.name) + text_length(d.text3);
  if (full) strings += text_length(d.expression) + text_length(d.check);
  // 32 is the fixed 28 bytes plus the four terminating NULs, which are written even for absent
  // texts. A five-letter name alone gives (32 + 5 + 3) & ~3 = 40, or 56 with a display format.
  // This must agree with what write_fields emits.
  long size = (32 + strings + 3) & ~3L;
  return format_is_zero(d.format) ? size : size + kFormatBytes;
}

template <class Writer>
void put_format(Writer* w, const DisplayFormat& f) {
  w->put_word(f.flags);
  w->put_word(static_cast<uint32_t>(f.places));
  w->put_bytes(f.prefix, 4);
  w->put_bytes(f.suffix, 4);
}

DisplayFormat get_format(const uint8_t* p) {
  DisplayFormat f;
  f.flags = get_le32(p);
  f.places = get_le32s(p + 4);
  std::memcpy(f.prefix, p + 8, 4);
  std::memcpy(f.suffix, p + 12, 4);
  // The texts are read as C strings: keep them terminated.
  f.prefix[3] = '\0';
  f.suffix[3] = '\0';
  return f;
}

Err read_entry(const Chunk& chunk, TableDesc* table, const char* source) {
  bool formatted = chunk.tag == kChunkFieldFormatted;
  long fixed = kEntryFixed - kChunkHeadSize;
  long area = chunk.payload.length - (formatted ? kFormatBytes : 0);
  // The smallest entry holds the five words and four empty strings, one NUL each.
  if (area < fixed + 4) return chunk_damaged(source);
  const uint8_t* p = chunk.payload.data;
  ChunkSpan strings{p, area};
  long at = fixed;
  const char* texts[4];
  long lengths[4];
  // The span ends before the display format, so no text can run into it. The strings are parsed
  // before a field is appended, so an entry with damaged strings adds none.
  for (int i = 0; i < 4; ++i) QB_TRY(span_cstring(strings, &at, &texts[i], &lengths[i], source));

  FieldDesc* f = nullptr;
  QB_TRY(fieldlist_append_new(table, &f));
  f->id = get_le32(p);
  f->constraint = get_le32(p + 4);
  f->type = get_le32s(p + 8);
  f->flags = get_le32(p + 12);
  f->ident3 = get_le32s(p + 16);
  QB_TRY(field_set_name(f, texts[0]));
  QB_TRY(flex_set_string(&f->expression, texts[1]));
  QB_TRY(flex_set_string(&f->check, texts[2]));
  QB_TRY(flex_set_string(&f->text3, texts[3]));
  if (formatted) f->format = get_format(p + area);
  return Err();
}

// The range test comes first because a shift by a negative count or by 32 or more is undefined.
bool is_key_type(FieldType t) { return t >= 0 && t < 32 && ((kKeyTypes >> t) & 1u); }

void prepare_node(TableDesc* t) {
  // Leading key fields that cannot be keys lose the flag and go behind the
  // remaining leading keys, keeping their order.
  FieldDesc* keys = nullptr;
  FieldDesc** keys_tail = &keys;
  FieldDesc* dropped = nullptr;
  FieldDesc** dropped_tail = &dropped;
  FieldDesc* f = t->fields;
  // Only the leading run of key fields is looked at. With keys A, B, C and then a plain D, where B
  // cannot be a key, the result is A, C, B, D with B's key flag cleared.
  while (f && (f->flags & kFieldKey)) {
    FieldDesc* next = f->next;
    f->next = nullptr;
    if (is_key_type(field_value_type(f))) {
      *keys_tail = f;
      keys_tail = &f->next;
    } else {
      f->flags &= ~kFieldKey;
      *dropped_tail = f;
      dropped_tail = &f->next;
    }
    f = next;
  }
  *dropped_tail = f;
  *keys_tail = dropped;
  t->fields = keys;
  for (FieldDesc* g = t->fields; g; g = g->next) field_value_type(g);
}

}  // namespace

long field_entry_size(const FieldDesc* field, bool full) {
  return entry_size(describe(const_cast<FieldDesc*>(field), full), full);
}

namespace {

// The writer and the check of written bytes share the walk.
template <class Writer>
void write_fields(const TableDesc* table, Writer* w, bool full) {
  for (FieldDesc* f = table ? table->fields : nullptr; f; f = f->next) {
    StoredField d = describe(f, full);
    bool formatted = !format_is_zero(d.format);
    long start = w->begin_chunk(formatted ? kChunkFieldFormatted : kChunkField);
    w->put_word(f->id);
    w->put_word(f->constraint);
    w->put_word(static_cast<uint32_t>(d.type));
    w->put_word(d.flags);
    w->put_word(static_cast<uint32_t>(f->ident3));
    w->put_cstring(d.name);
    w->put_cstring(full ? d.expression : nullptr);
    w->put_cstring(full ? d.check : nullptr);
    w->put_cstring(d.text3);
    // The padding goes before the display format, which keeps the format in the last 16 bytes,
    // where read_entry looks for it.
    w->pad_to_word();
    if (formatted) put_format(w, d.format);
    w->end_chunk(start);
  }
}

}  // namespace

void cat_write_fields(const TableDesc* table, ChunkWriter* w, bool full) { write_fields(table, w, full); }

bool cat_fields_match(const TableDesc* table, ChunkChecker* checker, bool full) {
  write_fields(table, checker, full);
  return checker->same();
}

Err cat_read_fields(DatabaseCatalogue* catalogue, TableDesc** list, ChunkSpan payload, const char* source) {
  TableDesc* fresh = nullptr;
  QB_TRY(fieldlist_new(&fresh));
  Err e = chunk_walk(payload, source, [fresh, source](const Chunk& c) {
    bool entry = c.tag == kChunkField || c.tag == kChunkFieldFormatted;
    return entry ? read_entry(c, fresh, source) : Err();
  });
  if (e) return fieldlist_free(fresh, e);
  Err old = fieldlist_free(*list, Err());
  *list = fresh;
  return old;
}

void fieldlist_prepare_for_records(TableDesc* list) {
  for (TableDesc* t = list; t; t = t->next) prepare_node(t);
}
