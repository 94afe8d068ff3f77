// Operand types: unification of the two operands of a binary operator,
// conversion to a wanted type, and the Boolean and number requirements.
#include <string>

#include "fields/typed_value.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"

namespace {

// Types 32 to 63 inclusive count as objects. Two objects never unify, even of one type, while
// require_boolean accepts an object by adding a conversion.
bool is_object(FieldType t) { return t >= 32 && t <= 63; }
bool is_text_form(FieldType t) { return field_type_is_text_form(t); }

bool is_empty_text(const Literal& l) { return l.text && l.length == 0; }

// Re-types the right operand (from *right_start to the end) as `type`.
Err retype_right(CompileContext* cx, uint32_t right_start, FieldType type) {
  uint32_t end = code_end(cx);
  return literal_retype(cx, right_start, &end, type);
}

// Re-types the left operand (from `left_start` to *right_start) as `type`;
// the right operand moves with it.
Err retype_left(CompileContext* cx, uint32_t left_start, uint32_t* right_start, FieldType type) {
  return literal_retype(cx, left_start, right_start, type);
}

// A test only: nothing is emitted, and the answer is false when the operand is anything more than
// a single literal instruction.
bool left_reads_as(CompileContext* cx, uint32_t left_start, uint32_t right_start, FieldType type) {
  Literal l;
  return literal_at(cx->block, left_start, right_start, true, &l) &&
         literal_reads_as(cx->block, l, left_start, type);
}

bool right_reads_as(CompileContext* cx, uint32_t right_start, FieldType type) {
  Literal l;
  return literal_from(cx, right_start, true, &l) && literal_reads_as(cx->block, l, right_start, type);
}

// Both operands are bare-word texts: re-typed together as the first type of
// Integer, Real, Date, Interval that both read as.
Err retype_bare_pair(CompileContext* cx, uint32_t left_start, uint32_t* right_start, FieldType* a, FieldType* b) {
  Literal l, r;
  // A quoted text on either side ends the attempt and both operands stay Text.
  if (!literal_at(cx->block, left_start, *right_start, false, &l) || l.instruction_class != ic::kBareText ||
      !literal_from(cx, *right_start, false, &r) || r.instruction_class != ic::kBareText)
    return {};
  // If one word reads as both Integer and Real but the other only as Real, Integer is passed over
  // and both become Real.
  for (FieldType t : {kTypeInteger, kTypeReal, kTypeDate, kTypeInterval}) {
    if (!literal_reads_as(cx->block, l, left_start, t) || !literal_reads_as(cx->block, r, *right_start, t)) continue;
    QB_TRY(retype_right(cx, *right_start, t));
    QB_TRY(retype_left(cx, left_start, right_start, t));
    *a = *b = t;
    // l and r were read before the code was rewritten, so no further type may be tested against
    // them.
    break;
  }
  return {};
}

// The left operand is a literal (and the types differ).
Err retype_left_literal(CompileContext* cx, uint32_t left_start, uint32_t* right_start, uint32_t op,
                        FieldType* a, FieldType* b) {
  // Must come before the general rule below, which could make the literal an Interval and the sum
  // Interval + Interval. Read as a Date it gives Date + Interval, whose result is a Date.
  if (op == op::kAdd && *b == kTypeInterval && left_reads_as(cx, left_start, *right_start, kTypeDate)) {
    QB_TRY(retype_left(cx, left_start, right_start, kTypeDate));
    *a = kTypeDate;
    return {};
  }
  if (left_reads_as(cx, left_start, *right_start, *b)) {
    QB_TRY(retype_left(cx, left_start, right_start, *b));
    *a = *b;
    return {};
  }
  if (*b == kTypeInteger && left_reads_as(cx, left_start, *right_start, kTypeReal)) {
    QB_TRY(retype_left(cx, left_start, right_start, kTypeReal));
    // The right operand is the last code emitted, so its conversion goes at the very end and
    // *right_start needs no further shift.
    QB_TRY(insert_conversion(cx, code_end(cx), kTypeReal));
    *a = *b = kTypeReal;
    return {};
  }
  return types_mismatch(*a, *b);
}

// The right operand is a literal (and the left one is not).
Err retype_right_literal(CompileContext* cx, uint32_t* right_start, uint32_t op, FieldType* a, FieldType* b) {
  auto try_as = [&](FieldType t, bool* done) -> Err {
    *done = right_reads_as(cx, *right_start, t);
    if (*done) {
      QB_TRY(retype_right(cx, *right_start, t));
      *b = t;
    }
    return {};
  };
  bool done = false;
  if (*a == kTypeInteger) {
    QB_TRY(try_as(kTypeInteger, &done));
    if (!done) {
      QB_TRY(try_as(kTypeReal, &done));
      if (done) {
        // The left value has to be converted before the right operand's code runs, so the word
        // goes between the two. It takes 4 bytes, and *right_start must follow.
        QB_TRY(insert_conversion(cx, *right_start, kTypeReal));
        *right_start += 4;
        *a = kTypeReal;
      }
    }
  } else if (*a == kTypeDate && (op == op::kAdd || op == op::kSubtract)) {
    // The order decides the meaning: a literal that reads as Integer is taken as a number, giving
    // a Date. Only a subtraction tries Date next, since Date - Date is an Interval but Date + Date
    // is refused.
    QB_TRY(try_as(kTypeInteger, &done));
    if (!done && op == op::kSubtract) QB_TRY(try_as(kTypeDate, &done));
    if (!done) QB_TRY(try_as(kTypeInterval, &done));
  } else if (*a == kTypeInterval && (op == op::kMultiply || op == op::kDivide || op == op::kDiv ||
                                     op == op::kMod || op == op::kPower)) {
    // An interval is scaled by a number, not by another interval.
    QB_TRY(try_as(kTypeInteger, &done));
    if (!done) QB_TRY(try_as(kTypeReal, &done));
  }
  if (!done) {
    // Last resort: the literal must read as the left operand's type. If it does not, the user sees
    // the error of the re-typing, not types_mismatch.
    QB_TRY(retype_right(cx, *right_start, *a));
    *b = *a;
  }
  return {};
}

// Operands of different types that no literal reconciled.
Err combine_types(CompileContext* cx, uint32_t* right_start, uint32_t op, FieldType* a, FieldType* b) {
  // Only Integer with Real is made equal here. Interval / Integer, and a Date followed by an
  // Interval, Integer or Real, pass with their types still different, so the caller cannot assume
  // a == b afterwards.
  if (*a == kTypeInteger && *b == kTypeReal) {
    QB_TRY(insert_conversion(cx, *right_start, kTypeReal));
    *right_start += 4;
    *a = kTypeReal;
  } else if (*a == kTypeReal && *b == kTypeInteger) {
    QB_TRY(insert_conversion(cx, code_end(cx), kTypeReal));
    *b = kTypeReal;
  } else if (*a == kTypeInterval && *b == kTypeInteger && op == op::kDivide) {
  } else if (*a == kTypeDate && (*b == kTypeInterval || *b == kTypeInteger || *b == kTypeReal)) {
  } else {
    return types_mismatch(*a, *b);
  }
  return {};
}

}  // namespace

Err expr_unify_operands(CompileContext* cx, uint32_t left_start, uint32_t* right_start, FieldType a, FieldType b,
                        uint32_t op, int kind) {
  if (is_object(a) || is_object(b)) return types_mismatch(a, b);
  // A Variant on either side skips all checks and conversions; the right operand's type becomes
  // the current type, even for a comparison, whose caller then sets Boolean.
  if (a == kTypeVariant || b == kTypeVariant) {
    set_type(cx, b);
    return {};
  }
  Literal l, r;
  const bool left_literal = literal_at(cx->block, left_start, *right_start, true, &l);
  const bool right_literal = literal_from(cx, *right_start, true, &r);

  // An empty literal takes on the other side's type. Otherwise two different text forms are both
  // treated as File, without any conversion being emitted.
  if (kind != kUnifyNumeric && a != b && is_text_form(a) && is_text_form(b)) {
    if (left_literal && is_empty_text(l)) {
      QB_TRY(retype_left(cx, left_start, right_start, b));
      a = b;
    } else if (right_literal && is_empty_text(r)) {
      QB_TRY(retype_right(cx, *right_start, a));
      b = a;
    } else {
      a = b = kTypeFile;
    }
  }

  if (a == b && !(a == kTypeDate && op == op::kAdd)) {
    // Bare words are compiled as Text, so an expression such as 12 + 3 first gets its number types
    // here.
    if (a == kTypeText) QB_TRY(retype_bare_pair(cx, left_start, right_start, &a, &b));
  } else if (a != b && left_literal) {
    QB_TRY(retype_left_literal(cx, left_start, right_start, op, &a, &b));
  } else if (a != b && right_literal) {
    QB_TRY(retype_right_literal(cx, right_start, op, &a, &b));
  }
  if (a != b) QB_TRY(combine_types(cx, right_start, op, &a, &b));

  FieldType result = a;
  if (kind == kUnifyComparison) {
    // Catches pairs that combine_types lets through unequal, such as a Date compared with an
    // Integer.
    if (a != b) return types_mismatch(a, b);
    result = kTypeBoolean;
  } else {
    // Interval / Integer is the one case where a numeric operator accepts a left operand that is
    // neither Integer nor Real.
    const bool scaled_interval = a == kTypeInterval && b == kTypeInteger && op == op::kDivide;
    if (kind == kUnifyNumeric && a != kTypeInteger && a != kTypeReal && !scaled_interval)
      return type_error("ErExpr10", a);
    if (a == kTypeDate && b == kTypeDate && op == op::kSubtract) {
      result = kTypeInterval;
    } else if ((a == kTypeDate && b == kTypeDate && op == op::kAdd) ||
               (a == kTypeText && b == kTypeText && op == op::kSubtract)) {
      return types_mismatch(a, b);
    }
  }
  set_type(cx, result);
  return {};
}

Err convert_to_type(CompileContext* cx, uint32_t start, FieldType wanted) {
  const FieldType c = current_type(cx);
  // Asking for Variant or Formula leaves both the code and the current type as they are.
  if (wanted == c || wanted == kTypeVariant || wanted == kTypeFormula) return {};
  if (is_object(c) || is_object(wanted)) return types_mismatch(c, wanted);
  if (c == kTypeVariant) {
    QB_TRY(insert_conversion(cx, code_end(cx), wanted));
  } else if (wanted == kTypeBoolean && cx->implicit_field) {
    return require_boolean(cx, start);
  } else if (c < 0 || !value_types_compatible(c, wanted)) {
    const std::string from = field_type_name(c);
    return err_make(0, "ErCvt", from.c_str(), field_type_name(wanted));
  } else {
    Literal l;
    // A literal is converted now, by replacing its code, so an unreadable one is a compile error.
    // Any other operand gets a conversion instruction appended.
    if (literal_from(cx, start, true, &l)) {
      uint32_t end = code_end(cx);
      QB_TRY(literal_retype(cx, start, &end, wanted));
    } else {
      QB_TRY(insert_conversion(cx, code_end(cx), wanted));
    }
  }
  set_type(cx, wanted);
  return {};
}

Err require_boolean(CompileContext* cx, uint32_t start) {
  const FieldType t = current_type(cx);
  // A Variant passes without a conversion, so its value is not known to be Boolean at this point.
  if (t == kTypeBoolean || t == kTypeVariant) return {};
  if (is_object(t)) {
    QB_TRY(insert_conversion(cx, code_end(cx), kTypeBoolean));
    set_type(cx, kTypeBoolean);
    return {};
  }
  if (!cx->implicit_field) return type_error("ErExpr6", t);
  return compare_with_implicit_field(cx, start);
}

Err require_number(CompileContext* cx, uint32_t start) {
  const FieldType t = current_type(cx);
  if (t == kTypeInteger || t == kTypeReal || t == kTypeVariant) return {};
  Literal l;
  // Only a text literal can become a number here, Integer being tried before Real. A Text variable
  // is refused whatever it may hold, and literal_try_retype updates the current type on success.
  if (t == kTypeText && literal_from(cx, start, true, &l) && l.text) {
    bool done = false;
    QB_TRY(literal_try_retype(cx, start, kTypeInteger, &done));
    if (!done) QB_TRY(literal_try_retype(cx, start, kTypeReal, &done));
    if (done) return {};
  }
  return type_error("ErExpr7", t);
}
