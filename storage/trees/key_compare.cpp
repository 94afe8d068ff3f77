#include "storage/trees/key_compare.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fields/date_text.h"
#include "fields/interval.h"
#include "fields/typed_value.h"
#include "fields/value_text.h"
#include "host/base/bytes.h"
#include "host/text/territory.h"
#include "storage/records/record_format.h"
#include "storage/tables/key_fields.h"

namespace {

constexpr uint8_t kLowBound = 0;
constexpr uint8_t kHighBound = 127;

bool is_bound(uint8_t byte) { return byte == kLowBound || byte == kHighBound; }

int sign(long v) { return (v > 0) - (v < 0); }

template <class T>
int order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Walks the key fields of a packed key one value at a time.
class KeyReader {
 public:
  KeyReader(const uint8_t* bytes, uint32_t length) : bytes_(bytes), end_(length) {}
  // The next value of type `type`; false when the key has ended or is
  // damaged there (nothing after it is read).
  bool next(FieldType type, PackedSpan* span) {
    if (done_) return false;
    if (packed_field_span(type, bytes_, pos_, end_, span) != SpanStatus::kPresent) {
      done_ = true;
      return false;
    }
    pos_ = span->end;
    return true;
  }
  const uint8_t* at(uint32_t offset) const { return bytes_ + offset; }

 private:
  const uint8_t* bytes_;
  uint32_t end_;
  uint32_t pos_ = 0;
  bool done_ = false;
};

int compare_values(FieldType type, const FieldDesc* field, const KeyReader& ka, const PackedSpan& a,
                   const KeyReader& kb, const PackedSpan& b) {
  const uint8_t* pa = ka.at(a.start);
  const uint8_t* pb = kb.at(b.start);
  switch (type) {
    case kTypeText:
      return key_text_compare(ka.at(a.data), a.length, kb.at(b.data), b.length, field_territory(field));
    case kTypeBoolean: return order(pa[0], pb[0]);
    case kTypeInteger: return order(get_le32s(pa), get_le32s(pb));
    case kTypeReal: return order(packed_get_real(pa), packed_get_real(pb));
    case kTypeDate: {
      const int c = order(get_le32s(pa), get_le32s(pb));
      return c ? c : order(get_le32s(pa + 4), get_le32s(pb + 4));
    }
    case kTypeInterval: {
      IntervalValue ia, ib;
      for (int i = 0; i < 6; ++i) {
        ia.part[i] = get_le32s(pa + 4 * i);
        ib.part[i] = get_le32s(pb + 4 * i);
      }
      return interval_compare(ia, ib);
    }
    default: return 0;  // Graphic, File and Formula never decide the order
  }
}

}  // namespace

int key_text_compare(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, int territory) {
  if (la == 0) {
    if (lb == 0) return 0;
    return b[0] == kHighBound ? -1 : 1;
  }
  if (lb == 0) return a[0] == kHighBound ? 1 : -1;
  // A text that begins with the high bound sorts after every other; two of
  // them compare by the rules below, so that each equals itself.
  if (a[0] == kHighBound && b[0] != kHighBound) return 1;
  if (b[0] == kHighBound && a[0] != kHighBound) return -1;

  const uint8_t last_a = a[la - 1], last_b = b[lb - 1];
  if (is_bound(last_a) && is_bound(last_b)) {
    // Two bounds (or stored texts that happen to end in a bound byte):
    // by their prefixes, then the low bound first.  Applying the bound rule
    // to both sides would make such a text unequal to itself, and a record
    // keyed by it could never be found again.
    const int c = territory_collate(territory, a, la - 1, b, lb - 1);
    return c ? sign(c) : order(last_a, last_b);
  }

  // A text that ends in a bound byte stands for every text with its prefix:
  // compare over the prefix and let the bound decide a tie.  The other text
  // is cut to the prefix length only where it is longer, so nothing beyond
  // either text is read; a text shorter than the prefix then collates
  // before it, as the tie rules below also say.
  uint32_t na = la, nb = lb;
  int tie = 0;
  if (is_bound(last_b)) {
    const uint32_t prefix = lb - 1;
    nb = prefix;
    na = la < prefix ? la : prefix;
    tie = last_b == kHighBound ? -1 : 1;
    if (prefix > la) tie = -1;
  } else if (is_bound(last_a)) {
    const uint32_t prefix = la - 1;
    na = prefix;
    nb = lb < prefix ? lb : prefix;
    tie = last_a == kHighBound ? 1 : -1;
    if (lb < prefix) tie = 1;
  }
  const int c = territory_collate(territory, a, na, b, nb);
  return c ? sign(c) : tie;
}

int key_compare(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length,
                const TableDesc* table) {
  // A key that starts with an Integer (most do: every probe of a key search
  // compares one) is told apart by its first word without walking it; the
  // word lies at offset 0 wherever both keys have one.  Equal first words
  // leave the rest to the walk below.
  const FieldDesc* first = field_first(table);
  if (first && field_is_key(first) && first->type == kTypeInteger && a_length >= 4 && b_length >= 4) {
    const int32_t x = get_le32s(a), y = get_le32s(b);
    if (x != y) {
      const int c = x < y ? -1 : 1;
      return (first->flags & kFieldDescending) ? -c : c;
    }
  }
  KeyReader ka(a, a_length), kb(b, b_length);
  for (const FieldDesc* f = field_first(table); f && field_is_key(f); f = field_next(f)) {
    PackedSpan sa, sb;
    const bool has_a = ka.next(f->type, &sa);
    const bool has_b = kb.next(f->type, &sb);
    if (!has_a || !has_b) return has_a ? 1 : has_b ? -1 : 0;
    int c = compare_values(f->type, f, ka, sa, kb, sb);
    if (c == 0) continue;
    if (f->flags & kFieldDescending) c = -c;
    return c;
  }
  return 0;
}

// --- Describing --------------------------------------------------------------

namespace {

// The display text of one key value; empty for a null or unformattable one.
std::string describe_value(FieldType type, const KeyReader& key, const PackedSpan& span) {
  const uint8_t* p = key.at(span.start);
  switch (type) {
    case kTypeText: {
      // Stop at a zero byte (a low bound), since the description is a C text.
      const auto* text = reinterpret_cast<const char*>(key.at(span.data));
      const uint32_t n = span.length < kKeyDescriptionSize ? span.length : kKeyDescriptionSize;
      return std::string(text, strnlen(text, n));
    }
    case kTypeBoolean: return texted_boolean_text(p[0]);
    case kTypeInteger: {
      const int32_t v = get_le32s(p);
      return v == kIntNull ? "" : std::to_string(v);
    }
    case kTypeReal: {
      const double v = packed_get_real(p);
      if (v == real_null()) return "";
      // "%g" without the locale: six significant digits, shortest form.
      char buf[48];
      auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
      return r.ec == std::errc() ? std::string(buf, r.ptr) : "";
    }
    case kTypeDate: {
      const int32_t year = get_le32s(p);
      const uint32_t packed = get_le32(p + 4);
      if (year == kNoYear && packed == kPackedNone) return "";
      DateParts parts{year,
                      date_month(packed),
                      date_day(packed),
                      date_hour(packed),
                      date_minute(packed),
                      date_second(packed)};
      std::string out;
      if (date_format(&out, parts)) return "";
      return out;
    }
    case kTypeInterval: {
      IntervalValue v;
      for (int i = 0; i < 6; ++i) v.part[i] = get_le32s(p + 4 * i);
      std::string out;
      interval_format(&out, v);
      return out;
    }
    default: return "";
  }
}

}  // namespace

void key_describe_into(const uint8_t* key, uint32_t length, const TableDesc* table, char* out) {
  static constexpr char kEllipsis[] = " ...etc.";
  constexpr size_t kRoom = kKeyDescriptionSize - 1;  // characters, without the zero
  std::vector<std::string> pieces;
  KeyReader reader(key, length);
  for (const FieldDesc* f = field_first(table); f && field_is_key(f); f = field_next(f)) {
    PackedSpan span;
    if (!reader.next(f->type, &span)) break;
    std::string piece = describe_value(f->type, reader, span);
    // A trailing blank of a value is dropped, and a null value leaves no gap.
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const size_t with_piece = text.size() + (text.empty() ? 0 : 1) + pieces[i].size();
    // The rest must fit whole; otherwise this piece fits only if the
    // ellipsis still can follow it.
    size_t rest = with_piece;
    for (size_t j = i + 1; j < pieces.size(); ++j) rest += 1 + pieces[j].size();
    if (rest <= kRoom) {
      for (size_t j = i; j < pieces.size(); ++j) {
        if (!text.empty()) text += ' ';
        text += pieces[j];
      }
      break;
    }
    if (with_piece + (sizeof kEllipsis - 1) > kRoom) {
      // Not even a cut of this value is shown; the description ends here.
      text += text.empty() ? kEllipsis + 1 : kEllipsis;
      break;
    }
    if (!text.empty()) text += ' ';
    text += pieces[i];
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

const char* key_describe(const uint8_t* key, uint32_t length, const TableDesc* table) {
  static char buffer[kKeyDescriptionSize];
  key_describe_into(key, length, table, buffer);
  return buffer;
}
