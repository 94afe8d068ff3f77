// Stand-in for the value parser of the fields subsystem, until the real one
// lands: numbers as the C locale reads them, after trimming blanks, reading
// a bracketed number as negative and dropping digit-group commas; dates and
// intervals through their own parsers.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fields/date_text.h"
#include "fields/interval.h"
#include "fields/value_text.h"

namespace {

bool equal_nocase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  // The length test above keeps b[i] inside the word; the casts keep bytes over 127 from reaching
  // tolower as negative values.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// " (1,234) " is trimmed to "(1,234)", then becomes "-1234". Commas go wherever they stand, so
// "1,2" reads as 12, while "(-5)" becomes "--5", which the conversions refuse.
std::string clean_number(const std::string& text) {
  size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
  std::string s = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
  std::string out;
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    out.push_back('-');
    s = s.substr(1, s.size() - 2);
  }
  for (char c : s)
    if (c != ',') out += c;
  return out;
}

// Accepts spaces and control characters after a number; the cast makes bytes over 127 count as
// content.
bool rest_is_blank(const char* p) {
  for (; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 33) return false;
  return true;
}

}  // namespace

Err value_parse(FieldType type, TypedValue* value, int, const DisplayFormat*, uint32_t content_type,
                const FlexAnchor* text, uint32_t offset, int32_t length) {
  // The copy supplies the terminating zero that the C conversions need. Offset and length must lie
  // within the block, and a length of zero or less gives an empty string.
  const std::string s = length > 0 ? std::string(text->bytes() + offset, static_cast<size_t>(length)) : "";
  switch (type) {
    case kTypeText:
    case kTypeFile:
    case kTypeGraphic:
      value_borrow_bytes(value, const_cast<FlexAnchor*>(text), offset, length,
                         (type == kTypeGraphic && length == 0) ? kContentDraw : content_type);
      return {};
    case kTypeBoolean:
      if (s.empty()) return value->word = kBoolNull, Err();
      for (const char* t : {"1", "y", "yes"})
        if (equal_nocase(s, t)) return value->word = 1, Err();
      for (const char* f : {"0", "n", "no"})
        if (equal_nocase(s, f)) return value->word = 0, Err();
      return err_make(0, "BadBool");
    case kTypeInteger: {
      // Only a zero-length text is null: "  " gets past this test, is cleaned to nothing and ends
      // as BadInt.
      if (s.empty()) return value->word = kIntNull, Err();
      const std::string t = clean_number(s);
      char* end = nullptr;
      long long v = std::strtoll(t.c_str(), &end, 10);
      // An unmoved end means no digits were read; "12 " passes, but "12x" and "1.5" leave text
      // behind and fail.
      if (end == t.c_str() || !rest_is_blank(end)) return err_make(0, "BadInt", t.c_str());
      // strtoll saturates at limits far outside this range, so even huge inputs are caught here.
      // 2147483646 is the largest number accepted.
      if (v >= 0x7FFFFFFF || v <= INT32_MIN) return err_make(0, "BigInt");
      value->word = static_cast<int32_t>(v);
      return {};
    }
    case kTypeReal: {
      if (s.empty()) return value->real = real_null(), Err();
      const std::string t = clean_number(s);
      char* end = nullptr;
      double d = std::strtod(t.c_str(), &end);
      if (end == t.c_str() || !rest_is_blank(end)) return err_make(0, "BadReal", t.c_str());
      // strtod returns infinity on overflow, as for "1e999".
      if (std::isinf(d)) return err_make(0, "BigReal");
      value->real = d;
      return {};
    }
    case kTypeDate: {
      if (s.empty()) return value->date = {kNoYear, kPackedNone}, Err();
      DateParts parts;
      QB_TRY(date_parse(s.c_str(), &parts));
      // The year stays outside the packed word, so value_compare has to test it first.
      value->date = {parts.year, date_pack(parts.month, parts.day, parts.hour, parts.minute, parts.second)};
      return {};
    }
    case kTypeInterval:
      return interval_parse(s.c_str(), &value->interval);
    case kTypeFormula:
      // Succeeds without touching the value.
      return {};
    default:
      return field_bad_type_error(type);
  }
}
