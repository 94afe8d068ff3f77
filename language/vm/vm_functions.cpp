// Instruction class 11: the built-in functions by number, routed to the
// families of the runtime library (language/vm/vm_library.h); the shared
// operand handling; the one-argument functions 0-22 (Abs .. Rad, Str$);
// Pi and the file literal.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fields/date_text.h"
#include "fields/interval.h"
#include "host/text/c_locale.h"
#include "host/text/messages.h"
#include "language/keywords/keywords.h"
#include "language/scripts/script_objects.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_library.h"
#include "language/vm/vm_workspace.h"

namespace {

constexpr FieldType kSame = -1;

using Handler = Err (*)(VmRun& run, ScriptValue* v);

struct OneArgument {
  Handler handler;
  uint32_t mask;
  FieldType result;  // kSame: the operand's type
};

Err fn_abs(VmRun&, ScriptValue* v) {
  if (v->type == kTypeInteger) {
    if (v->value.word < 0) QB_TRY(vm_integer_arithmetic(-int64_t{v->value.word}, &v->value.word));
  } else {
    v->value.real = std::fabs(v->value.real);
  }
  return {};
}

Err fn_sgn(VmRun&, ScriptValue* v) {
  const double d = vm_as_real(*v);
  vm_set_integer(v, d < 0 ? -1 : d > 0 ? 1 : 0);
  return {};
}

Err fn_int(VmRun&, ScriptValue* v) {
  int32_t n = vm_as_integer(*v);
  if (v->type == kTypeReal) QB_TRY(vm_integer_from_real(v->value.real, &n));
  vm_set_integer(v, n);
  return {};
}

Err fn_asc(VmRun&, ScriptValue* v) {
  const int32_t byte = static_cast<uint8_t>(v->value.text.bytes()[0]);
  value_free_text(&v->value, Err()).ignore();
  vm_set_integer(v, byte);
  return {};
}

Err fn_len(VmRun&, ScriptValue* v) {
  const int32_t length = v->value.text.length;
  value_free_text(&v->value, Err()).ignore();
  vm_set_integer(v, length);
  return {};
}

// A hexadecimal number after "&", as a double so that no length overflows.
double hex_value(const char* p) {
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
  return vm_set_text(run.root, v, &byte, n > 0 && n <= 255 ? 1 : 0);
}

// Str$: the value's display text, at most 4095 bytes.
Err fn_str(VmRun& run, ScriptValue* v) {
  constexpr size_t kMaxLength = 4095;
  std::string text;
  switch (v->type) {
    case kTypeText: v->value.text.length = std::min(v->value.text.length, static_cast<int32_t>(kMaxLength)); return {};
    case kTypeBoolean: text = msgs_lookup(v->value.word == 1 ? "Yes" : "No"); break;
    case kTypeInteger: text = std::to_string(v->value.word); break;
    case kTypeReal: {
      char buffer[64];
      CLocaleScope c_locale;
      std::snprintf(buffer, sizeof buffer, "%g", v->value.real);
      text = buffer;
      break;
    }
    case kTypeDate: {
      const uint32_t p = v->value.date.packed;
      vm_format_date_parts(&text, v->value.date.year, date_month(p), date_day(p), date_hour(p), date_minute(p),
                           date_second(p));
      break;
    }
    case kTypeInterval: interval_format(&text, v->value.interval); break;
    default: break;
  }
  if (text.size() > kMaxLength) text.resize(kMaxLength);
  return vm_set_text(run.root, v, text.data(), static_cast<uint32_t>(text.size()));
}

// The mathematical functions read their operand as a double; a result that
// is not a number, or infinite the wrong way, is the null Real.
enum class Maths { kArcCos, kArcSin, kArcTan, kCos, kSin, kTan, kLog, kLn, kExp, kSqr, kDeg, kRad };

template <Maths kind>
Err fn_maths(VmRun&, ScriptValue* v) {
  const double x = vm_as_real(*v);
  double y = 0;
  switch (kind) {
    case Maths::kArcCos: y = std::acos(x); break;
    case Maths::kArcSin: y = std::asin(x); break;
    case Maths::kArcTan: y = std::atan(x); break;
    case Maths::kCos: y = std::cos(x); break;
    case Maths::kSin: y = std::sin(x); break;
    case Maths::kTan: y = std::tan(x); break;
    case Maths::kLog: y = std::log10(x); break;
    case Maths::kLn: y = std::log(x); break;
    case Maths::kExp: y = std::exp(x); break;
    case Maths::kSqr: y = x < 0 ? std::nan("") : std::sqrt(x); break;
    // The factors that go with the constant Pi (3.14159265358979).
    case Maths::kDeg: y = x * 57.29577951308238; break;
    case Maths::kRad: y = x * 0.017453292519943278; break;
  }
  // Exp of a large number, or Deg of a huge one, overflows; a logarithm of
  // 0 has no value (the null Real).
  if (kind != Maths::kLog && kind != Maths::kLn && std::isfinite(x) && x != real_null()) {
    QB_TRY(vm_real_arithmetic(y, &y));
  }
  vm_set_real(v, vm_real_result(y));
  return {};
}

constexpr uint32_t kStrMask = 0x29E;  // Text, Boolean, Integer, Real, Date, Interval

const OneArgument kOneArgument[] = {
    {fn_abs, 0x18, kSame},
    {fn_sgn, 0x18, kTypeInteger},
    {fn_int, 0x18, kTypeInteger},
    {fn_asc, 0x2, kTypeInteger},
    {fn_val, 0x2, kTypeReal},
    {fn_len, 0x2, kTypeInteger},
    {fn_no_integer, 0x2, kTypeInteger},
    {fn_no_integer, 0x2, kTypeInteger},
    {fn_no_text, 0x2, kTypeText},
    {fn_chr, 0x18, kTypeText},
    {fn_str, kStrMask, kTypeText},
    {fn_maths<Maths::kArcCos>, 0x18, kTypeReal},
    {fn_maths<Maths::kArcSin>, 0x18, kTypeReal},
    {fn_maths<Maths::kArcTan>, 0x18, kTypeReal},
    {fn_maths<Maths::kCos>, 0x18, kTypeReal},
    {fn_maths<Maths::kSin>, 0x18, kTypeReal},
    {fn_maths<Maths::kTan>, 0x18, kTypeReal},
    {fn_maths<Maths::kLog>, 0x18, kTypeReal},
    {fn_maths<Maths::kLn>, 0x18, kTypeReal},
    {fn_maths<Maths::kExp>, 0x18, kTypeReal},
    {fn_maths<Maths::kSqr>, 0x18, kTypeReal},
    {fn_maths<Maths::kDeg>, 0x18, kTypeReal},
    {fn_maths<Maths::kRad>, 0x18, kTypeReal},
};
constexpr uint32_t kOneArgumentRows = sizeof kOneArgument / sizeof kOneArgument[0];
static_assert(kOneArgumentRows == 23);

// Numbers that do nothing when run: their work is done by the compiler.
bool does_nothing(uint32_t number) {
  return number == 23 || number == 25 || number == 35 || number == 37 || number == 38 || number > 143;
}

// 24: a file literal, its five data words after the instruction.  The
// data lives in the code's file store, which values cannot borrow by
// anchor: it is copied into the workspace (on a word unless it is text).
Err push_file_literal(VmRun& run) {
  uint32_t words[5];
  for (uint32_t& w : words) w = run.next_word();
  ScriptValue& s = run.push();
  s.type = static_cast<FieldType>(words[0]);
  s.collation = 0;
  s.literal = 1;
  value_init_text(&s.value);
  s.value.text.content_type = words[1];
  CodeFileData data;
  if (!code_ref_file_data(run.block, words[2], &data) || uint64_t{words[3]} + words[4] > data.size) return {};
  uint32_t at = 0;
  QB_TRY(vm_workspace_reserve(run.root, words[4], s.type != kTypeText, &at));
  if (words[4]) std::memcpy(run.root->workspace.bytes() + at, data.bytes + words[3], words[4]);
  vm_workspace_commit(run.root, at, words[4]);
  value_borrow_bytes(&s.value, &run.root->workspace, at, static_cast<int32_t>(words[4]), words[1]);
  return {};
}

// 36: the Real with bit pattern 0x400921FB54442D11, 3.14159265358979.
void push_pi(VmRun& run) {
  constexpr uint64_t kBits = 0x400921FB54442D11ull;
  ScriptValue& s = run.push();
  s.type = kTypeReal;
  s.collation = 0;
  s.literal = 1;
  std::memcpy(&s.value.real, &kBits, sizeof kBits);
}

}  // namespace

Err vm_call_operands(VmRun& run, std::initializer_list<uint32_t> masks, ScriptValue** first_out) {
  const auto count = static_cast<uint32_t>(masks.size());
  if (run.top < count) return err_make(1, "ErVmStack");
  ScriptValue* first = &run.slot(run.top - count);
  uint32_t i = 0;
  for (uint32_t mask : masks) QB_TRY(vm_convert(run.root, first + i++, nullptr, mask));
  *first_out = first;
  return {};
}

Err vm_drop(VmRun& run, uint32_t count, Err pending) {
  while (count-- && run.top > 0) {
    // A number, a Boolean or a borrowed text owns nothing: it goes
    // without a release.
    ScriptValue& s = run.stack[run.top - 1];
    if (field_type_is_object(s.type) || (vm_is_text(s) && s.value.text.owns())) {
      pending = run.pop(std::move(pending));
      continue;
    }
    if (vm_is_text(s)) {
      s.type = kTypeBoolean;
      s.value.word = kBoolNull;
    }
    --run.top;
  }
  return pending;
}

Err vm_replace(ScriptValue* slot, ScriptValue* result) {
  Err e = vm_slot_release(slot, Err());
  const int32_t collation = result->collation;
  vm_slot_move(slot, result);
  slot->literal = 0;
  slot->collation = collation;
  return e;
}

Err vm_replace_text(CodeBlock* block, ScriptValue* slot, const char* bytes, uint32_t length) {
  ScriptValue result;
  result.collation = 0;
  // Bytes in the workspace move when it grows for their copy: they are
  // set aside first.  Any others stay where they are until the slot is
  // replaced.
  const auto at = reinterpret_cast<uintptr_t>(bytes);
  const auto start = block->workspace.empty() ? 0 : reinterpret_cast<uintptr_t>(block->workspace.bytes());
  if (start != 0 && at >= start && at < start + static_cast<uintptr_t>(flex_size(&block->workspace))) {
    const std::string copy(bytes, length);
    QB_TRY(vm_set_text(block, &result, copy.data(), length));
  } else {
    QB_TRY(vm_set_text(block, &result, bytes, length));
  }
  return vm_replace(slot, &result);
}

void vm_format_date_parts(std::string* out, int32_t year, int month, int day, int hour, int minute, int second) {
  DateParts parts{year, month, day, hour, minute, second};
  if (date_format(out, parts)) out->clear();
}

Err vm_one_argument(VmRun& run, uint32_t number) {
  if (run.top < 1) return err_make(1, "ErVmStack");
  ScriptValue* v = &run.top_slot();
  const OneArgument& row = kOneArgument[number];
  QB_TRY(vm_convert(run.root, v, nullptr, row.mask));
  // A null operand becomes the null of the result type without the handler.
  if (vm_value_is_null(*v)) {
    QB_TRY(vm_slot_release(v, Err()));
    vm_value_set_null(v, row.result == kSame ? v->type : row.result);
    return {};
  }
  QB_TRY(row.handler(run, v));
  v->literal = 0;
  return {};
}

Err vm_call_builtin(VmRun& run, uint32_t number) {
  if (number < kOneArgumentRows) return vm_one_argument(run, number);
  if (does_nothing(number)) return {};
  switch (number) {
    case kFileLiteralOpcode: return push_file_literal(run);
    case 26:
    case 27:
    case 28: return vm_file_function(run, number);
    case 36: push_pi(run); return {};
    case 83:
    case 84: return vm_error_function(run, number);
    default: break;
  }
  if (number >= 29 && number <= 34) return vm_aggregate(run, number);
  if ((number >= 39 && number <= 47) || (number >= 80 && number <= 82)) return vm_text_function(run, number);
  if (number >= 48 && number <= 51) return vm_picture_function(run, number);
  if (number >= 52 && number <= 79) return vm_date_function(run, number);
  if (number >= 85 && number <= 90) return vm_window_function(run, number);
  if ((number >= 91 && number <= 138) || number == 141) return vm_object_call(run, number);
  if (number >= 139 && number <= 141) return vm_context_function(run, number);
  return vm_command_function(run, number);
}

Err vm_error_function(VmRun& run, uint32_t number) {
  if (number == 84) {  // GetError: the message of the last error a Try caught
    const char* text = run.last_error.text();
    ScriptValue& s = run.push();
    s.collation = 0;
    return vm_set_text(run.root, &s, text, static_cast<uint32_t>(std::strlen(text)));
  }
  ScriptValue* v = nullptr;
  QB_TRY(vm_call_operands(run, {kMaskText}, &v));
  // A null message stops without a word; Try still catches it.
  if (vm_value_is_null(*v)) return Err::status(1);
  char text[ErrorBlock::kTextSize];
  vm_text_cstr(*v, text, sizeof text);
  return Err::block(1, text);
}
