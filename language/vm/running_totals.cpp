/*
 * Folds one value into a running total or takes it out again. Both entry points go through
 * change(), which passes over a null value and then works by kind, editing the total in place. The
 * kind is taken on the caller's word for both values.
 */
#include "language/vm/running_totals.h"

#include <cmath>

#include "language/vm/date_arithmetic.h"

namespace {

Err change(FieldType kind, TypedValue* total, const TypedValue& value, bool subtract, bool* exact) {
  if (value_is_null(kind, value)) return {};
  switch (kind) {
    case kTypeText:
    case kTypeGraphic:
    case kTypeFile:
      if (subtract) {
        QB_TRY(value_free_text(total, Err()));
        value_init_text(total);
        // Only ever cleared here, so the caller must set it to true beforehand.
        if (exact) *exact = false;
        return {};
      }
      return value_append_bytes(total, value.text.anchor_ref(), static_cast<long>(value.text.offset),
                                value.text.length);
    case kTypeBoolean:
      // The total is a count, not a Boolean: 2 is two, not Maybe.
      if (value.word != 1) return {};
      total->word += subtract ? -1 : 1;
      return {};
    case kTypeInteger: {
      const int64_t base = total->word == kIntNull ? 0 : total->word;
      const int64_t n = subtract ? base - value.word : base + value.word;
      // Tested in 64 bits before narrowing, so nothing wraps: INT32_MIN less 1 fails here with the
      // total untouched.
      if (n >= kIntDeleted || n < INT32_MIN) return err_make(1, "ArithS");
      total->word = static_cast<int32_t>(n);
      return {};
    }
    case kTypeReal: {
      const double base = total->real == real_null() ? 0 : total->real;
      const double r = subtract ? base - value.real : base + value.real;
      // A result equal to the null marker is refused too, since once stored it would read as a
      // null total.
      if (!std::isfinite(r) || r == real_null()) return err_make(1, "ArithS");
      total->real = r;
      return {};
    }
    case kTypeInterval: interval_add(&total->interval, value.interval, subtract); return {};
    default: return {};  // Date totals do not change
  }
}

}  // namespace

Err summary_value_add(FieldType kind, TypedValue* total, const TypedValue& value) {
  return change(kind, total, value, false, nullptr);
}

Err summary_value_subtract(FieldType kind, TypedValue* total, const TypedValue& value, bool* exact) {
  return change(kind, total, value, true, exact);
}
