/*
 * Builds the lines of a delimited text file from records and field names. text_encode_record has
 * put_field read, format and append one field after another; text_names_line picks a table's
 * fields by the same test, so its columns match records encoded without a field list. Both append
 * Latin-1, which append_latin1_as_utf8 converts in a step of its own.
 */
#include "transfer/text_lines.h"

#include <cstring>

#include "fields/value_text.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "transfer/text_split.h"
#include "transfer/layer.h"

namespace qb::transfer {

bool text_field_written(const FieldDesc* f) {
  if (f->flags & kFieldSurrogate) return false;
  const FieldType t = field_value_type(const_cast<FieldDesc*>(f));
  return t != kTypeGraphic && t != kTypeFile;
}

namespace {

Err put_field(RecordBuffer* b, FieldDesc* f, char separator, std::string* line) {
  const FieldType type = field_value_type(f);
  TypedValue v;
  QB_TRY(field_get_value(f, b, &v));
  const char* text = "";
  int32_t length = 0;
  if (!value_is_null(type, v)) {
    uint32_t content = 0, offset = 0;
    FlexAnchor* anchor = nullptr;
    QB_TRY(value_format(type, v, field_territory(f), field_format_record_if_set(f), nullptr, &content, &anchor,
                        &offset, &length));
    if (length > 0 && anchor && !anchor->empty()) text = anchor->bytes() + offset;
    else length = 0;
  }
  // This only asks for quotes: with ',' as separator csv_put_value still quotes a number whose
  // display text holds a comma.
  const bool quote = separator != '\t' && type != kTypeInteger && type != kTypeReal;
  csv_put_value(line, text, static_cast<size_t>(length), separator, quote);
  return Err();
}

}  // namespace

// On an error the line keeps what was already appended, without its CR LF.
Err text_encode_record(RecordBuffer* b, const std::vector<FieldDesc*>* fields, char separator,
                       std::string* line) {
  bool first = true;
  const auto one = [&](FieldDesc* f) {
    // Written before each field but the first, so an empty value still keeps its column.
    if (!first) *line += separator;
    first = false;
    return put_field(b, f, separator, line);
  };
  if (fields) {
    // A given list is written as it stands, without the text_field_written test.
    for (FieldDesc* f : *fields) QB_TRY(one(f));
  } else {
    for (FieldDesc* f = field_first(b->table); f; f = f->next)
      if (text_field_written(f)) QB_TRY(one(f));
  }
  *line += "\r\n";
  return Err();
}

void text_names_line(const TableDesc* table, char separator, std::string* line) {
  bool first = true;
  for (const FieldDesc* f = field_first(table); f; f = f->next) {
    if (!text_field_written(f)) continue;
    if (!first) *line += separator;
    first = false;
    const char* name = field_name(f);
    csv_put_value(line, name ? name : "", name ? std::strlen(name) : 0, separator, false);
  }
  *line += "\r\n";
}

void append_latin1_as_utf8(std::string* out, const char* text, size_t length) {
  // The text must not lie inside *out, whose bytes may move here.
  out->reserve(out->size() + length + length / 8);
  size_t from = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) continue;
    // The ASCII run before this byte goes first, then its two bytes: 0xE9 gives 0xC3 0xA9.
    out->append(text + from, i - from);
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
    from = i + 1;
  }
  out->append(text + from, length - from);
}

}  // namespace qb::transfer
