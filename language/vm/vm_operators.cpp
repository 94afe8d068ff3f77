/*
 * Evaluates one operator on stack slots whose operands have already been converted, and leaves the
 * result in the left slot, or in the only slot for a unary operator. vm_binary and vm_unary choose
 * a handler by operator number and, for + and -, by the left slot's type. Conditions run on a
 * three-valued Truth that is read from and written back to Boolean slots, while arithmetic goes
 * through range-checking helpers that can return an error. The handlers take the right operand to
 * be of a type that suits the left, so the masks in kOperatorMasks and the type tests here must
 * change together.
 */
#include "language/vm/vm_operators.h"

#include <array>
#include <cmath>
#include <cstring>

#include "fields/value_compare.h"
#include "host/text/territory.h"
#include "host/services/upcalls.h"
#include "language/vm/date_arithmetic.h"
#include "language/keywords/keywords.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_text.h"
#include "language/vm/vm_workspace.h"

// Indexed by operator number, so the entries must keep the order of the op constants. 0x18 is the
// mask of numbers (kMaskNumber).
const uint32_t kOperatorMasks[kBinaryOperators] = {
    0x4,        0x4,        0x2BE,      0x2BE, 0x2BE, 0x2BE, 0x2BE, 0x2BE, 0x2BE,
    0x2BE,      0x18,       0x80000218, 0x800002BE, 0x40000298, 0x18, 0x18, 0x18};

namespace {

// These values are stored as they are in a Boolean slot's word, so the numbers matter and not just
// the names.
enum Truth : int32_t { kNo = 0, kYes = 1, kMaybe = 2 };

// Any word other than 0 or 1 reads as Maybe, and so does a slot that is not a Boolean, which lets
// And and Or take a null of another type.
Truth truth_of(const ScriptValue& v) {
  if (v.type != kTypeBoolean) return kMaybe;
  return v.value.word == 0 ? kNo : v.value.word == 1 ? kYes : kMaybe;
}

Truth negate(Truth t) { return t == kMaybe ? kMaybe : t == kYes ? kNo : kYes; }

// The collation is cleared because the slot may have held a text operand, whose collation would
// otherwise stay on the Boolean.
void set_truth(ScriptValue* v, Truth t) {
  vm_set_boolean(v, t);
  v->collation = 0;
}


// Year, month, day, hour, minute, second, each 0x7FFFFFFF when unset.
void date_components(const DateValue& d, int32_t out[6]) {
  // Each packed part has its own "unset" marker; mapping them all to kIntNull lets dates_equal use
  // one test for the six parts. The year is copied without a mapping.
  out[0] = d.year;
  out[1] = date_month(d.packed) == kNoMonth ? kIntNull : date_month(d.packed);
  out[2] = date_day(d.packed) == kNoDay ? kIntNull : date_day(d.packed);
  out[3] = date_hour(d.packed) == kNoHour ? kIntNull : date_hour(d.packed);
  out[4] = date_minute(d.packed) == kNoMinute ? kIntNull : date_minute(d.packed);
  out[5] = date_second(d.packed) == kNoSecond ? kIntNull : date_second(d.packed);
}

// Dates match component by component; with `like` the right is a pattern
// whose unset components match anything.  A component unset in both (two
// dates without a time of day) is equal, as value_compare finds it: the
// same dates must be equal whether a condition is used to bound a key or
// evaluated inside an Or or a Not.
Truth dates_equal(const DateValue& a, const DateValue& b, bool like) {
  int32_t x[6], y[6];
  date_components(a, x);
  date_components(b, y);
  Truth result = kYes;
  for (int i = 0; i < 6; ++i) {
    Truth t;
    // With Like only the right side's gaps are wild. A pattern of year 1999 alone matches any date
    // in 1999, but a left date with no month against a pattern with month 3 is Maybe.
    if (like)
      t = y[i] == kIntNull || x[i] == y[i] ? kYes : x[i] == kIntNull ? kMaybe : kNo;
    else
      t = x[i] == y[i] ? kYes : x[i] == kIntNull || y[i] == kIntNull ? kMaybe : kNo;
    // A definite difference outweighs an earlier Maybe: if one month is unset but the days are 5
    // and 6, the answer is No. Hence Maybe is only remembered while the loop goes on.
    if (t == kNo) return kNo;
    if (t == kMaybe) result = kMaybe;
  }
  return result;
}

// Each byte as itself: texts compared with their case.
const uint8_t* identity_table() {
  // Built once and kept for the life of the program, so the pointer handed out stays valid.
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
    return t;
  }();
  return table.data();
}

bool texts_equal_folded(const CodeBlock* block, const ScriptValue& a, const ScriptValue& b) {
  const int32_t n = a.value.text.length;
  // Folding maps one byte to one byte, so texts of different lengths can never be equal and the
  // loop needs only one bound.
  if (n != b.value.text.length) return false;
  const uint8_t* fold = vm_text_fold_table(block);
  const auto* x = reinterpret_cast<const uint8_t*>(a.value.text.bytes());
  const auto* y = reinterpret_cast<const uint8_t*>(b.value.text.bytes());
  for (int32_t i = 0; i < n; ++i)
    if (fold[x[i]] != fold[y[i]]) return false;
  return true;
}

// Both operands must be non-null; compare_op deals with nulls first. For <> this still answers
// whether they are equal, and compare_op negates it.
Truth equality_test(CodeBlock* block, uint32_t op, ScriptValue* left, ScriptValue* right) {
  if (left->type == kTypeText) {
    // Equality of texts goes through the fold table and not through vm_compare, so the slots'
    // collation plays no part in = and <>, though it does in < and >.
    if (op == op::kEqual || op == op::kNotEqual) return texts_equal_folded(block, *left, *right) ? kYes : kNo;
    const auto* t = reinterpret_cast<const uint8_t*>(left->value.text.bytes());
    const auto* p = reinterpret_cast<const uint8_t*>(right->value.text.bytes());
    return vm_like_match(t, static_cast<size_t>(left->value.text.length), p,
                         static_cast<size_t>(right->value.text.length), vm_text_fold_table(block),
                         op == op::kLikeIn) == 0
               ? kYes
               : kNo;
  }
  if (left->type == kTypeDate && right->type == kTypeDate)
    return dates_equal(left->value.date, right->value.date, op == op::kLike || op == op::kLikeIn);
  // For the remaining types Like and LikeIn mean plain equality.
  return vm_compare(block, left, right) == 0 ? kYes : kNo;
}

Err compare_op(CodeBlock* block, uint32_t op, ScriptValue* left, ScriptValue* right) {
  const bool ln = vm_value_is_null(*left), rn = vm_value_is_null(*right);
  const bool equality = op == op::kEqual || op == op::kLike || op == op::kLikeIn || op == op::kNotEqual;
  if (equality) {
    Truth t;
    // A null written as a literal is a test for null: x = Null is Yes when x is null and No when
    // it has a value. A null that comes from data gives Maybe, unless the other side is a literal
    // null.
    if (!ln && !rn) t = equality_test(block, op, left, right);
    else if (ln && left->literal) t = rn ? kYes : kNo;
    else if (rn && right->literal) t = ln ? kYes : kNo;
    else t = kMaybe;
    // Negating turns x <> Null into Yes for an x with a value, and leaves Maybe as Maybe.
    set_truth(left, op == op::kNotEqual ? negate(t) : t);
    return {};
  }
  int c;
  // For the ordering operators a literal null ranks above every value: with 5 on the left and a
  // literal null on the right c is -1, so 5 < Null is Yes. Two nulls, one of them literal, give 0
  // and satisfy <= and >=.
  if (!ln && !rn) c = vm_compare(block, left, right);
  else if (ln && left->literal) c = rn ? 0 : 1;
  else if (rn && right->literal) c = ln ? 0 : -1;
  else {
    set_truth(left, kMaybe);
    return {};
  }
  bool yes = false;
  switch (op) {
    case op::kLess: yes = c < 0; break;
    case op::kLessEqual: yes = c < 1; break;
    case op::kGreaterEqual: yes = c >= 0; break;
    default: yes = c >= 1; break;
  }
  set_truth(left, yes ? kYes : kNo);
  return {};
}

Err logic_op(uint32_t op, ScriptValue* left, const ScriptValue* right) {
  const Truth a = truth_of(*left), b = truth_of(*right);
  Truth t;
  // The deciding value is tested before Maybe: No And Maybe is No, and Yes Or Maybe is Yes.
  // Testing Maybe first would lose those definite answers.
  if (op == op::kAnd) t = a == kNo || b == kNo ? kNo : a == kMaybe || b == kMaybe ? kMaybe : kYes;
  else t = a == kYes || b == kYes ? kYes : a == kMaybe || b == kMaybe ? kMaybe : kNo;
  set_truth(left, t);
  return {};
}

// A null of the left's type for a null operand.
void null_result(ScriptValue* left, FieldType type) {
  // Text bytes the slot owns must be freed before the null overwrites the only pointer to them.
  if (vm_is_text(*left) && left->value.text.owns()) value_free_text(&left->value, Err()).ignore();
  vm_value_set_null(left, type);
}

// An operand of Div or Mod as an Integer: a Real truncated toward zero; one
// beyond an Integer's range is an overflow, not a quiet null.
Err division_operand(const ScriptValue& v, int32_t* out) {
  if (v.type == kTypeReal) return vm_integer_from_real(v.value.real, out);
  *out = vm_as_integer(v);
  return {};
}

Err integer_division(uint32_t op, ScriptValue* left, const ScriptValue* right) {
  int32_t a = 0, b = 0;
  QB_TRY(division_operand(*left, &a));
  QB_TRY(division_operand(*right, &b));
  // The null test comes before the zero test, so a null Integer divided by 0 gives a null and not
  // ErDivByZero.
  if (a == kIntNull || b == kIntNull) {
    null_result(left, kTypeInteger);
    return {};
  }
  if (b == 0) return err_make(1, "ErDivByZero");
  // The one quotient an Integer cannot hold is refused as a Real overflow
  // is; its remainder is 0 (the machine's division traps on both).
  if (a == INT32_MIN && b == -1) {
    if (op == op::kDiv) return err_make(1, "ErExpr1");
    vm_set_integer(left, 0);
    return {};
  }
  // Both round toward zero, so the remainder takes the sign of the left operand: -7 Div 2 is -3
  // and -7 Mod 2 is -1.
  vm_set_integer(left, op == op::kDiv ? a / b : a % b);
  return {};
}

Err power(ScriptValue* left, const ScriptValue* right) {
  if (vm_value_is_null(*left) || vm_value_is_null(*right)) {
    null_result(left, kTypeReal);
    return {};
  }
  const double p = std::pow(vm_as_real(*left), vm_as_real(*right));
  // The result keeps the left operand's type, so an Integer raised to 0.5 comes back as an
  // Integer, without its fraction. A null operand gives a Real null whatever the left type was.
  if (left->type == kTypeInteger) {
    int32_t n = 0;
    QB_TRY(vm_integer_from_real(p, &n));
    vm_set_integer(left, n);
    return {};
  }
  double result = 0;
  QB_TRY(vm_real_arithmetic(p, &result));
  vm_set_real(left, result);
  return {};
}

Err divide(ScriptValue* left, const ScriptValue* right) {
  if (left->type == kTypeInterval) {
    const int32_t d = vm_as_integer(*right);
    // A null divisor unsets all the components, which makes the Interval null, and is tested
    // before zero.
    if (d == kIntNull) {
      for (int32_t& part : left->value.interval.part) part = kIntervalAbsent;
    } else if (d == 0) {
      return err_make(1, "ErDivByZero");
    } else {
      interval_divide(&left->value.interval, d);
    }
    left->literal = 0;
    return {};
  }
  if (vm_value_is_null(*left) || vm_value_is_null(*right)) {
    null_result(left, kTypeReal);
    return {};
  }
  // Dividing by zero is refused as Div refuses it: a quiet null or an
  // infinity would let a condition or a calculated field pass over it.
  const double divisor = vm_as_real(*right);
  if (divisor == 0) return err_make(1, "ErDivByZero");
  double result = 0;
  QB_TRY(vm_real_arithmetic(vm_as_real(*left) / divisor, &result));
  vm_set_real(left, result);
  return {};
}

// +, - and * of Integers and Reals; nulls give the left's null.
Err number_op(uint32_t op, ScriptValue* left, const ScriptValue* right) {
  if (vm_value_is_null(*left) || vm_value_is_null(*right)) {
    null_result(left, left->type);
    return {};
  }
  if (left->type == kTypeInteger) {
    // Widened to 64 bits, where even the product of two 32-bit values fits, so
    // vm_integer_arithmetic judges the true result and not one that has wrapped. The right slot is
    // read as the left's type, which relies on the conversion having made them alike.
    const int64_t a = left->value.word, b = right->value.word;
    int32_t n = 0;
    QB_TRY(vm_integer_arithmetic(op == op::kAdd ? a + b : op == op::kSubtract ? a - b : a * b, &n));
    vm_set_integer(left, n);
    return {};
  }
  const double a = left->value.real, b = right->value.real;
  double result = 0;
  QB_TRY(vm_real_arithmetic(op == op::kAdd ? a + b : op == op::kSubtract ? a - b : a * b, &result));
  vm_set_real(left, result);
  return {};
}

Err dated_op(CodeBlock* block, uint32_t op, ScriptValue* left, const ScriptValue* right) {
  if (vm_value_is_null(*left) || vm_value_is_null(*right)) {
    // The null has the type a real result would have: a Date minus a Date is an Interval, anything
    // else keeps the left's type.
    const bool two_dates = left->type == kTypeDate && right->type == kTypeDate && op == op::kSubtract;
    null_result(left, two_dates ? kTypeInterval : left->type);
    return {};
  }
  left->literal = 0;
  return date_arithmetic(block, left, right, false, op == op::kSubtract);
}

}  // namespace

const uint8_t* vm_text_fold_table(const CodeBlock* block) {
  return block && block->exact_case ? identity_table() : territory_casefold_table(territory_current());
}

int vm_compare(CodeBlock* block, ScriptValue* left, ScriptValue* right) {
  Err e = vm_resolve_link(block, left);
  if (!e) e = vm_resolve_link(block, right);
  // An int result has no room for an error, so it is shown to the user here and the slots count as
  // equal.
  if (e) {
    report_error_box(e).ignore();
    return 0;
  }
  // A collation of 0 means the slot names none, so the right's is used.
  const int collation = left->collation ? left->collation : right->collation;
  return value_compare(left->type, collation, left->value, right->value);
}

int vm_like_match(const uint8_t* text, size_t text_length, const uint8_t* pattern, size_t pattern_length,
                  const uint8_t* fold, bool in) {
  // The commonest patterns, plain bytes and then only "*"s or none ("A*",
  // "Smith"), compare the text's start or the whole text, without the walk.
  if (!in) {
    size_t plain = 0;
    while (plain < pattern_length && pattern[plain] != '*' && pattern[plain] != '?' && pattern[plain] != '#') ++plain;
    size_t stars = plain;
    while (stars < pattern_length && pattern[stars] == '*') ++stars;
    // Reached only when nothing but stars follows the plain bytes. "A*" then needs a text of at
    // least 1 byte, while "Smith" needs exactly 5; an empty pattern matches only an empty text.
    if (stars == pattern_length) {
      // The length test must come first, as it keeps the loop below inside the text.
      if (plain < pattern_length ? text_length < plain : text_length != plain) return 1;
      for (size_t i = 0; i < plain; ++i)
        if (fold[pattern[i]] != fold[text[i]]) return 1;
      return 0;
    }
  }
  constexpr int kEnd = -1;  // what the end of either reads as
  size_t t = 0, p = 0;
  bool marked = in;  // the backtrack point; `in` gives a leading "*"
  size_t mark_t = 0, mark_p = 0;
  bool trailing = in;  // with `in` the end of the pattern reads once as "*"
  // Each round compares one text byte with one pattern byte. A mismatch goes back to the last
  // star, which then swallows one more byte: "aab" against "*ab" fails at the second "a", restarts
  // there with the pattern just after the star, and matches.
  for (;;) {
    const int c = t < text_length ? text[t] : kEnd;
    int q;
    for (;;) {
      if (p < pattern_length) {
        q = pattern[p];
      } else if (trailing) {
        q = '*';
        trailing = false;
      } else {
        q = kEnd;
      }
      if (q != '*') break;
      // At the end of the pattern the star is the implied one of LikeIn, which has no byte to step
      // over.
      if (p < pattern_length) ++p;
      marked = true;
      mark_t = t;
      mark_p = p;
    }
    if (c == kEnd && q == kEnd) return 0;
    // Both ends are ruled out before the fold table is indexed, since kEnd is -1.
    if (c != kEnd && q != kEnd && (fold[q] == fold[c] || q == '#' || q == '?')) {
      ++t;
      ++p;
      continue;
    }
    // The last "*" covers one more byte, while there is one.
    if (!marked || mark_t >= text_length) return 1;
    // Going back to the last star alone is enough: an earlier star taking more bytes could not
    // match anything that the later one cannot reach.
    t = ++mark_t;
    p = mark_p;
  }
}

void interval_divide(IntervalValue* interval, int32_t divisor) {
  // Each component in the smallest unit of its group: years and months
  // (months), days to seconds (seconds).
  static const int64_t kUnit[6] = {12, 1, 86400, 3600, 60, 1};
  static const int kGroups[2][2] = {{0, 1}, {2, 5}};
  int32_t* part = interval->part;
  for (const auto& g : kGroups) {
    int first_set = -1, last_set = -1;
    for (int i = g[0]; i <= g[1]; ++i) {
      if (part[i] == kIntervalAbsent) continue;
      if (first_set < 0) first_set = i;
      last_set = i;
    }
    // A group with no component set stays wholly unset, so an interval of months gains no days.
    if (first_set < 0) continue;
    int64_t total = 0;
    for (int i = first_set; i <= g[1]; ++i)
      if (part[i] != kIntervalAbsent) total += int64_t{part[i]} * kUnit[i];
    if (divisor != 1) {
      // Half the divisor is added before the truncating division. For 1 year 6 months divided by
      // 4, 18 months become (18 + 2) / 4 = 5, that is 0 years 5 months.
      const int64_t h = divisor >> 1;
      total = (total >= 1) == (divisor >= 1) ? (total + h) / divisor : (total - h) / divisor;
    }
    for (int i = g[1]; i >= first_set; --i) {
      // The first set component takes everything above it without wrapping, and the lower ones
      // take what remains within the next larger unit. 50 hours divided by 2 stays 25 hours, not 1
      // day 1 hour.
      const int64_t value = i == first_set ? total / kUnit[i] : (total % kUnit[i - 1]) / kUnit[i];
      // 1 day divided by 2 gives 0 days 12 hours, with minutes and seconds left unset. Other
      // values are clamped below kIntervalDeleted, so that a large result is not mistaken for a
      // marker.
      if (i > last_set && value == 0)
        part[i] = kIntervalAbsent;
      else
        part[i] = value > kIntervalDeleted - 1 ? kIntervalDeleted - 1 : value < INT32_MIN ? INT32_MIN
                                                                                          : static_cast<int32_t>(value);
    }
  }
}

Err vm_binary(CodeBlock* block, uint32_t op, ScriptValue* left, ScriptValue* right) {
  switch (op) {
    case op::kAnd:
    case op::kOr: return logic_op(op, left, right);
    case op::kLess:
    case op::kLessEqual:
    case op::kEqual:
    case op::kLike:
    case op::kLikeIn:
    case op::kNotEqual:
    case op::kGreaterEqual:
    case op::kGreater: return compare_op(block, op, left, right);
    case op::kMultiply: return number_op(op, left, right);
    case op::kDivide: return divide(left, right);
    case op::kDiv:
    case op::kMod: return integer_division(op, left, right);
    case op::kPower: return power(left, right);
    case op::kSubtract:
      if (left->type == kTypeDate || left->type == kTypeInterval) return dated_op(block, op, left, right);
      if (left->type == kTypeInteger || left->type == kTypeReal) return number_op(op, left, right);
      // Types that cannot be subtracted give a null of the left's type, not an error.
      null_result(left, left->type);
      return {};
    case op::kAdd:
      if (left->type == kTypeText || left->type == kTypeGraphic) return vm_concat(block, left, right);
      if (left->type == kTypeDate || left->type == kTypeInterval) return dated_op(block, op, left, right);
      if (left->type == kTypeInteger || left->type == kTypeReal) return number_op(op, left, right);
      return {};  // Boolean and File stay as they are
    default: return {};
  }
}

Err vm_unary(CodeBlock* block, uint32_t operand, ScriptValue* v) {
  switch (operand & 0xFF) {
    case op::kNot:
    case op::kNotTrue: {
      // A null of any type counts as Maybe; a value that is not a Boolean is refused before the
      // slot is touched.
      const bool null = vm_value_is_null(*v);
      if (!null && v->type != kTypeBoolean) return err_make(1, "ErExpr3");
      const Truth t = null ? kMaybe : truth_of(*v);
      if (vm_is_text(*v) && v->value.text.owns()) value_free_text(&v->value, Err()).ignore();
      // The two differ only on Maybe: Not leaves it Maybe, NotTrue makes it Yes, so NotTrue always
      // gives a definite answer.
      if ((operand & 0xFF) == op::kNot) set_truth(v, negate(t));
      else set_truth(v, t == kYes ? kNo : kYes);
      return {};
    }
    case op::kNegate:
      if (vm_value_is_null(*v)) return {};
      // Negated in 64 bits because the lowest Integer has no 32-bit opposite; the range check then
      // sees 2147483648 itself. Types other than Integer and Real pass through unchanged.
      if (v->type == kTypeInteger) QB_TRY(vm_integer_arithmetic(-int64_t{v->value.word}, &v->value.word));
      else if (v->type == kTypeReal) v->value.real = -v->value.real;
      return {};
    // The target type travels in the operand's second byte: 0x0314 is conversion (20) to type 3.
    case op::kConvert: return value_cast(block, v, static_cast<FieldType>((operand >> 8) & 0xFF));
    default: return {};
  }
}
