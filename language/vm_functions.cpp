// Instruction class 11: the built-in functions by number.  The one-argument
// functions of numbers 0 to 9 are here; until the rest of the runtime
// library exists, its numbers refuse to run ("ErNotImp" with the
// function's name).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/c_locale.h"
#include "language/keywords.h"
#include "language/script_objects.h"
#include "language/vm_convert.h"
#include "language/vm_run.h"
#include "language/vm_workspace.h"

namespace {

constexpr FieldType kSame = -1;

using Handler = Err (*)(VmRun& run, ScriptValue* v);

// One row for each function: the operand is converted according to mask before the handler runs,
// and nulls are answered elsewhere, so a handler may rely on a non-null value of a type it
// expects.
struct OneArgument {
  Handler handler;
  uint32_t mask;
  FieldType result;  // kSame: the operand's type
};

Err fn_abs(VmRun&, ScriptValue* v) {
  if (v->type == kTypeInteger) {
    // Negating as unsigned avoids signed overflow: -7 becomes 7, and the most negative integer,
    // which has no positive counterpart, stays as it is.
    if (v->value.word < 0) v->value.word = static_cast<int32_t>(0u - static_cast<uint32_t>(v->value.word));
  } else {
    v->value.real = std::fabs(v->value.real);
  }
  return {};
}

Err fn_sgn(VmRun&, ScriptValue* v) {
  const double d = vm_as_real(*v);
  // A value that is neither below nor above zero gives 0, and that includes a NaN.
  vm_set_integer(v, d < 0 ? -1 : d > 0 ? 1 : 0);
  return {};
}

Err fn_int(VmRun&, ScriptValue* v) {
  vm_set_integer(v, vm_as_integer(*v));
  return {};
}

Err fn_asc(VmRun&, ScriptValue* v) {
  // The cast makes bytes from 0x80 up come out as 128 to 255 instead of negative. The byte is read
  // before the text is freed.
  const int32_t byte = static_cast<uint8_t>(v->value.text.bytes()[0]);
  value_free_text(&v->value, Err()).ignore();
  vm_set_integer(v, byte);
  return {};
}

Err fn_len(VmRun&, ScriptValue* v) {
  // The length must be saved first, because the slot's text is released before the integer is
  // stored.
  const int32_t length = v->value.text.length;
  value_free_text(&v->value, Err()).ignore();
  vm_set_integer(v, length);
  return {};
}

// A hexadecimal number after "&", as a double so that no length overflows.
double hex_value(const char* p) {
  // Digits are taken until the first character that is not hexadecimal: "1F" gives 1 * 16 + 15 =
  // 31, and no digits at all gives 0.
  double n = 0;
  for (;; ++p) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return n;
    n = n * 16 + digit;
  }
}

// Parses from a local copy, so the slot's text can be freed before the result is stored. A "&"
// after the optional sign selects hexadecimal, so "-&10" gives -16; all else goes to atof, sign
// included.
Err fn_val(VmRun&, ScriptValue* v) {
  char text[256];
  vm_text_cstr(*v, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  const char* after_sign = p;
  bool negative = false;
  if (*after_sign == '-') {
    negative = true;
    ++after_sign;
    while (*after_sign == ' ') ++after_sign;
  }
  double d;
  if (*after_sign == '&') {
    d = hex_value(after_sign + 1);
    if (negative) d = -d;
  } else {
    // atof follows the current locale's decimal separator; the C locale makes "1.5" read the same
    // everywhere.
    CLocaleScope c_locale;
    d = std::atof(p);
  }
  value_free_text(&v->value, Err()).ignore();
  vm_set_real(v, vm_real_result(d));
  return {};
}

Err fn_no_integer(VmRun&, ScriptValue* v) {
  value_free_text(&v->value, Err()).ignore();
  vm_value_set_null(v, kTypeInteger);
  return {};
}

Err fn_no_text(VmRun&, ScriptValue* v) {
  value_free_text(&v->value, Err()).ignore();
  vm_value_set_null(v, kTypeText);
  return {};
}

Err fn_chr(VmRun& run, ScriptValue* v) {
  const int32_t n = vm_as_integer(*v);
  const char byte = static_cast<char>(n);
  // Only 1 to 255 yield a character: 65 gives "A", while 0, -1 and 256 give an empty text. The
  // operand is a number, so there is no old text to release.
  return vm_set_text(run.root, v, &byte, n > 0 && n <= 255 ? 1 : 0);
}

// The function number is the index into this table, so the order of the rows must not change:
// fn_val is number 4 and fn_len number 5.
const OneArgument kOneArgument[] = {
    {fn_abs, 0x18, kSame},          {fn_sgn, 0x18, kTypeInteger},       {fn_int, 0x18, kTypeInteger},
    {fn_asc, 0x2, kTypeInteger},    {fn_val, 0x2, kTypeReal},           {fn_len, 0x2, kTypeInteger},
    {fn_no_integer, 0x2, kTypeInteger}, {fn_no_integer, 0x2, kTypeInteger}, {fn_no_text, 0x2, kTypeText},
    {fn_chr, 0x18, kTypeText},
};
constexpr uint32_t kBuiltHere = sizeof kOneArgument / sizeof kOneArgument[0];

// A null operand becomes the null of the result type without the handler.
Err unary_nullsafe(VmRun& run, const OneArgument& row, ScriptValue* v) {
  if (vm_value_is_null(*v)) {
    // A null can still hold something, so the slot is released before it is rewritten as a null of
    // the result type.
    QB_TRY(vm_slot_release(v, Err()));
    vm_value_set_null(v, row.result == kSame ? v->type : row.result);
    return {};
  }
  QB_TRY(row.handler(run, v));
  // Cleared here once for all handlers, because the slot now holds a computed value.
  v->literal = 0;
  return {};
}

// Numbers that do nothing when run: their work is done by the compiler.
bool does_nothing(uint32_t number) {
  // Only numbers from 10 up reach this test, as the table has already taken the lower ones.
  return number == 23 || number == 25 || number == 35 || number == 37 || number == 38 || number > 143;
}

}  // namespace

Err vm_call_builtin(VmRun& run, uint32_t number) {
  if (number < kBuiltHere) {
    // Must come before top_slot, which needs at least one value on the stack.
    if (run.top < 1) return err_make(1, "ErVmStack");
    ScriptValue* v = &run.top_slot();
    const OneArgument& row = kOneArgument[number];
    // Converting comes before the null test, so a row marked kSame gives a null of the converted
    // type.
    QB_TRY(vm_convert(run.root, v, nullptr, row.mask));
    return unary_nullsafe(run, row, v);
  }
  if (does_nothing(number)) return {};
  if ((number >= 91 && number <= 138) || number == 141) return vm_object_call(run, number);
  const char* name = nullptr;
  int arguments = 0;
  // Gives the error a readable subject even when the keyword table has no entry for the number.
  if (!keyword_by_code(ic::kBuiltin, number, &name, &arguments)) name = "A built-in function";
  return err_make(1, "ErNotImp", name);
}
