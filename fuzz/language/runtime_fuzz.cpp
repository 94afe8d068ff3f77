// The text and date functions of the runtime library called with texts and
// numbers from anywhere: separators, Lookup tables, Replace patterns and
// options, DateValue and IntervalValue texts, calendar numbers far outside
// any calendar.  Each call must leave exactly its one result, of a type its
// row allows, and read only inside its operands.
//
// The input is a control byte choosing the function, then up to four
// operands split at 0xFF bytes; a number operand is its text read as a
// decimal (so huge and negative values come through), a date operand the
// date of three such numbers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fields/calendar.h"
#include "host/base/flex.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/keywords/keywords.h"
#include "language/scripts/language_services.h"
#include "language/vm/vm_entries.h"

namespace {

// Functions whose operands are only texts, numbers and dates.
const uint32_t kNumbers[] = {
    39, 40, 41, 42, 43, 44, 45, 46, 47,                                      // Left$ .. Lookup
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 64, 65, 66, 68, 69, 70, 71,  // Age .. WorkDay
    72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82,                              // WorkDayAdd .. Score
    10, 11, 17, 18, 19, 20, 21,                                              // Str$ and maths
};

int32_t number_of(const std::string& text) {
  return static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

Err emit_operand(CodeBlock* block, char letter, const std::string& text) {
  switch (letter) {
    case 't': return emit_text(block, text.data(), text.size(), ic::kQuotedText);
    case 'd':
    case 'e': {
      // Three numbers: year, month, day, the time from the sum of the bytes.
      const int32_t year = number_of(text);
      const size_t a = text.find(','), b = a == std::string::npos ? a : text.find(',', a + 1);
      const int32_t month = a == std::string::npos ? 1 : number_of(text.substr(a + 1));
      const int32_t day = b == std::string::npos ? 1 : number_of(text.substr(b + 1));
      uint32_t sum = 0;
      for (char c : text) sum += static_cast<uint8_t>(c);
      return emit_date(block, year == 0 ? kNoYear : year,
                       date_pack(month & 15, day & 31, sum % 32, (sum / 32) % 64, (sum / 7) % 64));
    }
    default: return emit_integer(block, number_of(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    language_install_services();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  // Texts may grow to 2 GB; keep this harness inside its memory allowance.
  FlexSizeLimit limit(256L << 20);
  const uint32_t number = kNumbers[data[0] % (sizeof kNumbers / sizeof kNumbers[0])];
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size && parts.size() <= 4; ++i) {
    if (data[i] == 0xFF) parts.emplace_back();
    else parts.back() += static_cast<char>(data[i]);
  }
  const int row = keyword_row_by_code(ic::kBuiltin, number);
  if (row < 0) __builtin_trap();
  const char* signature = keyword_row(row).signature;
  CodeBlock* block = nullptr;
  if (code_block_new(nullptr, kBlockFormula, nullptr, &block)) __builtin_trap();
  size_t next = 0;
  bool ok = true;
  if (!signature) {
    ok = !emit_operand(block, number == 10 ? 't' : 'n', parts[0]);
  } else {
    for (const char* s = signature; *s && *s != ':' && ok; ++s) {
      if (!std::strchr("tnde", *s)) continue;
      ok = !emit_operand(block, *s, next < parts.size() ? parts[next] : std::string());
      ++next;
    }
  }
  if (ok && !putword(block, number, ic::kBuiltin)) {
    FieldType type = 0;
    TypedValue value;
    // Errors (a text that is no date, say) are answers; a crash or a read
    // outside an operand is not.
    if (!vm_run(block, nullptr, nullptr, nullptr, 0, &type, &value)) {
      if (type < 1 || type > 9) __builtin_trap();
      if (field_type_is_text_form(type) && value.text.length > 0) {
        volatile char sum = 0;
        for (int32_t i = 0; i < value.text.length; ++i) sum = static_cast<char>(sum + value.text.bytes()[i]);
      }
    }
  }
  code_block_delete(block);
  return 0;
}
