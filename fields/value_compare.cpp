/*
 * Turns each comparison into a -1, 0 or 1 picked by type code. Numbers, content types, lengths and
 * date words go through order; collation, memcmp and emptiness results go through sign, which
 * drops their magnitude. Nothing is stored between calls.
 */
#include "fields/value_compare.h"

#include <cstring>

#include "fields/interval.h"
#include "host/text/territory.h"

namespace {

template <class T>
int order(T a, T b) {
  // Comparing rather than subtracting avoids overflow: INT32_MAX minus -1 would not fit 32 bits.
  return a < b ? -1 : (b < a ? 1 : 0);
}

int sign(long v) { return (v > 0) - (v < 0); }

}  // namespace

int value_compare(FieldType type, int collation, const TypedValue& a, const TypedValue& b) {
  switch (type) {
    case kTypeText: {
      int32_t la = a.text.length, lb = b.text.length;
      // With a empty and b not, 1 - 0 gives 1; both empty give 0. Collation therefore only sees
      // non-empty texts.
      if (la == 0 || lb == 0) return sign(static_cast<long>(la == 0) - static_cast<long>(lb == 0));
      return sign(territory_collate(collation, a.text.bytes(), la, b.text.bytes(), lb));
    }
    case kTypeBoolean:
    case kTypeInteger: return order(a.word, b.word);
    case kTypeReal: return order(a.real, b.real);
    case kTypeGraphic:
    case kTypeFile: {
      // An empty value is the null and sorts last, whatever its content type.
      if (a.text.length == 0 || b.text.length == 0)
        return sign(static_cast<long>(a.text.length == 0) - static_cast<long>(b.text.length == 0));
      if (a.text.content_type != b.text.content_type) return order(a.text.content_type, b.text.content_type);
      int32_t la = a.text.length, lb = b.text.length;
      int32_t n = la < lb ? la : lb;
      if (n > 0) {
        int c = std::memcmp(a.text.bytes(), b.text.bytes(), static_cast<size_t>(n));
        if (c != 0) return sign(c);
      }
      // "ab" against "abc" ties over two bytes, then 2 < 3 gives -1.
      return order(la, lb);
    }
    case kTypeDate:
      if (a.date.year != b.date.year) return order(a.date.year, b.date.year);
      return order(a.date.packed, b.date.packed);
    case kTypeInterval: return interval_compare(a.interval, b.interval);
    default: return 0;
  }
}
