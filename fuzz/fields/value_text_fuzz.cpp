// Any text typed into any value type parses to a value or to an error, and
// every value that parses formats again, without reading or writing outside
// a buffer.  The same text also serves as a date template and as a holidays
// file.
//
// Input: byte 0 picks the type (and the mode), bytes 1-16 are a display
// format, the rest is the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "fields/date_text.h"
#include "fields/holidays.h"
#include "fields/typed_value.h"
#include "fields/value_compare.h"
#include "fields/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int selector = data[0];
  DisplayFormat format;
  size_t header = 1;
  if (size >= 17) {
    std::memcpy(&format, data + 1, sizeof format);
    header = 17;
  }
  const char* text = reinterpret_cast<const char*>(data + header);
  long length = static_cast<long>(size - header);

  FlexAnchor anchor;
  if (length > 0 && flex_alloc(length, &anchor)) return 0;
  if (length > 0) std::memcpy(anchor.bytes(), text, static_cast<size_t>(length));

  FieldType type = selector % 12;
  TypedValue value;
  if (!value_parse(type, &value, 1, &format, kContentText, &anchor, 0, static_cast<int32_t>(length))) {
    FlexAnchor* shown = nullptr;
    uint32_t offset = 0, content = 0;
    int32_t shown_length = 0;
    uint32_t colour = 0;
    if (!value_format(type, value, 1, &format, (selector & 16) ? &colour : nullptr, &content, &shown, &offset,
                      &shown_length)) {
      if (shown_length < 0 || shown_length > 255 + length) __builtin_trap();
    }
    TypedValue copy;
    if (!value_copy(type, &copy, &value)) {
      if (value_compare(type, 1, copy, value) != 0 && type != kTypeReal) __builtin_trap();
      value_release(type, &copy, Err()).ignore();
    }
  }

  std::string nul_terminated(text, static_cast<size_t>(length));
  if (selector >= 0xC0) {
    std::string out;
    DateParts parts{1999, 12, 25, 14, 5, 9};
    date_format_with(&out, nul_terminated.c_str(), parts).ignore();
    parts = {-5, 0, 31, kNoHour, 0, kNoSecond};
    date_format_with(&out, nul_terminated.c_str(), parts).ignore();
  } else if (selector >= 0x80) {
    holidays_load_text(text, length).ignore();
    holidays_clear();
  }
  flex_free(&anchor).ignore();
  return 0;
}
