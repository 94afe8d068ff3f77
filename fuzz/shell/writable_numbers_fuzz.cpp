// The readers of numbers typed into writable menu items: any bytes give a
// defined answer within the ranges the callers store.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/menus/writable_numbers.h"

using namespace qb::shell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t n = 0;
  if (writable_read_integer(text.c_str(), &n)) (void)n;
  int32_t record = -1;
  if (writable_goto_record(text.c_str(), &record) && record < 0) std::abort();
  const LineSpacing s = writable_line_spacing(text.c_str());
  if (s.kind == LineSpacingKind::kSet && (s.thousandths < 1 || s.thousandths > 1200000)) std::abort();
  return 0;
}
