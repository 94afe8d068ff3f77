#include "fields/value_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fields/date_text.h"
#include "fields/interval.h"
#include "host/base/bytes.h"
#include "host/text/c_locale.h"
#include "host/text/messages.h"
#include "host/text/territory.h"

namespace {

constexpr int kTextBuffer = 256;

// Bytes of a text argument; a null anchor or a window beyond its block
// gives nothing rather than a read outside it.
std::string_view text_bytes(const FlexAnchor* text, uint32_t offset, int32_t length) {
  if (!text || text->empty() || length <= 0) return {};
  long size = flex_size(text);
  if (offset > static_cast<uint64_t>(size)) return {};
  long n = length;
  if (static_cast<long>(offset) + n > size) n = size - static_cast<long>(offset);
  return std::string_view(text->bytes() + offset, static_cast<size_t>(n));
}

// At most 255 characters, control characters made spaces.
std::string date_text(std::string_view bytes) {
  std::string s(bytes.substr(0, kTextBuffer - 1));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return s;
}

// Base-10 conversion saturated to 32 bits, as the C library's strtol does
// on a 32-bit long: leading white space and a sign, then digits.
int32_t strtol32(const char* s, const char** end) {
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') {
    *end = s;
    return 0;
  }
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v <= INT32_MAX + 1LL) v = v * 10 + (*p - '0');
    ++p;
  }
  *end = p;
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool rest_is_blank(const char* p) {
  for (; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 33) return false;
  return true;
}

// Whether a format leaves a number's text as it is when cleaning it: no
// prefix or suffix to take off.
bool no_affixes(const DisplayFormat* format) { return !format || (!format->prefix[0] && !format->suffix[0]); }

// The commonest number text of an import, "-" and digits with at most one
// decimal point and at most 15 digits in all, read at once: cleaning it
// would give the same bytes, and the value is what strtod gives (a count
// below 2^53 over a power of ten that a double holds exactly, divided once,
// is the correctly rounded quotient).  False, with nothing read, for any
// other text.
bool plain_number(std::string_view bytes, bool integer, int32_t* word, double* real) {
  static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  const bool negative = !bytes.empty() && bytes[0] == '-';
  if (negative) ++i;
  int64_t count = 0;
  int digits = 0, places = -1;
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (++digits > (integer ? 9 : 15)) return false;
      count = count * 10 + (c - '0');
      if (places >= 0) ++places;
    } else if (c == '.' && !integer && places < 0) {
      places = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  if (integer) {
    *word = static_cast<int32_t>(negative ? -count : count);
  } else {
    const double v = static_cast<double>(count) / kTens[places < 0 ? 0 : places];
    *real = negative ? -v : v;
  }
  return true;
}

Err parse_integer(TypedValue* out, int territory, const DisplayFormat* format, std::string_view bytes) {
  // At most nine digits: never beyond what an Integer stores.
  int32_t word = 0;
  if (no_affixes(format) && plain_number(bytes, true, &word, nullptr)) {
    out->word = word;
    return Err();
  }
  char clean[kTextBuffer];
  bool fits = number_text_clean(clean, sizeof clean, bytes.data(), static_cast<long>(bytes.size()), format,
                                territory);
  const char* end = clean;
  int32_t v = strtol32(clean, &end);
  if (!fits || end == clean || !rest_is_blank(end)) return err_make(1, "BadInt", clean);
  // The saturation values, and the deleted marker just below the null,
  // cannot be stored as numbers.
  if (v == INT32_MAX || v == INT32_MIN || v == kIntDeleted) return err_make(1, "BigInt");
  out->word = v;
  return Err();
}

Err parse_real(TypedValue* out, int territory, const DisplayFormat* format, std::string_view bytes) {
  // Read at once where the territory's decimal point is "." (a "." of
  // another territory is a digit-group separator, which cleaning drops).
  const char* point = ".";
  territory_number_separators(territory, &point, nullptr);
  double real = 0;
  if (no_affixes(format) && point[0] == '.' && point[1] == '\0' && plain_number(bytes, false, nullptr, &real)) {
    out->real = real;
    return Err();
  }
  char clean[kTextBuffer];
  bool fits = number_text_clean(clean, sizeof clean, bytes.data(), static_cast<long>(bytes.size()), format,
                                territory);
  char* end = clean;
  double v;
  {
    CLocaleScope c_locale;
    v = std::strtod(clean, &end);
  }
  if (!fits || end == clean || !rest_is_blank(end) || std::isnan(v)) return err_make(1, "BadReal", clean);
  // Infinity, and the two largest values that stand for null and deleted.
  if (std::isinf(v) || std::fabs(v) == real_null() || v == real_deleted()) return err_make(1, "BigReal");
  out->real = v;
  return Err();
}

// The one display buffer shared by every formatted value.
FlexAnchor* display_buffer() {
  static FlexAnchor buffer;
  if (buffer.empty() && flex_alloc(kTextBuffer, &buffer)) return nullptr;
  return &buffer;
}

}  // namespace

int bool_word_value(const char* text, long length) {
  static const struct {
    const char* word;
    int value;
  } kWords[] = {{"1", 1}, {"0", 0}, {"y", 1}, {"n", 0}, {"yes", 1}, {"no", 0}};
  const uint8_t* fold = territory_casefold_table(territory_current());
  for (const auto& w : kWords) {
    if (static_cast<long>(std::strlen(w.word)) != length) continue;
    bool equal = true;
    for (long i = 0; i < length && equal; ++i)
      equal = fold[static_cast<unsigned char>(text[i])] == fold[static_cast<unsigned char>(w.word[i])];
    if (equal) return w.value;
  }
  return 2;
}

Err value_parse(FieldType type, TypedValue* out, int territory, const DisplayFormat* format,
                uint32_t content_type, FlexAnchor* text, uint32_t offset, int32_t length) {
  std::string_view bytes = text_bytes(text, offset, length);
  switch (type) {
    case kTypeText:
    case kTypeFile:
    case kTypeGraphic:
      value_borrow_bytes(out, text, offset, static_cast<int32_t>(bytes.size()),
                         type == kTypeGraphic && bytes.empty() ? kContentDraw : content_type);
      return Err();
    case kTypeBoolean: {
      if (bytes.empty()) {
        out->word = kBoolNull;
        return Err();
      }
      int v = bool_word_value(bytes.data(), static_cast<long>(bytes.size()));
      if (v == 2) return err_make(1, "BadBool");
      out->word = v;
      return Err();
    }
    case kTypeInteger:
      if (bytes.empty()) {
        out->word = kIntNull;
        return Err();
      }
      return parse_integer(out, territory, format, bytes);
    case kTypeReal:
      if (bytes.empty()) {
        out->real = real_null();
        return Err();
      }
      return parse_real(out, territory, format, bytes);
    case kTypeDate: {
      if (bytes.empty()) {
        value_set_null(kTypeDate, out);
        return Err();
      }
      DateParts p;
      QB_TRY(date_parse(date_text(bytes).c_str(), &p));
      out->date = {p.year, date_pack(p.month, p.day, p.hour, p.minute, p.second)};
      return Err();
    }
    case kTypeFormula: return Err();
    case kTypeInterval: return interval_parse(date_text(bytes).c_str(), &out->interval);
    default: return field_bad_type_error(type);
  }
}

bool value_text_may_be_constant(std::string_view bytes) {
  // An empty text is every type's null.  Numbers and intervals need a
  // digit, which the date's test also asks about; a Boolean is one of its
  // few words.
  if (bytes.empty()) return true;
  // The longest Boolean word has three letters.
  if (bytes.size() <= 3 && bool_word_value(bytes.data(), static_cast<long>(bytes.size())) != 2) return true;
  return date_text_may_parse(bytes);
}

Err field_parse_text(FieldDesc* field, TypedValue* out, uint32_t content_type, FlexAnchor* text,
                     uint32_t offset, int32_t length) {
  return value_parse(field_value_type(field), out, field_territory(field), field_format_record(field),
                     content_type, text, offset, length);
}

Err value_format(FieldType type, const TypedValue& value, int territory, const DisplayFormat* format,
                 uint32_t* style_colour, uint32_t* content_type_out, FlexAnchor** anchor_out,
                 uint32_t* offset_out, int32_t* length_out) {
  if (field_type_is_text_form(type) && !value_is_deleted(type, value)) {
    *anchor_out = const_cast<TypedValue&>(value).text.anchor_ref();
    *offset_out = value.text.offset;
    *length_out = value.text.length;
    if (content_type_out) *content_type_out = value.text.content_type;
    return Err();
  }
  if (type < kTypeText || type > kTypeInterval) return field_bad_type_error(type);
  FlexAnchor* buffer = display_buffer();
  if (!buffer) return err_make(1, "flex2");
  char* out = buffer->bytes();
  out[0] = '\0';
  std::string text;
  if (type != kTypeFormula && value_is_deleted(type, value)) {
    std::snprintf(out, kTextBuffer, "%s", "#deleted");
  } else {
    switch (type) {
      case kTypeBoolean: std::snprintf(out, kTextBuffer, "%s", texted_boolean_text(value.word)); break;
      case kTypeInteger:
        if (!value_is_null(type, value)) real_format(format, territory, value.word, out, style_colour);
        break;
      case kTypeReal:
        if (!value_is_null(type, value)) real_format(format, territory, value.real, out, style_colour);
        break;
      case kTypeDate: {
        uint32_t p = value.date.packed;
        DateParts parts{value.date.year,     date_month(p),  date_day(p),
                        date_hour(p),        date_minute(p), date_second(p)};
        QB_TRY(date_format(&text, parts));
        std::snprintf(out, kTextBuffer, "%s", text.c_str());
        break;
      }
      case kTypeInterval:
        interval_format(&text, value.interval);
        std::snprintf(out, kTextBuffer, "%s", text.c_str());
        break;
      default: break;  // Formula: no text of its own
    }
  }
  *anchor_out = buffer;
  *offset_out = 0;
  *length_out = static_cast<int32_t>(std::strlen(out));
  if (content_type_out) *content_type_out = kContentText;
  return Err();
}

// The display text of a Boolean, shared by the record views' editor and
// the value conversions: each message is looked up once and kept.
const char* texted_boolean_text(int32_t word) {
  static const char* yes = msgs_lookup("Yes");
  static const char* no = msgs_lookup("No");
  return word == 1 ? yes : word == 0 ? no : "";
}

// --- Display format records ------------------------------------------------------

DisplayFormat* field_format_record(FieldDesc* field) { return &field_base_field(field)->format; }

DisplayFormat* field_format_record_if_set(FieldDesc* field) {
  DisplayFormat* f = field_format_record(field);
  return format_record_is_set(*f) ? f : nullptr;
}

void field_set_format_record(FieldDesc* field, const DisplayFormat& format) {
  *field_format_record(field) = format;
}

bool format_record_is_set(const DisplayFormat& f) {
  static const DisplayFormat zero;
  return std::memcmp(&f, &zero, sizeof f) != 0;
}

void record4100_make(const DisplayFormat& f, uint8_t out[kFormatRecordSize]) {
  put_le32(out, kFormatRecordTag);
  put_le32(out + 4, kFormatRecordSize);
  put_le32(out + 8, f.flags);
  put_le32(out + 12, static_cast<uint32_t>(f.places));
  std::memcpy(out + 16, f.prefix, 4);
  std::memcpy(out + 20, f.suffix, 4);
}

void record4100_put(const DisplayFormat& format, uint8_t* block, long* length, bool write) {
  if (write) record4100_make(format, block + *length);
  *length += kFormatRecordSize;
}

int32_t record4100_read(DisplayFormat* out, const uint8_t* record, long available) {
  *out = DisplayFormat();
  if (available < kFormatRecordSize) return -1;
  int32_t size = get_le32s(record + 4);
  if (size < kFormatRecordSize || size > available) return -1;
  out->flags = get_le32(record + 8);
  out->places = get_le32s(record + 12);
  std::memcpy(out->prefix, record + 16, 3);
  std::memcpy(out->suffix, record + 20, 3);
  return size;
}
